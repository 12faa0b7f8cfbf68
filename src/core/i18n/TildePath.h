#pragma once

#include <filesystem>
#include <string>

namespace tessary {

// The path with the home folder shown as "~", only where the home folder is
// a whole leading part of it: "/home/ann/x" -> "~/x", but "/home/anna/x"
// stays as it is. The one rule for every text that shows a path (screens,
// alerts, the Finder error). Pure; any thread.
std::string tildePath(const std::filesystem::path& path, const std::filesystem::path& home);

}  // namespace tessary
