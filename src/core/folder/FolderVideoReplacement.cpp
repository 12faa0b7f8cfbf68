/*
 * Puts a validated copy in its original's place and deletes the original, or moves both back.
 * commit compares the two files with their snapshots, notes the swap in a journal, renames the
 * original to a backup name, moves the copy to its final name and deletes the backup last. A
 * failure after the first move goes to the roll-back at the end, which undoes the moves in reverse
 * order. The journal note is dropped once the swap is finished or fully undone.
 */
#include "core/folder/FolderVideoReplacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/folder/FolderFileErrors.h"
#include "core/folder/FolderPlace.h"
#include "core/folder/FolderReplacementJournal.h"
#include "core/folder/FolderReplacementNaming.h"
#include "core/i18n/Localization.h"
#include "core/support/Uuid.h"
#include "platform/SafeMove.h"
#include "platform/TakenPlace.h"
#include "platform/UniqueFd.h"

namespace tessary::FolderVideoReplacement {
namespace fs = std::filesystem;
namespace {

// The flush result is ignored because the file is already gone by then. Reporting an error would
// make commit roll back from a backup that no longer exists.
std::expected<void, Error> removeFile(const fs::path& path) {
    if (::unlink(path.c_str()) != 0) return std::unexpected(Error::fromErrno(errno, "cannot delete", path.string()));
    (void)SafeMove::flushFolder(path.parent_path());
    return {};
}

CommitError failure(CommitError::Kind kind, std::optional<Error> error = std::nullopt) {
    return CommitError{kind, std::move(error), {}};
}

}  // namespace

std::string CommitError::localizedDescription() const {
    switch (kind) {
        case Kind::cancelled:
            return L("folder.fail.cancelled");
        case Kind::changed:
            return L("folder.fail.sourceChanged");
        case Kind::fileSystem:
            return error ? FolderCleaner::fileErrorText(*error) : L("folder.fail.fs.other");
        case Kind::originalRetained:
            return L("folder.video.originalRetained", backupPath);
    }
    return L("folder.fail.fs.other");
}

// No file is renamed before the move to the backup name, so the returns up to that point need no
// roll-back.
std::expected<void, CommitError> commit(const fs::path& original, const fs::path& output,
                                        const VideoFileSnapshot& snapshot, const VideoFileSnapshot& validatedOutput,
                                        const std::optional<std::string>& newExtension, const CommitOptions& options,
                                        std::stop_token stop) {
    using Kind = CommitError::Kind;
    const MoveOperation move = options.move ? options.move : MoveOperation(SafeMove::moveNoReplace);
    const RemoveOperation remove = options.remove ? options.remove : RemoveOperation(removeFile);
    const fs::path journal = options.journal.value_or(FolderReplacementJournal::defaultPath());

    if (stop.stop_requested()) return std::unexpected(failure(Kind::cancelled));
    auto reached = FolderCleaner::FolderPlace::reach(options.root, original);
    if (!reached) {
        return std::unexpected(reached.error().code == FolderCleaner::FolderPlace::changed
                                   ? failure(Kind::changed)
                                   : failure(Kind::fileSystem, reached.error()));
    }
    const FolderCleaner::FolderPlace& place = *reached;
    // Every step below names the files through the folder reached above.
    const fs::path here = place.file();
    const fs::path copy = place.pinned(output);
    // A file that cannot be captured gives an empty value, which never equals the snapshot, so a
    // vanished original counts as changed too.
    if (VideoFileSnapshot::capture(here) != snapshot) return std::unexpected(failure(Kind::changed));
    const auto outputNow = VideoFileSnapshot::capture(copy);
    // The copy must still be the validated one, hold data and be strictly smaller: 100 bytes
    // against 100 is refused. The same inode on the same device would mean that both names lead to
    // one file, not to a copy.
    if (!outputNow || *outputNow != validatedOutput || outputNow->size <= 0 || outputNow->size >= snapshot.size ||
        (outputNow->inode == snapshot.inode && outputNow->device == snapshot.device)) {
        return std::unexpected(failure(Kind::changed));
    }
    // The copy takes the original's dates and mode before it takes its name;
    // what it looks like from here on is what the checks below expect.
    std::optional<VideoFileSnapshot> placed = outputNow;
    if (const auto attributes = TakenPlace::read(place.fd(), place.name())) {
        // A volume that refuses one of them may still have taken the other.
        (void)TakenPlace::apply(copy, *attributes);
        // Captured again because new dates and mode can change the snapshot, and the check after
        // the move compares against this one.
        placed = VideoFileSnapshot::capture(copy);
        if (!placed) return std::unexpected(failure(Kind::changed));
    }
    // The copy's content must be on disk before the original is disturbed.
    if (auto flushed = SafeMove::flushFile(copy); !flushed) {
        return std::unexpected(failure(Kind::fileSystem, flushed.error()));
    }

    const fs::path destination = newExtension ? FolderCleaner::replacementURL(here, *newExtension) : here;
    // The random part keeps backups of different swaps apart, and the original's extension stays
    // at the end of the name.
    std::string backupName(backupPrefix);
    backupName += Uuid::random().text();
    if (original.has_extension()) backupName += original.extension().string();
    const fs::path backup = place.at(backupName);

    // Noted before the original leaves its name, so that a crash at any later
    // point is undone at the next start.
    auto note = FolderReplacementJournal::makeEntry(
        FolderReplacementJournal::Entry::Kind::videoCommit, place.real(place.name()), snapshot, place.real(backupName),
        place.real(destination.filename().string()), copy == output ? output : place.real(output.filename().string()));
    note.root = place.root();
    if (auto noted = FolderReplacementJournal::add(journal, note); !noted) {
        return std::unexpected(failure(Kind::fileSystem, noted.error()));
    }
    const auto forget = [&] { FolderReplacementJournal::remove(journal, note.id); };

    // Checked once more just before the original leaves its name.
    if (VideoFileSnapshot::capture(here) != snapshot) {
        forget();
        return std::unexpected(failure(Kind::changed));
    }
    // When this move fails the original still has its name, so dropping the note is all there is
    // to undo.
    if (auto moved = move(here, backup); !moved) {
        forget();
        return std::unexpected(failure(Kind::fileSystem, moved.error()));
    }

    // Holds the reason for failing while the files are moved back; it is returned only if that
    // succeeds.
    std::optional<CommitError> pending;
    bool outputMoved = false;
    if (stop.stop_requested()) {
        pending = failure(Kind::cancelled);
    } else if (auto moved = move(copy, destination); !moved) {
        pending = failure(Kind::fileSystem, moved.error());
    } else {
        outputMoved = true;
        // The last point at which a stop is honoured: the removal of the backup below cannot be
        // undone.
        if (stop.stop_requested()) {
            pending = failure(Kind::cancelled);
        } else if (VideoFileSnapshot::capture(backup) != snapshot ||
                   VideoFileSnapshot::capture(destination) != *placed) {
            pending = failure(Kind::changed);
        } else if (auto flushed = SafeMove::flushFolder(place.folder()); !flushed) {
            // The new name must be on disk before the only other copy goes.
            pending = failure(Kind::fileSystem, flushed.error());
        } else if (auto removed = remove(backup); !removed) {
            pending = failure(Kind::fileSystem, removed.error());
        } else {
            forget();
            return {};
        }
    }

    // A failed roll-back keeps its note: the recovery step tries again at the
    // next start.
    const CommitError retained{Kind::originalRetained, std::nullopt, place.real(backupName).string()};
    // The copy has to leave first: without a new extension the destination is the original's own
    // name. If either move fails, the error gives the backup's path, where the original still
    // lies.
    if (outputMoved && !move(destination, copy)) return std::unexpected(retained);
    if (!move(backup, here)) return std::unexpected(retained);
    forget();
    return std::unexpected(*pending);
}

}  // namespace tessary::FolderVideoReplacement
