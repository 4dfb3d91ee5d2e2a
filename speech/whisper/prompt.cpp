/*
 * Maps a locale to a language code and a language to the tokens that a prompt begins with. The
 * languages a model knows are read from its vocabulary, not from a fixed list, and promptFor
 * accepts only those. languageOfLocale does not consult the vocabulary, so its result may still be
 * refused by promptFor.
 */
#include "speech/whisper/prompt.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace speech::whisper {
namespace {

// True for empty text, so callers check the length themselves.
bool isLowerAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The language of a token written "<|xx|>", or none.
std::optional<std::string> languageOfToken(const std::string& token) {
    // Four marks and at least two letters make 6. "<|en|>" gives "en", while "<|transcribe|>"
    // leaves ten letters and is refused below.
    if (token.size() < 6 || !token.starts_with("<|") || !token.ends_with("|>")) {
        return std::nullopt;
    }
    std::string code = token.substr(2, token.size() - 4);
    if (code.size() > 3 || !isLowerAscii(code)) {
        return std::nullopt;
    }
    return code;
}

}  // namespace

std::optional<std::string> languageOfLocale(std::string_view locale) {
    // "pt_BR.UTF-8" is cut at the underscore to "pt"; without a separator the whole text is kept.
    const std::size_t end = locale.find_first_of("_-.@");
    std::string code(locale.substr(0, end));
    std::transform(code.begin(), code.end(), code.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Turns away locales that name no language, such as "C" with one letter and "POSIX" with five.
    if (code.size() < 2 || code.size() > 3 || !isLowerAscii(code)) {
        return std::nullopt;
    }
    // Where the models' codes differ from the locales' (ISO 639), or old codes live on.
    constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kRenamed = {{
        {"nb", "no"},
        {"jv", "jw"},
        {"fil", "tl"},
        {"iw", "he"},
        {"in", "id"},
    }};
    for (const auto& [from, to] : kRenamed) {
        if (code == from) {
            return std::string(to);
        }
    }
    return code;
}

std::vector<std::string> supportedLanguages(const Vocabulary& vocabulary) {
    if (!vocabulary.isMultilingual()) {
        return {"en"};
    }
    // The language tokens follow <|startoftranscript|>, up to the task tokens.
    std::vector<std::string> languages;
    const auto size = static_cast<int>(vocabulary.size());
    for (int id = vocabulary.special().startOfTranscript + 1; id < size; ++id) {
        std::optional<std::string> language = languageOfToken(vocabulary.token(id));
        if (!language) {
            // The first token of another form ends the run, so a later token that merely looks
            // like a language is not taken for one.
            break;
        }
        languages.push_back(std::move(*language));
    }
    return languages;
}

std::optional<Prompt> promptFor(const Vocabulary& vocabulary, std::string_view language) {
    const SpecialTokens& special = vocabulary.special();
    if (!vocabulary.isMultilingual()) {
        // An English-only vocabulary gets the start token alone, with no language or task token.
        if (language != "en") {
            return std::nullopt;
        }
        return Prompt{{}, {special.startOfTranscript}};
    }
    const std::vector<std::string> languages = supportedLanguages(vocabulary);
    // Checked before the token is looked up, because other special words, such as "transcribe",
    // could also form a token in these marks.
    if (std::find(languages.begin(), languages.end(), language) == languages.end()) {
        return std::nullopt;
    }
    const std::optional<int> token = vocabulary.find("<|" + std::string(language) + "|>");
    if (!token) {
        return std::nullopt;
    }
    return Prompt{{}, {special.startOfTranscript, *token, special.transcribe}};
}

}  // namespace speech::whisper
