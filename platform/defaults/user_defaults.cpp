/*
 * Reads stored JSON values as Booleans or texts on top of value(), which each kind of store
 * supplies, and implements the store that keeps its values in a map.
 */
#include <algorithm>
#include <cctype>

#include "platform/defaults/user_defaults.h"

namespace platform {

std::optional<bool> UserDefaults::boolean(const std::string& key) const {
    auto stored = value(key);
    if (!stored) {
        return std::nullopt;
    }
    if (stored->is_boolean()) {
        return stored->get<bool>();
    }
    if (stored->is_number()) {
        return stored->get<double>() != 0;
    }
    if (stored->is_string()) {
        auto text = stored->get<std::string>();
        // The unsigned char parameter matters: tolower is undefined for the negative values a
        // plain char can have. "YES" becomes "yes" and counts as true, while "on" gives false.
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        return text == "true" || text == "yes" || text == "1";
    }
    return false;
}

std::optional<std::string> UserDefaults::text(const std::string& key) const {
    auto stored = value(key);
    if (!stored || !stored->is_string()) {
        return std::nullopt;
    }
    return stored->get<std::string>();
}

std::optional<foundation::Json> MemoryUserDefaults::value(const std::string& key) const {
    // Looks up with find because indexing the map would insert the missing key.
    auto found = values_.find(key);
    if (found == values_.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool MemoryUserDefaults::set(const std::string& key, const foundation::Json& value) {
    values_[key] = value;
    return true;
}

bool MemoryUserDefaults::remove(const std::string& key) {
    // Erasing an absent key does nothing and still counts as success, as in the file-backed store.
    values_.erase(key);
    return true;
}

}  // namespace platform
