/*
 * Finds the best alignment one state at a time, in a forward pass and a walk back. Between the L
 * targets and around them lie blanks, giving 2L + 1 states, even ones blank and odd ones targets.
 * Scores need just two rows, while `steps` keeps a back-pointer for each frame and state, from
 * which the path is rebuilt in reverse.
 */
#include <limits>

#include "transcribe-cli/ctc/ctc.h"
#include "transcribe-cli/ctc/forced_align_plan.h"

namespace quillery::CTC {

std::optional<Path> forcedAlignScalar(std::span<const float> logProbs, int frames, int classes,
                                      std::span<const int> targets) {
    if (!alignmentIsPossible(frames, targets)) {
        return std::nullopt;
    }
    constexpr float negInf = -std::numeric_limits<float>::infinity();
    const size_t T = static_cast<size_t>(frames);
    const size_t C = static_cast<size_t>(classes);
    const size_t S = 2 * targets.size() + 1;
    auto labelOf = [&](size_t s) { return s % 2 == 0 ? blank : targets[(s - 1) / 2]; };

    std::vector<float> previous(S, negInf), current(S, negInf);
    std::vector<uint8_t> steps(T * S, 0);
    // A path may start only on the leading blank or the first target; the other states stay
    // unreachable at minus infinity.
    previous[0] = logProbs[0];
    previous[1] = logProbs[static_cast<size_t>(targets[0])];
    for (size_t t = 1; t < T; ++t) {
        const float* row = logProbs.data() + t * C;
        for (size_t s = 0; s < S; ++s) {
            const float stay = previous[s];
            const float advance = s >= 1 ? previous[s - 1] : negInf;
            // A skip passes over the blank between two different targets. Equal neighbours, as in
            // "LL", must go through it, or they would read as one label.
            const bool mayskip = s % 2 == 1 && s >= 3 && labelOf(s) != labelOf(s - 2);
            const float skip = mayskip ? previous[s - 2] : negInf;
            uint8_t step = 0;
            float chosen = stay;
            // On equal scores the smaller step wins. The vector version breaks ties the same way,
            // which equal paths depend on.
            if (skip > advance && skip > stay) {
                step = 2;
                chosen = skip;
            } else if (advance > stay && advance >= skip) {
                step = 1;
                chosen = advance;
            }
            current[s] = chosen > negInf ? chosen + row[labelOf(s)] : negInf;
            steps[t * S + s] = step;
        }
        std::swap(previous, current);
    }

    const size_t lastTarget = S - 2;
    size_t state = previous[lastTarget] >= previous[S - 1] ? lastTarget : S - 1;
    if (!(previous[state] > negInf)) {
        return std::nullopt;
    }
    Path path(T);
    // Frame 0 has no predecessor, so its label is set after the loop.
    for (size_t t = T - 1; t >= 1; --t) {
        path[t] = labelOf(state);
        state -= steps[t * S + state];
    }
    path[0] = labelOf(state);
    return path;
}

}  // namespace quillery::CTC
