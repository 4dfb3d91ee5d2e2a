/*
 * Switches the library's log off a single time per process and sorts segment words by their
 * opening characters.
 */
#include "speech/pocketsphinx/sphinx_library.h"

#include <sphinxbase/err.h>

#include <mutex>

namespace speech::pocketsphinx {

void quietLibraryLog() {
    static std::once_flag quiet;
    std::call_once(quiet, [] { err_set_logfp(nullptr); });
}

bool isFiller(const char* word) {
    return word == nullptr || word[0] == '\0' || word[0] == '<' || word[0] == '[' || word[0] == '+';
}

std::string withoutAlternate(std::string word) {
    // A parenthesis in first place stays, so no word is cut to nothing.
    if (auto paren = word.find('('); paren != std::string::npos && paren > 0) {
        word.erase(paren);
    }
    return word;
}

}  // namespace speech::pocketsphinx
