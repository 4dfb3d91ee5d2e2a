/*
 * Checks how a transcript's segments are cut into windows, aligned against audio through a fake
 * acoustic model and written back, and what becomes of times and counts when alignment cannot be
 * done. The retime helper takes a JSON document down the full path, while other tests call the
 * window splitter, alignWindow or the Aligner directly. A test that needs particular scores gives
 * the fake a function of call number and frame count, returning one flat row of label scores after
 * another. A test that needs to know what reached the model passes a vector that records the
 * calls. The audio is silent throughout, so just its length differs between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/rounding.h"
#include "transcribe-cli/align/align_error.h"
#include "transcribe-cli/align/retiming.h"
#include "transcribe-cli/align/window_alignment.h"
#include "transcribe-cli/tests/fake_acoustic_model.h"
#include "transcribe-cli/transcript/transcript_reading.h"
#include "transcribe-cli/transcript/transcript_writing.h"
#include "transcribe-cli/windowing/windowing.h"

using foundation::Json;
using quillery::Aligner;
using quillery::alignWindow;
using quillery::WordIn;
using quillery::testing::FakeAcousticModel;

namespace {

// The cast drops any fraction of a sample. At the 16000 samples a second that the call sizes below
// bear out, 0.375 s gives 6000 zeros.
std::vector<float> silence(double seconds) {
    return std::vector<float>(static_cast<size_t>(seconds * quillery::kSampleRate), 0.0f);
}

// The document re-timed as the align command re-times it: read, re-timed and written back (left
// as it was when that throws); the counts as the statistics write them.
Json retime(Aligner& aligner, Json& document, const std::vector<float>& audio,
            const quillery::ProgressCallback& progress = {},
            const quillery::RetimeOptions& options = {}) {
    auto transcript = quillery::readTranscript(document);
    const auto counts = quillery::retime(aligner, transcript, audio, progress, options);
    // Assigned after both calls above have returned, so an exception from reading or re-timing
    // never reaches the document. The tests that expect a throw rely on this when they compare it
    // with a copy.
    document = quillery::writeTranscript(transcript);
    return quillery::countsDocument(counts);
}

// Words of 0.8 s with 0.2 s gaps from `from` to `to`.
Json evenWords(double from, double to) {
    Json words = Json::array();
    // The 1e-9 keeps a last word that ends exactly at `to` in spite of rounding in the sum: with
    // `to` at 24.8, the word at 24.0 must still count, which makes 25 words from 0.
    for (double t = from; t + 0.8 <= to + 1e-9; t += 1.0) {
        words.push_back({{"word", "word"}, {"time", t}, {"dur", 0.8}});
    }
    return words;
}

// Reads all three keys of each word, so it suits lists like those evenWords makes, not the untimed
// or malformed words that some tests below put in a document.
std::vector<WordIn> wordsIn(const Json& words) {
    std::vector<WordIn> result;
    for (const auto& w : words) {
        result.push_back({w["word"], w["time"], w["dur"]});
    }
    return result;
}

// A 40 s segment whose widest pause (1.2 s) follows the word ending at 24.8 s.
Json fortySecondSegment() {
    // 25 words, the last at 24.0 to 24.8, then 14 more from 26.0. The last of those ends at 39.8,
    // a little before the segment's own end at 40.0.
    Json words = evenWords(0, 24.8);
    for (const auto& w : evenWords(26.0, 40.0)) {
        words.push_back(w);
    }
    return {{"start", 0.0}, {"end", 40.0}, {"words", words}};
}

// A window may span 32 s including 0.5 s of margins, so the 40 s segment has to be cut. The cut
// falls in the 1.2 s pause, not in one of the 0.2 s gaps.
TEST(Split, CutsAtTheWidestPauseOnlyWhenTheWindowWithMarginsIsTooLong) {
    const auto words = wordsIn(fortySecondSegment()["words"]);
    const auto windows = quillery::windowing::split(words, 0, 40);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].begin, 0u);
    EXPECT_EQ(windows[0].end, 25u);
    // The cut pause belongs to neither window: the first stops where its last word ends and the
    // second starts where its first word begins. The outer edges stay those of the segment, hence
    // 40.0 below and not 39.8.
    EXPECT_DOUBLE_EQ(windows[0].to, 24.8);
    EXPECT_EQ(windows[1].begin, 25u);
    EXPECT_DOUBLE_EQ(windows[1].from, 26.0);
    EXPECT_DOUBLE_EQ(windows[1].to, 40.0);

    const std::vector<WordIn> two = {{"a", 0, 1}, {"b", 30, 1.5}};
    // The limit is inclusive: 31.5 + 0.5 is exactly 32 and stays whole, while 31.6 + 0.5 is 32.1
    // and is cut.
    EXPECT_EQ(quillery::windowing::split(two, 0, 31.5).size(), 1u);
    EXPECT_EQ(quillery::windowing::split(two, 0, 31.6).size(), 2u);
    // Cuts fall between words, so a single word of 50 s stays one window although it is over the
    // limit.
    const std::vector<WordIn> one = {{"long", 0, 50}};
    EXPECT_EQ(quillery::windowing::split(one, 0, 50).size(), 1u);
}

TEST(Split, AnyLayoutOfPausesIsCutWithoutRecursionOrRescanning) {
    // Ever wider pauses: the widest is always the last, so cutting piece by piece once went as
    // deep as there are words and scanned them all at every cut.
    std::vector<WordIn> widening;
    double time = 0;
    for (size_t k = 0; k < 200000; ++k) {
        widening.push_back({"w", time, 0.1});
        // The pause after word k is k times 0.1 ms, from nothing up to about 20 s, which spreads
        // the words over roughly two million seconds.
        time += 0.1 + 1e-4 * static_cast<double>(k);
    }
    const auto windows = quillery::windowing::split(widening, 0, time);
    size_t next = 0;
    for (const auto& window : windows) {
        // Each window must begin where the one before ended and hold at least one word. With the
        // check after the loop, this proves that no word is lost, repeated or moved.
        ASSERT_EQ(window.begin, next);
        ASSERT_GT(window.end, window.begin);
        ASSERT_TRUE(window.to - window.from + 0.5 <= 32 || window.end - window.begin == 1);
        next = window.end;
    }
    EXPECT_EQ(next, widening.size());

    // Equal pauses: the first of them is the cut, as before.
    const std::vector<WordIn> even = {{"a", 0, 1}, {"b", 11, 1}, {"c", 22, 1}, {"d", 33, 1}};
    // 34 s is too long and all three pauses last 10 s. Cutting at the first leaves 11 to 34, which
    // is 23 s and fits, so no second cut follows.
    const auto evenWindows = quillery::windowing::split(even, 0, 34);
    ASSERT_EQ(evenWindows.size(), 2u);
    EXPECT_EQ(evenWindows[0].end, 1u);
}

// Three segments fail for three different reasons over 3 s of audio: one has no path through the
// scores, one lies wholly after the audio, one has nothing to say. The fake's scores are
// impossible for any window, so the other two reasons must be found without them.
TEST(Retime, ASegmentThatFallsBackKeepsTimesInsideTheAudioAndSaysWhy) {
    auto impossible = [](int, int frames) { return quillery::testing::impossibleScores(frames); };
    Aligner aligner(std::make_unique<FakeAcousticModel>(nullptr, impossible));
    // The times reach far outside the audio on both sides. The huge end and duration also check
    // that the limiting copes with values near the top of a double's range.
    const Json outside = {{"start", -5.0},
                          {"end", 1e308},
                          {"words",
                           {{{"word", "early"}, {"time", -5.0}, {"dur", 6.0}},
                            {{"word", "late"}, {"time", 1.0}, {"dur", 1e308}}}}};
    const Json later = {{"start", 10.0},
                        {"end", 11.0},
                        {"words", {{{"word", "later"}, {"time", 10.0}, {"dur", 1.0}}}}};
    const Json dash = {{"start", 1.0},
                       {"end", 2.0},
                       {"words", {{{"word", "\u2014"}, {"time", 1.0}, {"dur", 0.5}}}}};
    Json document = {{"segments", {outside, later, dash}}};
    const auto stats = retime(aligner, document, silence(3));
    EXPECT_EQ(stats["fallbackSegments"], 3);
    EXPECT_EQ(stats["fallbackReasons"],
              (Json{{"no CTC path", 1}, {"window too short", 1}, {"no speakable words", 1}}));
    const std::vector<std::string> reasons = {"no CTC path", "window too short",
                                              "no speakable words"};
    for (size_t j = 0; j < 3; ++j) {
        const auto& segment = document["segments"][j];
        SCOPED_TRACE(j);
        EXPECT_EQ(segment["aligned"], false);
        EXPECT_EQ(segment["alignment"], reasons[j]);
        for (const char* key : {"start", "end"}) {
            EXPECT_GE(segment[key].get<double>(), 0);
            EXPECT_LE(segment[key].get<double>(), 3);
        }
        for (const auto& word : segment["words"]) {
            EXPECT_GE(word["time"].get<double>(), 0);
            EXPECT_GE(word["dur"].get<double>(), 0);
            EXPECT_LE(word["time"].get<double>() + word["dur"].get<double>(), 3);
        }
    }
    // Times inside the audio stay as they were.
    EXPECT_EQ(document["segments"][2]["words"], dash["words"]);
    // Limiting touches what lies outside and no more: the word "late" keeps its start at 1.0
    // although its duration has to shrink to fit in 3 s.
    EXPECT_EQ(document["segments"][0]["words"][1]["time"], 1.0);
}

TEST(Retime, TooManyOverlappingSegmentsAreRefusedBeforeTheModelRuns) {
    std::vector<FakeAcousticModel::Call> calls;
    Aligner aligner(std::make_unique<FakeAcousticModel>(&calls));
    Json segments = Json::array();
    for (int j = 0; j < 100000; ++j) {
        // With no start or end, the segment's extent comes from its word: 0.3 s plus 0.25 s of
        // margin on each side is 0.8 s, and 100000 of those make the 80000 s in the message.
        segments.push_back({{"words", {{{"word", "hi"}, {"time", 0.5}, {"dur", 0.3}}}}});
    }
    Json document = {{"segments", std::move(segments)}};
    try {
        retime(aligner, document, silence(3));
        FAIL() << "no error";
    } catch (const quillery::AlignError& error) {
        EXPECT_STREQ(error.what(),
                     "the transcript's segments would run the model over 80000 s of audio, more "
                     "than the 600 s allowed for 3.0 s of media: they overlap too much");
    }
    // The total has to be worked out for the whole transcript up front; a check made segment by
    // segment would already have run the model by the time the limit was passed.
    EXPECT_TRUE(calls.empty());
}

TEST(Retime, WordsWithoutUsableTimesAreNeverCalledAlignedWithTimesPiledUp) {
    // Every word at 0: the script's words over audio far too short to hold them.
    Json words = Json::array();
    for (int i = 0; i < 40; ++i) {
        words.push_back({{"word", "word"}, {"time", 0}, {"dur", 0}});
    }
    Aligner aligner(std::make_unique<FakeAcousticModel>());
    Json document = {{"segments", {{{"start", 0}, {"end", 0.4}, {"words", words}}}}};
    const auto stats = retime(aligner, document, silence(0.4));
    const auto& segment = document["segments"][0];
    EXPECT_EQ(segment["aligned"], false);
    // Falling back is the point here: aligned times would squeeze 40 words into 0.4 s and still be
    // marked as aligned.
    EXPECT_EQ(segment["alignment"], "no usable word times");
    EXPECT_EQ(stats["fallbackReasons"], (Json{{"no usable word times", 1}}));
    double previous = 0;
    for (const auto& word : segment["words"]) {
        // Time and duration are rounded separately, each by up to 0.5 ms, so a word's end can be 1
        // ms out and the next start another 0.5 ms. The 2 ms allowance covers that.
        EXPECT_GE(word["time"].get<double>(), previous - 0.002);  // each rounded to 1 ms
        previous = word["time"].get<double>() + word["dur"].get<double>();
        EXPECT_LE(previous, 0.4 + 0.002);
    }
}

TEST(Retime, AModelsWordEndDelayMovesEndsButNeverPastTheNextWordOrTheWindow) {
    const std::vector<WordIn> words = {{"a", 0.2, 0.1}, {"bee", 0.4, 0.2}, {"sea", 0.8, 0.2}};
    const auto audio = silence(1.2);
    // Silence (blank) is certain over the last quarter of the audio, so the last word ends
    // before the window does.
    auto quietEnd = [](int, int frames) {
        // 29 scores to a frame, label 0 being the blank. The same score everywhere favours no
        // label, so the words can be placed freely in the first three quarters.
        std::vector<float> scores(static_cast<size_t>(frames) * 29, -1.0f);
        const auto count = static_cast<size_t>(frames);
        for (size_t t = count * 3 / 4; t < count; ++t) {
            // The whole row is filled first and the blank set afterwards; the other way round the
            // fill would overwrite the blank's score.
            std::fill_n(scores.begin() + static_cast<std::ptrdiff_t>(t * 29), 29, -10.0f);
            scores[t * 29] = 0.0f;
        }
        return scores;
    };
    Aligner plain(std::make_unique<FakeAcousticModel>(nullptr, quietEnd));
    const auto undelayed = alignWindow(plain, words, audio, 0, 1.2).times;
    ASSERT_TRUE(undelayed);
    // Text that is not wholly a number, a negative number and 500 all give no delay. A value out
    // of range is dropped, not cut down to the nearest allowed one, and "12ms" is not read as 12.
    for (const auto& [value, delay] : std::vector<std::pair<std::string, double>>{
             {"30", 0.03}, {"0", 0}, {"-5", 0}, {"abc", 0}, {"12ms", 0}, {"500", 0}, {"", 0}}) {
        SCOPED_TRACE(value);
        auto model = std::make_unique<FakeAcousticModel>(nullptr, quietEnd);
        // The metadata has to be set before the move below, which hands the model to the aligner
        // and leaves this pointer empty.
        model->withMetadata("wordEndDelayMs", value);
        Aligner aligner(std::move(model));
        EXPECT_DOUBLE_EQ(aligner.wordEndDelaySeconds(), delay);
        const auto delayed = alignWindow(aligner, words, audio, 0, 1.2).times;
        ASSERT_TRUE(delayed);
        for (size_t i = 0; i < words.size(); ++i) {
            // An end may move as far as the next word's undelayed start, or the window's end at
            // 1.2 s for the last word. The outer max below means a delay never pulls an end back.
            const double limit = i + 1 < words.size() ? (*undelayed)[i + 1].first : 1.2;
            EXPECT_DOUBLE_EQ((*delayed)[i].first, (*undelayed)[i].first);
            EXPECT_DOUBLE_EQ(
                (*delayed)[i].second,
                std::max((*undelayed)[i].second, std::min((*undelayed)[i].second + delay, limit)));
        }
        // Guards the test itself: the quiet last quarter leaves the last word room to move, so a
        // delay that was ignored would show up here.
        EXPECT_EQ(delayed->back().second > undelayed->back().second, delay > 0);
    }
}

TEST(Retime, AlignsALongSegmentInTwoWindows) {
    Aligner aligner(std::make_unique<FakeAcousticModel>());
    Json document = {{"segments", {fortySecondSegment()}}, {"language", "en"}};
    const auto stats = retime(aligner, document, silence(41));
    // The counts are compared as a whole, so this also shows that a run without a refiner writes
    // no "refinement" entry. Windows are counted apart from segments: one segment, two windows.
    EXPECT_EQ(stats, (Json{{"segments", 1},
                           {"alignedSegments", 1},
                           {"fallbackSegments", 0},
                           {"fallbackReasons", Json::object()},
                           {"windows", 2}}));
    EXPECT_EQ(document["language"], "en");
    const auto& segment = document["segments"][0];
    EXPECT_EQ(segment["aligned"], true);
    for (const auto& word : segment["words"]) {
        for (const char* key : {"time", "dur"}) {
            const double value = word[key];
            EXPECT_EQ(value, foundation::roundTo(value, 3));
            EXPECT_GE(value, 0);
        }
    }
}

TEST(Retime, AFailedSecondWindowCountsBothAndFallsBack) {
    auto secondImpossible = [](int call, int frames) {
        // Calls are numbered from 0, so 1 is the second window. The first gets even scores and can
        // be aligned.
        return call == 1 ? quillery::testing::impossibleScores(frames)
                         : std::vector<float>(static_cast<size_t>(frames) * 29, -1.0f);
    };
    Aligner aligner(std::make_unique<FakeAcousticModel>(nullptr, secondImpossible));
    const Json original = fortySecondSegment();
    Json document = {{"segments", {original}}};
    const auto stats = retime(aligner, document, silence(41));
    EXPECT_EQ(stats["windows"], 2);
    EXPECT_EQ(stats["fallbackSegments"], 1);
    EXPECT_EQ(document["segments"][0]["aligned"], false);
    // A segment is aligned as a whole or not at all: the first window's good times are dropped
    // too, so that one segment never mixes new times with old.
    EXPECT_EQ(document["segments"][0]["words"], original["words"]);
}

TEST(Retime, AWindowWithScoresThatAreNotAllFiniteFallsBack) {
    for (const float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        auto oneBadScore = [bad](int, int frames) {
            std::vector<float> scores(static_cast<size_t>(frames) * 29, -1.0f);
            // One bad score in the whole table is enough to reject the window. NaN makes every
            // ordered comparison false and infinity outweighs any finite sum, so neither can be
            // left to the path search.
            scores[scores.size() / 2] = bad;
            return scores;
        };
        Aligner aligner(std::make_unique<FakeAcousticModel>(nullptr, oneBadScore));
        const Json original = {{"start", 0.5},
                               {"end", 2.0},
                               {"words", {{{"word", "hello"}, {"time", 0.5}, {"dur", 1.5}}}}};
        Json document = {{"segments", {original}}};
        const auto stats = retime(aligner, document, silence(3));
        SCOPED_TRACE(bad);
        EXPECT_EQ(stats["fallbackSegments"], 1);
        EXPECT_EQ(document["segments"][0]["aligned"], false);
        EXPECT_EQ(document["segments"][0]["words"], original["words"]);
    }
}

TEST(Retime, ARefinerWithoutItsModelLeavesTheEdgesAndSaysWhy) {
    Aligner aligner(std::make_unique<FakeAcousticModel>());
    Json document = {{"segments",
                      {{{"start", 0.5},
                        {"end", 2.0},
                        {"words", {{{"word", "hello"}, {"time", 0.5}, {"dur", 1.5}}}}}}}};
    // Copied before either run, because retime changes the document it is given. Both runs then
    // start from the same input, and any difference at the end would come from the refiner.
    Json unrefined = document;
    retime(aligner, unrefined, silence(3));
    quillery::refine::Refiner refiner({{}, {}, 1});
    quillery::RetimeOptions options;
    // The options hold a plain pointer, so the refiner must outlive the call. Its empty paths
    // stand for a platform without a model, which is reported in the counts and does not fail the
    // run.
    options.refiner = &refiner;
    const auto stats = retime(aligner, document, silence(3), {}, options);
    EXPECT_EQ(stats["refinement"],
              (Json{{"windows", 1},
                    {"refinedWindows", 0},
                    {"unavailable", "this platform has no HMM acoustic model"}}));
    EXPECT_EQ(document, unrefined);
}

TEST(Retime, AnUntimedSegmentIsAlignedInTheFirstThreeEighthsOfASecond) {
    std::vector<FakeAcousticModel::Call> calls;
    Aligner aligner(std::make_unique<FakeAcousticModel>(&calls));
    const auto audio = silence(5);
    Json document = {{"segments", {{{"words", {{{"word", "hi"}}}}}}}};
    retime(aligner, document, audio);
    ASSERT_EQ(calls.size(), 1u);
    // The model is handed a pointer into the caller's audio, here its very first sample, and not a
    // copy of the window. The 6000 samples are 0.375 s at 16000 a second.
    EXPECT_EQ(calls[0].start, audio.data());
    EXPECT_EQ(calls[0].samples, 6000u);
    EXPECT_EQ(document["segments"][0]["aligned"], true);
    EXPECT_LE(document["segments"][0]["end"].get<double>(), 0.375);
}

TEST(Retime, SegmentsWithoutAlignableContentFallBackOrStayUntouched) {
    Aligner aligner(std::make_unique<FakeAcousticModel>());
    const Json dashOnly = {{"start", 1.0},
                           {"end", 2.0},
                           {"words", {{{"word", "\u2014"}, {"time", 1.0}, {"dur", 0.5}}}}};
    const Json noWords = {{"start", 3.0}, {"end", 4.0}};
    // Entries that are not objects are not words, so this segment counts as having none. It must
    // come back exactly as it was, without even an "aligned" key, and is not a fallback.
    const Json badWords = {{"words", {1, "two"}}};
    Json document = {{"segments", {dashOnly, noWords, badWords}}};
    std::vector<double> progress;
    const auto stats = retime(aligner, document, silence(5),
                              [&](double fraction) { progress.push_back(fraction); });
    EXPECT_EQ(document["segments"][0]["aligned"], false);
    EXPECT_EQ(document["segments"][0]["words"], dashOnly["words"]);
    EXPECT_EQ(document["segments"][1], noWords);
    EXPECT_EQ(document["segments"][2], badWords);
    EXPECT_EQ(stats["alignedSegments"], 0);
    EXPECT_EQ(stats["fallbackSegments"], 1);
    // Progress counts segments dealt with, including those left untouched, so it reaches 1.0 even
    // when nothing was aligned.
    EXPECT_EQ(progress, (std::vector<double>{1.0 / 3, 2.0 / 3, 1.0}));
}

TEST(Align, LabelLessWordsTakeZeroLengthTimesFromTheirNeighbours) {
    Aligner aligner(std::make_unique<FakeAcousticModel>());
    const std::vector<WordIn> words = {
        {"\u2014", 0, 0}, {"hello", 0, 0}, {"...", 0, 0}, {"world", 0, 0}};
    const auto times = alignWindow(aligner, words, silence(3), 0, 2).times;
    ASSERT_TRUE(times);
    ASSERT_EQ(times->size(), 4u);
    // A word without labels at the start has no word before it, so it takes the start of the next
    // spoken one. Later ones, like the "..." here, sit at the end of the spoken word before them.
    EXPECT_EQ((*times)[0].first, (*times)[1].first);
    EXPECT_EQ((*times)[0].second, (*times)[1].first);
    EXPECT_EQ((*times)[2].first, (*times)[1].second);
    EXPECT_EQ((*times)[2].second, (*times)[1].second);
    EXPECT_LE((*times)[1].second, (*times)[3].first);
}

TEST(Align, TooShortOrEmptyAudioGivesNothing) {
    Aligner aligner(std::make_unique<FakeAcousticModel>());
    const std::vector<WordIn> words = {{"hello", 0, 1}};
    EXPECT_FALSE(alignWindow(aligner, words, silence(0.2), 0, 1).times);
    EXPECT_FALSE(alignWindow(aligner, words, {}, 0, 1).times);
    EXPECT_FALSE(alignWindow(aligner, words, silence(3), 5, 6).times);  // wholly after the audio
    // NaN and infinite bounds must give no times instead of an error. They have to be caught
    // before they become sample positions, as converting such a value to an integer is undefined
    // in C++.
    EXPECT_FALSE(alignWindow(aligner, words, silence(3), NAN, INFINITY).times);
}

TEST(Retime, WithoutASegmentListThrowsAndLeavesTheDocument) {
    Aligner aligner(std::make_unique<FakeAcousticModel>());
    // No list at all, a number in its place, and a list whose entries are not objects. Each copy
    // is compared after the throw to show that nothing was written back.
    for (Json document : {Json{{"text", "x"}}, Json{{"segments", 3}}, Json{{"segments", {1, 2}}}}) {
        const Json original = document;
        EXPECT_THROW(retime(aligner, document, silence(1)), std::runtime_error);
        EXPECT_EQ(document, original);
    }
    // An empty list is valid input, unlike a missing one: nothing is aligned and the counts say 0.
    Json empty = {{"segments", Json::array()}};
    EXPECT_EQ(retime(aligner, empty, silence(1))["segments"], 0);
}

// A model with the wrong number of labels could not align any segment, so the error ends the run
// instead of turning into a fallback for each segment.
TEST(Retime, AModelFailureReportsProgressAndLeavesTheDocument) {
    auto wrongClasses = [](int, int frames) {
        return std::vector<float>(static_cast<size_t>(frames) * 32, -1.0f);
    };
    Aligner aligner(std::make_unique<FakeAcousticModel>(nullptr, wrongClasses, 32));
    Json document = {{"segments", {fortySecondSegment(), fortySecondSegment()}}};
    const Json original = document;
    std::vector<double> progress;
    try {
        retime(aligner, document, silence(41), [&](double f) { progress.push_back(f); });
        FAIL() << "no error";
    } catch (const quillery::AlignError& error) {
        EXPECT_STREQ(error.what(), "model has 32 labels, expected 29");
    }
    EXPECT_EQ(document, original);
    // The failing first segment still reports its step, 1 of 2, before the error gets out; the
    // second is never reached.
    EXPECT_EQ(progress, std::vector<double>{0.5});
}

TEST(Fingerprint, TakesTheFirstFourSecondsAndTheLowestIdOnTies) {
    // Declared before the aligner, so it is destroyed after the model that writes to it through
    // the pointer.
    std::vector<FakeAcousticModel::Call> calls;
    auto tiedRows = [](int, int frames) {
        std::vector<float> values(static_cast<size_t>(frames) * 29, -5.0f);
        for (int t = 0; t < frames; ++t) {
            // Labels 7 and 3 tie for best in every frame. The lower id has to win so that the same
            // scores always give the same fingerprint.
            values[static_cast<size_t>(t) * 29 + 7] = -0.5f;
            values[static_cast<size_t>(t) * 29 + 3] = -0.5f;
        }
        return values;
    };
    Aligner aligner(std::make_unique<FakeAcousticModel>(&calls, tiedRows));
    const auto longPrint = aligner.fingerprint(silence(6));
    // 4 s at 16000 samples a second is 64000, and the last 2 s are ignored. The 200 frames
    // expected below make that 320 samples, or 20 ms, to a frame.
    EXPECT_EQ(calls.back().samples, 64000u);
    EXPECT_EQ(longPrint.argmax, std::vector<int>(200, 3));
    EXPECT_EQ(longPrint.maxLP, std::vector<float>(200, -0.5f));
    // Audio shorter than 4 s is passed on at its own length, without padding.
    aligner.fingerprint(silence(1));
    EXPECT_EQ(calls.back().samples, 16000u);
}

}  // namespace
