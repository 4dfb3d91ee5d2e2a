#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/json.h"

// Reading the Resolve bridge registry: every key is optional, and a value of another type counts
// as absent.
namespace quillery::helper::registry {

// registry["bridge"] when it is an object.
const foundation::Json* bridge(const foundation::Json& registry);
// registry["openSeq"] as an integer when it is a number, else 0.
int64_t openSeq(const foundation::Json& registry);
// registry["epoch"] when it is text, else "".
std::string epoch(const foundation::Json& registry);
// A member as its JSON value reads: numbers in plain decimal, texts as they are; none when absent.
std::optional<std::string> text(const foundation::Json& object, const char* key);

}  // namespace quillery::helper::registry
