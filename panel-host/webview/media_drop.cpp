/*
 * Turns platform drags into page events. Hovering and dropping both filter the dragged paths by
 * extension: with no media file left, the web view's own answer passes through unchanged;
 * otherwise the drag is claimed and the pointer position reported. Each step filters afresh from
 * its `DragInfo`, so nothing is remembered between them, and leaving the view is reported whatever
 * was being dragged.
 */
#include "panel-host/webview/media_drop.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <utility>

namespace quillery::panel {
namespace {

// A folder's URL may end in "/"; its name is what counts.
std::string withoutTrailingSlash(std::string path) {
    // The size check keeps a bare "/" from becoming an empty path.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string lowerExtension(const std::string& path) {
    // "/a/Clip.MOV" gives ".MOV", then "mov"; a name without an extension gives an empty string,
    // which matches no media type.
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    // `std::tolower` is undefined for negative values, hence the `unsigned char` parameter.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

}  // namespace

MediaDropTarget::MediaDropTarget(PanelLogSink log) : log_(std::move(log)) {}

const std::set<std::string>& MediaDropTarget::mediaTypes() {
    static const std::set<std::string> types = {
        "mov",  "mp4", "m4v",  "mxf", "mts", "m2ts", "avi", "mkv",  // video
        "wav",  "aif", "aiff", "mp3", "m4a",                        // audio
        "braw", "r3d", "dng",                                       // camera raw
    };
    return types;
}

std::vector<std::string> MediaDropTarget::mediaFiles(const platform::DragInfo& info) {
    std::vector<std::string> files;
    for (const std::string& path : info.filePaths()) {
        std::string file = withoutTrailingSlash(path);
        if (mediaTypes().count(lowerExtension(file)) != 0) {
            files.push_back(file);
        }
    }
    return files;
}

Json MediaDropTarget::pagePoint(const platform::DragInfo& info) {
    // An unflipped view counts y from the bottom: at height 600, y 100 becomes 500.
    double y = info.flipped() ? info.y() : info.boundsHeight() - info.y();
    return Json{{"x", info.x()}, {"y", y}};
}

platform::DragOperation MediaDropTarget::draggingUpdated(const platform::DragInfo& info,
                                                         platform::DragOperation own) {
    if (mediaFiles(info).empty()) {
        return own;
    }
    report("dragover", pagePoint(info));
    return platform::DragOperation::copy;
}

void MediaDropTarget::draggingExited() {
    report("dragexit", Json::object());
}

bool MediaDropTarget::performDragOperation(const platform::DragInfo& info, bool own) {
    std::vector<std::string> files = mediaFiles(info);
    if (files.empty()) {
        return own;
    }
    Json payload = pagePoint(info);
    payload["files"] = files;
    payload["altKey"] = info.altKey();
    if (log_) {
        log_(panelLogLine("info", "[RESOLVE] drop files=" + std::to_string(files.size())));
    }
    report("drop", payload);
    return true;
}

void MediaDropTarget::report(const std::string& event, const Json& payload) const {
    if (onDrag) {
        onDrag(event, payload);
    }
}

}  // namespace quillery::panel
