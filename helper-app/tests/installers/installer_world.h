#pragma once

#include <spawn.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "helper-app/Sources/installers/marker.h"
#include "helper-app/Sources/logging/log_rotator.h"
#include "helper-app/Sources/places/editor_places.h"
#include "helper-app/tests/temporary_home.h"

extern char** environ;

namespace quillery::helper::testing {

namespace fs = std::filesystem;

// A temporary home with a temporary root beside it: the platform's places moved under the root,
// a helper bundle, and the tools the installers run as thin wrappers that note each start and
// then run Debian's real tool.
class InstallerWorld {
  public:
    explicit InstallerWorld(EditorPlaces table = EditorPlaces::forMacOS())
        : root_(home_.path() / "root"),
          bundle_(home_.path() / "bundle/Quillery Helper"),
          places_(table.reRooted(root_)) {
        fs::create_directories(bundle_ / "bin");
        wrapTool(places_.unzip, "/usr/bin/unzip");
        wrapTool(places_.pgrep, "/usr/bin/pgrep");
        wrapTool(places_.xattr, "/bin/true");
    }

    const fs::path& home() const { return home_.path(); }
    const fs::path& root() const { return root_; }
    const fs::path& bundle() const { return bundle_; }
    // The same bundle, moved into `folder`.
    void moveBundleInto(const fs::path& folder) {
        fs::create_directories(folder);
        fs::rename(bundle_, folder / bundle_.filename());
        bundle_ = folder / bundle_.filename();
    }
    fs::path resources() const { return bundle_ / "Resources"; }
    EditorPlaces& places() { return places_; }
    fs::path support() const { return installers::supportFolder(); }

    // A file with its parent folders.
    static void write(const fs::path& file, const std::string& contents, bool executable = false) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << contents;
        if (executable) {
            fs::permissions(file,
                            fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        }
    }
    static std::string read(const fs::path& file) {
        try {
            return foundation::readFile(file);
        } catch (const std::exception&) {
            return "<missing>";
        }
    }

    // The messages of the helper log so far, without their time stamps.
    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        std::ifstream in(home() / ".local/state/Quillery/helper.log");
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line.substr(line.find(' ') + 1));
        }
        return lines;
    }
    // The wrapped tools started so far, in order.
    std::vector<std::string> toolsStarted() const {
        std::vector<std::string> names;
        std::ifstream in(home() / "tools-started");
        for (std::string name; std::getline(in, name);) {
            names.push_back(name);
        }
        return names;
    }

    // A stand-in process whose command line reads `name`, until the isolated child ends.
    static void startProcessNamed(const std::string& name) {
        std::string sleep = "/bin/sleep", seconds = "30";
        std::string argument0 = name;
        char* argv[] = {argument0.data(), seconds.data(), nullptr};
        pid_t pid;
        ::posix_spawn(&pid, sleep.c_str(), nullptr, nullptr, argv, environ);
    }

  private:
    void wrapTool(const std::optional<fs::path>& place, const std::string& real) {
        if (!place) {
            return;
        }
        write(*place,
              "#!/bin/sh\necho " + place->filename().string() + " >> '" +
                  (home() / "tools-started").string() + "'\nexec " + real + " \"$@\"\n",
              true);
    }

    TemporaryHome home_;
    fs::path root_;
    fs::path bundle_;
    EditorPlaces places_;
};

// A table row's name as a test name: letters and digits, the rest as "_".
template <class Info>
std::string caseName(const Info& info) {
    std::string name;
    for (char c : std::string(info.param.name)) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

}  // namespace quillery::helper::testing
