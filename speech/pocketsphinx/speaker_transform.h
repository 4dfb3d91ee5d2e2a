#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "speech/pocketsphinx/sphinx_decoder.h"

namespace speech::pocketsphinx {

// A speaker adaptation transform and the warp of the filter bank it was estimated under.
struct SpeakerTransform {
    std::filesystem::path transform;
    size_t warp = 0;  // the index of the warp, among those tried
};

// What a transform is estimated from: the first pass's words of the utterances in the
// adaptation window and their cepstra under each warp tried.
struct SpeakerTransformInput {
    ModelFiles model;
    std::filesystem::path tools;                                // sphinxtrain's statistics tools
    const std::vector<std::vector<Cepstra>>* warped = nullptr;  // [warp][utterance]
    std::vector<std::vector<std::string>> words;                // [utterance], the window's only
    unsigned cores = 1;  // the tool runs at once, over all warps
};

// The transform under the warp that makes the window's audio likeliest given its words (the
// first of equals), written into `folder`. Nothing, with the reason in `failure`, when no warp
// gives one; nothing and no reason when there is nothing to adapt to (no warp, no word).
std::optional<SpeakerTransform> estimateSpeakerTransform(const SpeakerTransformInput& input,
                                                         const std::filesystem::path& folder,
                                                         std::string& failure);

}  // namespace speech::pocketsphinx
