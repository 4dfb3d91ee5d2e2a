#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "speech/whisper/pinned_models.h"

namespace speech::whisper {

// The places a model folder is looked for, in order. An absent place is not looked at.
struct ModelPlaces {
    // A folder the user named (the CLI's --recognizer-model): when given, the only place, and its
    // files are read as they are, never checked against the pinned hashes.
    std::optional<std::filesystem::path> explicitFolder;
    // $XDG_CACHE_HOME (or ~/.cache): the model-fetch tool installs into Quillery/models/<name>.
    std::optional<std::filesystem::path> cacheHome;
    // The running program's folder: an installation carries models/<name> beside it.
    std::optional<std::filesystem::path> executableFolder;

    // The places of this process: its environment and its own executable.
    static ModelPlaces current(std::optional<std::filesystem::path> explicitFolder = {});
};

enum class ModelOrigin { explicitFolder, cache, besideExecutable };

// Where a model was found, or every folder that was looked in when it was not.
struct ModelLocation {
    std::string name;  // the pinned model looked for, or the explicit folder's own name
    std::optional<std::filesystem::path> folder;  // none: not installed
    std::optional<ModelOrigin> origin;            // set with `folder`
    std::vector<std::filesystem::path> lookedIn;  // in order, the found folder last

    bool found() const { return folder.has_value(); }
    // "the Whisper model <name> is not installed (looked in A, B)": the line for a missing model.
    std::string notInstalledMessage() const;
};

// The first of the places that holds the model's folder (a folder with a model.bin; an explicit
// folder counts when it exists). Reads no file and checks no hash.
ModelLocation findModel(const ModelPlaces& places, const PinnedModel& model);

// findModel, then the pinned hashes of a folder found in the cache or beside the executable.
// Throws ModelError naming the file whose bytes are not the pinned ones.
ModelLocation locateModel(const ModelPlaces& places, const PinnedModel& model);
// The same for the pinned default model.
ModelLocation locateModel(const ModelPlaces& places);

}  // namespace speech::whisper
