/*
 * Reads the output options from the command line, checks them against the inputs, and renders and
 * delivers each transcript in the formats asked for. The request is built first and refused early
 * if its results could not be told apart: without a folder there may be one input and one format,
 * and with one, no two inputs may share a result name. writeResults relies on this, printing only
 * the first format when no folder is given. With a folder, it prepares every text before writing
 * any file.
 */
#include "transcribe-cli/captions/output_files.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <stdexcept>
#include <utility>

#include "contracts/local_server.h"
#include "platform/files/atomic_file.h"
#include "transcribe-cli/captions/caption_writers.h"
#include "transcribe-cli/frame/output.h"
#include "transcribe-cli/transcript/transcript_writing.h"

namespace quillery {

namespace fs = std::filesystem;

namespace {

// Ties a format to the name that serves both as the option's value and as the result file's
// extension. The order of the table is the order in which "all" adds formats.
struct FormatName {
    const char* name;
    OutputFormat format;
};
// The formats "all" writes, named as the local server serves them.
constexpr FormatName kFormats[] = {{contract::outputFormats::kJson, OutputFormat::json},
                                   {contract::outputFormats::kSrt, OutputFormat::srt},
                                   {contract::outputFormats::kVtt, OutputFormat::vtt},
                                   {contract::outputFormats::kTxt, OutputFormat::txt},
                                   {contract::outputFormats::kTsv, OutputFormat::tsv}};
// Compares the counts only: a format added to the contract without a row here stops the build, but
// a wrong pairing does not.
static_assert(std::size(kFormats) == contract::kOutputFormats.size());

const char* nameOf(OutputFormat format) {
    for (const auto& known : kFormats) {
        if (known.format == format) {
            return known.name;
        }
    }
    return "json";
}

// Keeps the order of first mention and drops repeats, so "srt,all" gives srt, json, vtt, txt, tsv.
// Without this, one file would be listed for writing twice.
void add(std::vector<OutputFormat>& formats, OutputFormat format) {
    if (std::find(formats.begin(), formats.end(), format) == formats.end()) {
        formats.push_back(format);
    }
}

std::vector<OutputFormat> readFormats(const CommandLine& line) {
    std::vector<OutputFormat> formats;
    for (const auto& value : line.options(kOutputFormatOption)) {
        size_t from = 0;
        // The bound is inclusive so that an empty name at the end is seen: "srt," yields "srt" and
        // then "", which is refused as unknown, as is an empty value.
        while (from <= value.size()) {
            auto comma = value.find(',', from);
            if (comma == std::string::npos) {
                comma = value.size();
            }
            const auto name = value.substr(from, comma - from);
            from = comma + 1;
            if (name == "all") {
                for (const auto& known : kFormats) {
                    add(formats, known.format);
                }
                continue;
            }
            const auto* known = std::find_if(std::begin(kFormats), std::end(kFormats),
                                             [&](const FormatName& f) { return name == f.name; });
            if (known == std::end(kFormats)) {
                throw std::invalid_argument("unknown output format " + name +
                                            " (json, srt, vtt, txt, tsv or all)");
            }
            add(formats, known->format);
        }
    }
    // The list is never returned empty, which the calls to `formats.front()` below depend on.
    if (formats.empty()) {
        formats.push_back(OutputFormat::json);
    }
    return formats;
}

// The option's value as a number from `lowest` to `highest`, or `fallback` when it is absent.
double boundedNumber(const CommandLine& line, const char* option, double lowest, double highest,
                     double fallback, bool whole) {
    const auto value = line.option(option);
    if (!value) {
        return fallback;
    }
    // strtod sets errno on a range error but does not clear it on success, so an older value would
    // make a good number look bad.
    errno = 0;
    char* end = nullptr;
    const double number = std::strtod(value->c_str(), &end);
    // Text after the number, as in "42px", leaves `end` short of the terminator. An empty value
    // needs its own test, since there `end` already points at the terminator. For a whole number
    // "42.0" passes and "42.5" does not.
    const bool valid = !value->empty() && *end == '\0' && errno == 0 && std::isfinite(number) &&
                       number >= lowest && number <= highest &&
                       (!whole || number == std::floor(number));
    if (!valid) {
        char range[64];
        std::snprintf(range, sizeof range, "%g to %g", lowest, highest);
        throw std::invalid_argument(std::string(option) + " takes " +
                                    (whole ? "a whole number" : "a number") + " from " + range +
                                    ", not " + *value);
    }
    return number;
}

}  // namespace

OutputRequest readOutputRequest(const CommandLine& line, size_t inputCount) {
    OutputRequest request;
    request.formats = readFormats(line);
    if (auto folder = line.option(kOutputDirOption)) {
        request.folder = fs::path(*folder);
    }
    // The rules still hold their defaults here, and each one serves as the fallback for its own
    // option.
    auto& rules = request.rules;
    // Bounds that keep a caption something a screen can show, and its layout quick.
    rules.maxLineWidth = static_cast<int>(
        boundedNumber(line, kMaxLineWidthOption, 1, 200, rules.maxLineWidth, true));
    rules.maxLineCount =
        static_cast<int>(boundedNumber(line, kMaxLineCountOption, 1, 10, rules.maxLineCount, true));
    // The option is in seconds and the rule in milliseconds: 2.5 becomes 2500, and the default of
    // 7000 goes through 7 and comes back unchanged.
    rules.maxCaptionMs =
        std::llround(1000 * boundedNumber(line, kMaxCaptionSecondsOption, 1, 3600,
                                          static_cast<double>(rules.maxCaptionMs) / 1000, false));
    request.wordTimestamps = line.flag(kWordTimestampsFlag);
    // Without a folder the single result is printed, so a second input or format would have
    // nowhere of its own to go.
    if (!request.folder && inputCount > 1) {
        throw std::invalid_argument("several inputs need --output-dir");
    }
    if (!request.folder && request.formats.size() > 1) {
        throw std::invalid_argument("several output formats need --output-dir");
    }
    return request;
}

fs::path resultName(const fs::path& media, OutputFormat format) {
    // Drops the media's folder and replaces only the last extension: "a/talk.part1.mp4" as srt
    // becomes "talk.part1.srt".
    return media.filename().replace_extension(nameOf(format));
}

// Results land side by side in one folder whatever folder their media came from, so "a/talk.mp4"
// and "b/talk.wav" collide on "talk.json". The same input given twice is refused too.
void refuseCollidingResults(const std::vector<std::string>& media, const OutputRequest& request) {
    std::map<fs::path, std::string> claimed;
    for (const auto& input : media) {
        // Every format shares the media's name, so the first format tells.
        const auto name = resultName(input, request.formats.front());
        // emplace leaves an existing entry alone, so on a collision `taken` still names the
        // earlier input for the message.
        auto [taken, fresh] = claimed.emplace(name, input);
        if (!fresh) {
            const auto folder = request.folder.value_or(fs::path());
            throw std::invalid_argument(taken->second + " and " + input +
                                        " would both be written to " + (folder / name).string());
        }
    }
}

OutputRequest outputRequestOrFail(const CommandLine& line, const std::vector<std::string>& media) {
    try {
        auto request = readOutputRequest(line, media.size());
        refuseCollidingResults(media, request);
        return request;
    } catch (const std::invalid_argument& error) {
        // Only invalid arguments become a usage failure; other exceptions pass through. No return
        // follows, so `fail` must not come back.
        fail(error.what(), kUsageStatus);
    }
}

namespace {

std::string documentText(const foundation::Json& document) {
    if (auto text = serialise(document)) {
        return *text + "\n";
    }
    throw std::runtime_error("could not serialise the output");
}

}  // namespace

// Leaves the caller's transcript unchanged, so it can be called for one format after another. Each
// caption format lays the captions out anew.
std::string formatResult(const Transcript& transcript, OutputFormat format,
                         const OutputRequest& request) {
    switch (format) {
        case OutputFormat::json:
            return documentText(writeTranscript(transcript));
        case OutputFormat::srt:
            return captions::formatSrt(captions::layoutCaptions(transcript, request.rules));
        case OutputFormat::vtt:
            return captions::formatVtt(captions::layoutCaptions(transcript, request.rules),
                                       request.wordTimestamps);
        case OutputFormat::txt:
            return captions::formatTxt(transcript);
        case OutputFormat::tsv:
            return captions::formatTsv(transcript);
    }
    return {};
}

// Takes the transcript by value because making the document consumes it.
void writeResults(Transcript transcript, const fs::path& media, const OutputRequest& request) {
    if (!request.folder) {
        if (request.formats.front() == OutputFormat::json) {
            printJSON(writeTranscript(std::move(transcript)));
        } else {
            printText(formatResult(transcript, request.formats.front(), request));
        }
        return;
    }
    std::error_code error;
    // A folder that already exists is not an error, so later inputs can share the one made for the
    // first.
    fs::create_directories(*request.folder, error);
    if (error) {
        throw std::runtime_error("could not make the folder " + request.folder->string() + ": " +
                                 error.message());
    }
    // Every text is made before the first file is written: a document that cannot be
    // serialised leaves no results half there. The document, which takes the transcript's
    // objects, is made after the others.
    std::vector<std::pair<fs::path, std::string>> files;
    // Entries stand in the same order as `request.formats`, which lets the loop below find the
    // json entry by index. Until then its text is an empty placeholder.
    for (auto format : request.formats) {
        files.emplace_back(
            *request.folder / resultName(media, format),
            format == OutputFormat::json ? "" : formatResult(transcript, format, request));
    }
    if (std::ranges::find(request.formats, OutputFormat::json) != request.formats.end()) {
        const auto text = documentText(writeTranscript(std::move(transcript)));
        for (size_t i = 0; i < files.size(); ++i) {
            if (request.formats[i] == OutputFormat::json) {
                files[i].second = text;
            }
        }
    }
    for (const auto& [file, text] : files) {
        // Cleared so that a failure that sets no errno is reported without a stale reason. Files
        // written before a failing one stay in place.
        errno = 0;
        if (!platform::writeFileAtomically(file, text)) {
            throw std::runtime_error("could not write " + file.string() +
                                     (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
        }
    }
}

}  // namespace quillery
