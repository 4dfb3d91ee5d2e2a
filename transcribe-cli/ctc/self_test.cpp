/*
 * Checks label texts, forced alignment and word spans against fixed expectations, with made-up
 * scores in place of audio and a model. selfTest runs three independent checks that append their
 * messages to one shared list, so a mismatch in one does not keep the others from running. An
 * empty list means success.
 */
#include <sstream>
#include <string>

#include "transcribe-cli/ctc/ctc.h"

namespace quillery::CTC {
namespace {

struct LabelTextCase {
    const char* input;
    const char* expected;
};

// The expected texts hold no spaces or hyphens: 1905 is spelled "nineteen oh-five" and compared as
// NINETEENOHFIVE. A lone dash must come out as an empty text.
constexpr LabelTextCase labelTextCases[] = {
    {"2018", "TWENTYEIGHTEEN"},  {"2005", "TWOTHOUSANDANDFIVE"},    {"1900", "NINETEENHUNDRED"},
    {"1905", "NINETEENOHFIVE"},  {"$5,000", "DOLLARSFIVETHOUSAND"}, {"90s", "NINETYS"},
    {"101", "ONEHUNDREDANDONE"}, {"don\u2019t", "DON'T"},           {"\u2014", ""},
    {"Hello,", "HELLO"},
};

std::string listText(const std::vector<int>& values) {
    std::ostringstream text;
    text << "[";
    for (size_t i = 0; i < values.size(); ++i) {
        text << (i ? ", " : "") << values[i];
    }
    text << "]";
    return text.str();
}

std::string spansText(const std::vector<Span>& spans) {
    std::ostringstream text;
    text << "[";
    for (size_t i = 0; i < spans.size(); ++i) {
        text << (i ? ", " : "") << "(" << spans[i].first << ", " << spans[i].second << ")";
    }
    text << "]";
    return text.str();
}

void checkLabelTexts(std::vector<std::string>& failures) {
    for (const auto& c : labelTextCases) {
        const auto actual = labelText(c.input);
        if (actual != c.expected) {
            failures.push_back(std::string("labelText(") + c.input + ") = " + actual + ", want " +
                               c.expected);
        }
    }
}

// Puts one separator between neighbouring words. It is pushed only when ids already exist, so the
// list does not start with one.
std::vector<int> idsOfWords(std::initializer_list<const char*> words) {
    std::vector<int> ids;
    for (const char* word : words) {
        if (!ids.empty()) {
            ids.push_back(separator);
        }
        const auto wordIds = labelIds(word);
        ids.insert(ids.end(), wordIds.begin(), wordIds.end());
    }
    return ids;
}

int idOf(const char* letter) {
    // at throws on an empty result, where an index would read past the end.
    return labelIds(letter).at(0);
}

void checkAlignment(std::vector<std::string>& failures) {
    const auto targets = idsOfWords({"HI", "THERE"});
    // One label per frame, 18 in all. The blank at frame 13 lies inside THERE and must not split
    // the word; the 1 at frame 6 is the separator between the two words.
    const std::vector<int> expected = {0,         0,         idOf("H"), idOf("H"), idOf("I"),
                                       0,         1,         idOf("T"), idOf("T"), idOf("H"),
                                       idOf("E"), idOf("R"), idOf("R"), 0,         idOf("E"),
                                       idOf("E"), 0,         0};
    const int frames = static_cast<int>(expected.size());
    // One row of labelCount scores per frame. The expected label gets -0.01 and the others stay at
    // -10, so leaving the expected path costs 9.99 per frame and the best path is unambiguous.
    std::vector<float> logProbs(expected.size() * labelCount, -10.0f);
    for (size_t t = 0; t < expected.size(); ++t) {
        logProbs[t * labelCount + static_cast<size_t>(expected[t])] = -0.01f;
    }
    const auto path = forcedAlign(logProbs, frames, labelCount, targets);
    if (!path) {
        failures.push_back("forcedAlign returned nil");
        return;
    }
    if (*path != expected) {
        failures.push_back("forcedAlign path " + listText(*path) + " != " + listText(expected));
    }
    const auto spans = wordSpans(*path);
    // The ends are exclusive: HI fills frames 2 to 4 and THERE 7 to 15.
    if (spans != std::vector<Span>{{2, 5}, {7, 16}}) {
        failures.push_back("wordSpans " + spansText(spans) + " != [(2, 5), (7, 16)]");
    }
}

void checkTooFewFrames(std::vector<std::string>& failures) {
    const std::vector<float> logProbs(size_t{2} * labelCount, -1.0f);
    // HELLO has five letters and needs a blank between its two Ls, so at least six frames; two
    // cannot hold it.
    if (forcedAlign(logProbs, 2, labelCount, labelIds("HELLO"))) {
        failures.push_back("forcedAlign accepted too few frames");
    }
}

}  // namespace

std::vector<std::string> selfTest() {
    std::vector<std::string> failures;
    checkLabelTexts(failures);
    checkAlignment(failures);
    checkTooFewFrames(failures);
    return failures;
}

}  // namespace quillery::CTC
