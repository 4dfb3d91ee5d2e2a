#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "transcribe-cli/captions/caption_layout.h"
#include "transcribe-cli/frame/command_line.h"
#include "transcribe-cli/transcript/transcript.h"

namespace quillery {

enum class OutputFormat { json, srt, vtt, txt, tsv };

// Where and how a command writes its result: `--output-format` (repeated or comma-separated,
// "all" for every format; json by default), `--output-dir`, and the caption options.
struct OutputRequest {
    std::vector<OutputFormat> formats;  // in the order first given, each once
    std::optional<std::filesystem::path> folder;
    captions::CaptionRules rules;
    bool wordTimestamps = false;
};

// The request of a command line with `inputCount` inputs. Throws std::invalid_argument, with
// the message for the user, for an unknown format, a caption option out of range, or several
// formats or inputs without a folder.
OutputRequest readOutputRequest(const CommandLine& line, size_t inputCount);

// The file of one media's result in one format: the media's name with the format's extension.
std::filesystem::path resultName(const std::filesystem::path& media, OutputFormat format);

// Throws std::invalid_argument when two inputs' results would be written to the same file.
void refuseCollidingResults(const std::vector<std::string>& media, const OutputRequest& request);

// The request, or the end of the process with status 2 and the reason: checked before any work.
OutputRequest outputRequestOrFail(const CommandLine& line, const std::vector<std::string>& media);

// The transcript in one format. Throws std::runtime_error when it cannot be serialised as JSON.
std::string formatResult(const Transcript& transcript, OutputFormat format,
                         const OutputRequest& request);

// Writes the transcript in every requested format: on standard output without a folder (JSON
// exactly as `printJSON` writes it), otherwise each to its file in the folder, made when
// missing, atomically, so an existing file is replaced only as a whole. Throws
// std::runtime_error when a file cannot be written. The document takes the transcript's objects.
void writeResults(Transcript transcript, const std::filesystem::path& media,
                  const OutputRequest& request);

}  // namespace quillery
