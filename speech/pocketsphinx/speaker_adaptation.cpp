/*
 * Estimates a speaker transform by running sphinxtrain's bw and mllr_solve as child processes over
 * files in the job's folder. The utterances are first written as feature files with a control file
 * and transcripts. Then bw runs once for each part of that list, in parallel, and leaves its
 * statistics in a directory per part, from which mllr_solve computes the transform. Each stage
 * reads what the one before wrote, so their order is fixed. A stage that fails returns nothing and
 * puts the reason into the caller's failure string.
 */
#include "speech/pocketsphinx/speaker_adaptation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "foundation/parallel_for.h"
#include "platform/process/run_process.h"

namespace speech::pocketsphinx {
namespace {

namespace fs = std::filesystem;

// The limit holds for each process by itself, not for the whole estimate.
constexpr double kToolTimeoutSeconds = 600;

// The feature settings of the acoustic model that the statistics tools take as well.
std::vector<std::string> featureArguments(const fs::path& acousticModel) {
    static const char* shared[] = {"-feat", "-svspec",  "-cmn",   "-cmninit",
                                   "-agc",  "-varnorm", "-ceplen"};
    std::vector<std::string> arguments;
    std::ifstream params(acousticModel / "feat.params");
    std::string name, value;
    // The file is read as pairs of name and value. Options outside the list are dropped, and a
    // file that cannot be opened simply gives no arguments.
    while (params >> name >> value) {
        for (const char* wanted : shared) {
            if (name == wanted) {
                arguments.push_back(name);
                arguments.push_back(value);
            }
        }
    }
    return arguments;
}

bool writeFeatures(const fs::path& file, const Cepstra& cepstra) {
    std::ofstream out(file, std::ios::binary);
    // The count that heads the file is of floats, not frames: 100 frames of 13 values give 1300.
    // It is written in the machine's byte order, as are the values.
    const auto count = static_cast<int32_t>(cepstra.values.size());
    out.write(reinterpret_cast<const char*>(&count), sizeof count);
    out.write(reinterpret_cast<const char*>(cepstra.values.data()),
              static_cast<std::streamsize>(cepstra.values.size() * sizeof(float)));
    return static_cast<bool>(out);
}

// Reduces a tool's output to its last line that is not blank, so that a failure fits into a
// one-line message.
std::string lastLine(const std::string& text) {
    std::istringstream lines(text);
    std::string line, last;
    while (std::getline(lines, line)) {
        if (line.find_first_not_of(" \t\r") != std::string::npos) {
            last = line;
        }
    }
    return last;
}

struct ToolRun {
    std::string failure;  // empty when the tool succeeded, else why it did not
    // Filled only on success; a failed run puts what it needs of the output into the failure text.
    std::string output;
};

ToolRun runTool(const std::string& program, const std::vector<std::string>& arguments) {
    platform::ProcessOptions options;
    options.timeoutSeconds = kToolTimeoutSeconds;
    const auto result = platform::runProcess(program, arguments, options);
    if (result.status == 0) {
        return {{}, result.standardOutput};
    }
    const std::string name = fs::path(program).filename().string();
    if (result.status == -1) {
        return {name + " could not be started", {}};
    }
    // Standard output is appended after standard error, so its last line is the one quoted when it
    // has any, and standard error's otherwise.
    return {name + " failed (status " + std::to_string(result.status) +
                "): " + lastLine(result.standardError + result.standardOutput),
            {}};
}

// The total log likelihood of the aligned utterances that `bw` reports on its closing line,
// "overall> <host> <frames> (...) <per frame> <total>".
std::optional<double> totalLogLikelihood(const std::string& bwOutput) {
    std::istringstream lines(bwOutput);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("overall>", 0) == 0) {
            std::istringstream fields(line);
            // Only the last field matters, so the number of fields before it may vary.
            std::string field, last;
            while (fields >> field) {
                last = field;
            }
            char* end = nullptr;
            const double total = std::strtod(last.c_str(), &end);
            // The whole field has to be a finite number: text, a number with a trailing character,
            // "nan" or "inf" is passed over, and the search goes on to later lines.
            if (end != last.c_str() && *end == '\0' && std::isfinite(total)) {
                return total;
            }
        }
    }
    return std::nullopt;
}

// Writes the utterances that have words as the tools' input: a feature file each, the control
// file listing them and their transcripts. Returns how many, or nothing when writing failed.
std::optional<size_t> writeToolInput(const fs::path& folder,
                                     const std::vector<AdaptationUtterance>& utterances) {
    const fs::path features = folder / "features";
    fs::create_directories(features);
    std::ofstream control(folder / "control"), transcripts(folder / "transcripts");
    size_t written = 0;
    for (size_t i = 0; i < utterances.size(); ++i) {
        const auto& u = utterances[i];
        // The words are tested first, so the cepstra are looked at only for utterances that have
        // some.
        if (u.words.empty() || u.cepstra->frames() == 0) {
            continue;
        }
        std::string id = "u";
        // The number is the position in the input, not a running count: if utterance 1 is skipped,
        // the files are u0 and u2. The same id names the feature file, the control entry and the
        // transcript, which ties the three together.
        id += std::to_string(i);
        if (!writeFeatures(features / (id + ".mfc"), *u.cepstra)) {
            return std::nullopt;
        }
        control << id << '\n';
        // A transcript line reads "<s> hello world </s> (u2)". It is written together with the
        // control entry, so both files list the same utterances in the same order.
        transcripts << "<s>";
        for (const auto& word : u.words) {
            transcripts << ' ' << word;
        }
        transcripts << " </s> (" << id << ")\n";
        ++written;
    }
    // Both files are closed before the check so that an error in flushing them is noticed, and
    // before any tool reads them.
    control.close();
    transcripts.close();
    if (!control || !transcripts) {
        return std::nullopt;
    }
    return written;
}

// Builds the arguments that all parts have in common. The model directory and definition come from
// the prepared adaptation model, while the dictionary, noise dictionary and feature settings come
// from the decoder's own model files.
std::vector<std::string> baumWelchArguments(const AdaptationJob& job, size_t parts) {
    const auto& model = job.model;
    const auto& folder = job.folder;
    std::vector<std::string> arguments = {"-hmmdir",   job.adaptationModel.string(),
                                          "-moddeffn", (job.adaptationModel / "mdef").string(),
                                          "-ts2cbfn",  ".ptm.",
                                          "-dictfn",   model.dictionary.string(),
                                          "-fdictfn",  (model.acousticModel / "noisedict").string(),
                                          "-ctlfn",    (folder / "control").string(),
                                          "-lsnfn",    (folder / "transcripts").string(),
                                          "-cepdir",   (folder / "features").string(),
                                          "-cepext",   "mfc",
                                          "-timing",   "no",
                                          "-npart",    std::to_string(parts)};
    const auto featureSettings = featureArguments(model.acousticModel);
    arguments.insert(arguments.end(), featureSettings.begin(), featureSettings.end());
    return arguments;
}

}  // namespace

std::optional<StatisticsInput> writeStatisticsInput(
    const AdaptationJob& job, const std::vector<AdaptationUtterance>& utterances,
    std::string& failure) {
    const auto written = writeToolInput(job.folder, utterances);
    if (!written) {
        failure = "the adaptation features could not be written";
        return std::nullopt;
    }
    // Stopping here also guarantees an upper bound of at least 1 for the clamp below, which must
    // not be less than its lower one.
    if (*written == 0) {
        failure = "no words to adapt to";
        return std::nullopt;
    }
    StatisticsInput input;
    // No part may be left without an utterance: 8 parts asked for with 3 utterances written become
    // 3, and 0 becomes 1.
    input.parts = std::clamp<size_t>(job.parts, 1, *written);
    for (size_t part = 0; part < input.parts; ++part) {
        input.accumulators.push_back(job.folder / ("statistics" + std::to_string(part)));
        fs::create_directory(input.accumulators.back());
    }
    return input;
}

std::optional<AdaptationStatistics> collectStatistics(const AdaptationJob& job,
                                                      const StatisticsInput& input,
                                                      std::string& failure) {
    const std::string baumWelch = (job.tools / "bw").string();
    const auto common = baumWelchArguments(job, input.parts);
    // Sized before the work starts, so each task writes only its own element and no lock is
    // needed.
    std::vector<ToolRun> runs(input.parts);
    // The outer lambda makes the function that handles one part; it has no state of its own to set
    // up and only captures by reference, which is fine while these locals are alive.
    foundation::parallelFor(input.parts, job.concurrency, [&] {
        return [&](size_t part) {
            auto arguments = common;
            // The tool counts parts from 1 and the loop from 0, so part 0 of 4 is passed as "-part
            // 1" beside "-npart 4". A separate directory for each part keeps parallel runs from
            // overwriting each other's statistics.
            arguments.insert(arguments.end(), {"-part", std::to_string(part + 1), "-accumdir",
                                               input.accumulators[part].string()});
            runs[part] = runTool(baumWelch, arguments);
        };
    });
    AdaptationStatistics statistics{input.accumulators, 0};
    // Results are examined in part order after all runs, so the failure reported is that of the
    // lowest failing part, however the threads were scheduled. One failed part voids the whole
    // estimate.
    for (const auto& run : runs) {
        const auto partLikelihood = totalLogLikelihood(run.output);
        if (!run.failure.empty() || !partLikelihood) {
            failure = run.failure.empty() ? "bw reported no likelihood" : run.failure;
            return std::nullopt;
        }
        // Log likelihoods of separate utterances add up: parts of -1200 and -800 give -2000 for
        // the whole.
        statistics.logLikelihood += *partLikelihood;
    }
    return statistics;
}

std::optional<AdaptationStatistics> collectStatistics(
    const AdaptationJob& job, const std::vector<AdaptationUtterance>& utterances,
    std::string& failure) {
    // Does both stages in one call; the first failure leaves its reason in the string and the tool
    // is not started.
    const auto input = writeStatisticsInput(job, utterances, failure);
    return input ? collectStatistics(job, *input, failure) : std::nullopt;
}

std::optional<fs::path> solveMllr(const AdaptationJob& job, const AdaptationStatistics& statistics,
                                  std::string& failure) {
    const auto& model = job.model;
    const fs::path transform = job.folder / "mllr_matrix";
    // The empty value of -accumdir has to stay last, because the loop below builds the list in
    // solve.back().
    std::vector<std::string> solve = {"-meanfn",    (model.acousticModel / "means").string(),
                                      "-varfn",     (model.acousticModel / "variances").string(),
                                      "-outmllrfn", transform.string(),
                                      "-accumdir",  ""};
    for (const auto& accumulator : statistics.accumulators) {  // one comma-separated value
        // The comma goes in before every directory but the first, giving for example
        // "job/statistics0,job/statistics1".
        if (!solve.back().empty()) {
            solve.back() += ',';
        }
        solve.back() += accumulator.string();
    }
    if (auto run = runTool((job.tools / "mllr_solve").string(), solve); !run.failure.empty()) {
        failure = run.failure;
        return std::nullopt;
    }
    // An exit status of 0 is not taken as proof, since the caller is going to use the file itself.
    if (!fs::is_regular_file(transform)) {
        failure = "mllr_solve wrote no transform";
        return std::nullopt;
    }
    return transform;
}

}  // namespace speech::pocketsphinx
