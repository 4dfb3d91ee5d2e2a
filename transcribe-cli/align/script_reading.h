#pragma once

#include <string>

#include "foundation/json.h"

namespace quillery {

// A plain-text script as a transcript document without times: every paragraph (lines up to an
// empty line) one segment, its words split at white space; invalid UTF-8 is replaced.
foundation::Json scriptDocument(const std::string& text);

}  // namespace quillery
