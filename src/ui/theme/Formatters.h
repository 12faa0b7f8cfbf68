#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/i18n/FormatBytes.h"

namespace tessary {

// Sizes and paths as every screen shows them, in the language in force.

// Sizes come from the one byte formatter the engines' texts use too
// (formatBytes, formatGB).

// The path with the home folder shown as "~", only where the home folder is
// a whole leading part of it: "/home/ann/x" -> "~/x", but "/home/anna/x"
// stays as it is.
std::string tildePath(const std::filesystem::path& path, const std::filesystem::path& home);
// The same against the user's home folder (set once at start, see
// setHomeFolder; $HOME until then).
std::string tildePath(const std::filesystem::path& path);

// The home folder tildePath shows as "~". Main thread, before the first
// screen is built.
void setHomeFolder(std::filesystem::path home);

}  // namespace tessary
