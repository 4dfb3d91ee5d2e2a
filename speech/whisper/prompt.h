#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "speech/whisper/vocabulary.h"

namespace speech::whisper {

// The tokens a window's decoding starts from, in the order they are fed.
struct Prompt {
    // <|startofprev|> and the tokens of the text before the window; empty when there is none.
    std::vector<int> previous;
    // <|startoftranscript|>, then on multilingual models the language and <|transcribe|>.
    std::vector<int> start;
};

// The language a locale names, in lower case: "en_US", "en-US", "fr_FR.UTF-8" and "de" give "en",
// "en", "fr" and "de". Codes the models write differently are translated ("nb" gives "no"). None
// for "C", "POSIX" and what is not a locale.
std::optional<std::string> languageOfLocale(std::string_view locale);

// The languages the model transcribes, in token order: every language token of a multilingual
// vocabulary, just "en" for an English-only one.
std::vector<std::string> supportedLanguages(const Vocabulary& vocabulary);

// The start of a transcript of `language`; none when the model does not transcribe it.
std::optional<Prompt> promptFor(const Vocabulary& vocabulary, std::string_view language);

}  // namespace speech::whisper
