/*
 * Checks the path from transcript text to structs and back to JSON: parseTranscript turns text
 * into a document, readTranscript turns that into segments and words, and writeTranscript produces
 * a document again. Tests of edits change the structs between reading and writing, so they show
 * which source values and members of the user's own survive a change. Refusals are checked by
 * message, whichever of the two reading steps throws. The last test covers plain script text,
 * which scriptDocument turns into a document of segments whose words have no times.
 */
#include "transcribe-cli/transcript/transcript.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "transcribe-cli/align/script_reading.h"
#include "transcribe-cli/transcript/transcript_reading.h"
#include "transcribe-cli/transcript/transcript_writing.h"

using foundation::Json;
using quillery::kMaxTranscriptNesting;
using quillery::parseTranscript;
using quillery::readTranscript;
using quillery::writeTranscript;

namespace {

// A document as a user may hand it over: members of their own at every level, whole numbers
// for times, a word without a confidence, a segment without words.
const char* const kUsersDocument = R"({
    "language": "en-GB",
    "project": {"reel": 4},
    "stats": {"recognizer": {"words": 3}},
    "segments": [
        {"start": 1, "end": 2.5, "text": "Good morning", "speaker": "Anna",
         "words": [{"word": "Good", "time": 1, "dur": 0.4, "conf": 0.91, "emphasis": true},
                   {"word": "morning", "time": 1.5, "dur": 1}]},
        {"note": "a pause"},
        {"words": [1, {"word": "two", "time": 3, "dur": 0.5}]}
    ]})";

TEST(Transcript, ADocumentReadAndWrittenBackIsTheSameDocument) {
    const Json document = parseTranscript(kUsersDocument);
    const auto transcript = readTranscript(document);
    ASSERT_EQ(transcript.segments.size(), 3u);
    const auto& first = transcript.segments[0];
    EXPECT_EQ(first.start, 1.0);
    EXPECT_EQ(first.end, 2.5);
    EXPECT_EQ(first.text, "Good morning");
    ASSERT_EQ(first.words.size(), 2u);
    EXPECT_EQ(first.words[0].text, "Good");
    EXPECT_EQ(first.words[0].confidence, 0.91);
    EXPECT_EQ(first.words[1].confidence, std::nullopt);
    EXPECT_EQ(transcript.segments[2].words.size(), 1u) << "the words of a list of more than words";
    // The third segment's list holds the bare number 1 beside one word object. The number is not
    // counted as a word, but the flag records it, and the comparison below needs it written back
    // in its place.
    EXPECT_TRUE(transcript.segments[2].strayWordEntries);
    EXPECT_EQ(transcript.stats, (Json{{"recognizer", {{"words", 3}}}}));
    // Compared as text, because Json values treat 1 and 1.0 as equal while their dumps differ.
    EXPECT_EQ(writeTranscript(transcript).dump(), document.dump());
}

TEST(Transcript, OnlyWhatAStageChangedIsWrittenAnewAndRoundedToTheMillisecond) {
    auto transcript = readTranscript(parseTranscript(kUsersDocument));
    auto& segment = transcript.segments[0];
    // The source has 1.5 and 1 here. To three decimals 1.51249 becomes 1.512 and 0.98751 becomes
    // 0.988.
    segment.words[1].start = 1.51249;
    segment.words[1].duration = 0.98751;
    // Assigns the value already there, which must not disturb the segment's other members.
    segment.end = 2.5;
    segment.aligned = true;
    transcript.stats["aligner"] = {{"segments", 3}};
    const Json written = writeTranscript(transcript);
    const auto& words = written["segments"][0]["words"];
    EXPECT_EQ(words[0].dump(), R"({"conf":0.91,"dur":0.4,"emphasis":true,"time":1,"word":"Good"})");
    EXPECT_EQ(words[1].dump(), R"({"dur":0.988,"time":1.512,"word":"morning"})");
    EXPECT_EQ(written["segments"][0]["start"].dump(), "1");
    EXPECT_EQ(written["segments"][0]["speaker"], "Anna");
    EXPECT_EQ(written["segments"][0]["aligned"], true);
    EXPECT_EQ(written["stats"],
              (Json{{"recognizer", {{"words", 3}}}, {"aligner", {{"segments", 3}}}}));
    EXPECT_EQ(written["project"], (Json{{"reel", 4}}));
    // The move is made from a copy because `segment` refers into `transcript` and both are used
    // again below.
    auto taken = transcript;
    EXPECT_EQ(writeTranscript(std::move(taken)), written) << "its objects taken, not copied";

    // New times, as an aligned segment has them, are all written, rounded.
    segment.newTimes = true;
    segment.alignment.reset();
    const Json rewritten = writeTranscript(transcript)["segments"][0];
    // The start still equals the source's 1, but newTimes has it written from the struct's double,
    // so it reads 1.0 and no longer 1.
    EXPECT_EQ(rewritten["start"].dump(), "1.0");
    EXPECT_EQ(rewritten["words"][0]["time"].dump(), "1.0");
    EXPECT_EQ(rewritten["words"][0]["emphasis"], true);
}

TEST(Transcript, AMadeTranscriptIsWrittenWhole) {
    quillery::Transcript transcript;
    quillery::TranscriptSegment segment;
    segment.start = 0.12345;
    segment.end = 0.9;
    segment.text = "hi";
    // The second word covers two edges: a duration of -0.0001 rounds to zero, and a missing
    // confidence leaves out "conf" instead of writing null.
    segment.words = {{"hi", 0.12345, 0.77655, 0.87654}, {"there", 0.9, -0.0001, std::nullopt}};
    segment.aligned = false;
    segment.alignment = "no CTC path";
    transcript.segments = {segment};
    transcript.stats["recognizer"] = Json::object();
    EXPECT_EQ(writeTranscript(transcript), Json::parse(R"({
        "segments": [{"start": 0.123, "end": 0.9, "text": "hi", "aligned": false,
                      "alignment": "no CTC path",
                      "words": [{"word": "hi", "time": 0.123, "dur": 0.777, "conf": 0.877},
                                {"word": "there", "time": 0.9, "dur": 0.0}]}],
        "stats": {"recognizer": {}}})"));
}

// A document whose "segments" holds lists nested so that the deepest one is at `depth`
// (the document itself is depth 1).
std::string nestedTo(int depth) {
    // The enclosing object takes the first level, so a depth of 3 gives {"segments":[[]]}. The
    // depth must be at least 1, or the count turns negative and its cast to size_t becomes huge.
    const int lists = depth - 1;
    return "{\"segments\":" + std::string(static_cast<size_t>(lists), '[') +
           std::string(static_cast<size_t>(lists), ']') + "}";
}

// Runs both reading steps and returns the message of whichever refuses, or an empty string on
// success. An exception that is not a runtime_error escapes and fails the test, so parser errors
// must arrive converted.
std::string failureOf(const std::string& text) {
    try {
        readTranscript(parseTranscript(text));
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

TEST(Transcript, DocumentsPastTheLimitsOrWithoutSegmentsAreRefused) {
    const std::string noSegments = "transcript has no segments";
    EXPECT_EQ(failureOf(nestedTo(kMaxTranscriptNesting)), noSegments);  // read, but no segment
    // An empty object is enough to count as a segment.
    EXPECT_EQ(failureOf("{\"segments\": [{}]}"), "");
    const std::string tooDeep = "the transcript is nested deeper than 64 levels";
    EXPECT_EQ(failureOf(nestedTo(kMaxTranscriptNesting + 1)), tooDeep);
    EXPECT_EQ(failureOf(nestedTo(100000)), tooDeep);
    EXPECT_EQ(failureOf(std::string(100000, '[')), tooDeep);  // unclosed, refused all the same
    // A top-level array passes parsing; the same text is refused below only when it is read as a
    // transcript.
    EXPECT_TRUE(parseTranscript("[1, 2]").is_array());
    EXPECT_TRUE(failureOf("42").starts_with("the transcript is not valid JSON: a single value"));
    EXPECT_TRUE(failureOf("{\"segments\": [").starts_with("the transcript is not valid JSON: "));
    // The number is well-formed JSON but too large for a double, and is still reported as invalid
    // JSON.
    EXPECT_TRUE(failureOf("{\"time\": 1e3208}").starts_with("the transcript is not valid JSON: "));
    for (const char* text :
         {"[1, 2]", "{\"text\": \"x\"}", "{\"segments\": 3}", "{\"segments\": [1, 2]}"}) {
        EXPECT_EQ(failureOf(text), noSegments) << text;
    }
}

TEST(ScriptReading, ParagraphsBecomeSegmentsOfUntimedWords) {
    // A line of only spaces, tabs or a carriage return ends a paragraph, and several in a row add
    // no empty segments. A single line break becomes a space, and the invalid UTF-8 byte \xff
    // becomes the replacement character U+FFFD.
    const auto document =
        quillery::scriptDocument("  One two\r\nthree.\r\n \t\r\n\n\nFour\n\xff five\n\n");
    const auto& segments = document["segments"];
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0],
              (Json{{"text", "One two three."},
                    {"words", {{{"word", "One"}}, {{"word", "two"}}, {{"word", "three."}}}}}));
    EXPECT_EQ(segments[1]["text"], "Four \xef\xbf\xbd five");
    // Blank input still yields an empty array, not a missing or null member.
    EXPECT_EQ(quillery::scriptDocument("\n \n")["segments"], Json::array());
}

}  // namespace
