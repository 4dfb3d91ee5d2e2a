#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace speech::whisper {

// One file of a pinned model folder and the SHA-256 it must have, in lower-case hex.
struct PinnedFile {
    std::string name;
    std::string sha256;
};

// A model that the model-fetch tool installs, as its manifest pins it.
struct PinnedModel {
    std::string name;  // also the name of its folder
    std::vector<PinnedFile> files;
};

// The manifest the fetch tool reads (tools/whisper/pinned-models.json), compiled in, so the
// programs check the same hashes the tool does.
const std::vector<PinnedModel>& pinnedModels();
const PinnedModel& defaultPinnedModel();
// Null when no model of that name is pinned.
const PinnedModel* findPinnedModel(const std::string& name);

// The SHA-256 of a file's bytes in lower-case hex. Throws ModelError naming the file when it
// cannot be read.
std::string sha256OfFile(const std::filesystem::path& file);

// Throws ModelError naming the first of the model's files that `folder` lacks or whose bytes
// differ from the pinned ones.
void checkPinnedFiles(const PinnedModel& model, const std::filesystem::path& folder);

}  // namespace speech::whisper
