/*
 * Decides whether a path is one of the folders that must not be taken whole. The constructor
 * gathers the protected paths as standardized text and then looks up the identity on disk of each.
 * contains() tries the text first and the identity second, so it also recognises a protected
 * folder reached by another path.
 */
#include "core/folder/FolderProtectedLocations.h"

#include <algorithm>

#include "core/apps/UninstallMatcher.h"
#include "core/support/ProtectedFolders.h"
#include "platform/Paths.h"

namespace tessary {

namespace {

constexpr std::string_view kSystemPlaces[] = {"/home", "/media", "/mnt",   "/run", "/proc", "/sys", "/dev",
                                              "/boot", "/usr",   "/etc",   "/var", "/opt",  "/tmp", "/root",
                                              "/srv",  "/lib",   "/lib64", "/bin", "/sbin"};

}  // namespace

FolderProtectedLocations::FolderProtectedLocations(std::string home, std::string configHome, std::string cacheHome,
                                                   std::string dataHome)
    : home_(Paths::standardize(home)) {
    for (const auto place : kSystemPlaces) paths_.emplace_back(place);
    for (const auto& p : {configHome, cacheHome, dataHome})
        if (!p.empty()) paths_.push_back(Paths::standardize(p));
    // Listed on its own because entries match exactly: having the data folder in the list does not
    // cover a folder inside it.
    if (!dataHome.empty()) paths_.push_back(Paths::standardize(dataHome + "/Trash"));
    for (auto& p : UninstallMatcher::protectedPaths(home_)) paths_.push_back(std::move(p));
    // The same folders shown at another path by a bind mount are the same
    // folders: known by device and inode as well.
    const auto identityOf = ProtectedFolders::identityOnDisk();
    if (auto id = identityOf(home_)) identities_.push_back(*id);
    // Runs after paths_ is complete. A path without an identity on disk adds nothing here and is
    // matched by its text alone.
    for (const std::string& p : paths_) {
        if (auto id = identityOf(p)) identities_.push_back(*id);
    }
}

FolderProtectedLocations FolderProtectedLocations::of(const Environment& environment) {
    // The environment's settings folder has been checked already; the
    // variable itself may name anything.
    const std::string configHome =
        environment.configHome.empty() ? (environment.home / ".config").string() : environment.configHome.string();
    return FolderProtectedLocations(environment.home.string(), configHome, environment.cacheHome.string(),
                                    environment.dataHome.string());
}

bool FolderProtectedLocations::contains(std::string_view path) const {
    const std::string p = Paths::standardize(path);
    if (std::ranges::find(paths_, p) != paths_.end() || UninstallMatcher::isProtected(p, home_)) return true;
    // Looked up at each call, but compared with the identities gathered when the object was built.
    const auto id = ProtectedFolders::identityOnDisk()(p);
    return id && std::ranges::find(identities_, *id) != identities_.end();
}

}  // namespace tessary
