#pragma once

#include <optional>
#include <string>

#include "foundation/json.h"

namespace quillery::helper {

// What the shell asks of the Resolve panel window. Main thread.
class ResolvePanel {
  public:
    virtual ~ResolvePanel() = default;
    // The registry the page's environment and its "bridge" event after a load are made of.
    virtual void setLastRegistry(const foundation::Json& registry) = 0;
    // Brings the window to the front, loading the page on the first call; a given registry
    // replaces the last one.
    virtual void show(const std::optional<foundation::Json>& registry) = 0;
    // Pushes an event into the page; nothing before the first show.
    virtual void emit(const std::string& event, const foundation::Json& payload) = 0;
    // Orders the window out, keeping the page alive.
    virtual void hide() = 0;
};

// The panel of a helper without a display: it keeps nothing and shows nothing.
class NoResolvePanel final : public ResolvePanel {
  public:
    void setLastRegistry(const foundation::Json&) override {}
    void show(const std::optional<foundation::Json>&) override {}
    void emit(const std::string&, const foundation::Json&) override {}
    void hide() override {}
};

}  // namespace quillery::helper
