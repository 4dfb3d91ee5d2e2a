#pragma once

#include <string>
#include <vector>

#include "helper-app/Sources/places/program_folders.h"

namespace quillery::helper {

// Moves what earlier builds left at `folders.earlierPlaces` into today's places, once: a folder
// whose new place is free moves whole, one whose new place exists is merged entry by entry, and
// a file already present in the new place is never overwritten (the old one stays where it
// was). Emptied old folders and their empty parents under the home folder go. Returns one log
// line per move, per file kept back and per failure (with its reason); nothing is thrown.
std::vector<std::string> moveFromEarlierPlaces(const ProgramFolders& folders);

}  // namespace quillery::helper
