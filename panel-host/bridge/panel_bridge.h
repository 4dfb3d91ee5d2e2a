#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "foundation/json.h"
#include "foundation/json_limits.h"

namespace quillery::panel {

using foundation::Json;

// What the environment tells a page about the program that shows it.
struct PanelProgram {
    Json infoDictionary = Json::object();  // its "CFBundleShortVersionString" is the panel version
    bool inspectable = false;              // the "QuilleryInspectable" user default
};

// The Final Cut host object's description, as the extension obtained it.
struct PanelHostIdentity {
    std::string name;
    std::string versionString;
    std::string bundleIdentifier;
};

// A panel's injected script: its source and the token with which its own document's messages
// are told apart from those of frames inside the page.
struct PanelUserScript {
    std::string source;
    std::string frameToken;
};

// The bridge between a panel page and its native host; the same in both hosts apart from the
// environment builder.
struct PanelBridge {
    static constexpr const char* kChannel = "quillery";
    // The largest call message, as JSON text, and its deepest nesting (the message object is
    // level 1, its `args` level 2). A drag's FCPXML is the largest thing a page sends.
    static constexpr std::size_t kMaxCallBytes = std::size_t{8} << 20;
    static constexpr std::size_t kMaxCallDepth = foundation::kMaxJsonDepth;

    // The helper's (Resolve panel's) environment; `bridge` is the registry's "bridge" member,
    // anything but an object counting as absent.
    static Json envForBridge(const Json& bridge, const PanelProgram& program);
    // The extension's (Final Cut panel's) environment; `host` is null without a host object.
    static Json envForHost(const PanelHostIdentity* host, const PanelProgram& program);

    // JSON text of a string, or of an array or object that is valid JSON throughout; nothing for
    // bare scalars, non-finite numbers, invalid text and every other failure. Never throws.
    static std::optional<std::string> json(const Json& value);

    // The script that defines window.quilleryHost with `env` (or {"ok":false} when `env` has no
    // JSON text), to be injected at document start into the main frame only. A fresh frame token
    // each time.
    static PanelUserScript userScript(const Json& env);

    // The script that hands an event to the page; nothing when the name or payload has no JSON
    // text.
    static std::optional<std::string> eventScript(const Json& event, const Json& payload);
};

}  // namespace quillery::panel
