#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "foundation/json.h"

namespace platform {
class UrlOpener;
}

namespace quillery::panel {

using foundation::Json;

// The answer to one call: a value (a JSON object) or an error word, exactly once.
using Reply = std::function<void(std::optional<Json> value, std::optional<std::string> error)>;

// One host operation: its arguments (always an object) and the reply.
using Operation = std::function<void(const Json& args, const Reply& reply)>;
using OperationTable = std::map<std::string, Operation>;

// The host's panel log. It gets the message part "[" level "] " text and adds its own time stamp.
using PanelLogSink = std::function<void(const std::string& line)>;

// Error words of the bridge.
inline constexpr const char* kBadMessage = "bad_message";
inline constexpr const char* kUnknownOp = "unknown_op";
inline constexpr const char* kGone = "gone";
// A reply value that has no JSON text (not an object, or a non-finite number in it).
inline constexpr const char* kBadReply = "bad_reply";
// A call larger, or nesting deeper, than the bridge takes (PanelBridge::kMaxCallBytes and
// kMaxCallDepth); the page's script refuses it before posting, the host before reading it.
inline constexpr const char* kTooLarge = "too_large";
inline constexpr const char* kTooDeep = "too_deep";

// "[" + level + "] " + message, the line every panel log writes after its time stamp.
std::string panelLogLine(const std::string& level, const std::string& message);

// A member of `args` when it is a string, else `fallback`.
std::string stringArg(const Json& args, const char* key, const std::string& fallback = "");

// Replies with a value.
inline void replyValue(const Reply& reply, Json value) {
    reply(std::move(value), std::nullopt);
}
inline void replyError(const Reply& reply, const char* error) {
    reply(std::nullopt, error);
}

// Serves one call message: "bad_message" unless the body is an object with a string "op";
// `args` an object (an empty one when missing or of another type); "unknown_op" for an operation
// that is not in `operations`.
void dispatch(const Json& body, const OperationTable& operations, const Reply& reply);

// `log` and `openExternal`, the same in both hosts. `opener` must outlive the table.
OperationTable commonOperations(PanelLogSink log, platform::UrlOpener& opener);

// The table a host serves: the common operations plus its own (its own win on a clash).
OperationTable hostOperations(OperationTable own, PanelLogSink log, platform::UrlOpener& opener);

// The URL's scheme when `text` parses as an absolute URL; nothing otherwise.
std::optional<std::string> urlScheme(const std::string& text);

}  // namespace quillery::panel
