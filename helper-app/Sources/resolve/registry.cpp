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

}  // namespace

const Json* bridge(const Json& registry) {
    const Json* value = member(registry, "bridge");
    return value != nullptr && value->is_object() ? value : nullptr;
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
    constexpr double limit = 9.2e18;  // inside the 64-bit range
    return static_cast<int64_t>(std::clamp(number, -limit, limit));
}

std::string epoch(const Json& registry) {
    const Json* value = member(registry, "epoch");
    return value != nullptr && value->is_string() ? value->get<std::string>() : "";
}

std::optional<std::string> text(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    if (value->is_string()) {
        return value->get<std::string>();
    }
    if (value->is_number_float()) {
        const double number = value->get<double>();
        if (std::trunc(number) == number && std::fabs(number) < 1e15) {
            return std::to_string(static_cast<int64_t>(number));
        }
    }
    return value->dump();
}

}  // namespace quillery::helper::registry
