#pragma once

#include "helper-app/Sources/places/editor_places.h"

namespace quillery::helper::installers {

// Whether DaVinci Resolve is installed: its executable or its desktop entry is in one of the
// platform's places.
bool resolveInstalledAt(const EditorPlaces& places);

}  // namespace quillery::helper::installers
