// Caption layout and the text formats, checked against hand-made files; captions read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "foundation/json.h"
#include "platform/process/run_process.h"
#include "transcribe-cli/captions/caption_reading.h"
#include "transcribe-cli/captions/caption_writers.h"
#include "transcribe-cli/captions/output_files.h"
#include "transcribe-cli/commands/transcript_file.h"
#include "transcribe-cli/tests/temporary_folder_test.h"
#include "transcribe-cli/transcript/transcript_reading.h"

namespace fs = std::filesystem;
using foundation::Json;
using quillery::OutputFormat;
using quillery::OutputRequest;

namespace {

// Builds small transcripts in memory as JSON, turns them into quillery::Transcript values and
// holds the results against fixture files, numeric limits and outside tools. The table of cases
// from captionCases() is shared by three tests: an exact comparison with the fixtures, a check of
// each caption against its rules, and an import through python3-srt and ffmpeg. The reading tests
// go the other way, from SubRip or WebVTT text back to the same JSON shape. The last tests run the
// whole program on generated audio and look at its exit status, its streams and the files it
// leaves.
quillery::Transcript transcriptOf(const Json& document) {
    return quillery::readTranscript(document);
}

// Times are in seconds, and dur is a length, not an end time. The text is a bare pointer, so it
// must outlive the Word; the string literals used here do.
struct Word {
    const char* text;
    double time;
    double dur;
};

Json segment(const std::vector<Word>& words) {
    Json timed = Json::array();
    std::string text;
    for (const auto& w : words) {
        // The fixed confidence of 0.9 is what the TSV test expects to see as 0.900.
        timed.push_back({{"word", w.text}, {"time", w.time}, {"dur", w.dur}, {"conf", 0.9}});
        text.append(text.empty() ? "" : " ").append(w.text);
    }
    return {{"start", words.front().time},
            {"end", words.back().time + words.back().dur},
            {"text", text},
            {"words", timed},
            {"aligned", true}};
}

// Each inner vector becomes one segment, so a single sentence still needs its own pair of braces
// around it.
Json document(const std::vector<std::vector<Word>>& segments) {
    Json list = Json::array();
    for (const auto& words : segments) {
        list.push_back(segment(words));
    }
    return {{"segments", list}, {"stats", Json::object()}};
}

// Words every 0.3 s, each 0.25 s long, from `start`.
std::vector<Word> evenly(const std::vector<const char*>& texts, double start) {
    std::vector<Word> words;
    for (size_t i = 0; i < texts.size(); ++i) {
        // Each start is computed from the index instead of by adding 0.3 repeatedly, so rounding
        // errors do not build up. Twenty words from 0 put the last at 5.7, ending at 5.95.
        words.push_back({texts[i], start + 0.3 * static_cast<double>(i), 0.25});
    }
    return words;
}

// One row of the shared table. The request carries the layout rules as well as the format options,
// so the limits test can check a caption against the same rules that laid it out.
struct CaptionCase {
    const char* expected;  // file in fixtures/captions, its extension the format
    Json document;
    OutputRequest request;
};

// Changes only the width and the number of lines; the other rules keep their defaults. Ten columns
// on one line force the six short words into several captions.
OutputRequest narrow() {
    OutputRequest request;
    request.rules.maxLineWidth = 10;
    request.rules.maxLineCount = 1;
    return request;
}

OutputRequest withWordTimestamps() {
    OutputRequest request;
    request.wordTimestamps = true;
    return request;
}

// A case added here is picked up by all the tests that loop over the table, so it needs a fixture
// file of the same name and must also keep the general limits. An empty request in a row means the
// default rules.
std::vector<CaptionCase> captionCases() {
    const auto longSentence = document({evenly(
        {"When", "the",     "rain", "stopped,", "we",    "walked", "down", "to",  "the", "harbour",
         "and",  "watched", "the",  "fishing",  "boats", "come",   "in",   "one", "by",  "one."},
        0)});
    // The second word has 45 letters and no place to break, so it tests what happens when a single
    // word may exceed the line width.
    const auto longWord = document({{{"Look:", 1.0, 0.3},
                                     {"Pneumonoultramicroscopicsilicovolcanoconiosis", 1.4, 1.2},
                                     {"is", 2.7, 0.2},
                                     {"long.", 3.0, 0.4}}});
    // "should" ends at 2.6 and "probably" starts at 4.6, which leaves two seconds of silence in
    // the middle of one sentence.
    const auto pause = document({{{"I", 1.0, 0.2},
                                  {"think", 1.3, 0.3},
                                  {"that", 1.7, 0.2},
                                  {"we", 2.0, 0.2},
                                  {"should", 2.3, 0.3},
                                  {"probably", 4.6, 0.5},
                                  {"leave", 5.2, 0.3},
                                  {"now.", 5.6, 0.3}}});
    // The first segment lasts only 0.3 s and the next begins at 2.8, half a second after it ends,
    // so there is little room to keep the short caption on screen longer.
    const auto oneWord =
        document({{{"Yes.", 2.0, 0.3}},
                  {{"Of", 2.8, 0.3}, {"course", 3.2, 0.3}, {"we", 3.6, 0.2}, {"can.", 3.9, 0.4}}});
    // The first segment ends at 3.0 but the second starts at 2.5. The captions must still come out
    // one after the other, with the minimum gap between them.
    const auto overlapping =
        document({{{"First", 1.0, 0.5}, {"part", 1.6, 0.5}, {"here.", 2.2, 0.8}},
                  {{"Second", 2.5, 0.5}, {"starts", 3.1, 0.5}, {"early.", 3.7, 0.6}}});
    const Json empty = {{"segments", Json::array()}, {"stats", Json::object()}};
    // 3725.5 s is 1 h 2 min 5.5 s, so the hours field of the time stamps is not zero.
    const auto pastAnHour = document({{{"Still", 3725.5, 0.4},
                                       {"talking", 3726.0, 0.3},
                                       {"after", 3726.4, 0.2},
                                       {"an", 3726.7, 0.2},
                                       {"hour.", 3727.0, 0.5}}});
    const auto sixWords = document({{{"one", 0.0, 0.4},
                                     {"two", 0.5, 0.4},
                                     {"three", 1.0, 0.4},
                                     {"four", 1.5, 0.4},
                                     {"five", 2.0, 0.4},
                                     {"six", 2.5, 0.4}}});
    // The ampersand has to be escaped in WebVTT, so this case covers escaping together with word
    // time stamps.
    const auto hello = document({{{"Hello", 1.0, 0.4}, {"R&D", 1.5, 0.4}, {"world.", 2.0, 0.5}}});
    return {
        {"long-sentence.srt", longSentence, {}},
        {"word-longer-than-a-line.srt", longWord, {}},
        {"pause-inside-sentence.srt", pause, {}},
        {"one-word-segment.srt", oneWord, {}},
        {"overlapping-segments.srt", overlapping, {}},
        {"empty.srt", empty, {}},
        {"empty.vtt", empty, {}},
        {"past-an-hour.srt", pastAnHour, {}},
        {"past-an-hour.vtt", pastAnHour, {}},
        {"narrow-single-lines.srt", sixWords, narrow()},
        {"word-timestamps.vtt", hello, withWordTimestamps()},
    };
}

// QUILLERY_FIXTURES is a macro that the build has to define as the path of the fixtures folder.
const fs::path kCaptionFixtures = fs::path(QUILLERY_FIXTURES) / "captions";

// Any extension other than .vtt counts as SubRip, so a fixture in a third format would need a
// branch here.
OutputFormat formatOf(const fs::path& file) {
    return file.extension() == ".vtt" ? OutputFormat::vtt : OutputFormat::srt;
}

TEST(Captions, FollowTheBroadcastRulesAsTheHandMadeFilesShow) {
    for (const auto& c : captionCases()) {
        const auto expected = foundation::readFile(kCaptionFixtures / c.expected);
        // The whole text is compared, so a difference in a blank line or the final line break
        // fails too. The fixture's name picks the format.
        EXPECT_EQ(quillery::formatResult(transcriptOf(c.document), formatOf(c.expected), c.request),
                  expected)
            << c.expected;
    }
}

// Every caption of every case keeps the rules, whatever the layout chose.
TEST(Captions, KeepTheirLimitsOfLengthTimeAndGap) {
    for (const auto& c : captionCases()) {
        const auto& rules = c.request.rules;
        const auto captions = quillery::captions::layoutCaptions(transcriptOf(c.document), rules);
        for (size_t i = 0; i < captions.size(); ++i) {
            const auto& caption = captions[i];
            EXPECT_LE(caption.lines.size(), static_cast<size_t>(rules.maxLineCount)) << c.expected;
            for (const auto& line : caption.lines) {
                // A line without a space is a single word that cannot be broken, so it alone may
                // be wider than the limit.
                const bool oneWord = line.find(' ') == std::string::npos;
                EXPECT_TRUE(oneWord || quillery::captions::displayWidth(line) <=
                                           static_cast<size_t>(rules.maxLineWidth))
                    << c.expected << ": " << line;
            }
            EXPECT_LE(caption.endMs - caption.startMs, rules.maxCaptionMs) << c.expected;
            // The last caption has no successor to keep a distance from. For the others, the end
            // plus the gap may at most touch the next start, which also proves that captions are
            // in order and do not overlap.
            if (i + 1 < captions.size()) {
                EXPECT_LE(caption.endMs + rules.minGapMs, captions[i + 1].startMs) << c.expected;
            }
        }
    }
}

TEST(Captions, TwoLinesAreOfRoughlyEqualLength) {
    // 60 characters of words without punctuation: two lines of about 30, not 42 and 17.
    const auto doc = document({evenly({"alpha", "bravo", "charlie", "delta", "echo", "foxtrot",
                                       "golf", "hotel", "india", "juliet"},
                                      0)});
    const auto captions = quillery::captions::layoutCaptions(transcriptOf(doc), {});
    // These are ASSERTs because the lines below index into the vectors; carrying on with fewer
    // elements would read out of bounds.
    ASSERT_EQ(captions.size(), 1u);
    ASSERT_EQ(captions[0].lines.size(), 2u);
    // The break after "echo" gives lines of 30 and 31 characters. Filling the first line as far as
    // possible would have put "foxtrot" there as well.
    EXPECT_EQ(captions[0].lines[0], "alpha bravo charlie delta echo");
    EXPECT_EQ(captions[0].lines[1], "foxtrot golf hotel india juliet");
}

TEST(Captions, LastAtMostTheLongestTimeOnScreen) {
    OutputRequest request;
    request.rules.maxCaptionMs = 2000;
    // Eight words over 2.35 s: no caption may hold them all.
    const auto doc =
        document({evenly({"a", "slow", "and", "steady", "voice", "reads", "this", "out."}, 0)});
    const auto captions = quillery::captions::layoutCaptions(transcriptOf(doc), request.rules);
    // The exact count matters as much as the limit: one caption per word would also stay under
    // 2000 ms.
    ASSERT_EQ(captions.size(), 2u);
    for (const auto& caption : captions) {
        EXPECT_LE(caption.endMs - caption.startMs, 2000);
    }
}

TEST(Text, TxtIsOneParagraphPerSegmentAndTsvOneWordALine) {
    const auto doc = document(
        {{{"Hello", 0.0, 0.5}, {"there.", 0.6, 0.4}}, {{"Second", 2.0, 0.25}, {"one.", 2.3, 0.3}}});
    OutputRequest request;
    EXPECT_EQ(quillery::formatResult(transcriptOf(doc), OutputFormat::txt, request),
              "Hello there.\n\nSecond one.\n");
    // Times are whole milliseconds and the second column is an end, not a length: "Second" at 2.0
    // lasting 0.25 gives 2000 and 2250.
    EXPECT_EQ(quillery::formatResult(transcriptOf(doc), OutputFormat::tsv, request),
              "start\tend\tword\tconfidence\n"
              "0\t500\tHello\t0.900\n"
              "600\t1000\tthere.\t0.900\n"
              "2000\t2250\tSecond\t0.900\n"
              "2300\t2600\tone.\t0.900\n");
    // Works on a copy, so the shared document keeps its confidences. A word without one must still
    // have its last tab, with an empty column after it, so that every row has four columns.
    Json noConfidence = doc;
    noConfidence["segments"][0]["words"][0].erase("conf");
    EXPECT_TRUE(quillery::formatResult(transcriptOf(noConfidence), OutputFormat::tsv, request)
                    .find("0\t500\tHello\t\n") != std::string::npos);
}

// The words of the document, in order, and the words read back from its captions.
std::vector<std::string> wordsOfDocument(const Json& doc) {
    // Flattens the segments on purpose: a sentence is one segment in the source but may be several
    // cues when read back, so only the sequence of words can be compared.
    std::vector<std::string> words;
    for (const auto& segment : doc["segments"]) {
        for (const auto& word : segment["words"]) {
            words.push_back(word["word"]);
        }
    }
    return words;
}

TEST(CaptionReading, SrtAndVttReadBackGiveTheWordsAndTheCueTimes) {
    auto doc =
        document({evenly({"When",  "the",  "rain",    "stopped,", "we",      "walked", "down",
                          "to",    "the",  "harbour", "and",      "watched", "the",    "fishing",
                          "boats", "come", "in",      "one",      "by",      "one."},
                         0),
                  {{"Fish", 9.0, 0.3}, {"&", 9.4, 0.2}, {"<chips>", 9.7, 0.4}}});
    // Laid out once with the default rules. The requests below change only wordTimestamps, so
    // these captions are the reference for all four combinations of format and setting.
    const auto captions = quillery::captions::layoutCaptions(transcriptOf(doc), {});
    for (const auto format : {OutputFormat::srt, OutputFormat::vtt}) {
        for (const bool wordTimestamps : {false, true}) {
            OutputRequest request;
            request.wordTimestamps = wordTimestamps;
            const auto text = quillery::formatResult(transcriptOf(doc), format, request);
            const auto read = quillery::captions::readCaptionFile(text);
            // "&" and "<chips>" come back equal only if whatever the writer escapes is undone by
            // the reader, and if inline word time stamps are not taken for words.
            EXPECT_EQ(wordsOfDocument(read), wordsOfDocument(doc)) << text;
            ASSERT_EQ(read["segments"].size(), captions.size());
            for (size_t i = 0; i < captions.size(); ++i) {
                const auto& cue = read["segments"][i];
                EXPECT_DOUBLE_EQ(cue["start"].get<double>(), captions[i].startMs / 1000.0);
                EXPECT_DOUBLE_EQ(cue["end"].get<double>(), captions[i].endMs / 1000.0);
                for (const auto& word : cue["words"]) {
                    EXPECT_GE(word["time"].get<double>(), cue["start"].get<double>());
                    // The end of a word is a sum of two values read back, so it may pass the end
                    // of the cue by up to 2 ms. The start gets no such allowance.
                    EXPECT_LE(word["time"].get<double>() + word["dur"].get<double>(),
                              cue["end"].get<double>() + 0.002);
                }
            }
        }
    }
}

TEST(CaptionReading, ReadsCaptionsFromElsewhere) {
    // A byte order mark, carriage returns, a header with a note and a style, cue settings,
    // identifiers, markup and hours left out, as other programs write them.
    const std::string vtt =
        "\xEF\xBB\xBFWEBVTT - from elsewhere\r\n\r\nNOTE made by hand\r\n\r\nSTYLE\r\n::cue { "
        "color: red }\r\n\r\nintro\r\n01:02.500 --> 01:04.000 align:start line:0\r\n<v "
        "Anna><i>Good</i> morning</v>\r\n\r\n00:01:05.000 --> 00:01:06.000\r\nSalt &amp; "
        "pepper\r\n";
    const auto read = quillery::captions::readCaptionFile(vtt);
    ASSERT_EQ(read["segments"].size(), 2u);
    EXPECT_EQ(read["segments"][0]["text"], "Good morning");
    // With the hours left out, 01:02.500 is one minute and 2.5 seconds, so 62.5.
    EXPECT_EQ(read["segments"][0]["start"], 62.5);
    EXPECT_EQ(read["segments"][0]["end"], 64.0);
    EXPECT_EQ(read["segments"][1]["text"], "Salt & pepper");
    EXPECT_EQ(read["segments"][1]["words"][0]["time"], 65.0);

    // The first cue is sound and only the second has a letter in its milliseconds. The reader must
    // reject the whole file and not return the one good cue.
    const std::string srt =
        "1\n00:00:01,000 --> 00:00:02,000\nOne\n\n2\n00:00:03,000 --> "
        "00:00:0x,000\nTwo\n";
    EXPECT_THROW(quillery::captions::readCaptionFile(srt), std::runtime_error);
}

class CaptionFiles : public quillery::testing::TemporaryFolderTest {};

TEST_F(CaptionFiles, AlignReadsSrtAndVttTranscriptsByTheirNames) {
    // The extension is in capitals, so the choice of reader must not depend on case.
    const auto srt = write("clip.SRT", "1\n00:00:01,000 --> 00:00:02,000\nHello world\n\n");
    const auto read = quillery::readTranscriptFile(srt);
    ASSERT_EQ(read["segments"].size(), 1u);
    EXPECT_EQ(read["segments"][0]["words"][1]["word"], "world");
    const auto json = write("clip.json", "{\"segments\": []}");
    EXPECT_EQ(quillery::readTranscriptFile(json)["segments"].size(), 0u);
}

// What editors' tools and ffmpeg read: the SubRip of every case through the Debian package
// python3-srt (its strict parser) and through ffmpeg's subtitle decoder.
TEST_F(CaptionFiles, ImportCleanlyIntoAValidatorAndFfmpeg) {
    const fs::path python = "/usr/bin/python3";
    const fs::path ffmpeg = "/usr/bin/ffmpeg";
    // The existence check comes first so that Python is started only when it is there; a failing
    // import then means that the srt module is missing. Either way the test is skipped, not
    // failed.
    const bool validator =
        fs::exists(python) && platform::runProcess(python, {"-c", "import srt"}).status == 0;
    if (!validator || !fs::exists(ffmpeg)) {
        GTEST_SKIP() << "python3-srt or ffmpeg is not installed";
    }
    for (const auto& c : captionCases()) {
        // Both checks below need at least one cue: the script asserts that the list is not empty,
        // and the search for Dialogue: would find nothing.
        if (c.document["segments"].empty()) {
            continue;  // nothing to import
        }
        // Each case goes through both formats here, whatever the extension of its fixture.
        for (const auto format : {OutputFormat::srt, OutputFormat::vtt}) {
            const auto file =
                write(format == OutputFormat::srt ? "captions.srt" : "captions.vtt",
                      quillery::formatResult(transcriptOf(c.document), format, c.request));
            if (format == OutputFormat::srt) {
                const auto parsed = platform::runProcess(
                    python, {"-c",
                             "import srt, sys\n"
                             "cues = list(srt.parse(open(sys.argv[1], encoding='utf-8').read()))\n"
                             "assert cues and all(c.start < c.end for c in cues)\n",
                             file.string()});
                EXPECT_EQ(parsed.status, 0) << c.expected << parsed.standardError;
            }
            const auto ass = dir_ / "captions.ass";
            // The same file names are used in every round, so -y is needed to overwrite the
            // previous result, and -nostdin keeps ffmpeg from reading the test's own input.
            const auto converted = platform::runProcess(
                ffmpeg,
                {"-nostdin", "-loglevel", "error", "-y", "-i", file.string(), ass.string()});
            EXPECT_EQ(converted.status, 0) << c.expected << converted.standardError;
            // Dialogue: starts an event line in an ASS file, so finding it shows that at least one
            // caption arrived and not just a header.
            EXPECT_NE(foundation::readFile(ass).find("Dialogue:"), std::string::npos);
        }
    }
}

// Several inputs into one folder, as the real program writes them.
class OutputFolder : public quillery::testing::TemporaryFolderTest {};

TEST_F(OutputFolder, EveryInputIsWrittenInEveryFormatAndAFailureStopsNoOther) {
    const auto first = writeTone("first.wav");
    const auto second = writeTone("second.wav");
    const auto out = dir_ / "out";
    // The missing file stands between the two good ones, so second.wav gets its output only if the
    // program goes on after a failure.
    const auto result = runProgram({"transcribe", "--audio", first.string(), "--audio",
                                    (dir_ / "missing.wav").string(), "--audio", second.string(),
                                    "--output-format", "all", "--output-dir", out.string(),
                                    "--recognizer", "pocketsphinx", "--no-align"});
    // One failed input is enough for status 1, even though the other two were written.
    EXPECT_EQ(result.status, 1) << result.standardError;
    EXPECT_EQ(result.standardOutput, "");
    // Not a terminal: no progress line drawn, only the failure of the one and the summary.
    EXPECT_EQ(result.standardError.find('\r'), std::string::npos);
    EXPECT_TRUE(result.standardError.starts_with(
        "quillery-transcribe: " + (dir_ / "missing.wav").string() + ": "))
        << result.standardError;
    EXPECT_TRUE(result.standardError.ends_with("quillery-transcribe: 1 of 3 inputs failed\n"))
        << result.standardError;
    for (const char* name : {"first", "second"}) {
        for (const char* extension : {".json", ".srt", ".vtt", ".txt", ".tsv"}) {
            EXPECT_TRUE(fs::exists(out / (std::string(name) + extension))) << name << extension;
        }
        const auto document =
            Json::parse(foundation::readFile(out / (std::string(name) + ".json")));
        EXPECT_TRUE(document["segments"].is_array());
        EXPECT_EQ(foundation::readFile(out / (std::string(name) + ".vtt")).substr(0, 6), "WEBVTT");
        // The tone holds no speech, so the table is expected to have its header and no rows.
        EXPECT_EQ(foundation::readFile(out / (std::string(name) + ".tsv")),
                  "start\tend\tword\tconfidence\n");
    }
    EXPECT_FALSE(fs::exists(out / "missing.json"));
    EXPECT_TRUE(temporaryFolderIsEmpty()) << temporaryFolderListing();
}

TEST_F(OutputFolder, OneFormatWithoutAFolderGoesToStandardOutput) {
    const auto result =
        runProgram({"transcribe", "--audio", writeTone("clip.wav").string(), "--output-format",
                    "vtt", "--recognizer", "pocketsphinx", "--no-align"});
    ASSERT_EQ(result.status, 0) << result.standardError;
    // Without an output folder the result itself goes to standard output. With no captions that is
    // just the WebVTT header line, and standard error stays empty so the output can be piped.
    EXPECT_EQ(result.standardOutput, "WEBVTT\n");
    EXPECT_EQ(result.standardError, "");
}

}  // namespace
