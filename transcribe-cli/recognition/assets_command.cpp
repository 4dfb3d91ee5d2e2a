#include "transcribe-cli/recognition/assets_command.h"

#include "transcribe-cli/frame/output.h"
#include "transcribe-cli/recognition/recognizer.h"

namespace quillery {

CommandHandler assetsCommand(platform::speech::SpeechEngine& engine) {
    return {"assets", true, [&engine](const Invocation& invocation) {
                const auto& line = invocation.commandLine;
                ProgressLine progress(line.flag(kProgressFlag));
                const auto locale = line.option("--locale").value_or("en_US");
                if (line.flag(kInstallFlag)) {
                    Recognizer::install(engine, locale, progress.callback());
                }
                const auto [matched, status] = Recognizer::status(engine, locale);
                printJSON({{"locale", matched}, {"status", status}});
            }};
}

}  // namespace quillery
