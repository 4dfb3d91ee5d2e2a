/*
 * Writes the panel's log lines: `write` builds the level and message part, `writeMessage` puts the
 * time stamp before it and the line feed after it, and a rotating file appends the result.
 */
#include "helper-app/FinalCut/log/panel_log.h"

#include "foundation/dates.h"
#include "helper-app/Sources/places/program_folders.h"
#include "panel-host/bridge/panel_dispatch.h"

namespace quillery::fcp {

using Rotation = helper::RotatingLogFile::Rotation;

PanelLogFile::PanelLogFile(std::filesystem::path file, uint64_t sizeLimit)
    : file_(std::move(file), Rotation{sizeLimit, 1, Rotation::Check::beforeAppending,
                                      Rotation::Folder::madeForEveryAppend}) {}

void PanelLogFile::write(const std::string& level, const std::string& message) {
    writeMessage(panel::panelLogLine(level, message));
}

void PanelLogFile::writeMessage(const std::string& messagePart) {
    file_.append(foundation::iso8601(std::chrono::system_clock::now(), true) + " " + messagePart +
                 "\n");
}

// The object is never deleted, so code that runs during the program's exit can still log.
PanelLogFile& PanelLog::shared() {
    // Lives for the whole run.
    static auto* log = new PanelLogFile(helper::ProgramFolders::forThisPlatform().panelLog);
    return *log;
}

}  // namespace quillery::fcp
