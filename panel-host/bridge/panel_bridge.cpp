/*
 * Builds the texts that a native host puts into a panel page: the start script with its
 * environment, and the scripts that deliver events. The environment builders produce plain Json,
 * and json() is the one gate through which such data becomes script text. Data that cannot be
 * written faithfully yields nothing, which callers turn into a fallback environment or no event at
 * all. Each start script gets its own frame token, returned next to the source so that the host
 * can compare it with incoming messages.
 */
#include "panel-host/bridge/panel_bridge.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "panel-host/bridge/injected_script.h"

namespace quillery::panel {
namespace {

// Walks the whole value because dump() would write a NaN or infinity as null without complaint,
// and the page would get a different value from the one sent.
bool validThroughout(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::boolean:
        case Json::value_t::string:
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return true;
        case Json::value_t::number_float:
            return std::isfinite(value.get<double>());
        case Json::value_t::array:
        case Json::value_t::object:
            for (const auto& member : value) {
                if (!validThroughout(member)) {
                    return false;
                }
            }
            return true;
        default:  // binary, discarded
            return false;
    }
}

std::string panelVersion(const PanelProgram& program) {
    const Json& info = program.infoDictionary;
    if (info.is_object()) {
        auto version = info.find("CFBundleShortVersionString");
        if (version != info.end() && version->is_string()) {
            return version->get<std::string>();
        }
    }
    return "?";
}

// 128 bits from the system's random source, as hex.
std::string freshToken() {
    std::random_device source;
    std::string token;
    for (int i = 0; i < 4; ++i) {
        char word[9];
        // Eight hex digits and the terminating NUL fill the 9 bytes. Zero padding keeps each word
        // at full width, so the token is 32 characters whatever the numbers are.
        std::snprintf(word, sizeof word, "%08x", static_cast<unsigned>(source()));
        token += word;
    }
    return token;
}

// Replaces the first occurrence and does not search the inserted value again; a text without the
// placeholder is left as it is.
void replaceOnce(std::string& text, const std::string& placeholder, const std::string& value) {
    auto at = text.find(placeholder);
    if (at != std::string::npos) {
        text.replace(at, placeholder.size(), value);
    }
}

}  // namespace

Json PanelBridge::envForBridge(const Json& bridge, const PanelProgram& program) {
    return Json{{"ok", true},
                {"host", "resolve"},
                {"platform", "darwin"},
                {"panelVersion", panelVersion(program)},
                {"bridge", bridge.is_object() ? bridge : Json(nullptr)},
                {"inspectable", program.inspectable}};
}

Json PanelBridge::envForHost(const PanelHostIdentity* host, const PanelProgram& program) {
    // Reads one field through a member pointer, so that without a host object each of the three
    // texts becomes null while the keys stay present.
    auto text = [host](const std::string PanelHostIdentity::*field) {
        return host != nullptr ? Json(host->*field) : Json(nullptr);
    };
    return Json{{"ok", host != nullptr},
                {"host", "fcp"},
                {"name", text(&PanelHostIdentity::name)},
                {"version", text(&PanelHostIdentity::versionString)},
                {"bundleId", text(&PanelHostIdentity::bundleIdentifier)},
                {"panelVersion", panelVersion(program)},
                {"inspectable", program.inspectable}};
}

std::optional<std::string> PanelBridge::json(const Json& value) {
    try {
        if (value.is_string()) {
            // The string is written as a one-element array and the brackets are cut off: a becomes
            // ["a"], 5 characters, and the 3 from index 1 are "a" with its quotes.
            std::string wrapped = Json::array({value}).dump();
            return wrapped.substr(1, wrapped.size() - 2);
        }
        if (!(value.is_array() || value.is_object()) || !validThroughout(value)) {
            return std::nullopt;
        }
        return value.dump();
    } catch (...) {  // invalid UTF-8, allocation
        return std::nullopt;
    }
}

PanelUserScript PanelBridge::userScript(const Json& env) {
    PanelUserScript script{kInjectedScriptTemplate, freshToken()};
    replaceOnce(script.source, "@QUILLERY_CHANNEL@", kChannel);
    replaceOnce(script.source, "@QUILLERY_FRAME@", script.frameToken);
    replaceOnce(script.source, "@QUILLERY_MAX_BYTES@", std::to_string(kMaxCallBytes));
    replaceOnce(script.source, "@QUILLERY_MAX_DEPTH@", std::to_string(kMaxCallDepth));
    // The environment goes in last, so text inside it that happens to look like another
    // placeholder is not replaced. The fallback is itself JSON text, which keeps the script well
    // formed.
    replaceOnce(script.source, "@QUILLERY_ENV@", json(env).value_or(R"({"ok":false})"));
    return script;
}

// Event "tick" with payload {"n":1} ends in _emit("tick", {"n":1}). The leading test makes the
// script do nothing in a page without the bridge object. A bare number, boolean or null as payload
// has no JSON text here, so no script results.
std::optional<std::string> PanelBridge::eventScript(const Json& event, const Json& payload) {
    auto name = json(event);
    auto body = json(payload);
    if (!name || !body) {
        return std::nullopt;
    }
    return "window.quilleryHost && window.quilleryHost._emit(" + *name + ", " + *body + ")";
}

}  // namespace quillery::panel
