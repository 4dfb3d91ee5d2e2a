#pragma once

#include <filesystem>
#include <optional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace platform {

// A panel's files reach its web view through a URI scheme of ours, never as file URLs: WebKitGTK
// lets a file page read every local file, the scheme serves only what lies under one folder.
inline constexpr const char* kPanelScheme = "quillery-panel";

// What one view serves: the folder its page was loaded from, and the main document it expects
// next (set when a main-frame load starts). Every other document the view loads is a frame
// inside the page and is served sandboxed, with an origin of its own.
struct PanelSite {
    std::filesystem::path folder;
    std::optional<std::string> expectedMainDocument;
};

// The URI under which `file` is served, when it lies lexically under `folder`.
std::optional<std::string> panelUri(const std::filesystem::path& file,
                                    const std::filesystem::path& folder);

// The file a URI of the scheme names, when it is a regular file under `folder` once every link
// on the way is followed; none for any other URI, escaped slashes, "." and ".." steps.
std::optional<std::filesystem::path> panelFile(const std::string& uri,
                                               const std::filesystem::path& folder);

// Registers the scheme with the default web context (once per process) and serves each view's
// requests from the site attached to it; a view without one is served nothing. `site` is not
// owned; pass null to detach it before it goes.
void attachPanelSite(WebKitWebView* view, PanelSite* site);

}  // namespace platform
