/*
 * Works out where a model folder may lie, picks the first place that has one and checks its files
 * against the pinned hashes. ModelPlaces::current gathers the places from the process, findModel
 * walks them and records each one tried, and locateModel adds the hash check. A missing model is a
 * normal result without a folder, while a failed check throws.
 */
#include "speech/whisper/model_location.h"

#include <system_error>
#include <utility>

#include "platform/process/current_process.h"

namespace speech::whisper {

namespace fs = std::filesystem;

namespace {

// With the error code, a folder that cannot be examined counts as holding no model instead of
// throwing.
bool holdsModel(const fs::path& folder) {
    std::error_code error;
    return fs::is_regular_file(folder / "model.bin", error);
}

}  // namespace

ModelPlaces ModelPlaces::current(std::optional<fs::path> explicitFolder) {
    ModelPlaces places;
    places.explicitFolder = std::move(explicitFolder);
    // A relative XDG_CACHE_HOME is to be ignored, as if unset.
    const auto cache = platform::environmentVariable("XDG_CACHE_HOME");
    // An empty value is not absolute either, so it too falls through to HOME. With neither usable,
    // the cache place stays absent.
    if (cache && fs::path(*cache).is_absolute()) {
        places.cacheHome = fs::path(*cache);
    } else if (const auto home = platform::environmentVariable("HOME")) {
        places.cacheHome = fs::path(*home) / ".cache";
    }
    if (const auto executable = platform::currentExecutable()) {
        places.executableFolder = executable->parent_path();
    }
    return places;
}

std::string ModelLocation::notInstalledMessage() const {
    std::string message = "the Whisper model " + name + " is not installed (looked in ";
    for (std::size_t i = 0; i < lookedIn.size(); ++i) {
        message += (i > 0 ? ", " : "") + lookedIn[i].string();
    }
    return message + ")";
}

ModelLocation findModel(const ModelPlaces& places, const PinnedModel& model) {
    ModelLocation location{model.name, std::nullopt, std::nullopt, {}};
    // Returns from this branch whether or not the folder exists, so a mistyped folder is reported
    // and never replaced by a cached model.
    if (places.explicitFolder) {
        location.name = places.explicitFolder->filename().string();
        location.lookedIn.push_back(*places.explicitFolder);
        std::error_code error;
        if (fs::is_directory(*places.explicitFolder, error)) {
            location.folder = *places.explicitFolder;
            location.origin = ModelOrigin::explicitFolder;
        }
        return location;
    }
    // The order is the precedence: a model in the cache hides one beside the executable.
    const std::pair<std::optional<fs::path>, ModelOrigin> candidates[] = {
        {places.cacheHome ? std::optional(*places.cacheHome / "Quillery" / "models" / model.name)
                          : std::nullopt,
         ModelOrigin::cache},
        {places.executableFolder ? std::optional(*places.executableFolder / "models" / model.name)
                                 : std::nullopt,
         ModelOrigin::besideExecutable},
    };
    for (const auto& [folder, origin] : candidates) {
        if (!folder) {
            continue;
        }
        location.lookedIn.push_back(*folder);
        if (holdsModel(*folder)) {
            location.folder = *folder;
            location.origin = origin;
            // Stopping here keeps the found folder last in the list.
            break;
        }
    }
    return location;
}

ModelLocation locateModel(const ModelPlaces& places, const PinnedModel& model) {
    auto location = findModel(places, model);
    if (location.found() && location.origin != ModelOrigin::explicitFolder) {
        checkPinnedFiles(model, *location.folder);
    }
    return location;
}

ModelLocation locateModel(const ModelPlaces& places) {
    return locateModel(places, defaultPinnedModel());
}

}  // namespace speech::whisper
