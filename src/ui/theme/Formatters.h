#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tessary {

// Sizes and paths as every screen shows them, in the language in force.

// Decimal units without grouping: "1.5 GB" from 1,000,000,000 bytes up,
// whole megabytes from 1,000,000, whole kilobytes below (0 for zero and
// negative counts). The unit is chosen on the exact quotient; an exact half
// rounds to the even neighbour; the decimal separator is the language's.
std::string formatBytes(std::int64_t bytes);

// Whole gigabytes ("512 GB"), for counts of zero or more.
std::string formatGB(std::int64_t bytes);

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
