/*
 * Turns a label path into one frame range per word, end exclusive, by walking runs of equal
 * labels.
 */
#include "transcribe-cli/ctc/ctc.h"

namespace quillery::CTC {

std::vector<Span> wordSpans(const Path& path) {
    std::vector<Span> spans;
    bool wordOpen = false;
    int start = 0;
    int end = 0;
    for (size_t runStart = 0; runStart < path.size();) {
        size_t runEnd = runStart;
        while (runEnd < path.size() && path[runEnd] == path[runStart]) {
            ++runEnd;
        }
        const int label = path[runStart];
        if (label == separator) {
            if (wordOpen) {
                spans.emplace_back(start, end);
                start = end = 0;
            }
            wordOpen = false;
        } else if (label != blank) {
            if (!wordOpen) {
                start = static_cast<int>(runStart);
            }
            wordOpen = true;
            // Only letter runs move the end, so blanks after the last letter stay outside the
            // word, while blanks between letters fall inside it.
            end = static_cast<int>(runEnd);
        }
        runStart = runEnd;
    }
    // The last word usually has no separator after it to close it.
    if (wordOpen) {
        spans.emplace_back(start, end);
    }
    return spans;
}

}  // namespace quillery::CTC
