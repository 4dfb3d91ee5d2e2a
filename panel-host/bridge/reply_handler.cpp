#include "panel-host/bridge/reply_handler.h"

#include <utility>

namespace quillery::panel {

PanelReplyHandler::PanelReplyHandler(std::weak_ptr<PanelMessageTarget> target,
                                     std::string frameToken)
    : target_(std::move(target)), frameToken_(std::move(frameToken)) {}

void PanelReplyHandler::didReceive(const Json& body, platform::ScriptReply reply) {
    auto frame = body.is_object() ? body.find("frame") : body.end();
    if (!body.is_object() || frame == body.end() || !frame->is_string() ||
        frame->get<std::string>() != frameToken_) {
        return replyError(reply, kBadMessage);
    }
    auto target = target_.lock();
    if (!target) {
        return replyError(reply, kGone);
    }
    Json message = body;
    message.erase("frame");
    target->handle(message, reply);
}

}  // namespace quillery::panel
