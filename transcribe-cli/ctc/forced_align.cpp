// CTC forced alignment, vectorised across states. The states are kept de-interleaved: the L + 1
// blank states in one row and the L target states in another, so that every state's three
// predecessors are plain (shifted) vector loads. The vector width is chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "transcribe-cli/ctc/forced_align.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <limits>

#include "transcribe-cli/ctc/ctc.h"
#include "transcribe-cli/ctc/forced_align_plan.h"

HWY_BEFORE_NAMESPACE();
namespace quillery::CTC::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// One frame of the recurrence. `previousTargets[-1]` is a readable sentinel holding minus
// infinity; `targets`, `mayskip` and the rows are padded to whole vectors. Steps are written as
// 0 (stay), 1 (advance) or 2 (skip); lanes past the end compute values nobody reads.
void advanceFrame(const float* HWY_RESTRICT previousBlanks,
                  const float* HWY_RESTRICT previousTargets, float* HWY_RESTRICT currentBlanks,
                  float* HWY_RESTRICT currentTargets, const float* HWY_RESTRICT emissionRow,
                  const int32_t* HWY_RESTRICT targets, const int32_t* HWY_RESTRICT mayskip,
                  uint8_t* HWY_RESTRICT blankSteps, uint8_t* HWY_RESTRICT targetSteps,
                  size_t targetCount) {
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const hn::Rebind<uint8_t, decltype(di)> du8;
    const size_t lanes = hn::Lanes(df);
    const auto negInf = hn::Set(df, -std::numeric_limits<float>::infinity());
    const auto one = hn::Set(di, 1);
    const auto two = hn::Set(di, 2);
    const auto blankEmission = hn::Set(df, emissionRow[0]);

    // Pass k computes blank state k (stay, or advance from target k - 1; never skip) and target
    // state k (stay, advance from blank k, or skip from target k - 1 where allowed).
    for (size_t k = 0; k < targetCount + 1; k += lanes) {
        const auto blankBefore = hn::LoadU(df, previousBlanks + k);
        const auto targetBefore = hn::LoadU(df, previousTargets + k);
        const auto previousTarget = hn::LoadU(df, previousTargets + k - 1);

        const auto blankAdvances = hn::Gt(previousTarget, blankBefore);
        const auto blankChosen = hn::IfThenElse(blankAdvances, previousTarget, blankBefore);
        hn::StoreU(hn::IfThenElse(hn::Gt(blankChosen, negInf), hn::Add(blankChosen, blankEmission),
                                  negInf),
                   df, currentBlanks + k);
        const auto blankStep = hn::IfThenElseZero(hn::RebindMask(di, blankAdvances), one);

        const auto skipAllowed =
            hn::RebindMask(df, hn::Ne(hn::LoadU(di, mayskip + k), hn::Zero(di)));
        const auto skip = hn::IfThenElse(skipAllowed, previousTarget, negInf);
        const auto takeSkip = hn::And(hn::Gt(skip, blankBefore), hn::Gt(skip, targetBefore));
        const auto takeAdvance = hn::AndNot(
            takeSkip, hn::And(hn::Gt(blankBefore, targetBefore), hn::Ge(blankBefore, skip)));
        const auto chosen =
            hn::IfThenElse(takeSkip, skip, hn::IfThenElse(takeAdvance, blankBefore, targetBefore));
        const auto emission = hn::GatherIndex(df, emissionRow, hn::LoadU(di, targets + k));
        hn::StoreU(hn::IfThenElse(hn::Gt(chosen, negInf), hn::Add(chosen, emission), negInf), df,
                   currentTargets + k);
        const auto targetStep =
            hn::IfThenElse(hn::RebindMask(di, takeSkip), two,
                           hn::IfThenElseZero(hn::RebindMask(di, takeAdvance), one));

        if (k + lanes <= targetCount) {
            hn::StoreU(hn::DemoteTo(du8, blankStep), du8, blankSteps + k);
            hn::StoreU(hn::DemoteTo(du8, targetStep), du8, targetSteps + k);
        } else {
            // The last pass: the two step rows sit side by side, so write only the real states.
            HWY_ALIGN uint8_t tail[HWY_MAX_BYTES];
            hn::Store(hn::DemoteTo(du8, blankStep), du8, tail);
            std::copy_n(tail, std::min(lanes, targetCount + 1 - k), blankSteps + k);
            if (k < targetCount) {
                hn::Store(hn::DemoteTo(du8, targetStep), du8, tail);
                std::copy_n(tail, targetCount - k, targetSteps + k);
            }
        }
    }
}

size_t vectorLanes() {
    return hn::Lanes(hn::ScalableTag<float>());
}

}  // namespace quillery::CTC::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace quillery::CTC {

HWY_EXPORT(advanceFrame);
HWY_EXPORT(vectorLanes);

namespace {

constexpr float negInf = -std::numeric_limits<float>::infinity();

// A score row of one kind of state, padded to whole vectors, with a sentinel before it.
class ScoreRow {
  public:
    ScoreRow(size_t states, size_t lanes)
        : storage_(lanes + states + 2 * lanes, negInf), lanes_(lanes) {}
    float* data() { return storage_.data() + lanes_; }
    float operator[](size_t k) const { return storage_[lanes_ + k]; }

  private:
    std::vector<float> storage_;
    size_t lanes_;
};

struct Rows {
    Rows(size_t targetCount, size_t lanes)
        : blanks(targetCount + 1, lanes), targets(targetCount, lanes) {}
    ScoreRow blanks;
    ScoreRow targets;
};

// The forward pass over every frame: the back-pointers of all frames and the scores of the last.
struct Forward {
    Forward(size_t targetCount, size_t lanes) : last(targetCount, lanes) {}
    std::vector<uint8_t> steps;  // row t: the L + 1 blank steps, then the L target steps
    Rows last;
};

Forward runForward(std::span<const float> logProbs, size_t T, size_t C,
                   std::span<const int> targets) {
    const size_t L = targets.size();
    const size_t S = 2 * L + 1;
    const size_t lanes = HWY_DYNAMIC_DISPATCH(vectorLanes)();

    std::vector<int32_t> paddedTargets(L + 2 * lanes, 0);
    std::vector<int32_t> mayskip(L + 2 * lanes, 0);
    for (size_t k = 0; k < L; ++k) {
        paddedTargets[k] = targets[k];
        mayskip[k] = k > 0 && targets[k] != targets[k - 1] ? 1 : 0;
    }
    Forward forward(L, lanes);
    forward.steps.assign(T * S, 0);
    Rows current(L, lanes);
    Rows& previous = forward.last;
    previous.blanks.data()[0] = logProbs[0];
    previous.targets.data()[0] = logProbs[static_cast<size_t>(targets[0])];

    for (size_t t = 1; t < T; ++t) {
        uint8_t* stepRow = forward.steps.data() + t * S;
        HWY_DYNAMIC_DISPATCH(advanceFrame)
        (previous.blanks.data(), previous.targets.data(), current.blanks.data(),
         current.targets.data(), logProbs.data() + t * C, paddedTargets.data(), mayskip.data(),
         stepRow, stepRow + L + 1, L);
        std::swap(previous, current);
    }
    return forward;
}

// Back-tracks from `state` (numbered 0 to 2L: even ones are blanks, odd ones targets) at the
// last frame.
Path backTrack(const std::vector<uint8_t>& steps, size_t T, std::span<const int> targets,
               size_t state) {
    const size_t L = targets.size();
    const size_t S = 2 * L + 1;
    auto labelOf = [&](size_t s) { return s % 2 == 0 ? blank : targets[(s - 1) / 2]; };
    auto stepIndex = [&](size_t s) { return s % 2 == 0 ? s / 2 : L + 1 + (s - 1) / 2; };
    Path path(T);
    for (size_t t = T - 1; t >= 1; --t) {
        path[t] = labelOf(state);
        state -= steps[t * S + stepIndex(state)];
    }
    path[0] = labelOf(state);
    return path;
}

}  // namespace

std::optional<Path> forcedAlign(std::span<const float> logProbs, int frames, int classes,
                                std::span<const int> targets) {
    if (!alignmentIsPossible(frames, targets)) {
        return std::nullopt;
    }
    const size_t T = static_cast<size_t>(frames);
    const size_t L = targets.size();
    const Forward forward = runForward(logProbs, T, static_cast<size_t>(classes), targets);
    const bool endOnTarget = forward.last.targets[L - 1] >= forward.last.blanks[L];
    const float finalScore = endOnTarget ? forward.last.targets[L - 1] : forward.last.blanks[L];
    if (!(finalScore > negInf)) {
        return std::nullopt;
    }
    return backTrack(forward.steps, T, targets, endOnTarget ? 2 * L - 1 : 2 * L);
}

std::optional<PrefixAlignment> forcedAlignPrefix(std::span<const float> logProbs, int frames,
                                                 int classes, std::span<const int> targets,
                                                 std::span<const size_t> wordEnds) {
    if (targets.empty() || frames <= 0) {
        return std::nullopt;
    }
    const size_t T = static_cast<size_t>(frames);
    const Forward forward = runForward(logProbs, T, static_cast<size_t>(classes), targets);
    // No word at all (every frame blank), or a whole number of words ending on the word's last
    // label or the blank after it; on equal scores the longer prefix wins.
    float best = forward.last.blanks[0];
    size_t bestState = 0;
    size_t bestWords = 0;
    for (size_t w = 0; w < wordEnds.size(); ++w) {
        const size_t k = wordEnds[w];
        for (const auto& [score, state] : {std::pair{forward.last.targets[k], 2 * k + 1},
                                           std::pair{forward.last.blanks[k + 1], 2 * k + 2}}) {
            if (score >= best) {
                best = score;
                bestState = state;
                bestWords = w + 1;
            }
        }
    }
    if (!(best > negInf)) {
        return std::nullopt;
    }
    return PrefixAlignment{backTrack(forward.steps, T, targets, bestState), bestWords};
}

}  // namespace quillery::CTC
#endif  // HWY_ONCE
