/*
 * Stands between the web view's script messages and the panel's message target. A message must
 * carry the expected frame token before it is passed on, and the target sees it without that
 * token. Replies travel back through a shared one-time wrapper that turns a Json value into text
 * or into an error word. Messages over the bounds stated here are answered separately, without
 * reaching the target.
 */
#include "panel-host/bridge/reply_handler.h"

#include <utility>

#include "panel-host/bridge/panel_bridge.h"

namespace quillery::panel {
namespace {

// One call's platform reply, answered once; "gone" when every copy of the reply is dropped
// without an answer (a host that went away before it could reply).
class PendingReply {
  public:
    explicit PendingReply(platform::ScriptReply reply) : reply_(std::move(reply)) {}
    // Does nothing when an answer has already been given.
    ~PendingReply() { answer(std::nullopt, kGone); }

    void answer(const std::optional<Json>& value, const std::optional<std::string>& error) {
        if (answered_) {
            return;
        }
        // Set before the platform reply runs, so a second answer arriving from inside that call is
        // ignored.
        answered_ = true;
        // An error wins over a value given with it; with neither, the page gets "bad_reply".
        if (error || !value) {
            reply_(std::nullopt, error.value_or(kBadReply));
            return;
        }
        auto text = value->is_object() ? PanelBridge::json(*value) : std::nullopt;
        reply_(text, text ? std::nullopt : std::optional<std::string>(kBadReply));
    }

  private:
    platform::ScriptReply reply_;
    bool answered_ = false;
};

Reply onceReply(platform::ScriptReply reply) {
    // std::function copies its callable, so the state is shared: all copies see the same answered
    // flag, and the last one to go triggers the destructor.
    auto pending = std::make_shared<PendingReply>(std::move(reply));
    return [pending](const std::optional<Json>& value, const std::optional<std::string>& error) {
        pending->answer(value, error);
    };
}

}  // namespace

PanelReplyHandler::PanelReplyHandler(std::weak_ptr<PanelMessageTarget> target,
                                     std::string frameToken)
    : target_(std::move(target)), frameToken_(std::move(frameToken)) {}

void PanelReplyHandler::didReceive(const Json& body, platform::ScriptReply platformReply) {
    Reply reply = onceReply(std::move(platformReply));
    auto frame = body.is_object() ? body.find("frame") : body.end();
    if (!body.is_object() || frame == body.end() || !frame->is_string() ||
        frame->get<std::string>() != frameToken_) {
        return replyError(reply, kBadMessage);
    }
    // The locked pointer keeps the target alive until handle returns, even if its owner lets go of
    // it meanwhile.
    auto target = target_.lock();
    if (!target) {
        return replyError(reply, kGone);
    }
    // The body is const, so the token is removed from a copy.
    Json message = body;
    message.erase("frame");
    target->handle(message, reply);
}

platform::ScriptMessageBounds PanelReplyHandler::bounds() const {
    return {PanelBridge::kMaxCallBytes, PanelBridge::kMaxCallDepth};
}

void PanelReplyHandler::didRefuse(platform::ScriptMessageRefusal why, platform::ScriptReply reply) {
    reply(std::nullopt, why == platform::ScriptMessageRefusal::tooLarge ? kTooLarge : kTooDeep);
}

}  // namespace quillery::panel
