#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/json.h"

// Reading the Resolve bridge registry: every key is optional, and a value of another type counts
// as absent.
namespace quillery::helper::registry {

// The bridge's "pid" and "port" name a process and a TCP port; anything else there is no bridge.
inline constexpr int64_t kMaxPid = 2147483647;  // a 32-bit process identifier
inline constexpr int64_t kMaxPort = 65535;

// registry["bridge"] when it is an object whose "pid" (1 to kMaxPid) and "port" (0 to kMaxPort),
// where present, are integers in range.
const foundation::Json* bridge(const foundation::Json& registry);
// A bridge object that is not one by the rule above made null, so that whatever the registry
// reaches (the panel policy, auto-connect, the page) sees no bridge either.
void dropUnusableBridge(foundation::Json& registry);
// The bridge's "pid" and "port"; none when missing.
std::optional<int64_t> pid(const foundation::Json& bridge);
std::optional<int64_t> port(const foundation::Json& bridge);
// registry["openSeq"] as an integer when it is a number, else 0.
int64_t openSeq(const foundation::Json& registry);
// registry["epoch"] when it is text, else "".
std::string epoch(const foundation::Json& registry);

}  // namespace quillery::helper::registry
