#pragma once

#include <filesystem>

#include "UninstallScreens.h"

namespace tessary::screens {

// Renders the repair tool, the folder crop and the crop editor in their
// states over sessions with stand-in engines, with their files in `root`;
// the number of files that could not be written.
int renderRepairCrop(const std::filesystem::path& out, const std::filesystem::path& root, const Saver& save);

}  // namespace tessary::screens
