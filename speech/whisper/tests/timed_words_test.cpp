/*
 * Runs timedWords() over a table of texts and spans and compares the words it gives, one by one.
 * The input has no times for single words, so the expected ones follow from length alone.
 */
#include "speech/whisper/timed_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace speech::whisper {
namespace {

TEST(TimedWords, SegmentsAreSharedOverTheirWordsByLength) {
    struct Case {
        const char* text;
        double start;
        double end;
        std::vector<TimedWord> words;
    };
    // A word's share is its characters over those of all words: He, was and not have 2 + 3 + 3 =
    // 8, so He gets 2/8 of the second. A space kept inside a word counts, so "well -" is 6 of 8.
    // An empty span is widened to 0.02.
    const Case cases[] = {
        {"He was not", 1.0, 2.0, {{"He", 1.0, 1.25}, {"was", 1.25, 1.625}, {"not", 1.625, 2.0}}},
        {"  Hello,   world! ", 0.0, 1.2, {{"Hello,", 0.0, 0.6}, {"world!", 0.6, 1.2}}},
        {"ill-disposed man.", 0.0, 1.6, {{"ill-disposed", 0.0, 1.2}, {"man.", 1.2, 1.6}}},
        // Punctuation standing alone goes with the word before it, or the one after it.
        {"well - no", 0.0, 0.8, {{"well -", 0.0, 0.6}, {"no", 0.6, 0.8}}},
        {"... so", 0.0, 0.6, {{"... so", 0.0, 0.6}}},
        // Characters, not bytes.
        {"café été", 0.0, 0.7, {{"café", 0.0, 0.4}, {"été", 0.4, 0.7}}},
        {"Ja", 2.0, 2.0, {{"Ja", 2.0, 2.02}}},
        {"   ", 0.0, 1.0, {}},
        {"", 0.0, 1.0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<TimedWord> words = timedWords(c.text, c.start, c.end);
        // Stops here on a different count, as the loop indexes both lists.
        ASSERT_EQ(words.size(), c.words.size());
        for (std::size_t i = 0; i < words.size(); ++i) {
            EXPECT_EQ(words[i].text, c.words[i].text);
            EXPECT_NEAR(words[i].start, c.words[i].start, 1e-9) << words[i].text;
            EXPECT_NEAR(words[i].end, c.words[i].end, 1e-9) << words[i].text;
            EXPECT_LT(words[i].start, words[i].end) << words[i].text;
        }
    }
}

}  // namespace
}  // namespace speech::whisper
