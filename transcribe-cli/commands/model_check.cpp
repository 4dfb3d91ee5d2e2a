/*
 * Judges whether the acoustic model still gives the output stored beside it. modelCheck takes a
 * fingerprint of the sample recording and parses the stored reference, and compare weighs the two
 * by the share of frames with the same argmax and by the mean absolute difference of maxLP.
 * Success and a skipped check both come back as an empty list.
 */
#include "transcribe-cli/commands/model_check.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "foundation/files.h"
#include "foundation/json.h"
#include "platform/process/cores_allowed.h"
#include "transcribe-cli/align/acoustic_model_runner.h"
#include "transcribe-cli/align/audio_preparation.h"

namespace quillery {

using foundation::Json;

namespace {

// The bound itself passes: of 100 frames, 98 equal labels are enough and 97 are not.
constexpr double kMinimumAgreement = 0.98;
constexpr float kMaximumMeanDifference = 0.05f;

// A member that is a list of numbers, each converted; any other value gives an empty list.
template <typename Number>
std::vector<Number> numbers(const Json& reference, const char* key) {
    std::vector<Number> result;
    auto found = reference.find(key);
    if (found == reference.end() || !found->is_array()) {
        return result;
    }
    for (const auto& element : *found) {
        if (!element.is_number()) {
            // One element that is no number discards the values already read, so a damaged argmax
            // list reaches compare as a reference of 0 frames rather than a shortened one.
            return {};
        }
        result.push_back(static_cast<Number>(element.get<double>()));
    }
    return result;
}

std::optional<std::string> compare(const Fingerprint& actual, const Json& reference) {
    const auto argmax = numbers<int>(reference, "argmax");
    const auto maxLP = numbers<float>(reference, "maxLP");
    // The loop below indexes both lists with one counter, so their lengths have to agree first.
    if (argmax.size() != actual.argmax.size()) {
        return "model fingerprint has " + std::to_string(actual.argmax.size()) +
               " frames, reference " + std::to_string(argmax.size());
    }
    size_t same = 0;
    for (size_t i = 0; i < argmax.size(); ++i) {
        same += argmax[i] == actual.argmax[i] ? 1 : 0;
    }
    // Dividing by 1 for an empty list avoids 0 / 0; two empty lists then give an agreement of 0,
    // which is reported as a failure.
    const double agreement =
        static_cast<double>(same) / static_cast<double>(argmax.empty() ? 1 : argmax.size());
    float difference = 0;
    for (size_t i = 0; i < std::min(maxLP.size(), actual.maxLP.size()); ++i) {
        difference += std::abs(maxLP[i] - actual.maxLP[i]);
    }
    difference /= static_cast<float>(maxLP.empty() ? 1 : maxLP.size());
    if (agreement >= kMinimumAgreement && !(difference > kMaximumMeanDifference)) {
        return std::nullopt;
    }
    char message[128];
    std::snprintf(message, sizeof message,
                  "model output differs from its reference (argmax %.1f%%, mean |d| %.3f)",
                  agreement * 100, static_cast<double>(difference));
    return std::string(message);
}

}  // namespace

std::vector<std::string> modelCheck(const Invocation& invocation) {
    const auto folder = invocation.modelURL.parent_path();
    const auto wav = folder / "selftest.wav";
    const auto json = folder / "selftest.json";
    if (!std::filesystem::exists(wav) || !std::filesystem::exists(json)) {
        return {};
    }
    try {
        Aligner aligner(invocation.modelURL,
                        {.threads = platform::coresAllowed(),
                         .cpuOnly = invocation.commandLine.flag(kCpuOnlyFlag)});
        const auto fingerprint = aligner.fingerprint(AudioPreparation::decode(wav));
        Json reference = Json::parse(foundation::readFile(json));
        // Valid JSON of another kind, such as a bare list, is treated as an object without
        // members, so it ends in compare's message about frame counts.
        if (!reference.is_object()) {
            reference = Json::object();
        }
        if (auto failure = compare(fingerprint, reference)) {
            return {*failure};
        }
        return {};
    } catch (const std::exception& error) {
        return {std::string("model check: ") + error.what()};
    }
}

}  // namespace quillery
