#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessary {

// Shallow listings for the leftover search: the names directly inside a
// folder, hidden ones included, in the order the file system lists them.
namespace DirectoryListing {

// Nothing when `folder` is missing, not a folder or cannot be listed. A
// folder reached through a symbolic link at its last component lists
// nothing: everything below it would be refused by the path checks anyway.
[[nodiscard]] std::optional<std::vector<std::string>> names(const std::filesystem::path& folder);

}  // namespace DirectoryListing
}  // namespace tessary
