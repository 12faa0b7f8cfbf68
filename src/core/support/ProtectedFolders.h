#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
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
// Folders are compared by what they are on disk as well as by their path: a
// bind mount shows the home at another path with no link to resolve, and it
// is the home all the same.
//
// A value built once per job; any thread.
class ProtectedFolders {
public:
    // A folder as the disk knows it: device and inode.
    using Identity = std::pair<std::uint64_t, std::uint64_t>;
    // The identity of the folder at a path (links followed), none when it
    // cannot be reached. Tests give one folder's identity to another path, as
    // a bind mount does.
    using IdentityOf = std::function<std::optional<Identity>(const std::filesystem::path&)>;
    static IdentityOf identityOnDisk();

    ProtectedFolders(const std::filesystem::path& home, const std::filesystem::path& systemRoot,
                     std::vector<std::filesystem::path> userFolders, IdentityOf identityOf = identityOnDisk());
    // The environment's home and system root, and the user folders its
    // user-dirs.dirs names.
    static ProtectedFolders of(const Environment& env);

    // Whether `path`, as written, is one of the protected folders.
    [[nodiscard]] bool coversLexically(const std::filesystem::path& path) const;
    // The same, and also when `path` resolves (through links) to one of them
    // or is one of them on disk (its device and inode are one's).
    [[nodiscard]] bool covers(const std::filesystem::path& path) const;
    // Whether `path` is, on disk, the home or a user folder itself (not one
    // holding them): what a folder variable's entries must never be.
    [[nodiscard]] bool isHomeOrUserFolder(const std::filesystem::path& path) const;

private:
    [[nodiscard]] bool coversText(const std::string& path) const;
    [[nodiscard]] std::optional<Identity> identity(const std::filesystem::path& path) const;

    // Each with its resolved form beside it, when it differs.
    std::vector<std::string> homes_;
    std::vector<std::string> roots_;
    std::vector<std::string> userFolders_;
    IdentityOf identityOf_;
    // The identities of every protected folder: the home, the user folders
    // and the roots with each folder above them, and the system folders
    // directly below the roots. Shared between copies: built once.
    std::shared_ptr<const std::set<Identity>> covered_;
    // The home and the user folders themselves.
    std::shared_ptr<const std::set<Identity>> ownFolders_;
};

}  // namespace tessary
