#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/json.h"
#include "platform/speech/speech_engine.h"
#include "transcribe-cli/frame/output.h"
#include "transcribe-cli/progress/progress_line.h"
#include "transcribe-cli/transcript/transcript.h"

namespace quillery {

// Speech recognition on the machine's own transcriber: its locales and assets, and the
// conversion of its results into transcript segments, words and statistics.
struct Recognizer {
    // The recogniser's failures, each with its own exit status; they name the recogniser that
    // was used (the engine's name).
    class Failure : public ExitStatusError {
      public:
        static Failure localeUnsupported(const std::string& identifier,
                                         const std::string& recognizer);
        static Failure assetsUnavailable(const std::string& detail);
        static Failure unavailable(const std::string& recognizer);
        int code() const { return status(); }

      private:
        using ExitStatusError::ExitStatusError;
    };

    struct Word {
        std::string text;
        double start = 0;
        double end = 0;
        std::optional<double> conf;
    };

    // What a recognition needs before its audio: the engine's locale, its assets installed.
    struct Prepared {
        std::string locale;  // the matched locale's identifier
        double downloadSeconds = 0;
    };

    struct Output {
        std::vector<TranscriptSegment> segments;
        foundation::Json stats;  // the fifteen recogniser statistics
    };

    using Engine = platform::speech::SpeechEngine;

    // The engine's identifier of the locale; throws Failure when the engine is not available or
    // does not support it.
    static std::string locale(const Engine& engine, const std::string& localeId);
    static std::pair<std::string, std::string> status(Engine& engine, const std::string& localeId);
    // Installs the locale's assets unless they are; the seconds it took.
    static double install(Engine& engine, const std::string& localeId,
                          const StageProgress& progress);
    static Prepared prepare(Engine& engine, const std::string& localeId,
                            const StageProgress& progress);
    // Recognises the recording on up to `threads` threads.
    static Output run(Engine& engine, const Prepared& prepared,
                      const platform::speech::Recording& recording, unsigned threads,
                      const StageProgress& progress);
};

}  // namespace quillery
