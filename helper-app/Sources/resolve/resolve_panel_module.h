#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "helper-app/Sources/resolve/resolve_panel.h"

namespace quillery::helper {

// The Resolve panel window lives in a module of its own, beside the helper's executable in its
// folder: the web view's libraries are loaded when a panel is first shown, not at start.
namespace ResolvePanelModule {

// Inside the helper's folder.
inline constexpr const char* kFile = "lib/quillery-resolve-panel.so";
inline constexpr const char* kFactory = "QuilleryMakeResolvePanel";

// What the helper lends the module.
struct Host {
    // A line for the helper's own log.
    std::function<void(const std::string&)> helperLog;
};
// Makes the helper's one panel window, which lives for the rest of the process.
using Factory = ResolvePanel* (*)(const Host* host);

// Opens the module and makes its panel; null, with the reason in the helper's log, when the
// module cannot be opened or has no factory.
ResolvePanel* open(const std::filesystem::path& file, const Host& host);

}  // namespace ResolvePanelModule

}  // namespace quillery::helper
