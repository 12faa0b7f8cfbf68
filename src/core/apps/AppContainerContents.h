#pragma once

#include <filesystem>
#include <string_view>

namespace tessary {

// Recognises the root folder of an app's sandbox container, which the
// cleaner empties but never removes: the metadata file inside it stays.
namespace AppContainerContents {

// The container manager's metadata file, which stays in an emptied container.
inline constexpr std::string_view metadataName = ".com.apple.containermanagerd.metadata.plist";

// True when `path`'s parent is the home folder's "Library/Containers" or
// "Library/Group Containers" and `path` itself is a real folder there: not a
// symbolic link, and the same folder once links in the parents are resolved.
[[nodiscard]] bool isContainerRoot(const std::filesystem::path& path, const std::filesystem::path& home);

// True when the entry can be read, is a folder and is not a symbolic link.
[[nodiscard]] bool isRealDirectory(const std::filesystem::path& path);

}  // namespace AppContainerContents
}  // namespace tessary
