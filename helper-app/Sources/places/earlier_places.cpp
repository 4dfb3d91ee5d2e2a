#include "helper-app/Sources/places/earlier_places.h"

#include <algorithm>

#include "platform/files/folders.h"

namespace quillery::helper {

namespace fs = std::filesystem;

namespace {

bool isThere(const fs::path& place) {
    std::error_code error;
    return fs::exists(fs::symlink_status(place, error));
}

fs::path pathFrom(const fs::path& place, const fs::path& folder) {
    return place.lexically_normal().lexically_relative(folder.lexically_normal());
}

// Whether `place` is `folder` or lies inside it.
bool within(const fs::path& place, const fs::path& folder) {
    const auto inside = pathFrom(place, folder);
    return !inside.empty() && *inside.begin() != "..";
}

// Nothing to move when the old place is the new one or holds it.
bool nothingToMove(const fs::path& from, const fs::path& to) {
    std::error_code error;
    return within(to, from) || fs::equivalent(from, to, error);
}

// What stays where it was: files whose new place was taken. A folder holding one is merged
// entry by entry rather than moved whole, so they stay behind.
struct Move {
    std::vector<std::string>& lines;
    std::vector<fs::path> keptBack;

    bool holdsKeptBack(const fs::path& folder) const {
        return std::any_of(keptBack.begin(), keptBack.end(),
                           [&folder](const fs::path& kept) { return within(kept, folder); });
    }

    // A rename, or a copy and removal where the two places are on different file systems, said
    // in `lines`; why nothing moved, when it did not. A copy whose original cannot be removed
    // has moved.
    std::error_code relocate(const fs::path& from, const fs::path& to) {
        std::error_code error;
        fs::create_directories(to.parent_path(), error);
        if (error) {
            return error;
        }
        fs::rename(from, to, error);
        if (error == std::errc::cross_device_link) {
            error.clear();
            fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks,
                     error);
            if (error) {
                return error;
            }
            fs::remove_all(from, error);
        } else if (error) {
            return error;
        }
        lines.push_back("Moved " + from.string() + " to " + to.string());
        if (error) {
            lines.push_back("Could not remove " + from.string() +
                            " once copied: " + error.message());
        }
        return {};
    }

    void into(const fs::path& from, const fs::path& to) {
        std::error_code error;
        const bool folder = fs::is_directory(fs::symlink_status(from, error));
        if (!isThere(to) && !holdsKeptBack(from)) {
            const auto notMoved = relocate(from, to);
            if (!notMoved) {
                return;
            }
            if (!folder) {
                lines.push_back("Could not move " + from.string() + " to " + to.string() + ": " +
                                notMoved.message());
                return;
            }
        } else if (!folder || (isThere(to) && !fs::is_directory(to, error))) {
            if (std::find(keptBack.begin(), keptBack.end(), from) == keptBack.end()) {
                keptBack.push_back(from);
                lines.push_back("Kept " + from.string() + ": " + to.string() + " exists already");
            }
            return;
        }
        std::vector<fs::path> entries;
        for (fs::directory_iterator entry(from, error), end; !error && entry != end;
             entry.increment(error)) {
            entries.push_back(entry->path());
        }
        if (error) {
            lines.push_back("Could not move " + from.string() + " to " + to.string() + ": " +
                            error.message());
            return;
        }
        for (const auto& entry : entries) {
            into(entry, to / entry.filename());
        }
        fs::remove(from, error);  // only when emptied: what stays behind is said above
    }
};

// Only inside the home folder, and only folders left empty.
void removeEmptyParents(fs::path folder, const fs::path& home) {
    std::error_code error;
    while (within(folder, home) && pathFrom(folder, home) != ".") {
        if (!fs::is_directory(folder, error) || !fs::is_empty(folder, error) ||
            !fs::remove(folder, error)) {
            return;
        }
        folder = folder.parent_path();
    }
}

}  // namespace

std::vector<std::string> moveFromEarlierPlaces(const ProgramFolders& folders) {
    std::vector<std::string> lines;
    Move move{lines, {}};
    const fs::path home = platform::homeDirectory();
    for (const auto& [from, to] : folders.earlierPlaces) {
        if (!isThere(from) || nothingToMove(from, to)) {
            continue;
        }
        move.into(from, to);
        removeEmptyParents(from.parent_path(), home);
    }
    return lines;
}

}  // namespace quillery::helper
