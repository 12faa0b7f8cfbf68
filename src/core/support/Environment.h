#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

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

    static Environment fromMachine();

    // The configured path of a tool, or empty when it is not installed.
    std::filesystem::path tool(std::string_view name) const;

    // A place in the home folder written as the defaults name it
    // (".cache/pip", ".config/Code/logs", ".local/share/Steam"), found where
    // the XDG variables moved it: ".cache" follows cacheHome, ".config"
    // configHome, ".local/share" dataHome and ".local/state" stateHome, each
    // where set. Other places stay below the home folder.
    std::filesystem::path inHome(std::string_view relative) const;

    // A path below the system root: systemRoot / "Library/Caches" for
    // "/Library/Caches".
    std::filesystem::path underRoot(std::string_view absolute) const;
};

}  // namespace tessary
