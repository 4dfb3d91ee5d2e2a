/*
 * Turns each call on a panel into one line of text in a list, in the order of the calls, so a test
 * can compare a whole sequence at once.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "helper-app/Sources/resolve/resolve_panel.h"

namespace quillery::helper::testing {

// Records what the shell asks of the panel window.
class RecordingPanel final : public ResolvePanel {
  public:
    void setLastRegistry(const foundation::Json& registry) override {
        calls.push_back("last " + registry.dump());
    }
    void show(const std::optional<foundation::Json>& registry) override {
        // A dash marks a show without a registry, distinct from any JSON text.
        calls.push_back("show " + (registry ? registry->dump() : std::string("-")));
    }
    void emit(const std::string& event, const foundation::Json& payload) override {
        calls.push_back("emit " + event + " " + payload.dump());
    }
    void hide() override { calls.push_back("hide"); }
    std::vector<std::string> calls;
};

}  // namespace quillery::helper::testing
