/*
 * Checks the translation of espeak mnemonics into dictionary phones, then the alignment of known
 * words to synthetic speech. The alignment tests render words into a folder of their own, convert
 * the samples to 16 bits and compare the edges found with those the synthesiser reports. The
 * pronouncer given to the aligner varies, which shows what happens to a word the dictionary lacks.
 */
#include "platform/speech/pocketsphinx/word_aligner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/speech/pocketsphinx/tests/synthetic_words.h"

namespace fs = std::filesystem;
using platform::speech::WordAligner;

namespace {

const fs::path kModel = "/usr/share/pocketsphinx/model/en-us";

// Expects samples within [-1, 1]. Scaling by 32767 keeps both ends inside 16 bits: 1.0 becomes
// 32767 and -1.0 becomes -32767.
std::vector<int16_t> pcm(const std::vector<float>& samples) {
    std::vector<int16_t> result;
    result.reserve(samples.size());
    for (float s : samples) {
        result.push_back(static_cast<int16_t>(std::lround(s * 32767)));
    }
    return result;
}

class WordAlignerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test's name is part of the path, so different tests running side by side do not
        // delete each other's files.
        folder_ =
            fs::temp_directory_path() /
            ("word-aligner-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    static WordAligner aligner(platform::speech::Pronouncer pronounce) {
        return WordAligner(kModel / "en-us", kModel / "cmudict-en-us.dict", std::move(pronounce));
    }

    fs::path folder_;
};

TEST(EspeakPhones, MnemonicsBecomeTheDictionarysPhones) {
    struct Case {
        const char* mnemonics;
        std::optional<std::string> phones;
    };
    const Case cases[] = {
        {"h @ l 'oU", "HH AH L OW"},
        {" b l o@ p t 'eI s t I k\n", "B L AO R P T EY S T IH K"},  // a word of no dictionary
        {"'aa f t 3 r-", "AE F T ER"},  // one R for the vowel's colour and the consonant
        {"'A@ r-", "AA R"},
        {"dZ 'V dZ _: tS '3: tS", "JH AH JH CH ER CH"},  // pauses fall away
        {"m 'aI n d", "M AY N D"},
        {"k 'Q t", std::nullopt},  // a mnemonic without a counterpart
        {"_: ' ,", std::nullopt},  // nothing to say
    };
    for (const auto& c : cases) {
        // The mnemonics are streamed into the message because the loop would otherwise not tell
        // which case failed.
        EXPECT_EQ(platform::speech::cmuPhonesOfEspeak(c.mnemonics), c.phones) << c.mnemonics;
    }
}

// Synthetic speech whose word edges are known (to within the quiet onsets and decays of the
// voice): every edge found, a word missing from the dictionary through espeak-ng's
// pronunciation.
TEST_F(WordAlignerTest, FindsTheEdgesOfKnownWords) {
    const std::vector<std::string> words = {"banana", "window", "zorbified", "garden", "fantastic"};
    const auto speech = speech_test::speakWords(words, folder_);
    auto found = aligner(platform::speech::espeakPronunciation).align(pcm(speech.samples), words);
    // These two checks must stop the test: the loop below dereferences the optional and indexes it
    // by `words`.
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_NEAR((*found)[i].start, speech.words[i].start, 0.05) << words[i];
        EXPECT_NEAR((*found)[i].end, speech.words[i].end, 0.05) << words[i];
    }
}

TEST_F(WordAlignerTest, AWordWithoutPronunciationGivesNothing) {
    const std::vector<std::string> words = {"banana", "zorbified"};
    const auto speech = speech_test::speakWords(words, folder_);
    int asked = 0;
    auto search = aligner([&asked](const std::string&) {
        ++asked;
        return std::nullopt;
    });
    // One word that cannot be said fails the whole alignment, even with "banana" beside it. The
    // second call shows that the missing pronunciation is remembered, as `asked` stays at 1.
    EXPECT_FALSE(search.align(pcm(speech.samples), words));
    EXPECT_FALSE(search.align(pcm(speech.samples), words));
    EXPECT_EQ(asked, 1) << "a word that cannot be said is asked for once";
    // The earlier failures leave the aligner usable for words it can pronounce.
    EXPECT_TRUE(search.align(pcm(speech.samples), {"banana"}));
    EXPECT_FALSE(search.align({}, {"banana"}));
}

}  // namespace
