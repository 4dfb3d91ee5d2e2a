/*
 * Checks the word aligner from its parts up to whole alignments: translating espeak-ng's phonemes,
 * reading a pronouncing dictionary, and finding word edges in speech made by speakWords. The
 * alignment tests compare against the times noted while that speech was put together, so no
 * recording marked by hand is needed. They run the real acoustic model and espeak-ng, with files
 * in a folder that the fixture makes before each test and removes after it.
 */
#include "speech/pocketsphinx/word_aligner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "speech/pocketsphinx/tests/synthetic_words.h"

namespace fs = std::filesystem;
using speech::pocketsphinx::WordAligner;

namespace {

const fs::path kModel = "/usr/share/pocketsphinx/model/en-us";

// Rounds to the nearest value, so 0.5 becomes 16384. Nothing is clamped: samples must lie within
// -1 to 1 to fit 16 bits.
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
        // The test's name is part of the path, so tests of this fixture do not write over each
        // other's spoken.wav and word.wav.
        folder_ =
            fs::temp_directory_path() /
            ("word-aligner-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The dictionary is loaded on the first call and shared by later ones, as it is only read. The
    // aligner is made anew each time, because it collects the words it has added or given up on.
    static WordAligner aligner(speech::pocketsphinx::Pronouncer pronounce) {
        static const auto dictionary =
            std::make_shared<const speech::pocketsphinx::PronouncingDictionary>(
                kModel / "cmudict-en-us.dict");
        return WordAligner(kModel / "en-us", dictionary, std::move(pronounce));
    }

    fs::path folder_;
};

TEST(EspeakPhones, MnemonicsBecomeTheDictionarysPhones) {
    struct Case {
        const char* mnemonics;
        std::optional<std::string> phones;
    };
    // One mnemonic may give two phones: o@ becomes AO R. An R straight after R or ER is dropped,
    // so "3 r-" gives ER alone. An unknown mnemonic discards the whole word, including the K
    // already found in "k 'Q t".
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
        EXPECT_EQ(speech::pocketsphinx::cmuPhonesOfEspeak(c.mnemonics), c.phones) << c.mnemonics;
    }
}

// Synthetic speech whose word edges are known (to within the quiet onsets and decays of the
// voice): every edge found, a word missing from the dictionary through espeak-ng's
// pronunciation.
TEST_F(WordAlignerTest, FindsTheEdgesOfKnownWords) {
    const std::vector<std::string> words = {"banana", "window", "zorbified", "garden", "fantastic"};
    const auto speech = speech_test::speakWords(words, folder_);
    auto found =
        aligner(speech::pocketsphinx::espeakPronunciation).align(pcm(speech.samples), words);
    ASSERT_TRUE(found);
    // Must hold before the loop, which indexes both lists by the same word.
    ASSERT_EQ(found->size(), words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        // The tolerance is in seconds, 800 samples at 16 kHz.
        EXPECT_NEAR((*found)[i].start, speech.words[i].start, 0.05) << words[i];
        EXPECT_NEAR((*found)[i].end, speech.words[i].end, 0.05) << words[i];
    }
}

TEST_F(WordAlignerTest, AWordWithoutPronunciationGivesNothing) {
    const std::vector<std::string> words = {"banana", "zorbified"};
    const auto speech = speech_test::speakWords(words, folder_);
    int asked = 0;
    // A single aligner serves all the calls below, since it is the one that remembers which words
    // could not be said. The pronouncer counts its calls and has no answer for any word.
    auto search = aligner([&asked](const std::string&) {
        ++asked;
        return std::nullopt;
    });
    EXPECT_FALSE(search.align(pcm(speech.samples), words));
    // The second refusal comes from that memory, without asking the pronouncer again.
    EXPECT_FALSE(search.align(pcm(speech.samples), words));
    EXPECT_EQ(asked, 1) << "a word that cannot be said is asked for once";
    // The refusals leave the decoder usable: "banana" was added before "zorbified" failed, and can
    // still be aligned by itself.
    EXPECT_TRUE(search.align(pcm(speech.samples), {"banana"}));
    // Without samples there is nothing to search, even for a known word.
    EXPECT_FALSE(search.align({}, {"banana"}));
}

// The dictionary's lines as the CMU file has them: further pronunciations numbered and not
// always after the first, comments, Windows line ends, and lines that are not entries.
TEST_F(WordAlignerTest, TheDictionaryKeepsEveryPronunciationInItsOrder) {
    const auto file = folder_ / "words.dict";
    std::ofstream(file) << ";;; a comment HH AH\n"
                           "read(2) R EH D\r\n"
                           "read R IY D\n"
                           "read(3) R IY\n"
                           "tomato T AH M EY T OW\n"
                           "\n"
                           "lonely\n"
                           " indented AH\n"
                           "x(y) EH K S\n";
    const speech::pocketsphinx::PronouncingDictionary dictionary(file);
    // The unnumbered entry comes first although "read(2)" stands above it in the file; the aligner
    // relies on this, adding the first as the word itself and the rest as its alternatives.
    EXPECT_EQ(dictionary.pronunciations("read"),
              (std::vector<std::string>{"R IY D", "R EH D", "R IY"}));
    EXPECT_EQ(dictionary.pronunciations("tomato"), std::vector<std::string>{"T AH M EY T OW"});
    // Brackets that hold no number belong to the word itself.
    EXPECT_EQ(dictionary.pronunciations("x(y)"), std::vector<std::string>{"EH K S"});
    // None of these is a word with phones: "lonely" has no phones, "indented" starts with a space,
    // "read(2)" is found only under "read", and ";;;" opens a comment.
    for (const char* missing : {"lonely", "indented", "read(2)", ";;;", ""}) {
        EXPECT_TRUE(dictionary.pronunciations(missing).empty()) << missing;
    }
    // A dictionary that cannot be opened fails on construction, not as an empty one at the first
    // lookup.
    EXPECT_THROW(speech::pocketsphinx::PronouncingDictionary(folder_ / "none.dict"),
                 std::runtime_error);
}

}  // namespace
