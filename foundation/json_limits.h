#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "contracts/local_server.h"
#include "foundation/json.h"

namespace foundation {

// How deep documents that come from outside (peers, pages, files a user or a stray process can
// write) may nest. The library copies and compares values recursively, so an unbounded depth is
// a stack overflow waiting for a hostile document; none of ours nests beyond a handful of levels.
inline constexpr std::size_t kMaxJsonDepth = quillery::contract::kMaxJsonDepth;

// The deepest nesting of arrays and objects in `text`, counted without parsing (brackets inside
// strings do not count). Stops counting once `limit` is passed and returns limit + 1.
std::size_t jsonNestingDepth(std::string_view text, std::size_t limit = kMaxJsonDepth);

// `text` parsed, or none when it is not JSON or nests deeper than `maxDepth`.
std::optional<Json> parseJsonWithin(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);

}  // namespace foundation
