/*
 * Checks which JSON transcripts are read or refused, with what message, and how a plain script
 * becomes segments of words. The refusal tests go through failureOf, which returns a parse's error
 * message, so an empty string means the text was read.
 */
#include "transcribe-cli/align/transcript_reading.h"
#include "transcribe-cli/align/script_reading.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using quillery::kMaxTranscriptNesting;
using quillery::parseTranscript;

namespace {

// A document whose "segments" holds lists nested so that the deepest one is at `depth`
// (the document itself is depth 1).
std::string nestedTo(int depth) {
    // The enclosing object takes the first level: depth 3 needs two lists, {"segments":[[]]}.
    const int lists = depth - 1;
    return "{\"segments\":" + std::string(static_cast<size_t>(lists), '[') +
           std::string(static_cast<size_t>(lists), ']') + "}";
}

std::string failureOf(const std::string& text) {
    try {
        // An exception of another type is not caught here and so fails the calling test.
        parseTranscript(text);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

TEST(TranscriptReading, NestingUpToTheLimitIsReadAndDeeperIsRefused) {
    EXPECT_EQ(failureOf(nestedTo(kMaxTranscriptNesting)), "");
    const std::string refused = "the transcript is nested deeper than 64 levels";
    EXPECT_EQ(failureOf(nestedTo(kMaxTranscriptNesting + 1)), refused);
    EXPECT_EQ(failureOf(nestedTo(100000)), refused);
    EXPECT_EQ(failureOf(std::string(100000, '[')), refused);  // unclosed, refused all the same
}

TEST(TranscriptReading, OnlyAnObjectOrAListIsADocument) {
    EXPECT_TRUE(parseTranscript("[1, 2]").is_array());
    EXPECT_TRUE(failureOf("42").starts_with("the transcript is not valid JSON: a single value"));
    EXPECT_TRUE(failureOf("{\"segments\": [").starts_with("the transcript is not valid JSON: "));
    // 1e3208 is beyond the range of a double, so it is refused although its syntax is valid.
    EXPECT_TRUE(failureOf("{\"time\": 1e3208}").starts_with("the transcript is not valid JSON: "));
}

}  // namespace

namespace {

TEST(ScriptReading, ParagraphsBecomeSegmentsOfUntimedWords) {
    // Blank lines, even one holding a space and a tab, part the paragraphs, while a single line
    // break only parts words. The byte ff never occurs in UTF-8 and becomes U+FFFD, the bytes ef
    // bf bd.
    const auto document =
        quillery::scriptDocument("  One two\r\nthree.\r\n \t\r\n\n\nFour\n\xff five\n\n");
    const auto& segments = document["segments"];
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0],
              (foundation::Json{
                  {"text", "One two three."},
                  {"words", {{{"word", "One"}}, {{"word", "two"}}, {{"word", "three."}}}}}));
    EXPECT_EQ(segments[1]["text"], "Four \xef\xbf\xbd five");
    EXPECT_EQ(quillery::scriptDocument("\n \n")["segments"], foundation::Json::array());
}

}  // namespace
