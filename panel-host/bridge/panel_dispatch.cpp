/*
 * Routes a page's call message to a named operation and supplies the operations that hosts share.
 * dispatch checks the body, finds its "op" in the table and runs that entry, which from then on is
 * responsible for the reply. hostOperations makes such a table by laying a host's entries over
 * those of commonOperations. Addresses for openExternal pass through urlScheme before the opener
 * sees them.
 */
#include "panel-host/bridge/panel_dispatch.h"

#include <cctype>

#include "platform/desktop/desktop.h"

namespace quillery::panel {
namespace {

bool isSchemeCharacter(unsigned char c) {
    return std::isalnum(c) != 0 || c == '+' || c == '-' || c == '.';
}

// Characters that no URL holds unescaped.
bool isForbidden(unsigned char c) {
    // The first test takes in the space and all control characters below it, NUL included. Bytes
    // above 0x7f pass.
    return c <= 0x20 || c == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
           c == '`' || c == '{' || c == '|' || c == '}';
}

bool webAddress(const std::string& scheme) {
    return scheme == "http" || scheme == "https";
}

// A refused address opens nothing; an address the opener could not open answers why, as a
// failed `reveal` does, and is one line in the panel's log.
void openExternal(platform::UrlOpener& opener, const PanelLogSink& log, const Json& args,
                  const Reply& reply) {
    const std::string url = stringArg(args, "url");
    const auto scheme = urlScheme(url);
    if (!scheme || !webAddress(*scheme)) {
        return replyValue(reply, Json{{"ok", false}});
    }
    if (const auto failure = opener.open(url)) {
        log(panelLogLine("error", "could not open " + url + " \u2014 " + *failure));
        return replyValue(reply, Json{{"ok", false}, {"error", *failure}});
    }
    replyValue(reply, Json{{"ok", true}});
}

}  // namespace

std::string panelLogLine(const std::string& level, const std::string& message) {
    return "[" + level + "] " + message;
}

std::string stringArg(const Json& args, const char* key, const std::string& fallback) {
    auto member = args.find(key);
    return member != args.end() && member->is_string() ? member->get<std::string>() : fallback;
}

void dispatch(const Json& body, const OperationTable& operations, const Reply& reply) {
    if (!body.is_object()) {
        return replyError(reply, kBadMessage);
    }
    auto op = body.find("op");
    if (op == body.end() || !op->is_string()) {
        return replyError(reply, kBadMessage);
    }
    auto member = body.find("args");
    const Json args = member != body.end() && member->is_object() ? *member : Json::object();
    auto operation = operations.find(op->get<std::string>());
    if (operation == operations.end()) {
        return replyError(reply, kUnknownOp);
    }
    operation->second(args, reply);
}

OperationTable commonOperations(PanelLogSink log, platform::UrlOpener& opener) {
    OperationTable table;
    // The sink is copied here because the openExternal entry below moves it away; swapping the two
    // would leave this one with a moved-from function.
    table["log"] = [log](const Json& args, const Reply& reply) {
        log(panelLogLine(stringArg(args, "level", "log"), stringArg(args, "text")));
        replyValue(reply, Json{{"ok", true}});
    };
    table["openExternal"] = [&opener, log = std::move(log)](const Json& args, const Reply& reply) {
        openExternal(opener, log, args, reply);
    };
    return table;
}

OperationTable hostOperations(OperationTable own, PanelLogSink log, platform::UrlOpener& opener) {
    OperationTable table = commonOperations(std::move(log), opener);
    for (auto& entry : own) {
        // insert_or_assign lets the host's entry replace a common one; a plain insert would keep
        // the common one.
        table.insert_or_assign(entry.first, std::move(entry.second));
    }
    return table;
}

std::optional<std::string> urlScheme(const std::string& text) {
    auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 ||
        std::isalpha(static_cast<unsigned char>(text[0])) == 0) {
        return std::nullopt;
    }
    for (size_t i = 0; i < colon; ++i) {
        if (!isSchemeCharacter(static_cast<unsigned char>(text[i]))) {
            return std::nullopt;
        }
    }
    // The whole text is scanned, not just the scheme, so a space in the host or path also rejects
    // it.
    for (unsigned char c : text) {
        if (isForbidden(c)) {
            return std::nullopt;
        }
    }
    std::string scheme = text.substr(0, colon);
    std::string rest = text.substr(colon + 1);
    // A web address needs a host: "http:" alone or "https:///x" opens nothing useful.
    std::string lower;
    // The lower-case copy serves only the host check below; the caller gets the scheme as written.
    for (char c : scheme) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (webAddress(lower) && (rest.rfind("//", 0) != 0 || rest.size() == 2 || rest[2] == '/')) {
        return std::nullopt;
    }
    return scheme;
}

}  // namespace quillery::panel
