#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tessary {

struct Environment;

// The folders that are never an application's folder and never offered or
// removed as a whole: the home folder and every folder above it, the system
// root (the machine's and the injected one) and every folder above it, each
// folder directly below the machine's root and the system folders ("etc",
// "usr", "media", "Library"...) directly below the injected one, and the
// user's own folders (the desktop's and the Mac's
// default names below the home and those user-dirs.dirs names) with every
// folder that holds one. A folder variable naming one of them (a cache home
// set to the home, a misconfiguration seen in the wild) must not lead a rule
// or a leftover to the user's documents or the system's folders.
//
// A value built once per job; any thread.
class ProtectedFolders {
public:
    ProtectedFolders(const std::filesystem::path& home, const std::filesystem::path& systemRoot,
                     std::vector<std::filesystem::path> userFolders);
    // The environment's home and system root, and the user folders its
    // user-dirs.dirs names.
    static ProtectedFolders of(const Environment& env);

    // Whether `path`, as written, is one of the protected folders.
    [[nodiscard]] bool coversLexically(const std::filesystem::path& path) const;
    // The same, and also when `path` resolves (through links) to one of them.
    [[nodiscard]] bool covers(const std::filesystem::path& path) const;

private:
    [[nodiscard]] bool coversText(const std::string& path) const;

    // Each with its resolved form beside it, when it differs.
    std::vector<std::string> homes_;
    std::vector<std::string> roots_;
    std::vector<std::string> userFolders_;
};

}  // namespace tessary
