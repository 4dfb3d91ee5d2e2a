#include "transcribe-cli/align/transcript_reading.h"

#include <stdexcept>
#include <string>

#include "foundation/files.h"
#include "transcribe-cli/captions/caption_reading.h"

namespace quillery {

using captions::isCaptionFile;
using foundation::Json;

namespace {

struct TooDeep {};

}  // namespace

Json parseTranscript(std::string_view text) {
    // The parser reports each list and object as it opens, with its depth, before building it.
    const Json::parser_callback_t refuseDeepNesting = [](int depth, Json::parse_event_t event,
                                                         Json&) {
        const bool opens =
            event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth >= kMaxTranscriptNesting) {
            throw TooDeep{};
        }
        return true;
    };
    Json parsed;
    try {
        parsed = Json::parse(text, refuseDeepNesting);
    } catch (const TooDeep&) {
        throw std::runtime_error("the transcript is nested deeper than " +
                                 std::to_string(kMaxTranscriptNesting) + " levels");
    } catch (const Json::exception& error) {  // malformed, or a number beyond double range
        throw std::runtime_error("the transcript is not valid JSON: " + std::string(error.what()));
    }
    if (!parsed.is_structured()) {
        throw std::runtime_error(
            "the transcript is not valid JSON: a single value stands at its top level");
    }
    return parsed;
}

Json readTranscript(const std::filesystem::path& file) {
    // Caption files from elsewhere are read as transcripts too: each cue a segment.
    if (isCaptionFile(file)) {
        return captions::readCaptionFile(foundation::readFile(file));
    }
    return parseTranscript(foundation::readFile(file));
}

}  // namespace quillery
