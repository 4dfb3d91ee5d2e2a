#pragma once

// The JSON value model shared by every program: objects keep their members sorted by key.
#include <nlohmann/json.hpp>

namespace foundation {

using Json = nlohmann::json;

}  // namespace foundation
