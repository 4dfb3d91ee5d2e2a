/*
 * Turns a transcript's text into segments and words in steps that feed one another: read the file,
 * parse the text, build the Transcript from the parsed document. A document unusable as a whole
 * throws std::runtime_error, while a missing or mistyped member inside a segment or word falls
 * back to a default or stays unset. Each segment object is kept beside the values read from it, so
 * the writer can tell what a stage changed.
 */
#include "transcribe-cli/transcript/transcript_reading.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "foundation/json_limits.h"
#include "platform/files/bounded_read.h"

namespace quillery {

using foundation::Json;

namespace {

// Null means the key is absent; a key holding JSON null still gives a pointer. The pointer refers
// into `object`, so use it before that changes.
const Json* member(const Json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A number member as a double; anything else, a missing member included, gives the default.
double numberOr(const Json& object, const char* key, double fallback) {
    const Json* value = member(object, key);
    return value != nullptr && value->is_number() ? value->get<double>() : fallback;
}

std::optional<double> number(const Json& object, const char* key) {
    const Json* value = member(object, key);
    return value != nullptr && value->is_number() ? std::optional(value->get<double>())
                                                  : std::nullopt;
}

std::optional<std::string> text(const Json& object, const char* key) {
    const Json* value = member(object, key);
    return value != nullptr && value->is_string() ? std::optional(value->get<std::string>())
                                                  : std::nullopt;
}

// An empty list passes, so a document whose "segments" is [] reads as a transcript without
// segments.
bool isListOfObjects(const Json* value) {
    return value != nullptr && value->is_array() &&
           std::all_of(value->begin(), value->end(), [](const Json& v) { return v.is_object(); });
}

}  // namespace

Json parseTranscript(std::string_view text) {
    // Depth is counted before parsing, so the parser itself never meets a hostile depth; the
    // parser runs without a callback, whose bookkeeping costs time in the square of the list
    // lengths.
    if (foundation::jsonNestingDepth(text, kMaxTranscriptNesting) > kMaxTranscriptNesting) {
        throw std::runtime_error("the transcript is nested deeper than " +
                                 std::to_string(kMaxTranscriptNesting) + " levels");
    }
    Json parsed;
    try {
        parsed = Json::parse(text);
    } catch (const Json::exception& error) {  // malformed, or a number beyond double range
        throw std::runtime_error("the transcript is not valid JSON: " + std::string(error.what()));
    }
    if (!parsed.is_structured()) {
        throw std::runtime_error(
            "the transcript is not valid JSON: a single value stands at its top level");
    }
    return parsed;
}

std::string readTranscriptText(const std::filesystem::path& file) {
    auto read = platform::readRegularFile(file, kMaxTranscriptBytes);
    if (!read.ok()) {
        throw std::runtime_error("could not read " + file.string() + ": " + read.reason);
    }
    // A member of a local is not moved implicitly on return; without the move the whole text would
    // be copied.
    return std::move(read.contents);
}

// The writer calls this again on the kept object and compares, so the fallbacks must give the same
// result each time: a "time" of "x" reads as 0 twice and stays "x" unless a stage sets new times.
TranscriptWord readWord(const Json& object) {
    TranscriptWord word;
    word.text = text(object, "word").value_or("");
    word.start = numberOr(object, "time", 0);
    word.duration = numberOr(object, "dur", 0);
    word.confidence = number(object, "conf");
    return word;
}

TranscriptSegment readSegment(const Json& object) {
    TranscriptSegment segment;
    const Json* words = member(object, "words");
    if (words != nullptr && words->is_array()) {
        segment.words.reserve(words->size());
        for (const auto& word : *words) {
            if (word.is_object()) {
                segment.words.push_back(readWord(word));
            } else {
                segment.strayWordEntries = true;
            }
        }
    }
    const bool hasWords = !segment.words.empty();
    const auto& last = hasWords ? segment.words.back() : TranscriptWord{};
    // Words count in list order, unsorted: with words at 1 for 0.5 and at 2 for 0.25 seconds, a
    // missing start becomes 1 and a missing end 2.25.
    segment.start = numberOr(object, "start", hasWords ? segment.words.front().start : 0);
    segment.end = numberOr(object, "end", last.start + last.duration);
    segment.text = text(object, "text");
    const Json* aligned = member(object, "aligned");
    if (aligned != nullptr && aligned->is_boolean()) {
        segment.aligned = aligned->get<bool>();
    }
    segment.alignment = text(object, "alignment");
    return segment;
}

Transcript readTranscript(Json document) {
    const auto found = document.is_object() ? document.find("segments") : document.end();
    Json* segments = found == document.end() ? nullptr : &*found;
    if (!isListOfObjects(segments)) {
        throw std::runtime_error("transcript has no segments");
    }
    Transcript transcript;
    transcript.segments.reserve(segments->size());
    for (auto& object : *segments) {
        // The values must be read before the next line moves the object away.
        transcript.segments.push_back(readSegment(object));
        transcript.segments.back().asRead = std::move(object);
    }
    const Json* stats = member(document, "stats");
    if (stats != nullptr && stats->is_object()) {
        // Copied, not moved: the original stays in asRead, where the writer compares against it.
        transcript.stats = *stats;
    }
    // The entries were moved out above; the writer builds a new list from the segments.
    document.erase("segments");
    transcript.asRead = std::move(document);
    return transcript;
}

}  // namespace quillery
