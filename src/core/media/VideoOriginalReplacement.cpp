#include "core/media/VideoOriginalReplacement.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <string>

#include "core/support/Uuid.h"
#include "platform/Paths.h"
#include "platform/SafeMove.h"
#include "platform/Trash.h"

namespace tessary::VideoOriginalReplacement {
namespace fs = std::filesystem;
namespace {

constexpr int kNumberedNames = 999;

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isTaken(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 || errno != ENOENT;
}

std::string folderOf(const fs::path& p) { return Paths::parent(Paths::standardize(fs::absolute(p).string())); }

}  // namespace

fs::path freeName(const fs::path& original, const std::string& ext,
                  const std::function<bool(const fs::path&)>& exists) {
    const fs::path folder = original.parent_path();
    const std::string base = Paths::stem(original.filename().string());
    const std::string suffix = ext.empty() ? std::string() : "." + ext;
    for (int n = 0; n <= kNumberedNames; ++n) {
        const fs::path candidate = folder / ((n == 0 ? base : base + "-" + std::to_string(n)) + suffix);
        if (!(exists ? exists(candidate) : isTaken(candidate))) return candidate;
    }
    return folder / (base + "-" + Uuid::random().text() + suffix);
}

fs::path target(const fs::path& original, const fs::path& copy) {
    const std::string originalExt = Paths::extension(original.filename().string());
    const std::string copyExt = Paths::extension(copy.filename().string());
    if (lower(originalExt) == lower(copyExt)) return original;
    return freeName(original, copyExt);
}

std::expected<fs::path, Failure> replace(const fs::path& original, const VideoFileSnapshot& originalSnapshot,
                                         const fs::path& copy, const VideoFileSnapshot& copySnapshot,
                                         const TrashOperation& trash, const MoveOperation& move) {
    const Failure changed{Failure::Kind::sourceChanged, std::nullopt};
    if (folderOf(original) != folderOf(copy)) return std::unexpected(changed);
    if (VideoFileSnapshot::capture(original) != originalSnapshot) return std::unexpected(changed);
    if (VideoFileSnapshot::capture(copy) != copySnapshot) return std::unexpected(changed);
    const fs::path destination = target(original, copy);
    auto trashed = trash ? trash(original) : Trash::moveToTrash(original);
    if (!trashed) return std::unexpected(Failure{Failure::Kind::trashFailed, trashed.error()});
    auto moved = move ? move(copy, destination) : SafeMove::moveNoReplace(copy, destination);
    // The original is in the Trash by now; the copy stays where it is.
    if (!moved) return copy;
    return destination;
}

}  // namespace tessary::VideoOriginalReplacement
