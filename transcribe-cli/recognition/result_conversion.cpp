/*
 * Converts one engine result at a time into a segment of timed words. Each run is cut into tokens,
 * its time is divided among them, and a token without a letter, mark or digit joins the word
 * before it. The segment's text and times are then built from the words, not from the result,
 * while the public counters go on adding up from call to call.
 */
#include "transcribe-cli/recognition/result_conversion.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>

#include "transcribe-cli/recognition/recognizer.h"

namespace quillery {

namespace {

// Passes each code point with its byte range, end exclusive. U8_NEXT moves `i` past the sequence
// and gives a negative `c` for ill-formed bytes, which visitors must test before asking for
// properties.
template <typename Visit>
void forEachScalar(const std::string& text, Visit visit) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        visit(c, start, i);
    }
}

std::vector<std::string> tokensOf(const std::string& text) {
    std::vector<std::string> tokens;
    std::string current;
    forEachScalar(text, [&](UChar32 c, int32_t from, int32_t to) {
        // Ill-formed bytes count as part of a token and are copied unchanged.
        if (c >= 0 && u_isUWhiteSpace(c)) {
            if (!current.empty()) {
                tokens.push_back(std::move(current));
                current.clear();
            }
        } else {
            current.append(text, static_cast<size_t>(from), static_cast<size_t>(to - from));
        }
    });
    if (!current.empty()) {
        tokens.push_back(std::move(current));
    }
    return tokens;
}

// Letters, marks and digits of any script.
bool hasAlphanumeric(const std::string& token) {
    bool found = false;
    forEachScalar(token, [&](UChar32 c, int32_t, int32_t) {
        found = found || (c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)));
    });
    return found;
}

TranscriptWord transcriptWord(const Recognizer::Word& word) {
    const double length = word.end - word.start;
    return {word.text, word.start, length > 0 ? length : 0.0, word.conf};
}

}  // namespace

std::optional<TranscriptSegment> ResultConversion::convert(const platform::speech::Result& result) {
    std::vector<Recognizer::Word> words;
    for (const auto& run : result.runs) {
        // Counts whitespace-only runs too; the other counters skip them.
        ++runCount;
        const auto tokens = tokensOf(run.text);
        if (tokens.empty()) {
            continue;
        }
        runsWithTimeRange += run.timeRange ? 1 : 0;
        if (run.confidence) {
            ++confidenceCount;
            confidenceSum += *run.confidence;
        }
        const auto n = tokens.size();
        multiTokenRuns += n >= 2 ? 1 : 0;
        double start, end;
        if (run.timeRange) {
            start = run.timeRange->start;
            end = run.timeRange->start + run.timeRange->duration;
        } else {
            // An untimed run gets no length: its tokens sit at the end of the last word, or at the
            // result's start when there is none.
            start = end = words.empty() ? result.range.start : words.back().end;
            untimedTokens += static_cast<int>(n);
        }
        // Two tokens in a run from 2.0 to 3.0 get a step of 0.5: 2.0 to 2.5 and 2.5 to 3.0.
        const double step = (end - start) / static_cast<double>(n);
        for (size_t i = 0; i < n; ++i) {
            // Leading punctuation has no word to join, so it becomes a word itself.
            if (hasAlphanumeric(tokens[i]) || words.empty()) {
                words.push_back({tokens[i], start + static_cast<double>(i) * step,
                                 start + static_cast<double>(i + 1) * step, run.confidence});
            } else {
                // Only the text grows, not the end time: "hello ," from 0 to 1 gives "hello," from
                // 0 to 0.5.
                words.back().text += tokens[i];
                punctuationOnlyRuns += n == 1 ? 1 : 0;
            }
        }
    }
    if (words.empty()) {
        return std::nullopt;
    }
    TranscriptSegment segment;
    segment.start = words.front().start;
    segment.end = words.back().end;
    segment.newTimes = true;
    std::string text;
    for (const auto& word : words) {
        text += (text.empty() ? "" : " ") + word.text;
        segment.words.push_back(transcriptWord(word));
    }
    segment.text = std::move(text);
    return segment;
}

}  // namespace quillery
