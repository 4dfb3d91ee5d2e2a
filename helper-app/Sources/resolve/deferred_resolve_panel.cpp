/*
 * Passes panel calls on to a ResolvePanel that the first show() creates through make_, and until
 * then remembers just the latest registry.
 */
#include "helper-app/Sources/resolve/deferred_resolve_panel.h"

namespace quillery::helper {

void DeferredResolvePanel::setLastRegistry(const foundation::Json& registry) {
    if (panel_ != nullptr) {
        panel_->setLastRegistry(registry);
        return;
    }
    lastRegistry_ = registry;
}

void DeferredResolvePanel::show(const std::optional<foundation::Json>& registry) {
    if (!made_) {
        // Set before make_() runs and not cleared here, so a null result is final: later shows do
        // nothing instead of asking again.
        made_ = true;
        panel_ = make_();
        if (panel_ != nullptr && lastRegistry_) {
            panel_->setLastRegistry(*lastRegistry_);
        }
        lastRegistry_.reset();
    }
    if (panel_ != nullptr) {
        panel_->show(registry);
    }
}

void DeferredResolvePanel::emit(const std::string& event, const foundation::Json& payload) {
    if (panel_ != nullptr) {
        panel_->emit(event, payload);
    }
}

void DeferredResolvePanel::hide() {
    if (panel_ != nullptr) {
        panel_->hide();
    }
}

}  // namespace quillery::helper
