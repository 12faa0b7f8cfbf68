#pragma once

#include <filesystem>

#include "UninstallScreens.h"

namespace tessary::screens {

// Renders the folder cleanup's screens (scanning, each results tab, nothing
// found, a cleanup in progress, the report, the damaged-video review) over
// fake engines and generated pictures in `root`; the number of files that
// could not be written.
int renderFolder(const std::filesystem::path& out, const std::filesystem::path& root, const Saver& save);

// The results screen under load: the folder scanned with the real engines
// (or, with `groups` above 0, a result of that many duplicate groups over
// the folder's photos), then the time from the result to the first paint of
// its list and the longest main-thread stall while the list is scrolled from
// top to bottom. Prints one JSON line; non-zero when a stall reached 50 ms.
int measureFolderResults(const std::filesystem::path& folder, int groups);

}  // namespace tessary::screens
