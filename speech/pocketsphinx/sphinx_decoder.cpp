#include "speech/pocketsphinx/sphinx_decoder.h"

#include <pocketsphinx.h>
#include <sphinxbase/fe.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "foundation/mutex.h"
#include "speech/pocketsphinx/sphinx_library.h"

namespace speech::pocketsphinx {

using platform::speech::Run;
namespace {

bool startsWith(const std::filesystem::path& file, const std::string& prefix) {
    std::ifstream in(file, std::ios::binary);
    std::string head(prefix.size(), '\0');
    return in.read(head.data(), static_cast<std::streamsize>(head.size())) && head == prefix;
}

// Some of PocketSphinx's model readers end the whole process on a malformed file instead of
// failing: the files they read are checked for their formats' opening marks first.
bool looksLoadable(const ModelFiles& model) {
    const auto& am = model.acousticModel;
    return (startsWith(am / "mdef", "BMDF") || startsWith(am / "mdef", "0.3")) &&
           startsWith(am / "means", "s3\n") && startsWith(am / "variances", "s3\n") &&
           startsWith(am / "transition_matrices", "s3\n") &&
           std::filesystem::file_size(model.languageModel) > 0 &&
           std::filesystem::file_size(model.dictionary) > 0;
}

// The library keeps each warp type's parameters in process-wide state, which making any front
// end writes (a decoder's own included, in ps_init) and which a front end's filter bank is built
// from; it also skips parsing parameters equal to the last it parsed, even after a neutral front
// end reset the state. So decoders and unwarped front ends use one type, always neutral, and
// warped front ends another, made one at a time: their state is then only ever the warp asked for.
constexpr const char* kNeutralWarpType = "affine";
constexpr const char* kWarpType = "inverse_linear";
// Guards the library's warp state, which the analysis cannot see.
foundation::Mutex warpedFrontEnds;

}  // namespace

SphinxDecoder::SphinxDecoder(const ModelFiles& model, const DecoderOptions& options,
                             const std::filesystem::path& mllr) {
    std::vector<std::string> arguments = {"-hmm",  model.acousticModel.string(),
                                          "-lm",   model.languageModel.string(),
                                          "-dict", model.dictionary.string()};
    for (const auto& [name, value] : options) {
        arguments.push_back(name);
        arguments.push_back(value);
    }
    arguments.push_back("-warp_type");
    arguments.push_back(kNeutralWarpType);
    if (!mllr.empty()) {
        arguments.push_back("-mllr");
        arguments.push_back(mllr.string());
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size());
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    quietLibraryLog();
    const bool loadable = looksLoadable(model);
    config_ = loadable ? cmd_ln_parse_r(nullptr, ps_args(), static_cast<int>(argv.size()),
                                        argv.data(), TRUE)
                       : nullptr;
    decoder_ = config_ ? ps_init(config_) : nullptr;
    if (!decoder_) {
        if (config_) {
            cmd_ln_free_r(config_);
        }
        throw std::runtime_error("the PocketSphinx decoder for " + model.locale +
                                 " could not be started");
    }
    // Frame f is the analysis window starting f frame steps in, so its centre lies half a window
    // later; a word's edge is half-way between the centres of the frames either side of it.
    frameSeconds_ = 1.0 / cmd_ln_int32_r(config_, "-frate");
    edgeOffsetSeconds_ = (cmd_ln_float32_r(config_, "-wlen") - frameSeconds_) / 2;
}

SphinxDecoder::~SphinxDecoder() {
    ps_free(decoder_);
    cmd_ln_free_r(config_);
}

// The front end for a warp: made from the decoder's settings, with the warp set only while it is
// made.
fe_t* SphinxDecoder::makeFrontEnd(double warp) const {
    if (warp == 1.0) {
        return fe_init_auto_r(config_);
    }
    foundation::MutexLock oneAtATime(warpedFrontEnds);
    cmd_ln_set_str_r(config_, "-warp_type", kWarpType);
    cmd_ln_set_str_r(config_, "-warp_params", std::to_string(warp).c_str());
    fe_t* frontEnd = fe_init_auto_r(config_);
    cmd_ln_set_str_r(config_, "-warp_type", kNeutralWarpType);
    cmd_ln_set_str_r(config_, "-warp_params", nullptr);
    return frontEnd;
}

Cepstra SphinxDecoder::cepstra(std::span<const int16_t> samples, double warp) const {
    std::unique_ptr<fe_t, decltype(&fe_free)> frontEnd(makeFrontEnd(warp), fe_free);
    if (!frontEnd) {
        throw std::runtime_error("the PocketSphinx front end could not be started");
    }
    Cepstra result;
    fe_start_utt(frontEnd.get());
    const int16* data = samples.data();
    size_t left = samples.size();
    int32 capacity = 0;
    fe_process_frames(frontEnd.get(), &data, &left, nullptr, &capacity, nullptr);
    capacity += 1;  // the end of the utterance may give one frame more
    std::vector<mfcc_t> buffer(static_cast<size_t>(capacity) * Cepstra::kCoefficients);
    std::vector<mfcc_t*> rows(static_cast<size_t>(capacity));
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i] = buffer.data() + i * Cepstra::kCoefficients;
    }
    int32 frames = capacity - 1;
    fe_process_frames(frontEnd.get(), &data, &left, rows.data(), &frames, nullptr);
    int32 tail = 0;
    fe_end_utt(frontEnd.get(), rows[static_cast<size_t>(frames)], &tail);
    buffer.resize(static_cast<size_t>(frames + tail) * Cepstra::kCoefficients);
    result.values.assign(buffer.begin(), buffer.end());
    return result;
}

std::vector<Run> SphinxDecoder::decode(const Cepstra& cepstra, double offset) {
    std::vector<Run> runs;
    if (cepstra.frames() == 0) {
        return runs;
    }
    std::vector<mfcc_t> values(cepstra.values.begin(), cepstra.values.end());
    std::vector<mfcc_t*> rows(cepstra.frames());
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i] = values.data() + i * Cepstra::kCoefficients;
    }
    if (ps_start_utt(decoder_) < 0) {
        throw std::runtime_error("PocketSphinx could not start an utterance");
    }
    ps_process_cep(decoder_, rows.data(), static_cast<int>(rows.size()), FALSE, TRUE);
    ps_end_utt(decoder_);
    logmath_t* logmath = ps_get_logmath(decoder_);
    for (ps_seg_t* seg = ps_seg_iter(decoder_); seg != nullptr; seg = ps_seg_next(seg)) {
        const char* word = ps_seg_word(seg);
        if (isFiller(word)) {
            continue;
        }
        int first = 0, last = 0;
        ps_seg_frames(seg, &first, &last);
        int32 acoustic = 0, language = 0, backoff = 0;
        const double posterior =
            logmath_exp(logmath, ps_seg_prob(seg, &acoustic, &language, &backoff));
        if (!runs.empty()) {
            runs.push_back({" ", std::nullopt, std::nullopt});
        }
        runs.push_back(
            {withoutAlternate(word),
             platform::speech::TimeRange{offset + first * frameSeconds_ + edgeOffsetSeconds_,
                                         (last + 1 - first) * frameSeconds_},
             std::clamp(posterior, 0.0, 1.0)});
    }
    return runs;
}

std::vector<std::string> wordsOf(const std::vector<Run>& runs) {
    std::vector<std::string> words;
    for (const auto& run : runs) {
        if (run.timeRange) {
            words.push_back(run.text);
        }
    }
    return words;
}

}  // namespace speech::pocketsphinx
