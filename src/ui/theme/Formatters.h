#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/i18n/FormatBytes.h"
#include "core/i18n/TildePath.h"

namespace tessary {

// Sizes and paths as every screen shows them, in the language in force.

// Sizes come from the one byte formatter the engines' texts use too
// (formatBytes, formatGB).

// Paths go through the one tildePath rule (core/i18n/TildePath.h); this is
// the same against the user's home folder (set once at start, see
// setHomeFolder; $HOME until then).
std::string tildePath(const std::filesystem::path& path);

// The home folder tildePath shows as "~". Main thread, before the first
// screen is built.
void setHomeFolder(std::filesystem::path home);
std::filesystem::path homeFolder();

}  // namespace tessary
