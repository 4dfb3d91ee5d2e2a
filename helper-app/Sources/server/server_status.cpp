/*
 * Turns the server's state into the menu header's text and the status colour. The state is a
 * variant, and both methods deal with the two alternatives that carry data or their own colour
 * before reading it as Simple, because std::get throws when another alternative is held.
 */
#include "helper-app/Sources/server/server_status.h"

#include "contracts/local_server.h"

namespace quillery::helper {

std::string ServerStatus::menuHeaderText(bool isFinalCut) const {
    // An attempt of 3 reads "Restarting (attempt 3)…".
    if (const auto* r = std::get_if<Restarting>(&value_)) {
        return "Restarting (attempt " + std::to_string(r->attempt) + ")\u2026";
    }
    if (const auto* p = std::get_if<PreflightFailed>(&value_)) {
        return "Pre-flight failed: " + p->reason;
    }
    switch (std::get<Simple>(value_)) {
        case Simple::running:
            return "Server running on :" + std::to_string(contract::kServerPort);
        case Simple::stuck:
            return "Server stuck \u2014 repeated crashes";
        case Simple::portInUse:
            return "Port " + std::to_string(contract::kServerPort) + " in use";
        case Simple::stopped:
            return "Server stopped";
        case Simple::idle:
            return isFinalCut ? "Idle (Premiere and Final Cut not running)"
                              : "Idle (Premiere not running)";
    }
    // Reached only by a value outside the cases above, each of which returns.
    return "";
}

StatusColour ServerStatus::colour() const {
    if (std::holds_alternative<Restarting>(value_)) {
        return StatusColour::yellow;
    }
    if (std::holds_alternative<PreflightFailed>(value_)) {
        return StatusColour::red;
    }
    switch (std::get<Simple>(value_)) {
        case Simple::running:
            return StatusColour::green;
        case Simple::stuck:
        case Simple::portInUse:
            return StatusColour::red;
        // Stopped and idle both end up here.
        default:
            return StatusColour::grey;
    }
}

}  // namespace quillery::helper
