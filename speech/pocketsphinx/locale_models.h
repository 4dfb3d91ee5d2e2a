#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "speech/pocketsphinx/sphinx_decoder.h"

namespace speech::pocketsphinx {

// Where a locale's model lies under the model root, as the system's model packages install it.
struct LocaleModel {
    const char* identifier;  // the table's spelling is the matched locale's identifier
    const char* folder;      // under the model root
    const char* acousticModel;
    const char* languageModel;
    const char* dictionary;
};

// The known locale equivalent to `identifier` ("en-US", "en_us", "en"), or null.
const LocaleModel* findLocale(const std::string& identifier);

// The locale's model files under `folder`, the locale's own folder under the model root.
ModelFiles modelFilesOf(const LocaleModel& locale, const std::filesystem::path& folder);

// Every file that decoding with the model reads.
std::vector<std::filesystem::path> requiredFiles(const ModelFiles& model);

}  // namespace speech::pocketsphinx
