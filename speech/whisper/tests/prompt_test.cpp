/*
 * Checks how a locale becomes a language code and how a vocabulary decides which tokens a
 * transcript starts from. One prompt test reads the tiny multilingual model's vocabulary file, the
 * other builds an English-only one in memory; promptFor gives nothing for a language the model
 * does not support.
 */
#include "speech/whisper/prompt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace speech::whisper {
namespace {

const std::filesystem::path kTinyModel = WHISPER_TINY_MODEL;

// An English-only vocabulary in GPT-2's numbering, with the language tokens such models list too.
Vocabulary englishOnlyVocabulary() {
    std::vector<std::string> tokens;
    for (const char* merged : {"!", "\"", "#"}) {
        tokens.emplace_back(merged);
    }
    // Keeps the three tokens above and pads up to id 50255, so <|endoftext|> gets the id 50256 and
    // <|startoftranscript|> 50257.
    tokens.resize(50256, "a");
    for (const char* special :
         {"<|endoftext|>", "<|startoftranscript|>", "<|en|>", "<|de|>", "<|translate|>",
          "<|transcribe|>", "<|startoflm|>", "<|startofprev|>", "<|nocaptions|>",
          "<|notimestamps|>", "<|0.00|>", "<|0.02|>"}) {
        tokens.emplace_back(special);
    }
    return Vocabulary::fromTokens(std::move(tokens), "english-only");
}

TEST(Prompt, LocalesNameTheirLanguage) {
    struct Case {
        const char* locale;
        std::optional<std::string> language;
    };
    // Territory, encoding and modifier are dropped and case is ignored. Some codes are also
    // renamed to those Whisper uses: nb to no, iw to he, jv to jw, while nn stays.
    const Case cases[] = {
        {"en_US", "en"},          {"en-US", "en"},
        {"fr_FR", "fr"},          {"de", "de"},
        {"pt_BR.UTF-8", "pt"},    {"EN_gb", "en"},
        {"ca_ES@valencia", "ca"}, {"nb_NO", "no"},
        {"nn_NO", "nn"},          {"iw_IL", "he"},
        {"jv_ID", "jw"},          {"haw_US", "haw"},
        {"C", std::nullopt},      {"POSIX", std::nullopt},
        {"", std::nullopt},       {"e1_US", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(languageOfLocale(c.locale), c.language) << c.locale;
    }
}

TEST(Prompt, MultilingualModelsTranscribeEachOfTheirLanguages) {
    const Vocabulary vocabulary = Vocabulary::load(kTinyModel / "vocabulary.txt");
    EXPECT_EQ(supportedLanguages(vocabulary), (std::vector<std::string>{"en", "zh", "de", "es"}));
    const SpecialTokens& special = vocabulary.special();
    const std::optional<Prompt> german = promptFor(vocabulary, "de");
    ASSERT_TRUE(german);
    EXPECT_EQ(german->start,
              (std::vector<int>{special.startOfTranscript, vocabulary.find("<|de|>").value(),
                                special.transcribe}));
    EXPECT_TRUE(german->previous.empty());
    EXPECT_FALSE(promptFor(vocabulary, "fr"));
    // <|translate|> is a special token but no language, so finding a name between the marks is not
    // enough.
    EXPECT_FALSE(promptFor(vocabulary, "translate"));
}

TEST(Prompt, EnglishOnlyModelsStartFromTheStartOfTranscriptAlone) {
    const Vocabulary vocabulary = englishOnlyVocabulary();
    EXPECT_EQ(supportedLanguages(vocabulary), std::vector<std::string>{"en"});
    const std::optional<Prompt> english = promptFor(vocabulary, "en");
    ASSERT_TRUE(english);
    EXPECT_EQ(english->start, std::vector<int>{vocabulary.special().startOfTranscript});
    // Refused although this vocabulary lists <|de|>.
    EXPECT_FALSE(promptFor(vocabulary, "de"));
}

}  // namespace
}  // namespace speech::whisper
