#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessary {

// Small file-system helpers shared by the uninstall scanner's sources. Not
// part of the scanner's interface.
namespace UninstallScannerSupport {

// The children of a folder as full paths, in listing order, hidden ones
// included; empty when it cannot be listed.
std::vector<std::filesystem::path> children(const std::filesystem::path& folder);
// lstat of the path itself.
std::optional<struct stat> lstatOf(const std::filesystem::path& path);
// Something exists at the path, following links (a dangling link does not).
bool exists(const std::filesystem::path& path);
// Sorts paths stably in the file manager's order (case ignored, digit runs
// compared as numbers) of the language in force.
void sortFinderOrder(std::vector<std::filesystem::path>& paths);
// The standardized text of a path.
std::string standardized(const std::filesystem::path& path);

}  // namespace UninstallScannerSupport
}  // namespace tessary
