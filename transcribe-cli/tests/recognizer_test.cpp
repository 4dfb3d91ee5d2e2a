/*
 * Checks the way from an engine's raw results to transcript segments, statistics and progress
 * reports. The first tests feed single results to a ResultConversion, which keeps counters across
 * calls. The later ones drive Recognizer with a FakeSpeechEngine: prepare comes before run and
 * hands it what it needs, and both report to the same Progress. Segments are compared in the JSON
 * form the transcript document gives them.
 */
#include "transcribe-cli/recognition/recognizer.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/mutex.h"
#include "speech/common/samples_recording.h"
#include "transcribe-cli/recognition/result_conversion.h"
#include "transcribe-cli/tests/fake_speech_engine.h"
#include "transcribe-cli/transcript/transcript_writing.h"

using foundation::Json;
using platform::speech::Result;
using platform::speech::Run;
using platform::speech::TimeRange;
using quillery::Recognizer;
using quillery::ResultConversion;
using quillery::testing::FakeSpeechEngine;

namespace {

// A result's segment as the transcript document writes it.
std::optional<Json> convert(ResultConversion& conversion, const Result& result) {
    const auto segment = conversion.convert(result);
    // No segment stays an empty optional, so a test can tell a dropped result from an empty one.
    return segment ? std::optional(quillery::writeSegment(*segment)) : std::nullopt;
}

Run word(const std::string& text, double start, double duration,
         std::optional<double> confidence = 0.9) {
    return {text, TimeRange{start, duration}, confidence};
}
Run space() {
    return {" ", std::nullopt, std::nullopt};
}
Run untimed(const std::string& text) {
    return {text, std::nullopt, std::nullopt};
}

TEST(ResultConversion, WhitespaceOnlyResultsGiveNoSegmentButCountTheirRuns) {
    ResultConversion conversion;
    // The second run has a confidence but no text beyond whitespace, so it raises the run count
    // and leaves the confidence count at 0.
    EXPECT_FALSE(convert(conversion, {{space(), {"\t\n", std::nullopt, 0.5}}, {0, 1}}));
    EXPECT_EQ(conversion.runCount, 2);
    EXPECT_EQ(conversion.confidenceCount, 0);
}

TEST(ResultConversion, PunctuationJoinsThePreviousWordOrStandsAlone) {
    ResultConversion conversion;
    auto segment = convert(conversion, {{word("hello", 0.0, 0.5), word(",", 0.5, 0.1)}, {0, 1}});
    ASSERT_TRUE(segment);
    EXPECT_EQ((*segment)["text"], "hello,");
    EXPECT_EQ((*segment)["words"].size(), 1u);
    // The comma joins the text only: the word keeps its 0.5 s, and the comma's 0.1 s is not added.
    EXPECT_EQ((*segment)["words"][0]["dur"], 0.5);
    EXPECT_EQ(conversion.punctuationOnlyRuns, 1);

    // The same conversion is used again, so a word of the earlier result was there to join, yet
    // the dash stands alone: joining stays within one result. The counter remains at 1 because it
    // counts only marks that joined a word.
    auto leading = convert(conversion, {{word("\u2014", 1.0, 0.2), word("yes", 1.2, 0.3)}, {1, 1}});
    ASSERT_TRUE(leading);
    EXPECT_EQ((*leading)["text"], "\u2014 yes");
    EXPECT_EQ(conversion.punctuationOnlyRuns, 1);
}

TEST(ResultConversion, ARunsTimeIsSharedEvenlyByItsTokens) {
    ResultConversion conversion;
    // The run's 1.0 s is split between two tokens, so York starts at 2.0 + 0.5. Each token keeps
    // the run's whole confidence of 0.8, and the extra spaces make no tokens.
    auto segment = convert(conversion, {{word(" New  York ", 2.0, 1.0, 0.8)}, {2, 1}});
    ASSERT_TRUE(segment);
    EXPECT_EQ((*segment)["words"], (Json::parse(R"([
        {"word": "New", "time": 2.0, "dur": 0.5, "conf": 0.8},
        {"word": "York", "time": 2.5, "dur": 0.5, "conf": 0.8}])")));
    EXPECT_EQ((*segment)["start"], 2.0);
    EXPECT_EQ((*segment)["end"], 3.0);
    EXPECT_EQ(conversion.multiTokenRuns, 1);
}

TEST(ResultConversion, UntimedRunsSitAtTheLastWordsEndOrTheResultsStart) {
    ResultConversion conversion;
    // The first run has no word before it and takes the result's start, 3.5. The last two tokens
    // sit at 3.9 + 0.3 = 4.2, the end of "far". The space is not among the three untimed tokens.
    auto segment =
        convert(conversion,
                {{untimed("so"), space(), word("far", 3.9, 0.3, std::nullopt), untimed("so good")},
                 {3.5, 2}});
    ASSERT_TRUE(segment);
    EXPECT_EQ((*segment)["words"], (Json::parse(R"([
        {"word": "so", "time": 3.5, "dur": 0.0},
        {"word": "far", "time": 3.9, "dur": 0.3},
        {"word": "so", "time": 4.2, "dur": 0.0},
        {"word": "good", "time": 4.2, "dur": 0.0}])")));
    EXPECT_EQ(conversion.untimedTokens, 3);
    EXPECT_EQ(conversion.runsWithTimeRange, 1);
}

// Every report, in order; the callback may be called from the recogniser's threads.
class Progress {
  public:
    using Reports = std::vector<std::pair<std::string, double>>;

    // The callback holds a pointer to this object, which therefore has to outlive every
    // recognition it is given to.
    quillery::StageProgress callback() {
        return [this](const std::string& stage, double fraction) {
            foundation::MutexLock lock(mutex_);
            reports_.emplace_back(stage, fraction);
        };
    }
    // Returns a copy made under the lock, so the caller can read it while reports still arrive.
    Reports reports() EXCLUDES(mutex_) {
        foundation::MutexLock lock(mutex_);
        return reports_;
    }

  private:
    foundation::Mutex mutex_;
    Reports reports_ GUARDED_BY(mutex_);
};

// The threads every recognition here is given.
constexpr unsigned kThreads = 3;

// The recognition of `seconds` of silence in en_US.
Recognizer::Output recognise(FakeSpeechEngine& engine, double seconds, Progress& progress) {
    // Sixteen thousand samples make one second; 0 seconds gives an empty recording.
    const std::vector<int16_t> silence(static_cast<size_t>(seconds * 16000));
    const auto prepared = Recognizer::prepare(engine, "en_US", progress.callback());
    return Recognizer::run(engine, prepared, speech::SamplesRecording(silence), kThreads,
                           progress.callback());
}

TEST(Recognizer, RunConvertsEveryResultAndCountsEverything) {
    FakeSpeechEngine engine;
    // The three results hold four runs, and the one with only a space gives no segment: hence 3
    // results, 2 segments, 2 words and 4 runs below.
    engine.results = {Result{{word("Hello", 0.5, 0.5, 0.6), word(",", 1.0, 0.1, 0.4)}, {0, 2}},
                      Result{{space()}, {2, 1}}, Result{{word("world.", 3.0, 0.5, 0.8)}, {3, 1}}};
    engine.progress = {0.5, 0.75};
    Progress progress;
    const auto output = recognise(engine, 4, progress);
    EXPECT_EQ(output.segments.size(), 2u);
    EXPECT_EQ(quillery::writeSegment(output.segments[0])["text"], "Hello,");
    const auto& stats = output.stats;
    EXPECT_EQ(stats.size(), 15u);
    EXPECT_EQ(stats["engine"], "FakeRecognizer");
    EXPECT_EQ(stats["locale"], "en_US");
    EXPECT_EQ(stats["assetDownloadSeconds"], 0.0);
    EXPECT_EQ(stats["audioSeconds"], 4.0);
    EXPECT_EQ(stats["resultCount"], 3);
    EXPECT_EQ(stats["segmentCount"], 2);
    EXPECT_EQ(stats["wordCount"], 2);
    EXPECT_EQ(stats["runCount"], 4);
    EXPECT_EQ(stats["punctuationOnlyRuns"], 1);
    // The comma's confidence counts too: (0.6 + 0.4 + 0.8) / 3 = 0.6. The words alone would give
    // 0.7.
    EXPECT_EQ(stats["meanConfidence"], 0.6);
    // Installed assets: no "assets" report; the engine's shares, then 1.
    EXPECT_EQ(progress.reports(),
              (Progress::Reports{{"recognize", 0.5}, {"recognize", 0.75}, {"recognize", 1.0}}));
    EXPECT_EQ(engine.threadsGiven, kThreads);
}

TEST(Recognizer, SharesToldOutOfOrderMakeOneRisingRecognizeStage) {
    FakeSpeechEngine engine;
    // The 0.35 after 0.4 is a step back. The test accepts it dropped or raised, as long as no
    // report is lower than the one before it.
    engine.progress = {0.1, 0.4, 0.35, 0.9};
    engine.results = {Result{{word("one", 0.5, 0.5)}, {0, 2}},
                      Result{{word("two", 3, 0.5)}, {3, 1}}};
    Progress progress;
    recognise(engine, 4, progress);
    const auto reports = progress.reports();
    ASSERT_FALSE(reports.empty());
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].first, "recognize");
        if (i > 0) {
            EXPECT_GE(reports[i].second, reports[i - 1].second);
        }
    }
    EXPECT_EQ(reports.back().second, 1.0);
}

TEST(Recognizer, NoConfidenceAnywhereGivesANullMean) {
    FakeSpeechEngine engine;
    engine.results = {Result{{word("hi", 0, 1, std::nullopt)}, {0, 1}}};
    Progress progress;
    const auto output = recognise(engine, 0, progress);
    EXPECT_TRUE(output.stats["meanConfidence"].is_null());
    // A word without confidence has no "conf" key at all, whereas the mean in the statistics is
    // present as null.
    EXPECT_FALSE(quillery::writeSegment(output.segments[0])["words"][0].contains("conf"));
    EXPECT_EQ(output.stats["audioSeconds"], 0.0);
    EXPECT_EQ(progress.reports().size(), 1u);  // the engine told nothing: only the final 1
}

TEST(Recognizer, FailuresCarryTheirOwnExitStatus) {
    struct Case {
        std::function<void(FakeSpeechEngine&)> setUp;
        int code;
        std::string message;
    };
    // The fake knows only en_US, so the untouched engine fails on the locale. The second case
    // lacks the locale as well and still gives status 5: availability is told first. The third
    // adds the locale, so that only the download is left to fail.
    const Case cases[] = {
        {[](FakeSpeechEngine&) {}, 3, "locale xx_XX is not supported by FakeRecognizer"},
        {[](FakeSpeechEngine& e) { e.available = false; }, 5,
         "FakeRecognizer is not available on this machine"},
        {[](FakeSpeechEngine& e) {
             e.locales.push_back("xx_XX");
             e.status = platform::speech::AssetStatus::supported;
             e.installError = "network down";
         },
         4, "speech assets unavailable: network down"},
    };
    for (const auto& c : cases) {
        FakeSpeechEngine engine;
        c.setUp(engine);
        Progress progress;
        try {
            Recognizer::install(engine, "xx_XX", progress.callback());
            // FAIL leaves the test at once, so the cases after an accepted one are not run.
            FAIL() << c.message;
        } catch (const Recognizer::Failure& failure) {
            EXPECT_EQ(failure.code(), c.code);
            EXPECT_EQ(failure.what(), c.message);
        }
    }
}

TEST(Recognizer, InstallingReportsTheDownloadAndThenTheStatusIsInstalled) {
    FakeSpeechEngine engine;
    engine.status = platform::speech::AssetStatus::supported;
    EXPECT_EQ(Recognizer::status(engine, "en_US").second, "supported");
    Progress progress;
    // The fake's installation takes next to no time, so the seconds returned are only required not
    // to be negative.
    EXPECT_GE(Recognizer::install(engine, "en_US", progress.callback()), 0.0);
    EXPECT_EQ(engine.downloads, 1);
    // The engine reports only 0.25; the closing 1.0 is added by Recognizer once the installation
    // has succeeded.
    EXPECT_EQ(progress.reports(), (Progress::Reports{{"assets", 0.25}, {"assets", 1.0}}));
    EXPECT_EQ(Recognizer::status(engine, "en_US"),
              (std::pair<std::string, std::string>{"en_US", "installed"}));
    // Installed: nothing to download, nothing reported.
    Progress again;
    // Exactly 0.0 is expected here, the value that stands for no download, not a very short
    // measured time.
    EXPECT_EQ(Recognizer::install(engine, "en_US", again.callback()), 0.0);
    EXPECT_TRUE(again.reports().empty());
}

}  // namespace
