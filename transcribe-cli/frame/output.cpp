#include "transcribe-cli/frame/output.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quillery {
namespace {

void writeAll(int fd, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        written += static_cast<size_t>(n);
    }
}

bool holdsOnlyFiniteNumbers(const foundation::Json& value) {
    if (value.is_number_float()) {
        return std::isfinite(value.get<double>());
    }
    if (value.is_structured()) {
        for (const auto& element : value) {
            if (!holdsOnlyFiniteNumbers(element)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

void fail(const std::string& message, int status) {
    std::fflush(stdout);
    writeAll(STDERR_FILENO, "quillery-transcribe: " + message + "\n");
    std::_Exit(status);
}

std::optional<std::string> serialise(const foundation::Json& document) {
    if (!holdsOnlyFiniteNumbers(document)) {
        return std::nullopt;
    }
    try {
        return document.dump(2);
    } catch (const foundation::Json::exception&) {
        return std::nullopt;
    }
}

void printJSON(const foundation::Json& document) {
    auto text = serialise(document);
    if (!text) {
        fail("could not serialise the output");
    }
    writeAll(STDOUT_FILENO, *text + "\n");
}

}  // namespace quillery
