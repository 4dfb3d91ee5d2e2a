#pragma once

#include <functional>
#include <optional>
#include <string>

#include "helper-app/Sources/resolve/resolve_panel.h"

namespace quillery::helper {

// The Resolve panel made on its first show, so that a helper whose panel never opens never pays
// for the window's code. Until then it keeps the last registry; events and hides before the
// first show are dropped, as the panel itself would drop them. Main thread.
class DeferredResolvePanel final : public ResolvePanel {
  public:
    // `make` gives the panel, or null when there is none to be had (it says why); asked once.
    explicit DeferredResolvePanel(std::function<ResolvePanel*()> make) : make_(std::move(make)) {}

    void setLastRegistry(const foundation::Json& registry) override;
    void show(const std::optional<foundation::Json>& registry) override;
    void emit(const std::string& event, const foundation::Json& payload) override;
    void hide() override;

  private:
    std::function<ResolvePanel*()> make_;
    bool made_ = false;
    ResolvePanel* panel_ = nullptr;
    std::optional<foundation::Json> lastRegistry_;
};

}  // namespace quillery::helper
