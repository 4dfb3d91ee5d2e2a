/*
 * Checks how a token list becomes a vocabulary, with a token's id being its position in the list.
 * The first tests read a small test model and pin how the written form of a token turns into
 * bytes, how bytes join into text, and where the special tokens lie. Later ones build lists of
 * their own: full-size layouts, a folder with both a text and a JSON file, and faulty lists that
 * must fail with a message naming their source.
 */
#include "speech/whisper/vocabulary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/scratch_folder.h"
#include "speech/whisper/model_file.h"

namespace speech::whisper {
namespace {

const std::filesystem::path kTinyModel = WHISPER_TINY_MODEL;

TEST(Vocabulary, ByteLevelTokensStandForTheirUtf8Bytes) {
    const Vocabulary vocabulary = Vocabulary::load(kTinyModel / "vocabulary.txt");
    struct Case {
        const char* token;
        const char* bytes;
    };
    // Bytes with no printable form of their own are written as characters from U+0100 on, in byte
    // order: 0x00 is Ā and the space 0x20 is Ġ, U+0120. The count goes on at 0x7f with ġ, U+0121.
    // Printable ones such as ! and ÿ stand for themselves, and a special token keeps its spelling.
    const Case cases[] = {
        {"Ġthe", " the"},     {"ĠHello", " Hello"}, {"Ġ", " "},    {"Ċ", "\n"},
        {"ĉ", "\t"},          {"Ā", "\x00"},        {"ā", "\x01"}, {"ġ", "\x7f"},
        {"Ń", "\xad"},        {"Ã©", "\xc3\xa9"},   {"!", "!"},    {"ÿ", "\xff"},
        {"<|en|>", "<|en|>"},
    };
    for (const Case& c : cases) {
        const std::optional<int> id = vocabulary.find(c.token);
        ASSERT_TRUE(id) << c.token;
        EXPECT_EQ(vocabulary.token(*id), c.token);
        // strlen() gives 0 for the zero byte, so the length is raised to 1 to keep that byte in
        // the expected string.
        EXPECT_EQ(vocabulary.bytes(*id),
                  std::string(c.bytes, std::max<std::size_t>(1, std::strlen(c.bytes))))
            << c.token;
    }
    // The first 256 tokens are the 256 bytes, each once.
    std::set<std::string> bytes;
    for (int id = 0; id < 256; ++id) {
        EXPECT_EQ(vocabulary.bytes(id).size(), 1U) << id;
        bytes.insert(vocabulary.bytes(id));
    }
    EXPECT_EQ(bytes.size(), 256U);
}

TEST(Vocabulary, TextJoinsCharactersSplitOverTokensAndLeavesOutSpecialTokens) {
    const Vocabulary vocabulary = Vocabulary::load(kTinyModel / "vocabulary.txt");
    const auto id = [&](const std::string& token) { return vocabulary.find(token).value(); };
    const SpecialTokens& special = vocabulary.special();
    // "é" as one merged token and as its two bytes; "’" (E2 80 99) as three one-byte tokens.
    const std::vector<int> ids = {special.startOfTranscript,
                                  id("<|0.00|>"),
                                  id("ĠHello"),
                                  id("Ġworld"),
                                  id("Ġ"),
                                  id("c"),
                                  id("a"),
                                  id("f"),
                                  id("Ã©"),
                                  id("Ġ"),
                                  id("n"),
                                  id("Ã"),
                                  id("©"),
                                  id("â"),
                                  id("Ģ"),
                                  id("Ļ"),
                                  id("<|1.00|>"),
                                  special.endOfText};
    // A lone C3 or E2 isn't valid UTF-8, so the bytes have to be joined across tokens before they
    // make characters. The timestamps leave no trace, and the leading space stays.
    EXPECT_EQ(vocabulary.text(ids), " Hello world café né’");
}

TEST(Vocabulary, SpecialTokensAreFoundByName) {
    const Vocabulary vocabulary = Vocabulary::load(kTinyModel / "vocabulary.txt");
    // 276 ids before the first timestamp and 1,501 timestamps make 1777, so the last id, 1776, is
    // 30.00.
    EXPECT_EQ(vocabulary.size(), 1777U);
    const SpecialTokens& special = vocabulary.special();
    EXPECT_EQ(special.endOfText, 264);
    EXPECT_EQ(special.startOfTranscript, 265);
    EXPECT_EQ(special.english, 266);
    EXPECT_EQ(special.translate, 270);
    EXPECT_EQ(special.transcribe, 271);
    EXPECT_EQ(special.noTimestamps, 275);
    EXPECT_EQ(special.firstTimestamp, 276);
    EXPECT_EQ(vocabulary.token(1776), "<|30.00|>");
    EXPECT_TRUE(vocabulary.isMultilingual());
}

TEST(Vocabulary, HasATokenForEveryRowOfTheModelsEmbedding) {
    const Vocabulary vocabulary = Vocabulary::load(kTinyModel / "vocabulary.txt");
    ModelDimensions dimensions;
    dimensions.vocabularySize = 1777;
    EXPECT_NO_THROW(checkVocabularyFitsModel(vocabulary, dimensions, "vocabulary.txt"));
    // With one row more than there are tokens, the model could score id 1777, which has no token.
    dimensions.vocabularySize = 1778;
    try {
        checkVocabularyFitsModel(vocabulary, dimensions, "vocabulary.txt");
        FAIL() << "a vocabulary one token short passed";
    } catch (const ModelError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "vocabulary.txt: holds 1777 tokens where the model has 1778");
    }
}

// Whisper's two layouts at full size: English-only keeps GPT-2's 50,256 text tokens.
std::vector<std::string> fullSizeTokens(int endOfText, const std::vector<std::string>& languages) {
    // The text tokens are all alike because only their number matters: it sets the id of the first
    // special token. What follows is pushed in id order, so moving a line here shifts the ids the
    // test below expects.
    std::vector<std::string> tokens(static_cast<std::size_t>(endOfText), "a");
    tokens.push_back("<|endoftext|>");
    tokens.push_back("<|startoftranscript|>");
    for (const std::string& language : languages) {
        tokens.push_back(std::string("<|").append(language).append("|>"));
    }
    for (const char* special : {"<|translate|>", "<|transcribe|>", "<|startoflm|>",
                                "<|startofprev|>", "<|nocaptions|>", "<|notimestamps|>"}) {
        tokens.push_back(special);
    }
    for (int step = 0; step <= 1500; ++step) {
        char name[32];  // room for any int, so the compiler sees no truncation
        // A step is 0.02 s and the name is made with whole numbers, so no rounding comes in: step
        // 617 gives 617 / 50 = 12 and 17 * 2 = 34, the name for 12.34.
        std::snprintf(name, sizeof name, "<|%d.%02d|>", step / 50, step % 50 * 2);
        tokens.push_back(name);
    }
    return tokens;
}

TEST(Vocabulary, EnglishOnlyAndMultilingualLayoutsAreToldApart) {
    std::vector<std::string> languages;
    languages.reserve(99);
    for (int i = 0; i < 98; ++i) {
        languages.push_back(std::string("l").append(std::to_string(i)));
    }
    // English goes in front, so it gets the id right after the start of transcript; with the 98
    // made-up names there are 99 languages.
    languages.insert(languages.begin(), "en");
    // 50256 text tokens, 2 markers, 99 languages, 6 more special tokens and 1501 timestamps make
    // 51864.
    const Vocabulary english = Vocabulary::fromTokens(fullSizeTokens(50256, languages), "en");
    EXPECT_EQ(english.size(), 51864U);
    EXPECT_EQ(english.special().startOfTranscript, 50257);
    EXPECT_EQ(english.special().noTimestamps, 50362);
    EXPECT_EQ(english.special().firstTimestamp, 50363);
    EXPECT_FALSE(english.isMultilingual());

    // The same languages with one text token more: what changes the answer is the end of text at
    // 50257 instead of 50256, not whether language tokens are there.
    const Vocabulary multilingual = Vocabulary::fromTokens(fullSizeTokens(50257, languages), "m");
    EXPECT_EQ(multilingual.size(), 51865U);
    EXPECT_EQ(multilingual.special().english, 50259);
    EXPECT_EQ(multilingual.special().transcribe, 50359);
    EXPECT_EQ(multilingual.special().noTimestamps, 50363);
    EXPECT_EQ(multilingual.special().firstTimestamp, 50364);
    EXPECT_TRUE(multilingual.isMultilingual());

    // Here the end of text isn't at 50256, but there are no language tokens, and that too makes it
    // not multilingual.
    EXPECT_FALSE(Vocabulary::fromTokens(fullSizeTokens(300, {}), "none").isMultilingual());
}

TEST(Vocabulary, AVocabularyJsonIsAnArrayOfTokensAndPreferredInAFolder) {
    platform::testing::ScratchFolder scratch;
    // This file has only two tokens, so the size of 7 below shows that the JSON one was read.
    std::ofstream(scratch.path() / "vocabulary.txt") << "x\r\n<|endoftext|>\r\n";
    // The empty token must keep its place: were it dropped, the ids after it would slip by one and
    // the first timestamp would be 5, not 6.
    std::string json = "[\"Ġthe\", \"\"";
    for (const char* special : {"<|endoftext|>", "<|startoftranscript|>", "<|transcribe|>",
                                "<|notimestamps|>", "<|0.00|>"}) {
        json += std::string(", \"") + special + "\"";
    }
    std::ofstream(scratch.path() / "vocabulary.json") << json << "]";
    const Vocabulary vocabulary = Vocabulary::loadFrom(scratch.path());
    EXPECT_EQ(vocabulary.size(), 7U);
    EXPECT_EQ(vocabulary.bytes(0), " the");
    EXPECT_EQ(vocabulary.bytes(1), "");
    EXPECT_EQ(vocabulary.special().firstTimestamp, 6);
    EXPECT_FALSE(vocabulary.special().english);
    EXPECT_FALSE(vocabulary.isMultilingual());
}

TEST(Vocabulary, AFaultyVocabularyIsAClearError) {
    const std::vector<std::string> specials = {"<|endoftext|>", "<|startoftranscript|>",
                                               "<|transcribe|>", "<|notimestamps|>", "<|0.00|>"};
    struct Case {
        const char* name;
        std::vector<std::string> tokens;
        const char* message;
    };
    // Adds a sound set of special tokens, so that the fault lies in the case's own tokens.
    const auto with = [&](std::vector<std::string> tokens) {
        tokens.insert(tokens.end(), specials.begin(), specials.end());
        return tokens;
    };
    // The bytes c0 a0 would decode to a space, 0x20, if the overlong form were let through. € is
    // well-formed but is U+20AC, which stands for no byte.
    const Case cases[] = {
        {"a character that is no byte", with({"a", "€"}), "token 1 (\"€\") is not a byte-level"},
        {"malformed UTF-8", with({"\xc3"}), "token 0 (\"\xc3\") is not a byte-level token"},
        {"an overlong form", with({"\xc0\xa0"}), "is not a byte-level token"},
        {"no end of text",
         {"a", "<|startoftranscript|>", "<|transcribe|>", "<|notimestamps|>", "<|0.00|>"},
         "has no <|endoftext|> token"},
        {"no timestamps",
         {"<|endoftext|>", "<|startoftranscript|>", "<|transcribe|>", "<|notimestamps|>"},
         "has no <|0.00|> token"},
        {"out of order",
         {"<|startoftranscript|>", "<|endoftext|>", "<|transcribe|>", "<|notimestamps|>",
          "<|0.00|>"},
         "the special tokens are out of their order"},
    };
    for (const Case& c : cases) {
        try {
            Vocabulary::fromTokens(c.tokens, "vocabulary.txt");
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ModelError& error) {
            const std::string what = error.what();
            // rfind() from position 0 can match only at the start, so this checks for the prefix.
            EXPECT_EQ(what.rfind("vocabulary.txt: ", 0), 0U) << c.name << ": " << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << c.name << ": " << what;
        }
    }
    platform::testing::ScratchFolder scratch;
    // Valid JSON of the wrong shape: an object in one file, numbers in place of strings in the
    // other. The third load names a file that was not written to this folder.
    std::ofstream(scratch.path() / "vocabulary.json") << R"({"tokens": []})";
    std::ofstream(scratch.path() / "numbers.json") << "[1, 2]";
    EXPECT_THROW(Vocabulary::load(scratch.path() / "vocabulary.json"), ModelError);
    EXPECT_THROW(Vocabulary::load(scratch.path() / "numbers.json"), ModelError);
    EXPECT_THROW(Vocabulary::load(scratch.path() / "vocabulary.txt"), ModelError);
}

}  // namespace
}  // namespace speech::whisper
