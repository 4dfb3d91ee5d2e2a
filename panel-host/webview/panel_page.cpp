/*
 * Connects one web view to its host in both directions. Calls from the page pass through the reply
 * handler to `Calls`, then `handle` and `dispatch`, which look them up in the table built at
 * construction; events travel back as evaluated script. The constructor installs script, handler
 * and delegate, so all are in place before `loadPage` can run.
 */
#include "panel-host/webview/panel_page.h"

#include <stdexcept>
#include <utility>

#include "panel-host/bridge/reply_handler.h"
#include "panel-host/webview/navigation_policy.h"

namespace quillery::panel {
namespace {

// Runs while `host_` is initialised, before `operations_` dereferences the opener.
PanelPageHost checked(PanelPageHost host) {
    if (host.opener == nullptr) {
        throw std::invalid_argument("PanelPage needs a URL opener");
    }
    return host;
}

}  // namespace

class PanelPage::Calls final : public PanelMessageTarget {
  public:
    explicit Calls(PanelPage& page) : page_(page) {}
    void handle(const Json& body, const Reply& reply) override { page_.handle(body, reply); }

  private:
    PanelPage& page_;
};

PanelPage::PanelPage(std::unique_ptr<platform::WebView> view, const Json& env, PanelPageHost host)
    : view_(std::move(view)),
      env_(env),
      host_(checked(std::move(host))),
      operations_(hostOperations(std::move(host_.operations), host_.log, *host_.opener)),
      calls_(std::make_shared<Calls>(*this)) {
    PanelUserScript script = PanelBridge::userScript(env_);
    view_->addUserScript(script.source);
    view_->addScriptMessageHandler(PanelBridge::kChannel,
                                   std::make_shared<PanelReplyHandler>(calls_, script.frameToken));
    // A missing or non-boolean value counts as false; the type check keeps `get<bool>` from
    // throwing.
    auto inspectable = env_.find("inspectable");
    view_->setInspectable(inspectable != env_.end() && inspectable->is_boolean() &&
                          inspectable->get<bool>());
    view_->setNavigationDelegate(this);
}

PanelPage::~PanelPage() {
    // The page gives up its call target first, so the weakly held adapter cannot prolong its life
    // while the view is torn down.
    calls_.reset();
    view_->setNavigationDelegate(nullptr);
}

void PanelPage::loadPage(const std::filesystem::path& page) {
    view_->loadFile(page, page.parent_path());
}

void PanelPage::emit(const std::string& event, const Json& payload) {
    if (auto script = PanelBridge::eventScript(event, payload)) {
        view_->evaluateJavaScript(*script);
    }
}

void PanelPage::handle(const Json& body, const Reply& reply) {
    dispatch(body, operations_, reply);
}

platform::NavigationPolicy PanelPage::decidePolicy(const platform::NavigationAction& action) {
    return decideNavigation(action, *host_.opener);
}

void PanelPage::didFinishNavigation() {
    if (host_.pageLoaded) {
        host_.pageLoaded();
    }
}

void PanelPage::webContentProcessDidTerminate() {
    if (host_.contentProcessEnded) {
        host_.contentProcessEnded();
    }
    view_->reload();
}

}  // namespace quillery::panel
