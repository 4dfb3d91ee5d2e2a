#include "transcribe-cli/captions/caption_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace quillery::captions {

namespace {

// A silence this long between two words always starts a new caption.
constexpr long long kCaptionSplittingPauseMs = 1500;
// A silence this long is as good a place to break as a comma.
constexpr long long kBreathMs = 500;

// What breaking after a word costs; a caption costs more than any break, so the fewest
// captions come first and the places of their breaks second.
constexpr int kCaptionCost = 10;
constexpr int kSentenceBreakCost = 0;
constexpr int kClauseBreakCost = 3;
constexpr int kPlainBreakCost = 8;

long long milliseconds(double seconds) {
    return std::llround(seconds * 1000.0);
}

// The word's last character that is not a closing quotation mark or bracket.
char lastMark(const std::string& word) {
    for (auto it = word.rbegin(); it != word.rend(); ++it) {
        if (*it != '"' && *it != '\'' && *it != ')' && *it != ']') {
            return *it;
        }
    }
    return '\0';
}

bool endsSentence(const std::string& word) {
    const char mark = lastMark(word);
    return mark == '.' || mark == '?' || mark == '!';
}

bool endsClause(const std::string& word) {
    const char mark = lastMark(word);
    return mark == ',' || mark == ';' || mark == ':' || word.ends_with("\u2014") ||
           word.ends_with("\u2013");
}

// What breaking between words[at - 1] and words[at] costs.
int breakCost(const std::vector<TimedWord>& words, size_t at) {
    if (at == words.size() || endsSentence(words[at - 1].text)) {
        return kSentenceBreakCost;
    }
    if (endsClause(words[at - 1].text) || words[at].startMs - words[at - 1].endMs >= kBreathMs) {
        return kClauseBreakCost;
    }
    return kPlainBreakCost;
}

// The lines words need when each line is filled before the one above it, the words put in
// front one at a time from the last: filling greedily from either end gives the fewest lines.
struct LinesFromTheEnd {
    int width;
    int lines = 0;
    size_t used = 0;

    void putInFront(size_t length) {
        if (lines == 0 || used + 1 + length > static_cast<size_t>(width)) {
            ++lines;
            used = length;
        } else {
            used += 1 + length;
        }
    }
};

// The captions of one segment's words, chosen together: the cheapest series of breaks where
// every caption fits its lines and its time on screen. Among series of equal cost, the one of
// captions of more even length wins (the sum of their squared lengths, a fraction of a break).
std::vector<std::pair<size_t, size_t>> chooseCaptions(const std::vector<TimedWord>& words,
                                                      const CaptionRules& rules) {
    constexpr double kEvennessWeight = 1e-4;
    const size_t n = words.size();
    constexpr double kUnreachable = std::numeric_limits<double>::infinity();
    std::vector<double> cost(n + 1, kUnreachable);
    std::vector<size_t> from(n + 1, 0);
    cost[0] = 0;
    for (size_t to = 1; to <= n; ++to) {
        const int closing = breakCost(words, to);
        double length = -1;
        LinesFromTheEnd lines{rules.maxLineWidth};
        for (size_t start = to; start-- > 0;) {
            const size_t wordLength = displayWidth(words[start].text);
            length += static_cast<double>(wordLength) + 1;
            lines.putInFront(wordLength);
            if (start + 1 < to) {
                const bool fits =
                    lines.lines <= rules.maxLineCount &&
                    words[to - 1].endMs - words[start].startMs <= rules.maxCaptionMs &&
                    words[start + 1].startMs - words[start].endMs < kCaptionSplittingPauseMs;
                if (!fits) {
                    break;  // a caption that starts earlier is longer still
                }
            }
            const double candidate =
                cost[start] + kCaptionCost + closing + kEvennessWeight * length * length;
            if (candidate < cost[to]) {
                cost[to] = candidate;
                from[to] = start;
            }
        }
    }
    std::vector<std::pair<size_t, size_t>> ranges;
    for (size_t to = n; to > 0; to = from[to]) {
        ranges.emplace_back(from[to], to);
    }
    std::reverse(ranges.begin(), ranges.end());
    return ranges;
}

std::string joined(const std::vector<TimedWord>& words, size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; ++i) {
        text.append(i == from ? "" : " ").append(words[i].text);
    }
    return text;
}

// Order and the gap first: a caption ends two frames before the next begins and begins no
// earlier than the one before it ended. Then a caption under the shortest time on screen is
// lengthened into the silence after it, never past the next one's start less the gap.
void settleTimes(std::vector<Caption>& captions, const CaptionRules& rules) {
    for (size_t i = 0; i < captions.size(); ++i) {
        auto& caption = captions[i];
        if (i > 0) {
            auto& previous = captions[i - 1];
            previous.endMs = std::max(std::min(previous.endMs, caption.startMs - rules.minGapMs),
                                      previous.startMs + 1);
            caption.startMs = std::max(caption.startMs, previous.endMs + rules.minGapMs);
        }
        caption.endMs =
            std::min(std::max(caption.endMs, caption.startMs + 1),
                     caption.startMs + std::max(rules.maxCaptionMs, static_cast<long long>(1)));
    }
    for (size_t i = 0; i < captions.size(); ++i) {
        auto& caption = captions[i];
        if (caption.endMs - caption.startMs >= rules.minCaptionMs) {
            continue;
        }
        long long end = caption.startMs + rules.minCaptionMs;
        if (i + 1 < captions.size()) {
            end = std::min(end, captions[i + 1].startMs - rules.minGapMs);
        }
        caption.endMs = std::max(caption.endMs, end);
    }
}

}  // namespace

size_t displayWidth(const std::string& text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::vector<std::vector<TimedWord>> segmentWords(const Transcript& transcript) {
    std::vector<std::vector<TimedWord>> segments;
    for (const auto& segment : transcript.segments) {
        std::vector<TimedWord> words;
        for (const auto& word : segment.words) {
            TimedWord timed;
            // A word is one token on screen and in a table: no line feeds or tabs inside.
            for (char c : word.text) {
                const bool space = c == '\n' || c == '\r' || c == '\t';
                timed.text += space ? ' ' : c;
            }
            if (timed.text.find_first_not_of(' ') == std::string::npos) {
                continue;
            }
            timed.startMs = milliseconds(std::max(word.start, 0.0));
            timed.endMs = timed.startMs + milliseconds(std::max(word.duration, 0.0));
            timed.confidence = word.confidence;
            words.push_back(std::move(timed));
        }
        if (!words.empty()) {
            segments.push_back(std::move(words));
        }
    }
    return segments;
}

std::vector<size_t> breakLines(const std::vector<TimedWord>& words, int maxLineWidth) {
    const size_t n = words.size();
    if (n == 0) {
        return {};
    }
    LinesFromTheEnd fill{maxLineWidth};
    for (size_t i = n; i-- > 0;) {
        fill.putInFront(displayWidth(words[i].text));
    }
    const int lineCount = fill.lines;
    const double ideal =
        static_cast<double>(displayWidth(joined(words, 0, n))) / static_cast<double>(lineCount);
    // best[l][k]: the cheapest way to set the first k words on l lines.
    constexpr double kUnreachable = std::numeric_limits<double>::infinity();
    std::vector<std::vector<double>> best(lineCount + 1, std::vector<double>(n + 1, kUnreachable));
    std::vector<std::vector<size_t>> from(lineCount + 1, std::vector<size_t>(n + 1, 0));
    best[0][0] = 0;
    for (int line = 1; line <= lineCount; ++line) {
        for (size_t to = 1; to <= n; ++to) {
            double length = -1;
            for (size_t start = to; start-- > 0;) {
                length += static_cast<double>(displayWidth(words[start].text)) + 1;
                if (start + 1 < to && length > maxLineWidth) {
                    break;
                }
                if (best[line - 1][start] == kUnreachable) {
                    continue;
                }
                // Uneven lines cost their distance from the even length; a break at
                // punctuation or a pause is worth a few characters of unevenness.
                const double bonus = to == n ? 0 : 2.0 * (kPlainBreakCost - breakCost(words, to));
                const double candidate = best[line - 1][start] + std::abs(length - ideal) - bonus;
                if (candidate < best[line][to]) {
                    best[line][to] = candidate;
                    from[line][to] = start;
                }
            }
        }
    }
    std::vector<size_t> counts;
    for (size_t line = lineCount, to = n; line > 0; --line) {
        const size_t start = from[line][to];
        counts.push_back(to - start);
        to = start;
    }
    std::reverse(counts.begin(), counts.end());
    return counts;
}

std::vector<Caption> layoutCaptions(const Transcript& transcript, const CaptionRules& rules) {
    std::vector<Caption> captions;
    for (const auto& words : segmentWords(transcript)) {
        for (const auto& [from, to] : chooseCaptions(words, rules)) {
            Caption caption;
            caption.words.assign(words.begin() + static_cast<std::ptrdiff_t>(from),
                                 words.begin() + static_cast<std::ptrdiff_t>(to));
            caption.startMs = caption.words.front().startMs;
            for (const auto& word : caption.words) {
                caption.endMs = std::max(caption.endMs, word.endMs);
            }
            caption.lineWordCounts = breakLines(caption.words, rules.maxLineWidth);
            size_t first = 0;
            for (size_t count : caption.lineWordCounts) {
                caption.lines.push_back(joined(caption.words, first, first + count));
                first += count;
            }
            captions.push_back(std::move(caption));
        }
    }
    settleTimes(captions, rules);
    return captions;
}

}  // namespace quillery::captions
