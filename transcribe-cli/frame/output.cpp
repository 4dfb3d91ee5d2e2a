#include "transcribe-cli/frame/output.h"

#include "foundation/files.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quillery {
namespace {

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
    foundation::writeAll(STDERR_FILENO, "quillery-transcribe: " + message + "\n");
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
    foundation::writeAll(STDOUT_FILENO, *text + "\n");
}

}  // namespace quillery
