/*
 * Builds the operations through which a panel page reaches the file system: one writes texts from
 * the page into a folder the user picks, the other shows an existing item in the file browser.
 * Each factory returns a closure that checks its arguments first and answers a bad call at once.
 * Otherwise the platform object takes over and the reply is sent from its callback, which carries
 * its own copies of the reply and log function.
 */
#include "panel-host/bridge/file_operations.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/reveal/file_revealer.h"
#include "platform/window/folder_chooser.h"

namespace quillery::panel {

namespace fs = std::filesystem;

namespace {

struct SavedFile {
    std::string name;
    std::string contents;
};

// A name that stays inside the folder: no separator, no "." or "..", nothing hidden.
bool plainFileName(const std::string& name) {
    // The explicit length 3 keeps the NUL in the set, since a plain literal would end before it.
    // Testing the first character covers ".", ".." and hidden names together: "a.txt" passes, ".a"
    // and "a/b" do not.
    return !name.empty() && name.size() <= 255 && name.front() != '.' &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// All or nothing: one bad entry rejects the whole list, so the folder chooser never opens for a
// partly valid call.
std::optional<std::vector<SavedFile>> filesOf(const Json& args) {
    const auto list = args.find("files");
    if (list == args.end() || !list->is_array() || list->empty() || list->size() > kMaxSavedFiles) {
        return std::nullopt;
    }
    std::vector<SavedFile> files;
    for (const Json& file : *list) {
        if (!file.is_object()) {
            return std::nullopt;
        }
        const std::string name = stringArg(file, "name");
        const auto contents = file.find("contents");
        // The end test must come before the type and size tests, which dereference the iterator.
        // The size is read through a reference, so an oversized text is refused without being
        // copied.
        if (!plainFileName(name) || contents == file.end() || !contents->is_string() ||
            contents->get_ref<const std::string&>().size() > kMaxSavedFileBytes) {
            return std::nullopt;
        }
        files.push_back({name, contents->get<std::string>()});
    }
    return files;
}

}  // namespace

Operation saveToFolderOperation(platform::FolderChooser& chooser, PanelLogSink log) {
    return [&chooser, log = std::move(log)](const Json& args, const Reply& reply) {
        auto files = filesOf(args);
        if (!files) {
            log(panelLogLine("warn", "[EXPORT] refused: files must be 1 to 8 named texts"));
            replyError(reply, "bad_args");
            return;
        }
        const std::string title = stringArg(args, "title", "Choose a folder");
        chooser.chooseFolder(
            title, [log, reply, files = std::move(*files)](std::optional<fs::path> folder) {
                if (!folder) {
                    replyValue(reply, {{"cancelled", true}});
                    return;
                }
                Json paths = Json::array();
                // Files are written in list order and the first failure ends the call. If the
                // second of three fails, the first stays in the folder, the third is not tried and
                // the reply lists no paths.
                for (const auto& file : files) {
                    const fs::path path = *folder / file.name;
                    if (!platform::writeFileAtomically(path, file.contents)) {
                        log(panelLogLine("error", "[EXPORT] could not write " + path.string() +
                                                      ": " + std::strerror(errno)));
                        replyError(reply, "write_failed");
                        return;
                    }
                    paths.push_back(path.string());
                }
                log(panelLogLine("info", "[EXPORT] saved " + std::to_string(files.size()) +
                                             " file(s) in " + folder->string()));
                replyValue(reply, {{"folder", folder->string()}, {"paths", std::move(paths)}});
            });
    };
}

Operation revealOperation(platform::FileRevealer& revealer,
                          std::function<void(const std::string& line)> failureLog) {
    return [&revealer, failureLog = std::move(failureLog)](const Json& args, const Reply& reply) {
        const fs::path path = stringArg(args, "path");
        std::error_code error;
        // With the error_code overload, a failing lookup counts as not found instead of throwing.
        // A missing "path" becomes an empty path, which is not absolute.
        if (!path.is_absolute() || !fs::exists(path, error)) {
            replyValue(reply, {{"ok", false}});
            return;
        }
        revealer.reveal(path, [path, reply, failureLog](const std::optional<std::string>& failure) {
            if (!failure) {
                replyValue(reply, {{"ok", true}});
                return;
            }
            // The log function is optional, and calling an empty std::function would throw.
            if (failureLog) {
                failureLog("Reveal of " + path.string() + " failed \u2014 " + *failure);
            }
            replyValue(reply, {{"ok", false}, {"error", *failure}});
        });
    };
}

}  // namespace quillery::panel
