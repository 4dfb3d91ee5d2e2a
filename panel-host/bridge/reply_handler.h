#pragma once

#include <memory>
#include <string>

#include "panel-host/bridge/panel_dispatch.h"
#include "platform/webview/web_view.h"

namespace quillery::panel {

// Whoever serves a panel's calls: its host controller.
class PanelMessageTarget {
  public:
    virtual ~PanelMessageTarget() = default;
    virtual void handle(const Json& body, const Reply& reply) = 0;
};

// The reply adapter registered on the "quillery" channel. It holds its target weakly: a call
// that arrives after the target is gone is answered "gone". Only messages of the panel's own
// document (carrying the injected script's frame token) are served; a frame inside the page
// that posts to the channel itself gets "bad_message". Reply values reach the page only as
// PanelBridge::json text ("bad_reply" when they have none), and a call whose reply is dropped
// unanswered is answered "gone". A message larger or deeper than PanelBridge's bounds is
// answered "too_large" or "too_deep" unread.
class PanelReplyHandler final : public platform::ScriptMessageHandler {
  public:
    PanelReplyHandler(std::weak_ptr<PanelMessageTarget> target, std::string frameToken);
    void didReceive(const Json& body, platform::ScriptReply reply) override;
    platform::ScriptMessageBounds bounds() const override;
    void didRefuse(platform::ScriptMessageRefusal why, platform::ScriptReply reply) override;

  private:
    std::weak_ptr<PanelMessageTarget> target_;
    std::string frameToken_;
};

}  // namespace quillery::panel
