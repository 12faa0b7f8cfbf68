#include "core/folder/FolderProtectedLocations.h"

#include <algorithm>
#include <cstdlib>

#include "core/apps/UninstallMatcher.h"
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
    if (!dataHome.empty()) paths_.push_back(Paths::standardize(dataHome + "/Trash"));
    for (auto& p : UninstallMatcher::protectedPaths(home_)) paths_.push_back(std::move(p));
}

FolderProtectedLocations FolderProtectedLocations::of(const Environment& environment) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string configHome =
        config != nullptr && config[0] == '/' ? std::string(config) : (environment.home / ".config").string();
    return FolderProtectedLocations(environment.home.string(), configHome, environment.cacheHome.string(),
                                    environment.dataHome.string());
}

bool FolderProtectedLocations::contains(std::string_view path) const {
    const std::string p = Paths::standardize(path);
    return std::ranges::find(paths_, p) != paths_.end() || UninstallMatcher::isProtected(p, home_);
}

}  // namespace tessary
