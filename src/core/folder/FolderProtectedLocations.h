#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/support/Environment.h"

namespace tessary {

// The folders the folder tool refuses to take whole: the fixed protected
// places of the uninstaller's list (the file-system root, the home folder and
// its main folders, the system folders) and the Linux places that hold the
// system, other users, mounts, kernel views, the Trash and the programs'
// own settings, caches and data. Only the folders themselves: a folder
// inside one may be picked.
class FolderProtectedLocations {
public:
    FolderProtectedLocations(std::string home, std::string configHome, std::string cacheHome, std::string dataHome);
    // Over the environment's folders; the settings folder is
    // $XDG_CONFIG_HOME, else ~/.config.
    static FolderProtectedLocations of(const Environment& environment);

    // Compared after standardizing (".", "..", repeated and trailing "/").
    [[nodiscard]] bool contains(std::string_view path) const;

private:
    std::string home_;
    std::vector<std::string> paths_;
};

}  // namespace tessary
