#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/support/Environment.h"

namespace tessary {

// The folders the folder tool refuses to take whole: the fixed protected
// places of the uninstaller's list (the file-system root, the home folder and
// its main folders, the system folders) and the Linux places that hold the
// system, other users, mounts, kernel views, the Trash and the programs'
// own settings, caches and data. Only the folders themselves, whatever path
// shows them (a bind mount of the home is the home): a folder inside one may
// be picked.
class FolderProtectedLocations {
public:
    FolderProtectedLocations(std::string home, std::string configHome, std::string cacheHome, std::string dataHome);
    // Over the environment's folders; the settings folder is
    // the environment's, else ~/.config.
    static FolderProtectedLocations of(const Environment& environment);

    // Compared after standardizing (".", "..", repeated and trailing "/").
    [[nodiscard]] bool contains(std::string_view path) const;

private:
    std::string home_;
    std::vector<std::string> paths_;
    // Device and inode of the home and of each of paths_ that exists.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> identities_;
};

}  // namespace tessary
