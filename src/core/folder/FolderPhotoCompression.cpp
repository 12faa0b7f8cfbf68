#include "core/folder/FolderPhotoCompression.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>

#include "core/folder/FolderFileErrors.h"
#include "core/folder/FolderOutputChecks.h"
#include "core/folder/FolderReplacementJournal.h"
#include "core/folder/FolderReplacementNaming.h"
#include "core/folder/FolderScanEngine.h"
#include "core/i18n/Localization.h"
#include "core/media/ScratchSpace.h"
#include "core/media/VideoFileSnapshot.h"
#include "platform/Paths.h"
#include "platform/SafeMove.h"
#include "platform/Trash.h"
#include "platform/UniqueFd.h"
#include "platform/WorkPool.h"
#include "platform/image/Exif.h"
#include "platform/image/ImageCodec.h"

namespace tessary::FolderCleaner {
namespace fs = std::filesystem;
namespace {

bool cannotExchange(const Error& e) { return e.code == EINVAL || e.code == ENOSYS || e.code == ENOTSUP; }

void removeQuietly(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// Exchanges the two names; where the file system cannot, three renames
// through a spare name in `scratch` do the same, less atomically.
std::expected<void, Error> swap(const fs::path& a, const fs::path& b, const fs::path& scratch) {
    auto exchanged = SafeMove::exchange(a, b);
    if (exchanged || !cannotExchange(exchanged.error())) return exchanged;
    const fs::path spare = scratch / ".swap";
    if (auto moved = SafeMove::moveNoReplace(a, spare); !moved) return moved;
    if (auto moved = SafeMove::moveNoReplace(b, a); !moved) {
        (void)SafeMove::moveNoReplace(spare, a);
        return moved;
    }
    if (auto moved = SafeMove::moveNoReplace(spare, b); !moved) {
        (void)SafeMove::moveNoReplace(a, b);
        (void)SafeMove::moveNoReplace(spare, a);
        return moved;
    }
    return {};
}

std::expected<fs::path, Error> replaceUnderNewName(const fs::path& original, const fs::path& replacement,
                                                   const std::string& ext, const TrashOperation& trash) {
    const fs::path destination = replacementURL(original, ext);
    if (auto moved = SafeMove::moveNoReplace(replacement, destination); !moved) return std::unexpected(moved.error());
    if (auto trashed = trash(original); !trashed) {
        (void)SafeMove::moveNoReplace(destination, replacement);
        return std::unexpected(trashed.error());
    }
    return destination;
}

// Writes the new photo beside the original with the original's permission
// bits, flushed to disk.
std::expected<void, Error> writeTemporary(const fs::path& path, std::string_view bytes, mode_t mode) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return std::unexpected(Error::fromErrno(errno, "cannot create", path.string()));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::unexpected(Error::fromErrno(n < 0 ? errno : EIO, "cannot write", path.string()));
        done += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd.get(), mode & 07777) != 0)
        return std::unexpected(Error::fromErrno(errno, "cannot set mode", path.string()));
    if (::fsync(fd.get()) != 0) return std::unexpected(Error::fromErrno(errno, "cannot flush", path.string()));
    if (fd.closeChecked() != 0) return std::unexpected(Error::fromErrno(errno, "cannot close", path.string()));
    return {};
}

}  // namespace

int photoConcurrency(unsigned processors) {
    if (processors < 4) return 2;
    if (processors < 8) return static_cast<int>(processors / 2);
    return 4;
}

int defaultPhotoConcurrency() {
    static const int count = photoConcurrency(std::thread::hardware_concurrency());
    return count;
}

std::optional<std::string> compressedData(const fs::path& path, std::optional<FolderContentType> contentType) {
    const auto bytes = FolderScanEngine::readPhoto(path.string());
    if (!bytes) return std::nullopt;
    auto decoded = ImageCodec::decode(*bytes, photoMaxPixel);
    if (!decoded || decoded->image.empty()) return std::nullopt;
    ImageMetadata metadata = decoded->metadata;
    // The pixels were turned upright; a kept orientation tag would turn them again.
    if (!metadata.exif.empty()) metadata.exif = Exif::withUprightOrientation(metadata.exif);
    if (contentType == FolderContentType::jpeg) return jpegData(decoded->image, photoQuality, metadata);
    auto heic = ImageCodec::encodeHeic(decoded->image, photoQuality, metadata);
    if (!heic) return std::nullopt;
    return std::move(*heic);
}

std::expected<fs::path, Error> replace(const fs::path& original, const fs::path& replacement,
                                       const std::optional<std::string>& newExtension, const ReplaceOptions& options) {
    const TrashOperation trash = options.trash ? options.trash : TrashOperation(Trash::moveToTrash);
    if (newExtension) return replaceUnderNewName(original, replacement, *newExtension, trash);

    const auto identity = VideoFileSnapshot::capture(original);
    if (!identity) return std::unexpected(Error::fromErrno(ENOENT, "not a regular file", original.string()));
    // The old file goes to the Trash from a scratch folder of its own, under
    // its own name, so that the Trash shows it as the user knows it.
    const fs::path scratch = original.parent_path() / ScratchSpace::tempName();
    if (::mkdir(scratch.c_str(), 0700) != 0) {
        return std::unexpected(Error::fromErrno(errno, "cannot create", scratch.string()));
    }
    const auto cleanUp = [&scratch] { (void)::rmdir(scratch.c_str()); };
    const fs::path holder = scratch / original.filename();
    if (auto moved = SafeMove::moveNoReplace(replacement, holder); !moved) {
        cleanUp();
        return std::unexpected(moved.error());
    }
    const auto giveBack = [&] {
        (void)SafeMove::moveNoReplace(holder, replacement);
        cleanUp();
    };

    const auto note = FolderReplacementJournal::makeEntry(FolderReplacementJournal::Entry::Kind::photoSwap, original,
                                                          *identity, holder, {}, replacement);
    const fs::path journal = options.journal.value_or(FolderReplacementJournal::defaultPath());
    if (auto noted = FolderReplacementJournal::add(journal, note); !noted) {
        giveBack();
        return std::unexpected(noted.error());
    }
    const auto forget = [&] { FolderReplacementJournal::remove(journal, note.id); };

    if (auto swapped = swap(holder, original, scratch); !swapped) {
        giveBack();
        forget();
        return std::unexpected(swapped.error());
    }
    // Recorded as coming from the photo's own place, so that "put back"
    // returns it beside its replacement.
    const TrashOperation trashHeld = options.trash ? options.trash : TrashOperation([&original](const fs::path& held) {
        return Trash::moveToTrashRestoringTo(held, original);
    });
    if (auto trashed = trashHeld(holder); !trashed) {
        // The new photo leaves the name again; the old one returns to it.
        if (swap(holder, original, scratch)) {
            giveBack();
            forget();
        }
        // Otherwise the note stays for the recovery step.
        return std::unexpected(trashed.error());
    }
    cleanUp();
    forget();
    return original;
}

FolderCleanOutcome compressPhotos(const std::vector<FolderMediaFile>& photos, int maxConcurrent,
                                  const PhotoCompressor& compressor, const ItemDone& onItemDone,
                                  const ReplaceOptions& options) {
    FolderCleanOutcome outcome;
    purgeStaleScratch(photos);
    if (photos.empty()) return outcome;
    const PhotoCompressor encode =
        compressor ? compressor
                   : PhotoCompressor([](const FolderMediaFile& f) { return compressedData(f.url, f.contentType); });

    std::mutex handling;
    const auto handle = [&](const FolderMediaFile& photo, const std::optional<std::string>& bytes) {
        const std::string name = Paths::lastComponent(photo.url);
        if (!bytes) {
            outcome.recordFailure(name, L("folder.fail.encodeFailed"));
            return;
        }
        if (static_cast<std::int64_t>(bytes->size()) >= photo.size) return;
        if (!isValidImageData(*bytes)) {
            outcome.recordFailure(name, L("folder.fail.badOutput"));
            return;
        }
        if (!sourceUnchanged(photo)) {
            outcome.recordFailure(name, L("folder.fail.sourceChanged"));
            return;
        }
        struct stat st {};
        const mode_t mode = ::lstat(photo.url.c_str(), &st) == 0 ? st.st_mode : mode_t{0644};
        const fs::path temporary = fs::path(photo.url).parent_path() / ScratchSpace::tempName();
        if (auto written = writeTemporary(temporary, *bytes, mode); !written) {
            removeQuietly(temporary);
            outcome.recordFailure(name, fileErrorText(written.error()));
            return;
        }
        if (!isValidImageFile(temporary)) {
            removeQuietly(temporary);
            outcome.recordFailure(name, L("folder.fail.badOutput"));
            return;
        }
        if (auto replaced = replace(photo.url, temporary, std::nullopt, options); !replaced) {
            removeQuietly(temporary);
            outcome.recordFailure(name, fileErrorText(replaced.error()));
            return;
        }
        outcome.freedBytes += photo.size - static_cast<std::int64_t>(bytes->size());
        outcome.processed += 1;
    };

    // Only the encoding runs in parallel; each result is then handled under
    // the lock, one at a time, in the order the encodings finish.
    WorkPool::shared().parallelFor(
        photos.size(),
        [&](std::size_t i) {
            const auto bytes = encode(photos[i]);
            const std::lock_guard guard(handling);
            handle(photos[i], bytes);
            if (onItemDone) onItemDone(Paths::lastComponent(photos[i].url));
        },
        static_cast<std::size_t>(std::max(1, maxConcurrent)));
    return outcome;
}

}  // namespace tessary::FolderCleaner
