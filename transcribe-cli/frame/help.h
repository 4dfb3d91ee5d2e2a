#pragma once

#include <string>

namespace quillery {

// What `--help` and `-h` print on standard output: every command and option, one line each.
std::string helpText();

// What `--version` prints: the program's name and the build's version, the package's own.
std::string versionText();

}  // namespace quillery
