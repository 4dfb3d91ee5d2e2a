/*
 * Joins the label ids of consecutive words into one target sequence, noting where each kept word
 * ends.
 */
#include "transcribe-cli/ctc/ctc.h"

namespace quillery::CTC {

WordTargets wordTargets(const std::vector<std::vector<int>>& labelIdsOfWords, size_t first,
                        double maxLabels) {
    WordTargets result;
    for (size_t i = first; i < labelIdsOfWords.size(); ++i) {
        const auto& ids = labelIdsOfWords[i];
        if (ids.empty()) {
            continue;
        }
        const bool separated = !result.words.empty();
        const size_t grown = result.targets.size() + (separated ? 1 : 0) + ids.size();
        // With a limit of 6, words of 3 and 2 labels just fit, as 3 + 1 + 2 = 6. The first word
        // skips this test, so an overlong one still makes progress.
        if (separated && static_cast<double>(grown) > maxLabels) {
            break;
        }
        if (separated) {
            result.targets.push_back(separator);
        }
        result.targets.insert(result.targets.end(), ids.begin(), ids.end());
        result.wordEnds.push_back(result.targets.size() - 1);
        result.words.push_back(i);
    }
    return result;
}

}  // namespace quillery::CTC
