/*
 * Holds one server status as a variant: a restart with its attempt number, a failed check with its
 * reason, or one of five plain states. Values are made through the named factories and compared as
 * a whole, and two readers turn them into menu text and a tray colour.
 */
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/tray/status_tray.h"

namespace quillery::helper {

using StatusColour = platform::TrayColour;

// What the supervisor publishes and the menu shows.
class ServerStatus {
  public:
    // The attempt takes part in equality, so restarting(1) and restarting(2) are different
    // statuses.
    struct Restarting {
        int64_t attempt;
        bool operator==(const Restarting&) const = default;
    };
    struct PreflightFailed {
        std::string reason;
        bool operator==(const PreflightFailed&) const = default;
    };
    enum class Simple { running, stuck, portInUse, stopped, idle };

    static ServerStatus restarting(int64_t attempt) { return ServerStatus(Restarting{attempt}); }
    static ServerStatus preflightFailed(std::string reason) {
        return ServerStatus(PreflightFailed{std::move(reason)});
    }
    static ServerStatus running() { return ServerStatus(Simple::running); }
    static ServerStatus stuck() { return ServerStatus(Simple::stuck); }
    static ServerStatus portInUse() { return ServerStatus(Simple::portInUse); }
    static ServerStatus stopped() { return ServerStatus(Simple::stopped); }
    static ServerStatus idle() { return ServerStatus(Simple::idle); }

    bool operator==(const ServerStatus&) const = default;
    // False for a restart or a failed pre-flight, which hold no Simple.
    bool is(Simple simple) const {
        const auto* value = std::get_if<Simple>(&value_);
        return value != nullptr && *value == simple;
    }

    // The menu's first row; the idle text depends on the helper's flavour.
    std::string menuHeaderText(bool isFinalCut) const;
    StatusColour colour() const;

  private:
    using Value = std::variant<Restarting, PreflightFailed, Simple>;
    // Private, so other code builds a status through the factories or by copying one.
    explicit ServerStatus(Value value) : value_(std::move(value)) {}
    Value value_;
};

}  // namespace quillery::helper
