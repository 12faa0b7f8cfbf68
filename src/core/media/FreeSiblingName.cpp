/*
 * Searches for an unused file name by offering numbered candidates to a predicate. Nothing is
 * created, so an answer holds only for the moment of the test.
 */
#include "core/media/FreeSiblingName.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "core/support/Uuid.h"

namespace tessary::FreeSiblingName {
namespace fs = std::filesystem;
namespace {

constexpr int kNumberedNames = 999;

}  // namespace

fs::path first(const fs::path& folder, std::string_view name, std::string_view suffix, const IsFree& isFree) {
    // For "clip" and ".mp4", an empty tail gives clip.mp4 and "1" gives clip-1.mp4.
    const auto named = [&](std::string_view tail) {
        std::string file(name);
        if (!tail.empty()) file.append("-").append(tail);
        file.append(suffix);
        return folder / file;
    };
    for (int n = 0; n <= kNumberedNames; ++n) {
        const fs::path candidate = named(n == 0 ? std::string() : std::to_string(n));
        if (isFree(candidate)) return candidate;
    }
    return named(Uuid::random().text());
}

bool nothingAt(const fs::path& path) {
    struct stat st {};
    // Other errors, such as a denied search permission, count as occupied.
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

IsFree freeAndNot(const fs::path& source) {
    std::error_code ec;
    // The source is resolved once, when the predicate is made.
    return [resolved = fs::weakly_canonical(fs::absolute(source), ec)](const fs::path& candidate) {
        std::error_code e;
        return nothingAt(candidate) && fs::weakly_canonical(candidate, e) != resolved;
    };
}

}  // namespace tessary::FreeSiblingName
