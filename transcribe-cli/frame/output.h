#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "foundation/json.h"

namespace quillery {

// A failure that decides the process's exit status itself; every other error exits with 1.
class ExitStatusError : public std::runtime_error {
  public:
    ExitStatusError(const std::string& description, int status)
        : std::runtime_error(description), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

inline constexpr int kUsageStatus = 2;

inline constexpr const char* kGeneralUsage =
    "usage: quillery-transcribe transcribe|assets|align|selftest|reference \u2026";
inline constexpr const char* kTranscribeUsage =
    "usage: quillery-transcribe transcribe --audio <media> [--locale en_US] [--no-align] "
    "[--no-refine] [--progress] [--model <.mlmodelc>] [--recognizer whisper|pocketsphinx] "
    "[--recognizer-model <folder>]";
inline constexpr const char* kReferenceUsage =
    "usage: quillery-transcribe reference --audio <wav> [--model \u2026]";
inline constexpr const char* kAlignUsage =
    "usage: quillery-transcribe align --audio <media> --transcript <in.json>|--text <script.txt> "
    "[--model <.mlmodelc>] [--no-refine]";

// Writes "quillery-transcribe: " + message + line feed to standard error in one write and ends
// the process with `status`, after removing the files registered for removal on interrupt.
// The message stays one line: control characters in it (a line feed in a file name) are
// written as escapes.
[[noreturn]] void fail(const std::string& message, int status = 1);

// Writes "quillery-transcribe: " + message + line feed to standard error in one write and goes
// on: a failure that does not end the run (one of several inputs).
void reportFailure(const std::string& message);

// The message with every control character written as an escape ("\n", "\t", "\x1b").
std::string oneLine(const std::string& message);

// The document pretty-printed with sorted keys, or nothing when it holds a value JSON cannot
// carry (a non-finite number, text that is not UTF-8).
std::optional<std::string> serialise(const foundation::Json& document);

// Writes the document and one line feed to standard output; fails when it cannot be serialised
// or written.
void printJSON(const foundation::Json& document);

// Writes the text to standard output; a failed or short write fails with status 1.
void printText(const std::string& text);

}  // namespace quillery
