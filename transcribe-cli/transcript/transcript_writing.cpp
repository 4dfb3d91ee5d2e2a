#include "transcribe-cli/transcript/transcript_writing.h"

#include <algorithm>

#include "foundation/rounding.h"
#include "transcribe-cli/transcript/transcript_reading.h"

namespace quillery {

using foundation::Json;

namespace {

constexpr int kDecimals = 3;  // milliseconds

// Writes `value` under `key` unless it is what the object already says (and no stage made it).
void writeSeconds(Json& object, const char* key, double value, double asRead, bool made) {
    if (made || value != asRead) {
        object[key] = foundation::roundTo(value, kDecimals);
    }
}

template <typename Value>
void writeOptional(Json& object, const char* key, const std::optional<Value>& value,
                   const std::optional<Value>& asRead) {
    if (value == asRead) {
        return;
    }
    if (value) {
        object[key] = *value;
    } else {
        object.erase(key);
    }
}

// The word's object: `object` as it was read (null for a word made here) with what changed.
Json writeWord(const TranscriptWord& word, Json object, bool newTimes) {
    const bool fresh = object.is_null();
    const bool made = newTimes || fresh;
    if (fresh) {
        object = Json::object();
    }
    const TranscriptWord asRead = readWord(object);
    if (fresh || word.text != asRead.text) {
        object["word"] = word.text;
    }
    writeSeconds(object, "time", word.start, asRead.start, made);
    if (made || word.duration != asRead.duration) {
        object["dur"] = std::max(0.0, foundation::roundTo(word.duration, kDecimals));
    }
    if (word.confidence != asRead.confidence) {
        if (word.confidence) {
            object["conf"] = foundation::roundTo(*word.confidence, kDecimals);
        } else {
            object.erase("conf");
        }
    }
    return object;
}

// The segment's object: `object` as it was read (null for a segment made here) with what changed.
Json segmentObject(const TranscriptSegment& segment, Json object) {
    const bool fresh = object.is_null();
    if (fresh) {
        object = Json::object();
    }
    const TranscriptSegment asRead = readSegment(object);
    const bool made = segment.newTimes || fresh;
    writeSeconds(object, "start", segment.start, asRead.start, made);
    writeSeconds(object, "end", segment.end, asRead.end, made);
    writeOptional(object, "text", segment.text, asRead.text);
    writeOptional(object, "aligned", segment.aligned, asRead.aligned);
    writeOptional(object, "alignment", segment.alignment, asRead.alignment);
    // Without words, or with a list of more than words, what the object held under "words" stays
    // as it was.
    if (segment.strayWordEntries || (segment.words.empty() && asRead.words.empty() && !fresh)) {
        return object;
    }
    Json* wordsRead = asRead.words.empty() ? nullptr : &object["words"];
    Json words = Json::array();
    for (size_t i = 0; i < segment.words.size(); ++i) {
        const bool wasRead = wordsRead != nullptr && i < asRead.words.size();
        words.push_back(writeWord(segment.words[i], wasRead ? std::move((*wordsRead)[i]) : Json(),
                                  segment.newTimes));
    }
    object["words"] = std::move(words);
    return object;
}

// The document: `document` the members it was read with, `objectOf(j)` segment j's object.
template <typename ObjectOf>
Json documentOf(const Transcript& transcript, Json document, const ObjectOf& objectOf) {
    Json segments = Json::array();
    for (size_t j = 0; j < transcript.segments.size(); ++j) {
        segments.push_back(segmentObject(transcript.segments[j], objectOf(j)));
    }
    document["segments"] = std::move(segments);
    const auto stats = document.find("stats");
    const bool statsRead = stats != document.end() && stats->is_object();
    if (statsRead ? *stats != transcript.stats : !transcript.stats.empty()) {
        document["stats"] = transcript.stats;
    }
    return document;
}

}  // namespace

Json writeSegment(const TranscriptSegment& segment) {
    return segmentObject(segment, segment.asRead);
}

Json writeTranscript(const Transcript& transcript) {
    return documentOf(transcript, transcript.asRead,
                      [&](size_t j) { return transcript.segments[j].asRead; });
}

Json writeTranscript(Transcript&& transcript) {
    return documentOf(transcript, std::move(transcript.asRead),
                      [&](size_t j) { return std::move(transcript.segments[j].asRead); });
}

}  // namespace quillery
