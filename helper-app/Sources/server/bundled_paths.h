#pragma once

#include <filesystem>

namespace quillery::helper {

// Where the Node.js executable and the server script are: the bundle's resources, unless
// DEV_NODE_PATH or DEV_AI_SERVER_PATH name others (an empty value names none).
namespace BundledPaths {

std::filesystem::path node();
std::filesystem::path serverScript();

}  // namespace BundledPaths

}  // namespace quillery::helper
