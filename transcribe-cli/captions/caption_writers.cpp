/*
 * Turns finished captions into SubRip or WebVTT text, and a transcript into plain paragraphs or a
 * table of words. The caption formats take times and line breaks as the layout settled them and
 * share one timing line, differing in the mark before the milliseconds. The two transcript formats
 * skip that layout: paragraphs come from the segments directly, table rows from the cleaned words
 * of segmentWords. Everything is built in memory and returned as a string, so nothing here touches
 * a file.
 */
#include "transcribe-cli/captions/caption_writers.h"

#include <cstdio>

namespace quillery::captions {

namespace {

// Cue text may not hold markup characters of its own.
std::string escapedForVtt(const std::string& text) {
    std::string escaped;
    // A single pass over the source, so the ampersand that begins a replacement is never escaped
    // again.
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// The cue's lines with a timestamp before every word whose start lies inside the cue and after
// the timestamp before it.
std::vector<std::string> timedLines(const Caption& caption) {
    std::vector<std::string> lines;
    // Runs on across lines, because the caption keeps its words in one flat list while `i`
    // restarts on each line.
    size_t word = 0;
    long long previous = caption.startMs;
    for (size_t count : caption.lineWordCounts) {
        std::string line;
        for (size_t i = 0; i < count && word < caption.words.size(); ++i, ++word) {
            const long long start = caption.words[word].startMs;
            line += i == 0 ? "" : " ";
            // The layout may move a cue's times without moving its words', so a start can fall
            // outside the cue. In a cue from 1000 to 3000 with words at 1000, 1400, 1400 and 3000,
            // only the second word gets a timestamp.
            if (word > 0 && start > previous && start < caption.endMs) {
                line.append("<").append(timestamp(start, '.')).append(">");
                previous = start;
            }
            line += escapedForVtt(caption.words[word].text);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string cueTiming(const Caption& caption, char separator) {
    return timestamp(caption.startMs, separator) + " --> " + timestamp(caption.endMs, separator);
}

// The segment's text, or its words joined when it has none.
std::string segmentText(const TranscriptSegment& segment) {
    // A text that is present but empty is returned as it is; the words stand in only when there is
    // none.
    if (segment.text) {
        return *segment.text;
    }
    std::string text;
    for (const auto& word : segment.words) {
        if (!word.text.empty()) {
            text.append(text.empty() ? "" : " ").append(word.text);
        }
    }
    return text;
}

}  // namespace

std::string timestamp(long long milliseconds, char separator) {
    const long long ms = milliseconds < 0 ? 0 : milliseconds;
    char text[40];
    // 3723456 ms gives 01:02:03 and 456. Hours are not wrapped at a day and grow past two digits
    // when needed.
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%c%03lld", ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, separator, ms % 1000);
    return text;
}

std::string formatSrt(const std::vector<Caption>& captions) {
    std::string text;
    for (size_t i = 0; i < captions.size(); ++i) {
        text += std::to_string(i + 1) + "\n" + cueTiming(captions[i], ',') + "\n";
        for (const auto& line : captions[i].lines) {
            text += line + "\n";
        }
        text += "\n";
    }
    return text;
}

std::string formatVtt(const std::vector<Caption>& captions, bool wordTimestamps) {
    std::string text = "WEBVTT\n";
    for (const auto& caption : captions) {
        // The blank line goes before each cue, which also parts the first one from the header.
        text.append("\n").append(cueTiming(caption, '.')).append("\n");
        if (wordTimestamps) {
            for (const auto& line : timedLines(caption)) {
                text += line + "\n";
            }
        } else {
            for (const auto& line : caption.lines) {
                // Plain lines are still raw and are escaped here; timedLines has already escaped
                // its words, and escaping its result would spoil the timestamps.
                text += escapedForVtt(line) + "\n";
            }
        }
    }
    return text;
}

std::string formatTxt(const Transcript& transcript) {
    std::string text;
    for (const auto& segment : transcript.segments) {
        const std::string paragraph = segmentText(segment);
        if (paragraph.find_first_not_of(" \t\r\n") == std::string::npos) {
            continue;
        }
        text.append(text.empty() ? "" : "\n").append(paragraph).append("\n");
    }
    return text;
}

std::string formatTsv(const Transcript& transcript) {
    std::string text = "start\tend\tword\tconfidence\n";
    for (const auto& words : segmentWords(transcript)) {
        for (const auto& word : words) {
            // segmentWords has turned tabs and line feeds inside a word into spaces, so a word
            // cannot break its row. The tab after it is written even without a confidence, which
            // keeps four columns in each row.
            text += std::to_string(word.startMs) + "\t" + std::to_string(word.endMs) + "\t" +
                    word.text + "\t";
            if (word.confidence) {
                char confidence[32];
                std::snprintf(confidence, sizeof confidence, "%.3f", *word.confidence);
                text += confidence;
            }
            text += "\n";
        }
    }
    return text;
}

}  // namespace quillery::captions
