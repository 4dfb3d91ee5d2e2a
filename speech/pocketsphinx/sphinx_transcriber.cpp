/*
 * Ties a locale's model files to a new result sequence and tells from the disk whether they are
 * installed.
 */
#include "speech/pocketsphinx/sphinx_transcriber.h"

#include <algorithm>

namespace platform::speech {

SphinxTranscriber::SphinxTranscriber(const LocaleModel& locale, const std::filesystem::path& folder)
    : model_(modelFilesOf(locale, folder)), results_(std::make_shared<OrderedResults>()) {}

std::vector<std::filesystem::path> SphinxTranscriber::requiredFiles() const {
    return platform::speech::requiredFiles(model_);
}

bool SphinxTranscriber::installed() const {
    const auto files = requiredFiles();
    // Looked up afresh on every call; a folder in a file's place counts as absent.
    return std::all_of(files.begin(), files.end(),
                       [](const auto& f) { return std::filesystem::is_regular_file(f); });
}

}  // namespace platform::speech
