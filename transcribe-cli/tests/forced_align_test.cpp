/*
 * Pins down the CTC forced aligner, which assigns one label to each audio frame so that the frames
 * spell a given target sequence. Hand-made score tables fix the choice between equally good paths,
 * the impossible cases and the handling of NaN and infinity. Random tables then compare the result
 * with an exhaustive search on small inputs, and the vector version with the scalar one on large
 * inputs. Most tests go through align, which runs both versions and fails the test if they differ.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "transcribe-cli/ctc/ctc.h"

namespace CTC = quillery::CTC;
using CTC::Path;

namespace {

constexpr float negInf = -std::numeric_limits<float>::infinity();
// Every ordered comparison with NaN is false, so a maximum search can give different answers
// depending on how its comparisons are written; the two implementations have to agree on it.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

std::vector<float> uniform(int frames, float value = 0.0f) {
    // Scores are stored frame by frame: label c at frame t sits at t * labelCount + c, the index
    // used throughout these tests.
    return std::vector<float>(static_cast<size_t>(frames) * CTC::labelCount, value);
}

// Runs both implementations and insists they agree before returning the answer.
std::optional<Path> align(const std::vector<float>& logProbs, int frames,
                          const std::vector<int>& targets) {
    auto vector = CTC::forcedAlign(logProbs, frames, CTC::labelCount, targets);
    auto scalar = CTC::forcedAlignScalar(logProbs, frames, CTC::labelCount, targets);
    // A mismatch is recorded without stopping, so the caller still receives the vector result and
    // can check it too.
    EXPECT_EQ(vector, scalar);
    return vector;
}

TEST(ForcedAlign, AllEqualScoresReachEveryTargetEarlyAndDwellOnTheLast) {
    EXPECT_EQ(align(uniform(4), 4, CTC::labelIds("HI")), (Path{8, 7, 7, 7}));
    // HELLO has five letters and needs a blank (0) between the two Ls (12), so six frames leave
    // exactly one path.
    EXPECT_EQ(align(uniform(6), 6, CTC::labelIds("HELLO")), (Path{8, 2, 12, 0, 12, 5}));
}

// Frames that each say one label for certain, the others impossible.
std::vector<float> certain(const std::vector<int>& labels) {
    // A penalty of -20 is finite, so straying from the stated label is costly but does not rule a
    // path out.
    std::vector<float> values(labels.size() * CTC::labelCount, -20.0f);
    for (size_t t = 0; t < labels.size(); ++t) {
        values[t * CTC::labelCount + static_cast<size_t>(labels[t])] = 0.0f;
    }
    return values;
}

TEST(ForcedAlignPrefix, SpellsAsManyWholeWordsAsTheFramesSay) {
    const int h = CTC::labelIds("h")[0], i = CTC::labelIds("i")[0];
    // Targets H I | T H E R E; the frames say "HI" and then nothing.
    const auto targets = CTC::labelIds("hi");
    std::vector<int> all = targets;
    all.push_back(CTC::separator);
    const auto there = CTC::labelIds("there");
    all.insert(all.end(), there.begin(), there.end());
    // Each entry is the index of a word's last target. The list h i | t h e r e has 8 entries with
    // the separator, so the ends are 1 and 7.
    const std::vector<size_t> wordEnds = {1, all.size() - 1};

    const auto hi = CTC::forcedAlignPrefix(certain({0, h, h, i, 0, 0, 0, 0}), 8, CTC::labelCount,
                                           all, wordEnds);
    ASSERT_TRUE(hi);
    EXPECT_EQ(hi->words, 1u);
    EXPECT_EQ(CTC::wordSpans(hi->path), (std::vector<CTC::Span>{{1, 4}}));

    const auto silence =
        CTC::forcedAlignPrefix(certain({0, 0, 0, 0}), 4, CTC::labelCount, all, wordEnds);
    ASSERT_TRUE(silence);
    // Matching no word is still an answer, with a path made of blanks, and not an empty optional.
    EXPECT_EQ(silence->words, 0u);
    EXPECT_EQ(silence->path, (Path{0, 0, 0, 0}));

    // Equal scores: the longer prefix.
    const auto tied = CTC::forcedAlignPrefix(uniform(20), 20, CTC::labelCount, all, wordEnds);
    // Twenty frames are enough for all 8 targets, so both prefixes reach a score of 0 and only the
    // tie rule separates them.
    ASSERT_TRUE(tied);
    EXPECT_EQ(tied->words, 2u);
    EXPECT_EQ(CTC::wordSpans(tied->path).size(), 2u);
}

TEST(ForcedAlign, ImpossibleAlignmentsGiveNothing) {
    const auto hello = CTC::labelIds("HELLO");
    EXPECT_FALSE(align(uniform(5), 5, hello));  // the doubled L needs a sixth frame
    // No frames, and in the next check no targets, must yield an empty optional rather than an
    // empty path.
    EXPECT_FALSE(align(uniform(3), 0, CTC::labelIds("HI")));
    EXPECT_FALSE(align(uniform(3), 3, {}));
    // Every path must visit H at frame 0 or 1, and H is impossible everywhere.
    auto noH = uniform(3);
    for (int t = 0; t < 3; ++t) {
        noH[static_cast<size_t>(t) * CTC::labelCount + 8] = negInf;
    }
    EXPECT_FALSE(align(noH, 3, CTC::labelIds("HI")));
}

TEST(ForcedAlign, SingleTargetOnOneFrame) {
    EXPECT_EQ(align(uniform(1, -2.0f), 1, {5}), (Path{5}));
    auto impossible = uniform(1);
    impossible[5] = negInf;
    EXPECT_FALSE(align(impossible, 1, {5}));
}

TEST(ForcedAlign, FinalBlankWinsOnlyWhenStrictlyBetter) {
    auto logProbs = uniform(3, -1.0f);
    // With every score at -1, ending on the label or on the blank both total -3, and the label
    // wins the tie.
    EXPECT_EQ(align(logProbs, 3, {5}), (Path{5, 5, 5}));
    logProbs[1 * CTC::labelCount + CTC::blank] = -2.0f;
    // Ending on the blank now gives -1 - 1 - 0.5 = -2.5 against -3 for staying on 5. The path 0 5
    // 0 also totals -2.5, so the expected result shows that starting on the label wins that tie.
    logProbs[2 * CTC::labelCount + CTC::blank] = -0.5f;
    EXPECT_EQ(align(logProbs, 3, {5}), (Path{5, 5, 0}));
}

TEST(ForcedAlign, NotANumberAndMinusInfinityNeverLeadThePath) {
    // The likeliest labels are poisoned: the path must route around them.
    auto logProbs = uniform(4, -1.0f);
    logProbs[1 * CTC::labelCount + 8] = nan;
    logProbs[2 * CTC::labelCount + 0] = negInf;
    auto path = align(logProbs, 4, CTC::labelIds("HI"));
    ASSERT_TRUE(path);
    EXPECT_NE((*path)[1], 8);
    EXPECT_NE((*path)[2], 0);
    // A NaN on the only possible path makes the alignment impossible.
    auto onlyPath = uniform(2, -1.0f);
    onlyPath[1 * CTC::labelCount + 7] = nan;
    EXPECT_FALSE(align(onlyPath, 2, CTC::labelIds("HI")));
}

TEST(ForcedAlign, AdvanceAndSkipTiedAboveStayTakeTheHigherScore) {
    // At frame 2, target I can advance from the blank or skip from H with the same score (-1),
    // both better than staying on I (-5). Keeping the stay score would return H I I at -5.
    std::vector<float> logProbs = uniform(3, -10.0f);
    auto at = [&](int t, int c) -> float& {
        return logProbs[static_cast<size_t>(t) * CTC::labelCount + static_cast<size_t>(c)];
    };
    at(0, 8) = 0.0f;
    at(0, 0) = 0.0f;
    at(1, 0) = -1.0f;
    at(1, 8) = -1.0f;
    at(1, 7) = -5.0f;
    at(2, 7) = 0.0f;
    EXPECT_EQ(align(logProbs, 3, CTC::labelIds("HI")), (Path{8, 0, 7}));
}

// Every valid CTC state path, scored exhaustively.
float bestScoreByEnumeration(const std::vector<float>& lp, int frames,
                             const std::vector<int>& targets) {
    // States alternate between blanks at even indexes and targets at odd ones. Targets {2, 3} give
    // blank 2 blank 3 blank, so S is 5.
    const int S = 2 * static_cast<int>(targets.size()) + 1;
    auto label = [&](int s) { return s % 2 == 0 ? 0 : targets[static_cast<size_t>(s - 1) / 2]; };
    auto score = [&](int t, int s) {
        return lp[static_cast<size_t>(t) * CTC::labelCount + static_cast<size_t>(label(s))];
    };
    float best = negInf;
    auto visit = [&](auto&& self, int t, int s, float sum) -> void {
        if (t == frames - 1) {
            // A path may end only on the last target or on the blank after it; stopping earlier
            // would leave targets unspoken.
            if (s >= S - 2) {
                best = std::max(best, sum);
            }
            return;
        }
        for (int step = 0; step <= 2; ++step) {
            const int next = s + step;
            if (next >= S) {
                break;
            }
            // A step of two jumps over a blank, which is allowed only between two different
            // labels. From a blank it would skip a target, and between equal labels it would merge
            // a doubled letter into one.
            if (step == 2 && (next % 2 == 0 || label(next) == label(s))) {
                continue;
            }
            self(self, t + 1, next, sum + score(t + 1, next));
        }
    };
    // A path starts either on the leading blank or directly on the first target. Both calls read
    // frame 0, so at least one frame is required.
    visit(visit, 0, 0, score(0, 0));
    visit(visit, 0, 1, score(0, 1));
    return best;
}

// Removes repeats, then blanks: the text a path spells.
std::vector<int> collapse(const Path& path) {
    std::vector<int> text;
    for (size_t t = 0; t < path.size(); ++t) {
        // Each label is compared with the frame just before it, blanks included, so 12 0 12 keeps
        // both letters while 12 12 collapses to one.
        if (path[t] != CTC::blank && (t == 0 || path[t] != path[t - 1])) {
            text.push_back(path[t]);
        }
    }
    return text;
}

TEST(ForcedAlign, ReturnsAMostProbablePathOnSmallRandomCasesWithManyTies) {
    std::mt19937 random(1234);
    const int alphabet[] = {2, 3, 3, 1};  // repeats make the doubled-letter rule matter
    for (int round = 0; round < 4000; ++round) {
        // At most 7 frames and 3 targets keep the exhaustive search small. Some draws have too few
        // frames for their targets, which exercises the case without a path.
        const int frames = 1 + static_cast<int>(random() % 7);
        std::vector<int> targets(1 + random() % 3);
        for (auto& target : targets) {
            target = alphabet[random() % 4];
        }
        std::vector<float> lp = uniform(frames);
        for (auto& value : lp) {
            const unsigned r = random() % 8;
            // One value in eight is impossible and the others are 0, -1 or -2. Small whole numbers
            // add up exactly in float, which is why the scores below can be compared for equality.
            value = r == 7 ? negInf : -static_cast<float>(r % 3);
        }
        const float best = bestScoreByEnumeration(lp, frames, targets);
        const auto path = align(lp, frames, targets);
        // The search leaves best at minus infinity both when the frames are too few and when every
        // path meets an impossible score; the aligner must return nothing in either case.
        ASSERT_EQ(path.has_value(), best > negInf) << "round " << round;
        if (!path) {
            continue;
        }
        float score = 0;
        for (int t = 0; t < frames; ++t) {
            score += lp[static_cast<size_t>(t) * CTC::labelCount + static_cast<size_t>((*path)[t])];
        }
        ASSERT_EQ(score, best) << "round " << round;
        // A matching score alone would not show that the path spells the targets, so its text is
        // checked as well.
        ASSERT_EQ(collapse(*path), targets) << "round " << round;
    }
}

TEST(ForcedAlign, VectorAndScalarAgreeOnLargeInputsWithTiesNaNsAndMinusInfinity) {
    std::mt19937 random(99);
    for (int round = 0; round < 300; ++round) {
        const int frames = 1 + static_cast<int>(random() % 120);
        std::vector<int> targets(1 + random() % 60);
        for (auto& target : targets) {
            target = 1 + static_cast<int>(random() % 5);
        }
        std::vector<float> lp = uniform(frames);
        for (auto& value : lp) {
            const unsigned r = random() % 40;
            // Out of 40 draws, on average one is NaN, one is minus infinity, 18 come from {0, -1,
            // -2} to create ties, and 20 are hundredths down to -9.99.
            value = r == 0   ? nan
                    : r == 1 ? negInf
                    : r < 20 ? -static_cast<float>(r % 3)
                             : -static_cast<float>(random() % 1000) / 100;
        }
        // The result is dropped because the check is the comparison inside align; these inputs are
        // too large to enumerate.
        align(lp, frames, targets);
    }
}

}  // namespace
