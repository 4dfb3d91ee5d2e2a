/*
 * Chooses the reader by the file's name; both ways load the text with readTranscriptText and end
 * in a JSON document.
 */
#include "transcribe-cli/commands/transcript_file.h"

#include "transcribe-cli/captions/caption_reading.h"
#include "transcribe-cli/transcript/transcript_reading.h"

namespace quillery {

foundation::Json readTranscriptFile(const std::filesystem::path& file) {
    if (captions::isCaptionFile(file)) {
        return captions::readCaptionFile(readTranscriptText(file));
    }
    return parseTranscript(readTranscriptText(file));
}

}  // namespace quillery
