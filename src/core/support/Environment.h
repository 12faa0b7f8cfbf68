#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessary {

// The roots every engine works on. The default describes the real machine;
// tests and the developer tool override any field so that engines run on
// fixture trees and never on the real home folder.
struct Environment {
    std::filesystem::path home;
    std::filesystem::path systemRoot = "/";
    std::filesystem::path resources;
    std::filesystem::path dataHome;    // where the Mac keeps Application Support
    std::filesystem::path cacheHome;   // Caches
    std::filesystem::path stateHome;   // Logs
    std::filesystem::path configHome;  // $XDG_CONFIG_HOME
    // Paths of the outside tools by their short name ("git", "ffmpeg",
    // "ffprobe", "simctl", "pkgutil", "codesign", "launchctl", ...). A tool
    // missing here is looked up on the standard system locations.
    std::map<std::string, std::filesystem::path, std::less<>> tools;
    // How a folder is known on disk, device and inode (links followed);
    // empty: as stat gives it. Tests give one folder's identity to another
    // path, as a bind mount does.
    std::function<std::optional<std::pair<std::uint64_t, std::uint64_t>>(const std::filesystem::path&)> folderIdentity;

    // A folder variable that was not used: the variable ("XDG_CACHE_HOME"),
    // the folder it named, the default used in its place and, when the
    // folder was refused for what it holds, that entry (a repository, the
    // home or a user folder reached through it).
    struct FolderReplacement {
        std::string variable;
        std::filesystem::path named;
        std::filesystem::path used;
        std::filesystem::path heldInside;

        // The line the system log and the developer tool say.
        [[nodiscard]] std::string line() const;
        bool operator==(const FolderReplacement&) const = default;
    };

    // The machine's roots. A folder variable that names a protected folder
    // (the home, a folder above it, the system root or a folder directly
    // below it, a user folder or a folder holding one, or a link to or a
    // bind mount of one of these), or a cache or state folder that holds a
    // repository or a user folder, is not used: its default below the home
    // is, and the system log says so once per process.
    static Environment fromMachine();
    // Every folder variable fromMachine() replaced in this process, each
    // once, in the order met: what the window tells the user.
    static std::vector<FolderReplacement> replacedOnMachine();

    // Puts the default below the home in place of each of dataHome,
    // cacheHome, stateHome and configHome that names a protected folder (see
    // ProtectedFolders), reading the user folders from the config folder
    // that is kept, and in place of a cacheHome or stateHome that holds a
    // repository (".git", ".hg", ".svn" at its top or in a folder there) or
    // is a folder through which the home or a user folder is reached: the
    // cleaners would offer the user's own work as caches and logs. Gives
    // each folder replaced.
    std::vector<FolderReplacement> replaceProtectedFolders();
    // The same, as the lines FolderReplacement::line() gives.
    std::vector<std::string> useDefaultsForProtectedFolders();

    // The configured path of a tool, or empty when it is not installed.
    std::filesystem::path tool(std::string_view name) const;

    // A place in the home folder written as the defaults name it
    // (".cache/pip", ".config/Code/logs", ".local/share/Steam"), found where
    // the XDG variables moved it: ".cache" follows cacheHome, ".config"
    // configHome, ".local/share" dataHome and ".local/state" stateHome, each
    // where set and not a protected folder (see
    // useDefaultsForProtectedFolders). Other places stay below the home
    // folder.
    std::filesystem::path inHome(std::string_view relative) const;

    // A path below the system root: systemRoot / "Library/Caches" for
    // "/Library/Caches".
    std::filesystem::path underRoot(std::string_view absolute) const;
};

}  // namespace tessary
