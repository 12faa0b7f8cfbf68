/*
 * Swaps a processed copy in for its original in a fixed order: check folder and snapshots, choose
 * the name, read the original's attributes, trash it, move the copy, then apply the attributes.
 * Until the trash step succeeds nothing has been changed, so the failures returned all come from
 * that first half.
 */
#include "core/media/VideoOriginalReplacement.h"

#include <cctype>
#include <string>

#include "core/media/FreeSiblingName.h"
#include "platform/Paths.h"
#include "platform/SafeMove.h"
#include "platform/TakenPlace.h"
#include "platform/Trash.h"

namespace tessary::VideoOriginalReplacement {
namespace fs = std::filesystem;
namespace {

std::string lower(std::string text) {
    // The cast matters because tolower is undefined for negative char values, which UTF-8 bytes
    // can be.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string folderOf(const fs::path& p) { return Paths::parent(Paths::standardize(fs::absolute(p).string())); }

}  // namespace

fs::path freeName(const fs::path& original, const std::string& ext,
                  const std::function<bool(const fs::path&)>& exists) {
    std::string suffix;
    if (!ext.empty()) suffix.append(".").append(ext);
    // The caller's test says "taken" while the search asks "free", hence the negation.
    return FreeSiblingName::first(
        original.parent_path(), Paths::stem(original.filename().string()), suffix,
        [&](const fs::path& candidate) { return exists ? !exists(candidate) : FreeSiblingName::nothingAt(candidate); });
}

fs::path target(const fs::path& original, const fs::path& copy) {
    const std::string originalExt = Paths::extension(original.filename().string());
    const std::string copyExt = Paths::extension(copy.filename().string());
    // For "clip.MOV" and a copy "new.mov" the result is "clip.MOV", still occupied until the
    // original is trashed; for "clip.avi" and "new.mp4" it is "clip.mp4" if free.
    if (lower(originalExt) == lower(copyExt)) return original;
    return freeName(original, copyExt);
}

std::expected<fs::path, Failure> replace(const fs::path& original, const VideoFileSnapshot& originalSnapshot,
                                         const fs::path& copy, const VideoFileSnapshot& copySnapshot,
                                         const TrashOperation& trash, const MoveOperation& move) {
    const Failure changed{Failure::Kind::sourceChanged, std::nullopt};
    if (folderOf(original) != folderOf(copy)) return std::unexpected(changed);
    // A file that is gone captures as none, which differs from any snapshot and so also counts as
    // changed.
    if (VideoFileSnapshot::capture(original) != originalSnapshot) return std::unexpected(changed);
    if (VideoFileSnapshot::capture(copy) != copySnapshot) return std::unexpected(changed);
    const fs::path destination = target(original, copy);
    // Read before the original leaves: the copy takes its dates and mode.
    const auto attributes = TakenPlace::read(original);
    auto trashed = trash ? trash(original) : Trash::moveToTrash(original);
    if (!trashed) return std::unexpected(Failure{Failure::Kind::trashFailed, trashed.error()});
    auto moved = move ? move(copy, destination) : SafeMove::moveNoReplace(copy, destination);
    // The original is in the Trash by now; the copy stays where it is.
    const fs::path placed = moved ? destination : copy;
    // The replacement has happened: a copy that could not take the dates is
    // still the one that stays.
    if (attributes) (void)TakenPlace::apply(placed, *attributes);
    return placed;
}

}  // namespace tessary::VideoOriginalReplacement
