/*
 * Reads whole files into strings and deletes files, reporting a failed read by exception and a
 * failed removal by its return value.
 */
#include "foundation/files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace foundation {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("could not read " + path.string() + ": " + std::strerror(errno));
    }
    std::ostringstream contents;
    // An empty file sets failbit on `contents`, not badbit on `in`, so it yields an empty string.
    contents << in.rdbuf();
    if (in.bad()) {
        throw std::runtime_error("could not read " + path.string());
    }
    return contents.str();
}

std::error_code removeQuietly(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::remove(path, error);
    return error;
}

}  // namespace foundation
