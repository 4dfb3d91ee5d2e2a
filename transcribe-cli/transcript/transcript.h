#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/json.h"

// The transcript every stage works on: segments of words with their times in seconds. A
// transcript read from a document keeps each object as it was read, so that members the type
// does not know (a user's own) pass through unchanged, and so does every known member no stage
// has changed; only the document's writer rounds.
namespace quillery {

struct TranscriptWord {
    std::string text;                  // "word"
    double start = 0;                  // "time", seconds from the start of the audio
    double duration = 0;               // "dur"
    std::optional<double> confidence;  // "conf", 0 to 1
};

struct TranscriptSegment {
    double start = 0;  // seconds
    double end = 0;
    std::optional<std::string> text;
    std::vector<TranscriptWord> words;
    // The document's words list held more than word objects (a number, say): the words are its
    // objects, which the captions show, but no stage re-times them and the list is written back
    // as it was read.
    bool strayWordEntries = false;
    std::optional<bool> aligned;           // whether the forced alignment placed the words
    std::optional<std::string> alignment;  // why it did not
    // The times were made by a stage (recognised, aligned, spread out): the writer writes every
    // one of them, where otherwise it writes only those that differ from the document's own.
    bool newTimes = false;
    // The segment's object as the document held it, its words' objects with it; null for a
    // segment made here.
    foundation::Json asRead;
};

struct Transcript {
    std::vector<TranscriptSegment> segments;
    // The statistics of the stages that made the transcript ("recognizer", "aligner", ...).
    foundation::Json stats = foundation::Json::object();
    // The document's own members but its segments, as it held them.
    foundation::Json asRead = foundation::Json::object();
};

}  // namespace quillery
