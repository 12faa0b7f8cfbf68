#include "core/folder/FolderVideoReplacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/folder/FolderFileErrors.h"
#include "core/folder/FolderReplacementJournal.h"
#include "core/folder/FolderReplacementNaming.h"
#include "core/i18n/Localization.h"
#include "core/support/Uuid.h"
#include "platform/SafeMove.h"
#include "platform/UniqueFd.h"

namespace tessary::FolderVideoReplacement {
namespace fs = std::filesystem;
namespace {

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

std::expected<void, CommitError> commit(const fs::path& original, const fs::path& output,
                                        const VideoFileSnapshot& snapshot, const VideoFileSnapshot& validatedOutput,
                                        const std::optional<std::string>& newExtension, const CommitOptions& options,
                                        std::stop_token stop) {
    using Kind = CommitError::Kind;
    const MoveOperation move = options.move ? options.move : MoveOperation(SafeMove::moveNoReplace);
    const RemoveOperation remove = options.remove ? options.remove : RemoveOperation(removeFile);
    const fs::path journal = options.journal.value_or(FolderReplacementJournal::defaultPath());

    if (stop.stop_requested()) return std::unexpected(failure(Kind::cancelled));
    if (VideoFileSnapshot::capture(original) != snapshot) return std::unexpected(failure(Kind::changed));
    const auto outputNow = VideoFileSnapshot::capture(output);
    if (!outputNow || *outputNow != validatedOutput || outputNow->size <= 0 || outputNow->size >= snapshot.size ||
        (outputNow->inode == snapshot.inode && outputNow->device == snapshot.device)) {
        return std::unexpected(failure(Kind::changed));
    }
    if (auto flushed = SafeMove::flushFile(output); !flushed) {
        return std::unexpected(failure(Kind::fileSystem, flushed.error()));
    }

    const fs::path destination = newExtension ? FolderCleaner::replacementURL(original, *newExtension) : original;
    std::string backupName(backupPrefix);
    backupName += Uuid::random().text();
    if (original.has_extension()) backupName += original.extension().string();
    const fs::path backup = original.parent_path() / backupName;

    // Noted before the original leaves its name, so that a crash at any later
    // point is undone at the next start.
    const auto note = FolderReplacementJournal::makeEntry(FolderReplacementJournal::Entry::Kind::videoCommit, original,
                                                          snapshot, backup, destination, output);
    if (auto noted = FolderReplacementJournal::add(journal, note); !noted) {
        return std::unexpected(failure(Kind::fileSystem, noted.error()));
    }
    const auto forget = [&] { FolderReplacementJournal::remove(journal, note.id); };

    if (auto moved = move(original, backup); !moved) {
        forget();
        return std::unexpected(failure(Kind::fileSystem, moved.error()));
    }

    std::optional<CommitError> pending;
    bool outputMoved = false;
    if (stop.stop_requested()) {
        pending = failure(Kind::cancelled);
    } else if (auto moved = move(output, destination); !moved) {
        pending = failure(Kind::fileSystem, moved.error());
    } else {
        outputMoved = true;
        if (stop.stop_requested()) {
            pending = failure(Kind::cancelled);
        } else if (VideoFileSnapshot::capture(backup) != snapshot ||
                   VideoFileSnapshot::capture(destination) != *outputNow) {
            pending = failure(Kind::changed);
        } else if (auto flushed = SafeMove::flushFolder(destination.parent_path()); !flushed) {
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
    const CommitError retained{Kind::originalRetained, std::nullopt, backup.string()};
    if (outputMoved && !move(destination, output)) return std::unexpected(retained);
    if (!move(backup, original)) return std::unexpected(retained);
    forget();
    return std::unexpected(*pending);
}

}  // namespace tessary::FolderVideoReplacement
