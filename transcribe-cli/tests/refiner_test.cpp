#include "transcribe-cli/refine/refiner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "speech/pocketsphinx/tests/synthetic_words.h"
#include "transcribe-cli/places/transcriber_places.h"
#include "transcribe-cli/refine/word_refinement.h"

namespace fs = std::filesystem;
using quillery::refine::Edges;

namespace {

TEST(MergeEdges, FineEdgesNearTheCoarseOnesWinAndWordsStayInOrder) {
    struct Case {
        const char* name;
        std::vector<Edges> coarse;
        std::vector<std::optional<Edges>> fine;
        std::vector<Edges> merged;
    };
    const Case cases[] = {
        {"both edges near", {{1.0, 1.5}}, {Edges{1.04, 1.43}}, {{1.04, 1.43}}},
        {"an edge too far keeps the coarse one", {{1.0, 1.5}}, {Edges{1.04, 1.75}}, {{1.04, 1.5}}},
        {"no fine edges",
         {{1.0, 1.5}, {2.0, 2.5}},
         {std::nullopt, Edges{2.1, 2.4}},
         {{1.0, 1.5}, {2.1, 2.4}}},
        {"a start before the word before ends",
         {{1.0, 1.5}, {1.5, 2.0}},
         {std::nullopt, Edges{1.4, 1.9}},
         {{1.0, 1.5}, {1.5, 1.9}}},
        {"an end before the start", {{1.0, 1.2}}, {Edges{1.15, 1.05}}, {{1.15, 1.15}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quillery::refine::mergeEdges(c.coarse, c.fine, 0.2), c.merged) << c.name;
    }
}

class RefineWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("refine-window-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        speech_ = speech_test::speakWords({"yellow", "garden", "zorbified", "window"}, folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A refiner of this platform's HMM model, searching on up to four threads.
    static quillery::refine::Refiner refiner() {
        const auto& places = quillery::TranscriberPlaces::forThisPlatform();
        return quillery::refine::Refiner({places.hmmAcousticModel, places.hmmDictionary, 4});
    }

    fs::path folder_;
    speech_test::TimedSpeech speech_;
};

// Coarse edges a CTC aligner might give, off by tens of milliseconds, move onto the words; the
// window may start anywhere in the recording; an edge out by more than the neighbourhood keeps
// the coarse time.
TEST_F(RefineWindowTest, MovesCoarseEdgesOntoTheWords) {
    constexpr double kWindowStart = 12.0;
    std::vector<std::string> words;
    std::vector<Edges> times;
    for (const auto& w : speech_.words) {
        words.push_back(w.word);
        times.emplace_back(kWindowStart + w.start + 0.07, kWindowStart + w.end - 0.06);
    }
    words.insert(words.begin() + 2, "\u2014");
    times.insert(times.begin() + 2, {times[1].second, times[1].second});
    times.back().second += 3 * quillery::refine::kNeighbourhoodSeconds;
    const auto coarse = times;

    refiner().refineWindow(words, speech_.samples, kWindowStart, times);
    ASSERT_EQ(times.size(), coarse.size());
    for (size_t i = 0, spoken = 0; i < times.size(); ++i) {
        SCOPED_TRACE(words[i]);
        if (i == 2) {  // nothing to say: no length, and never before the word before it ends
            EXPECT_EQ(times[i].first, times[i].second);
            EXPECT_GE(times[i].first, times[i - 1].second);
            continue;
        }
        const auto& truth = speech_.words[spoken++];
        EXPECT_NEAR(times[i].first, kWindowStart + truth.start, 0.04);
        if (i + 1 < times.size()) {
            EXPECT_NEAR(times[i].second, kWindowStart + truth.end, 0.05);
        } else {
            EXPECT_EQ(times[i].second, coarse[i].second);
        }
    }
}

TEST_F(RefineWindowTest, WithoutAModelOrWithWordsMissingLeavesTheTimes) {
    std::vector<std::string> words;
    std::vector<Edges> times;
    for (const auto& w : speech_.words) {
        words.push_back(w.word);
        times.emplace_back(w.start + 0.07, w.end - 0.06);
    }
    const auto coarse = times;
    // A refiner whose model cannot be loaded says what failed.
    const auto& places = quillery::TranscriberPlaces::forThisPlatform();
    const auto noModel = folder_ / "no-model";
    const auto noDictionary = folder_ / "no.dict";
    const struct {
        quillery::refine::RefinerSettings settings;
        std::string failure;  // how the reason begins
    } unloadable[] = {
        {{noModel, places.hmmDictionary, 1},
         "the HMM acoustic model " + noModel.string() + " could not be loaded: "},
        {{places.hmmAcousticModel, noDictionary, 1},
         "the pronouncing dictionary " + noDictionary.string()},
        {{{}, {}, 1}, "this platform has no HMM acoustic model"},
    };
    for (const auto& c : unloadable) {
        quillery::refine::Refiner unloaded(c.settings);
        EXPECT_FALSE(unloaded.refineWindow(words, speech_.samples, 0, times));
        EXPECT_EQ(times, coarse);
        ASSERT_TRUE(unloaded.unavailable());
        EXPECT_TRUE(unloaded.unavailable()->starts_with(c.failure)) << *unloaded.unavailable();
    }

    auto working = refiner();
    words.pop_back();  // a window whose words and times do not pair up
    EXPECT_FALSE(working.refineWindow(words, speech_.samples, 0, times));
    EXPECT_EQ(times, coarse);
    EXPECT_FALSE(working.refineWindow(words, {}, 0, times));
    EXPECT_EQ(times, coarse);
    EXPECT_EQ(working.unavailable(), std::nullopt);
}

// A document's words: a break keeps the words after it out of the window before, each window
// is searched on its own (on threads of their own when the refiner has them), and a window with
// nothing to say is counted as searched but not refined.
TEST_F(RefineWindowTest, WordsAfterABreakAreSearchedInAWindowOfTheirOwn) {
    std::vector<quillery::refine::CoarseWord> words;
    for (const auto& w : speech_.words) {
        words.push_back({w.word, {w.start + 0.07, w.end - 0.06}, words.size() == 2});
    }
    const double end = speech_.words.back().end;
    words.push_back({"\u2014", {end, end}, true});

    std::vector<double> progress;
    auto working = refiner();
    const auto refined = quillery::refine::refineWords(working, words, speech_.samples,
                                                       [&](double f) { progress.push_back(f); });
    EXPECT_EQ(refined.windows, 3);
    EXPECT_EQ(refined.refinedWindows, 2);
    ASSERT_EQ(refined.edges.size(), words.size());
    for (size_t i = 0; i < speech_.words.size(); ++i) {
        SCOPED_TRACE(speech_.words[i].word);
        EXPECT_NEAR(refined.edges[i].first, speech_.words[i].start, 0.04);
        EXPECT_NEAR(refined.edges[i].second, speech_.words[i].end, 0.05);
    }
    EXPECT_EQ(refined.edges.back(), words.back().edges);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0);

    quillery::refine::Refiner noModel({folder_ / "no-model", {}, 4});
    const auto unrefined = quillery::refine::refineWords(noModel, words, speech_.samples);
    EXPECT_EQ(unrefined.refinedWindows, 0);
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(unrefined.edges[i], words[i].edges);
    }
}

// A recogniser may hear words nobody said (here "banana", a segment of its own): no search
// passes through the window then, so it is searched again a segment at a time, and the words
// that were said still land on their sounds.
TEST_F(RefineWindowTest, AWindowWithWordsNobodySaidIsSearchedASegmentAtATime) {
    const auto& said = speech_.words;
    std::vector<quillery::refine::CoarseWord> words;
    for (size_t i = 0; i < said.size(); ++i) {
        words.push_back(
            {said[i].word, {said[i].start + 0.07, said[i].end - 0.06}, false, i % 2 == 0});
    }
    const quillery::refine::Edges unsaid{said[1].end + 0.1, said[1].end + 0.2};
    words.insert(words.begin() + 2, {"banana", unsaid, false, true});

    auto working = refiner();
    const auto refined = quillery::refine::refineWords(working, words, speech_.samples);
    EXPECT_EQ(refined.windows, 1);
    EXPECT_EQ(refined.refinedWindows, 0);
    for (size_t i = 0, k = 0; i < words.size(); ++i) {
        SCOPED_TRACE(words[i].text);
        if (i == 2) {  // wherever its own search put it, it stays between its neighbours
            EXPECT_GE(refined.edges[i].first, refined.edges[i - 1].second);
            EXPECT_LE(refined.edges[i].second, refined.edges[i + 1].first);
            continue;
        }
        EXPECT_NEAR(refined.edges[i].first, said[k].start, 0.04);
        EXPECT_NEAR(refined.edges[i].second, said[k].end, 0.05);
        ++k;
    }
}

}  // namespace
