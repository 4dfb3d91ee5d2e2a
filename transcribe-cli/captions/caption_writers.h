#pragma once

#include <string>
#include <vector>

#include "transcribe-cli/captions/caption_layout.h"
#include "transcribe-cli/transcript/transcript.h"

namespace quillery::captions {

// "01:02:03,456" (SubRip, `separator` ',') or "01:02:03.456" (WebVTT, '.'): hours always.
std::string timestamp(long long milliseconds, char separator);

// SubRip: numbered cues, each followed by a blank line.
std::string formatSrt(const std::vector<Caption>& captions);

// WebVTT; with `wordTimestamps`, every word after a cue's first carries its start as a cue
// timestamp where that time lies inside the cue and after the one before.
std::string formatVtt(const std::vector<Caption>& captions, bool wordTimestamps);

// One paragraph per segment, paragraphs apart by a blank line.
std::string formatTxt(const Transcript& transcript);

// A header, then one word a line: start and end in milliseconds, the word, its confidence
// (empty when the recogniser gave none), separated by tabs.
std::string formatTsv(const Transcript& transcript);

}  // namespace quillery::captions
