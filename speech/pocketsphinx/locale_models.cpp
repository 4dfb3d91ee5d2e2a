/*
 * Finds the model of a locale in a static table and builds the paths of its files. A lookup gives
 * a table entry, the entry and its folder give the paths, and these expand into the full list of
 * files. None of this touches the disk, so checking that the files exist is left to the caller.
 */
#include "speech/pocketsphinx/locale_models.h"

#include <array>
#include <cctype>

namespace speech::pocketsphinx {
namespace {

constexpr std::array<LocaleModel, 1> kLocales = {{
    {"en_US", "en-us", "en-us", "en-us.lm.bin", "cmudict-en-us.dict"},
}};

constexpr std::array<const char*, 6> kAcousticModelFiles = {
    "mdef", "means", "variances", "transition_matrices", "feat.params", "noisedict"};

std::string canonical(const std::string& identifier) {
    std::string result;
    for (char c : identifier) {
        result += c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

}  // namespace

const LocaleModel* findLocale(const std::string& identifier) {
    const auto wanted = canonical(identifier);
    for (const auto& locale : kLocales) {
        const auto known = canonical(locale.identifier);
        // A bare language matches too: "en" equals the part of "en_us" before the underscore,
        // while "en-GB" becomes "en_gb" and matches neither form. The first match in table order
        // wins.
        if (wanted == known || wanted == known.substr(0, known.find('_'))) {
            return &locale;
        }
    }
    return nullptr;
}

ModelFiles modelFilesOf(const LocaleModel& locale, const std::filesystem::path& folder) {
    return {locale.identifier, folder / locale.acousticModel, folder / locale.languageModel,
            folder / locale.dictionary};
}

std::vector<std::filesystem::path> requiredFiles(const ModelFiles& model) {
    std::vector<std::filesystem::path> files = {model.languageModel, model.dictionary};
    for (const char* name : kAcousticModelFiles) {
        files.push_back(model.acousticModel / name);
    }
    return files;
}

}  // namespace speech::pocketsphinx
