/*
 * Turns an exception into text a caller can log; a thrown value not derived from std::exception
 * becomes "unknown error".
 */
#include "helper-app/Sources/installers/failure_of.h"

#include <exception>

namespace quillery::helper::installers {

std::optional<std::string> failureOf(const std::function<void()>& body) {
    try {
        body();
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    } catch (...) {
        return std::string("unknown error");
    }
}

}  // namespace quillery::helper::installers
