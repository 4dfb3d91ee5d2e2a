#include "transcribe-cli/align/transcript_reading.h"

#include <stdexcept>
#include <string>

#include "foundation/json_limits.h"
#include "platform/files/bounded_read.h"
#include "transcribe-cli/captions/caption_reading.h"

namespace quillery {

using captions::isCaptionFile;
using foundation::Json;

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
    return std::move(read.contents);
}

Json readTranscript(const std::filesystem::path& file) {
    // Caption files from elsewhere are read as transcripts too: each cue a segment.
    if (isCaptionFile(file)) {
        return captions::readCaptionFile(readTranscriptText(file));
    }
    return parseTranscript(readTranscriptText(file));
}

}  // namespace quillery
