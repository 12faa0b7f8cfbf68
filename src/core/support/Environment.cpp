#include "core/support/Environment.h"

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>

#include "core/support/ProtectedFolders.h"
#include "core/support/SystemLog.h"
#include "core/support/UserFolders.h"
#include "platform/Paths.h"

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

// The folder variables with their default below the home, config first: the
// user folders are read from the config folder that is kept.
struct FolderVariable {
    const char* name;
    std::filesystem::path Environment::*field;
    const char* underHome;
};

constexpr FolderVariable kFolderVariables[] = {
    {"XDG_CONFIG_HOME", &Environment::configHome, ".config"},
    {"XDG_DATA_HOME", &Environment::dataHome, ".local/share"},
    {"XDG_CACHE_HOME", &Environment::cacheHome, ".cache"},
    {"XDG_STATE_HOME", &Environment::stateHome, ".local/state"},
};

// Each replaced folder is logged once per process, however often the
// machine's environment is read.
void logReplacedFolders(const std::vector<std::string>& lines) {
    static std::mutex lock;
    static std::set<std::string, std::less<>> logged;
    std::lock_guard guard(lock);
    for (const std::string& line : lines) {
        if (logged.insert(line).second) SystemLog::sink()(LogLevel::error, "Environment", line);
    }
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
    logReplacedFolders(env.useDefaultsForProtectedFolders());
    return env;
}

std::vector<std::string> Environment::useDefaultsForProtectedFolders() {
    std::vector<std::string> lines;
    const auto replace = [&](const FolderVariable& v) {
        std::filesystem::path& folder = this->*(v.field);
        const std::filesystem::path fallback = home / v.underHome;
        // The default itself stays, protected or not: there is no other.
        if (folder == fallback) return;
        lines.push_back(std::string(v.name) + " names " + folder.string() +
                        ", the home, a system folder or a user's own folder (or one holding them); using " +
                        fallback.string());
        folder = fallback;
    };
    // Any folder directly below the system root is refused here, a
    // fixture's too: no folder variable names one for good.
    const auto belowRoot = [&](const std::filesystem::path& folder) {
        const std::string root = Paths::standardize(systemRoot.native());
        if (Paths::parent(Paths::standardize(folder.native())) == root) return true;
        std::error_code error;
        const auto real = std::filesystem::canonical(folder, error);
        return !error && Paths::parent(real.native()) == root;
    };
    // Without the user folders first: they are read from the config folder.
    const ProtectedFolders bare(home, systemRoot, {});
    for (const FolderVariable& v : kFolderVariables) {
        const auto& folder = this->*(v.field);
        if (!folder.empty() && (bare.covers(folder) || belowRoot(folder))) replace(v);
    }
    const ProtectedFolders full = ProtectedFolders::of(*this);
    for (const FolderVariable& v : kFolderVariables) {
        if (!(this->*(v.field)).empty() && full.covers(this->*(v.field))) replace(v);
    }
    return lines;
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
        // A variable set to the home, a system folder or a user folder
        // would make every place of the defaults a place among the user's
        // or the system's own folders: the default below the home stands
        // instead (and needs no look itself).
        if (*folder != home / prefix && ProtectedFolders::of(*this).covers(*folder)) break;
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
