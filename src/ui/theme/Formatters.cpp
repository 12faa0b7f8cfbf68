/*
 * Keeps one home path behind a mutex and shortens paths against it; callers get copies, not a
 * reference to the stored value.
 */
#include "ui/theme/Formatters.h"

#include <cstdlib>
#include <mutex>

namespace tessary {
namespace {

std::mutex homeMutex;
std::filesystem::path& storedHome() {
    static std::filesystem::path home = [] {
        const char* env = std::getenv("HOME");
        return std::filesystem::path(env ? env : "");
    }();
    return home;
}

}  // namespace

std::string tildePath(const std::filesystem::path& path) {
    std::filesystem::path home;
    {
        // Copied under the lock and formatted after it, so the lock is held only briefly.
        std::lock_guard lock(homeMutex);
        home = storedHome();
    }
    return tildePath(path, home);
}

void setHomeFolder(std::filesystem::path home) {
    std::lock_guard lock(homeMutex);
    storedHome() = std::move(home);
}

std::filesystem::path homeFolder() {
    std::lock_guard lock(homeMutex);
    return storedHome();
}

}  // namespace tessary
