/*
 * Moves files to the Trash, each only while it is still the entry the scan saw. trash() checks a
 * file, and its keeper when it has one, through the folder held open; trashEntry() then moves it
 * into a new scratch folder beside it and checks its identity again, and trashHeldEntry() passes
 * it on. Moving first means that whatever later appears under the old name is not what gets
 * trashed. When a step fails, the entry is moved back to its name.
 */
#include "core/folder/FolderTrashing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/folder/FolderFileErrors.h"
#include "core/i18n/Localization.h"
#include "core/media/ScratchSpace.h"
#include "platform/Paths.h"
#include "platform/SafeMove.h"
#include "platform/Trash.h"

namespace tessary::FolderCleaner {
namespace fs = std::filesystem;
namespace {

// Inode numbers are unique only within one device, so both have to match.
bool sameEntry(const struct stat& a, const struct stat& b) { return a.st_ino == b.st_ino && a.st_dev == b.st_dev; }

// The kept copy of a duplicate, still the regular file the scan saw.
bool keeperStands(const FolderMediaFile& keeper) {
    const auto place = FolderPlace::reach(keeper);
    return place && place->scanned(keeper).has_value();
}

}  // namespace

std::expected<void, Error> trashEntry(const FolderPlace& place, const std::string& name,
                                      const VideoFileSnapshot& expected, const TrashOperation& trash,
                                      const std::optional<fs::path>& restoresTo) {
    const auto changed = [&] { return std::unexpected(Error::fromErrno(FolderPlace::changed, "changed", name)); };
    const std::string scratch = ScratchSpace::tempName();
    // mkdirat fails when the name exists, so the scratch folder is new, and mode 0700 shuts other
    // users out. It is made relative to the open folder, not through its path.
    if (::mkdirat(place.fd(), scratch.c_str(), 0700) != 0)
        return std::unexpected(Error::fromErrno(errno, "cannot create", place.real(scratch).string()));
    // AT_REMOVEDIR removes an empty folder only, so an entry still inside is never deleted by
    // this.
    const auto removeScratch = [&] { (void)::unlinkat(place.fd(), scratch.c_str(), AT_REMOVEDIR); };
    const fs::path held = place.at(scratch) / name;
    if (auto moved = SafeMove::moveNoReplace(place.at(name), held); !moved) {
        removeScratch();
        return moved;
    }
    const auto putBack = [&] {
        // If another file has taken the name meanwhile, the move fails instead of replacing it;
        // the scratch folder then stays, because it still holds the entry.
        if (SafeMove::moveNoReplace(held, place.at(name))) removeScratch();
    };
    // Captured after the move, so a file swapped in between the caller's check and the move is
    // noticed. The move within the folder keeps inode and device, which is why they can be
    // compared.
    const auto now = VideoFileSnapshot::capture(held);
    if (!now || now->inode != expected.inode || now->device != expected.device) {
        putBack();
        return changed();
    }
    // Without a given target the entry restores to its original path, not to the scratch folder it
    // is trashed from.
    if (auto trashed = trashHeldEntry(place, scratch, name, trash, restoresTo.value_or(place.real(name))); !trashed) {
        putBack();
        return trashed;
    }
    removeScratch();
    return {};
}

std::expected<void, Error> trashHeldEntry(const FolderPlace& place, const std::string& scratch, const std::string& name,
                                          const TrashOperation& trash, const fs::path& restoresTo) {
    // The Trash is handed the scratch folder's own path: it must still lead
    // to the folder held open, not through a link put on the way since.
    const fs::path realScratch = place.real(scratch);
    // One stat follows the full path, links included, and the other starts from the open folder;
    // the same inode and device prove that the path still ends at our scratch folder.
    const auto leadsHere = [&] {
        struct stat viaPath {};
        struct stat viaPlace {};
        return ::stat(realScratch.c_str(), &viaPath) == 0 &&
               ::fstatat(place.fd(), scratch.c_str(), &viaPlace, AT_SYMLINK_NOFOLLOW) == 0 &&
               sameEntry(viaPath, viaPlace);
    };
    const auto changed = [&] { return std::unexpected(Error::fromErrno(FolderPlace::changed, "changed", name)); };
    if (!leadsHere()) return changed();
    const fs::path realHeld = realScratch / name;
    // A supplied operation receives the held path only; restoresTo reaches just the default Trash
    // call.
    auto trashed = trash ? trash(realHeld) : Trash::moveToTrashRestoringTo(realHeld, restoresTo);
    // A path changed under the Trash is the reason it failed: it leads
    // elsewhere now, or it found nothing while the entry is still held here
    // (a folder on the way was away for a moment and is back).
    const auto stillHeld = [&] {
        struct stat st {};
        return ::fstatat(place.fd(), (scratch + "/" + name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    };
    const auto lookupFailed = [](const Error& e) { return e.code == ENOENT || e.code == ENOTDIR || e.code == ELOOP; };
    // ENOENT while the entry is still in the scratch folder is reported as changed, whereas EACCES
    // on a path that still leads here is passed on as it is.
    if (!trashed && (!leadsHere() || (lookupFailed(trashed.error()) && stillHeld()))) return changed();
    return trashed;
}

FolderCleanOutcome trash(const std::vector<FolderMediaFile>& files, const ItemDone& onItemDone,
                         const TrashOperation& trashOperation, const std::map<std::string, FolderMediaFile>& keepers) {
    FolderCleanOutcome outcome;
    for (const auto& file : files) {
        const std::string name = Paths::lastComponent(file.url);
        // Keyed by the path of the file to remove; a file without an entry is trashed with no
        // keeper check.
        const auto keeper = keepers.find(file.url);
        auto place = FolderPlace::reach(file);
        const auto scanned = place ? place->scanned(file) : std::nullopt;
        struct stat st {};
        // The link count has to be read before trashing, as the name is gone from the folder
        // afterwards. With a count of 2 the file adds to `processed` but not to either byte total.
        const bool otherLinks =
            place && ::fstatat(place->fd(), place->name().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_nlink > 1;
        // An unreachable folder also leaves `scanned` empty, so the next branch can dereference
        // both `place` and `scanned`.
        if (!scanned || (keeper != keepers.end() && !keeperStands(keeper->second))) {
            outcome.recordFailure(name, L("folder.fail.sourceChanged"), file.url);
        } else if (auto moved = trashEntry(*place, place->name(), *scanned, trashOperation); !moved) {
            outcome.recordFailure(name, fileErrorText(moved.error()), file.url);
        } else {
            // Another name still holds the bytes: nothing was freed.
            if (!otherLinks) {
                outcome.freedBytes += file.size;
                outcome.trashedBytes += file.size;
            }
            outcome.processed += 1;
            outcome.changedFiles.push_back({file.url, file.size, std::nullopt});
        }
        // Called for failed files too, so a progress count reaches the number of files.
        if (onItemDone) onItemDone(name);
    }
    return outcome;
}

}  // namespace tessary::FolderCleaner
