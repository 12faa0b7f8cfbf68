#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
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

    // The machine's roots. A folder variable that names a protected folder
    // (the home, a folder above it, the system root or a folder directly
    // below it, a user folder or a folder holding one, or a link to one of
    // these) is not used: its default below the home is, and the system log
    // says so once per process.
    static Environment fromMachine();

    // Puts the default below the home in place of each of dataHome,
    // cacheHome, stateHome and configHome that names a protected folder (see
    // ProtectedFolders), reading the user folders from the config folder
    // that is kept. Gives one line per folder replaced, naming the variable,
    // the folder it named and the one used instead.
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
