#include "core/support/Environment.h"

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>
#include <utility>

namespace tessary {
namespace {

std::filesystem::path envPath(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v != '/') return {};
    return v;
}

std::filesystem::path realHome() {
    if (auto h = envPath("HOME"); !h.empty()) return h;
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return "/";
}

std::filesystem::path resourceFolder() {
    if (auto r = envPath("TESSARY_RESOURCES"); !r.empty()) return r;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto installed = exe.parent_path().parent_path() / "share" / "tessary";
        if (std::filesystem::is_directory(installed, ec)) return installed;
    }
    return TESSARY_SOURCE_RESOURCES;
}

}  // namespace

Environment Environment::fromMachine() {
    Environment env;
    env.home = realHome();
    env.resources = resourceFolder();
    env.dataHome = envPath("XDG_DATA_HOME");
    if (env.dataHome.empty()) env.dataHome = env.home / ".local/share";
    env.cacheHome = envPath("XDG_CACHE_HOME");
    if (env.cacheHome.empty()) env.cacheHome = env.home / ".cache";
    env.stateHome = envPath("XDG_STATE_HOME");
    if (env.stateHome.empty()) env.stateHome = env.home / ".local/state";
    env.configHome = envPath("XDG_CONFIG_HOME");
    if (env.configHome.empty()) env.configHome = env.home / ".config";
    return env;
}

std::filesystem::path Environment::tool(std::string_view name) const {
    if (auto it = tools.find(name); it != tools.end()) return it->second;
    for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/", "/usr/sbin/", "/sbin/"}) {
        std::filesystem::path p = std::string(dir) + std::string(name);
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

std::filesystem::path Environment::inHome(std::string_view relative) const {
    const std::pair<std::string_view, const std::filesystem::path*> moved[] = {
        {".cache", &cacheHome}, {".config", &configHome}, {".local/share", &dataHome}, {".local/state", &stateHome}};
    for (const auto& [prefix, folder] : moved) {
        if (folder->empty() || !relative.starts_with(prefix)) continue;
        std::string_view rest = relative.substr(prefix.size());
        if (!rest.empty() && rest.front() != '/') continue;
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        // A folder the variable names with a trailing slash or "." is the
        // same folder: the default's items must not come twice.
        std::filesystem::path base = folder->lexically_normal();
        if (!base.has_filename() && base.has_parent_path()) base = base.parent_path();
        return rest.empty() ? base : base / std::filesystem::path(rest);
    }
    return home / std::filesystem::path(relative);
}

std::filesystem::path Environment::underRoot(std::string_view absolute) const {
    std::string_view rel = absolute;
    while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
    return systemRoot / std::filesystem::path(rel);
}

}  // namespace tessary
