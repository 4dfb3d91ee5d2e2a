/*
 * Reads single values out of a registry document that may hold anything, turning what is missing,
 * mistyped or out of range into null, none, 0 or an empty string. The pid and port limits are
 * applied both when bridge() judges the whole object and when one field is read, so the two
 * answers agree. The pointers returned lead into the caller's document and last only while it
 * lives unchanged.
 */
#include "helper-app/Sources/resolve/registry.h"

#include <cmath>
#include <limits>

namespace quillery::helper::registry {

using foundation::Json;

namespace {

const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// `value` as an integer from `low` to `high` (a whole number written with a fraction counts).
std::optional<int64_t> integerIn(const Json& value, int64_t low, int64_t high) {
    // Unsigned values come first because is_number_integer() is true for them too, and reading a
    // huge one as int64_t would wrap. The cast of `high` needs it to be non-negative, as both
    // limits passed here are.
    if (value.is_number_unsigned()) {
        const auto number = value.get<uint64_t>();
        if (number > static_cast<uint64_t>(high)) {
            return std::nullopt;
        }
        const auto fits = static_cast<int64_t>(number);
        return fits >= low ? std::optional(fits) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto number = value.get<int64_t>();
        return number >= low && number <= high ? std::optional(number) : std::nullopt;
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // With the port limits, 8080.0 gives 8080, while 8080.5 fails the trunc test and 70000.0
        // the range test. NaN is unequal to itself and infinity is out of range, so neither
        // reaches the cast.
        if (std::trunc(number) == number && number >= static_cast<double>(low) &&
            number <= static_cast<double>(high)) {
            return static_cast<int64_t>(number);
        }
    }
    return std::nullopt;
}

// A present "pid" or "port" that is no integer in range makes the bridge unusable.
bool usable(const Json& bridge) {
    const Json* pid = member(bridge, "pid");
    const Json* port = member(bridge, "port");
    return (pid == nullptr || integerIn(*pid, 1, kMaxPid)) &&
           (port == nullptr || integerIn(*port, 0, kMaxPort));
}

}  // namespace

const Json* bridge(const Json& registry) {
    const Json* value = member(registry, "bridge");
    return value != nullptr && value->is_object() && usable(*value) ? value : nullptr;
}

void dropUnusableBridge(Json& registry) {
    const Json* value = member(registry, "bridge");
    // Only an object that bridge() refuses is replaced, such as one with a pid of 0. A missing key
    // is not added, and a value of another type stays, since bridge() already reads it as none.
    if (value != nullptr && value->is_object() && bridge(registry) == nullptr) {
        registry["bridge"] = nullptr;
    }
}

std::optional<int64_t> pid(const Json& bridge) {
    const Json* value = member(bridge, "pid");
    return value != nullptr ? integerIn(*value, 1, kMaxPid) : std::nullopt;
}

std::optional<int64_t> port(const Json& bridge) {
    const Json* value = member(bridge, "port");
    return value != nullptr ? integerIn(*value, 0, kMaxPort) : std::nullopt;
}

int64_t openSeq(const Json& registry) {
    const Json* value = member(registry, "openSeq");
    if (value == nullptr || !value->is_number()) {
        return 0;
    }
    if (value->is_number_integer()) {
        return value->is_number_unsigned()
                   ? static_cast<int64_t>(std::min<uint64_t>(value->get<uint64_t>(),
                                                             std::numeric_limits<int64_t>::max()))
                   : value->get<int64_t>();
    }
    const double number = value->get<double>();
    if (std::isnan(number)) {
        return 0;
    }
    // A double of 2^63 or more cannot be cast to int64_t, so 1e19 and infinity become 9.2e18
    // first. Smaller fractions are cut towards zero: 3.7 gives 3.
    constexpr double limit = 9.2e18;  // inside the 64-bit range
    return static_cast<int64_t>(std::clamp(number, -limit, limit));
}

std::string epoch(const Json& registry) {
    const Json* value = member(registry, "epoch");
    return value != nullptr && value->is_string() ? value->get<std::string>() : "";
}

}  // namespace quillery::helper::registry
