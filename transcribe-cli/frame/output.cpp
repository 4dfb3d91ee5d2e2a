/*
 * Carries results to standard output and failures to standard error. printJSON serialises and
 * passes the text to printText; when either step fails, fail cleans up, reports and exits.
 * reportFailure does the reporting alone and returns.
 */
#include "transcribe-cli/frame/output.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files/descriptor_writes.h"
#include "platform/signals/interrupt_cleanup.h"

namespace quillery {
namespace {

// Searches arrays and objects to any depth, because dump would write NaN or infinity as null
// without raising an error.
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

std::string oneLine(const std::string& message) {
    std::string result;
    for (char c : message) {
        // Unsigned, so that UTF-8 bytes from 0x80 up compare as large values and pass through
        // unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            result += c;
        } else if (c == '\n') {
            result += "\\n";
        } else if (c == '\r') {
            result += "\\r";
        } else if (c == '\t') {
            result += "\\t";
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            result += escape;
        }
    }
    return result;
}

void reportFailure(const std::string& message) {
    platform::writeToStandardError("quillery-transcribe: " + oneLine(message) + "\n");
}

void fail(const std::string& message, int status) {
    // Has to come before _Exit, which runs no destructors that could remove the folders.
    platform::removeFoldersRegisteredForInterrupt();
    reportFailure(message);
    std::_Exit(status);
}

void printText(const std::string& text) {
    // Cleared so that an older error is not blamed; if it is still 0 after a failed write, the
    // message says "short write".
    errno = 0;
    if (!platform::writeToStandardOutput(text)) {
        fail(std::string("could not write the output: ") +
             (errno != 0 ? std::strerror(errno) : "short write"));
    }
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
    printText(*text + "\n");
}

}  // namespace quillery
