#pragma once

#include <functional>
#include <string>

#include "panel-host/bridge/panel_dispatch.h"

namespace platform {
class FileRevealer;
class FolderChooser;
}  // namespace platform

namespace quillery::panel {

// At most this many files of at most this many bytes each in one call.
inline constexpr std::size_t kMaxSavedFiles = 8;
inline constexpr std::size_t kMaxSavedFileBytes = 16 * 1024 * 1024;

// "saveToFolder" {title, files: [{name, contents}]}: the user picks a folder and the files are
// written into it under their names, which must be plain file names. Replies
// {folder, paths: [...]} in the files' order, {cancelled: true}, or the error "bad_args" or
// "write_failed". A page can only write where the user has just chosen. `chooser` outlives it.
Operation saveToFolderOperation(platform::FolderChooser& chooser, PanelLogSink log);

// "reveal" {path}: shows the item in the file browser. Only an absolute path that names
// something: a page cannot probe the host's working folder. The answer waits for the file
// browser: {ok: true} only once something showed the item, else {ok: false, error}, and
// `failureLog` (when given) gets the line "Reveal of <path> failed — <why>". `revealer` outlives
// it.
Operation revealOperation(platform::FileRevealer& revealer,
                          std::function<void(const std::string& line)> failureLog = {});

}  // namespace quillery::panel
