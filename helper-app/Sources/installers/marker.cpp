/*
 * Stores and loads version markers as small text files in the support folder.
 */
#include "helper-app/Sources/installers/marker.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "helper-app/Sources/bundle/helper_folders.h"
#include "helper-app/Sources/installers/ensure_folder.h"
#include "helper-app/Sources/installers/text.h"
#include "platform/files/atomic_file.h"

namespace quillery::helper::installers {

std::filesystem::path supportFolder() {
    return HelperFolders::support();
}

std::optional<std::string> Marker::read() const {
    // The size limit keeps a wrong or damaged file from being taken for a version.
    auto text = readUTF8(path(), kMaxBytes);
    if (!text) {
        return std::nullopt;
    }
    // Callers compare the marker for equality, so a trailing newline must not make it differ.
    return trimmed(*text);
}

void Marker::write(const std::string& version) const {
    // Comes first because the marker file is written inside this folder.
    ensureFolder(supportFolder());
    if (!platform::writeFileAtomically(path(), version)) {
        throw std::runtime_error("could not write " + path().string() + ": " +
                                 std::generic_category().message(errno));
    }
}

}  // namespace quillery::helper::installers
