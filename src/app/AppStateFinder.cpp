// Showing findings in the file manager, and the settings pane that Linux
// does not have.

#include <QtConcurrent/QtConcurrentRun>
#include <set>
#include <system_error>

#include "app/AppState.h"
#include "core/i18n/Localization.h"
#include "core/support/SystemLog.h"
#include "platform/ProcessRunner.h"

namespace tessary {

namespace {

constexpr std::string_view kLogCategory = "Finder";

// The desktop's opener, started with an argument vector (the path is one
// argument, never shell text). It may wait for the file manager it starts,
// so it runs off the main thread with a deadline.
void openWithDesktop(const std::filesystem::path& target) {
    ProcessRunner::Request request;
    request.executable = "xdg-open";
    request.arguments = {target.string()};
    request.timeout = std::chrono::seconds(15);
    auto result = ProcessRunner::run(request);
    if (!result || !result->succeeded()) {
        SystemLog::sink()(LogLevel::error, kLogCategory, "The file manager could not be opened.");
    }
}

std::string tildePath(const std::filesystem::path& path, const std::filesystem::path& home) {
    const std::string p = path.string();
    std::string h = home.string();
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    if (h.empty() || h == "/") return p;
    if (p == h) return "~";
    if (p.size() <= h.size() || p.compare(0, h.size(), h) != 0 || p[h.size()] != '/') return p;
    std::string out(1, '~');
    out.append(p, h.size(), std::string::npos);
    return out;
}

}  // namespace

void AppState::installFinderDefaults() {
    // There is no portable "select these items" call: the folders holding
    // the items are opened instead, each once.
    deepRevealProvider = [this](const std::vector<std::filesystem::path>& urls) {
        std::set<std::filesystem::path> folders;
        for (const auto& url : urls) {
            std::filesystem::path p = url;
            if (!p.has_filename()) p = p.parent_path();
            folders.insert(p.parent_path());
        }
        for (const auto& folder : folders) (void)QtConcurrent::run(&pool_, [folder] { openWithDesktop(folder); });
    };
    finderOpenDirectoryProvider = [this](const std::filesystem::path& url) {
        (void)QtConcurrent::run(&pool_, [url] { openWithDesktop(url); });
        return true;
    };
    finderURLIsReachable = [](const std::filesystem::path& url) {
        std::error_code ec;
        return url.is_absolute() && std::filesystem::exists(std::filesystem::symlink_status(url, ec)) && !ec;
    };
    fdaSettingsOpener = [] {
        SystemLog::sink()(LogLevel::info, "FullDiskAccess",
                          "This system has no Full Disk Access setting; nothing to open.");
    };
}

void AppState::clearFinderRevealError() {
    if (!finderRevealError_) return;
    finderRevealError_.reset();
    emit navigationChanged();
}

bool AppState::revealInFinder(const std::vector<std::filesystem::path>& urls) {
    clearFinderRevealError();
    if (urls.empty()) return false;
    std::string missing;
    for (const auto& url : urls) {
        if (finderURLIsReachable && finderURLIsReachable(url)) continue;
        if (!missing.empty()) missing += '\n';
        missing += tildePath(url, environment_.home);
    }
    if (missing.empty()) {
        if (deepRevealProvider) deepRevealProvider(urls);
        return true;
    }
    finderRevealError_ = L("finder.unavailableBody", missing);
    emit navigationChanged();
    return false;
}

bool AppState::openDirectoryInFinder(const std::filesystem::path& url) {
    clearFinderRevealError();
    std::error_code ec;
    const bool folder = std::filesystem::is_directory(url, ec) && !ec;
    if (finderURLIsReachable && finderURLIsReachable(url) && folder && finderOpenDirectoryProvider &&
        finderOpenDirectoryProvider(url)) {
        return true;
    }
    finderRevealError_ = L("finder.unavailableBody", tildePath(url, environment_.home));
    emit navigationChanged();
    return false;
}

}  // namespace tessary
