/*
 * Checks how coarse word times are moved onto finer ones, first with hand-written numbers and then
 * on synthetic speech whose word times are known. mergeEdges is tested as a table of plain values,
 * while refineWindow gets samples spoken for the fixture and changes the list of times in place.
 * The refinement has a switch shared by the whole process, so the fixture turns it on before each
 * test and off afterwards.
 */
#include "transcribe-cli/refine/edge_refinement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/speech/pocketsphinx/tests/synthetic_words.h"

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
    // With the limit of 0.2 passed below, a fine end of 1.75 lies 0.25 from 1.5 and is dropped,
    // while the start 1.04 is kept. A start of 1.4 is raised to 1.5, where the word before ends,
    // and an end of 1.05 is raised to its own start, 1.15.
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
        // Exact comparison works here because the expected edges are numbers taken from the input,
        // not results of arithmetic.
        EXPECT_EQ(quillery::refine::mergeEdges(c.coarse, c.fine, 0.2), c.merged) << c.name;
    }
}

class RefineWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("refine-window-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        speech_ = speech_test::speakWords({"yellow", "garden", "zorbified", "window"}, folder_);
        quillery::refine::setEnabled(true);
    }
    void TearDown() override {
        quillery::refine::setEnabled(false);
        fs::remove_all(folder_);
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
    // The dash goes between the second and third spoken words, with no length, at the coarse end
    // of the word before it.
    words.insert(words.begin() + 2, "\u2014");
    times.insert(times.begin() + 2, {times[1].second, times[1].second});
    // The last end is moved three neighbourhoods away, out of the refinement's reach, so it has to
    // come back unchanged.
    times.back().second += 3 * quillery::refine::kNeighbourhoodSeconds;
    const auto coarse = times;

    quillery::refine::refineWindow(words, speech_.samples, kWindowStart, times);
    ASSERT_EQ(times.size(), coarse.size());
    // `i` counts all entries and `spoken` only those with sound, so from the dash on they differ
    // by one.
    for (size_t i = 0, spoken = 0; i < times.size(); ++i) {
        SCOPED_TRACE(words[i]);
        if (i == 2) {  // nothing to say: no length, and never before the word before it ends
            EXPECT_EQ(times[i].first, times[i].second);
            EXPECT_GE(times[i].first, times[i - 1].second);
            continue;
        }
        const auto& truth = speech_.words[spoken++];
        // The tolerances are smaller than the errors put in, 0.04 against 0.07 for starts and 0.05
        // against 0.06 for ends, so times left as they were would fail.
        EXPECT_NEAR(times[i].first, kWindowStart + truth.start, 0.04);
        if (i + 1 < times.size()) {
            EXPECT_NEAR(times[i].second, kWindowStart + truth.end, 0.05);
        } else {
            EXPECT_EQ(times[i].second, coarse[i].second);
        }
    }
}

TEST_F(RefineWindowTest, SwitchedOffOrWithWordsMissingLeavesTheTimes) {
    std::vector<std::string> words;
    std::vector<Edges> times;
    for (const auto& w : speech_.words) {
        words.push_back(w.word);
        times.emplace_back(w.start + 0.07, w.end - 0.06);
    }
    const auto coarse = times;
    quillery::refine::setEnabled(false);
    quillery::refine::refineWindow(words, speech_.samples, 0, times);
    EXPECT_EQ(times, coarse);
    quillery::refine::setEnabled(true);
    words.pop_back();  // a window whose words and times do not pair up
    quillery::refine::refineWindow(words, speech_.samples, 0, times);
    EXPECT_EQ(times, coarse);
    quillery::refine::refineWindow(words, {}, 0, times);
    EXPECT_EQ(times, coarse);
}

}  // namespace
