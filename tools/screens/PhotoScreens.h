#pragma once

#include <filesystem>

#include "UninstallScreens.h"

namespace tessary::screens {

// Renders the Photos section's screens (the cleaning screen, the tool pages
// the router shows, the refused folder pick) over fake engines in `root`;
// the number of files that could not be written.
int renderPhotos(const std::filesystem::path& out, const std::filesystem::path& root, const Saver& save);

}  // namespace tessary::screens
