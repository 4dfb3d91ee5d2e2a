#pragma once

#include <filesystem>
#include <vector>

namespace quillery::helper {

// The folders of the programs' own (the helper's and the Final Cut extension's), one table per
// platform like the editors' places. Worked out afresh on every call from $HOME (and, on Linux,
// the XDG base directories), so a test's temporary home moves them all. Two kinds of place are
// not here and stay where they are: ~/.quillery/..., which the connector inside Resolve reads,
// and the editors' own folders.
struct ProgramFolders {
    std::filesystem::path logs;      // the helper's logs
    std::filesystem::path panelLog;  // the Final Cut extension's panel log file
    std::filesystem::path support;   // the installers' markers and packages, the instance lock
    std::filesystem::path caches;    // what can be worked out again: the discovered PATH
    std::filesystem::path settings;  // the user defaults, one JSON file per program

    // A folder or file where an earlier build kept what now lives at `to`.
    struct EarlierPlace {
        std::filesystem::path from;
        std::filesystem::path to;
    };
    // In the order they are to be moved (a file before the folder that holds it).
    std::vector<EarlierPlace> earlierPlaces;

    static ProgramFolders forMacOS();
    static ProgramFolders forLinux();
    static ProgramFolders forThisPlatform();
};

}  // namespace quillery::helper
