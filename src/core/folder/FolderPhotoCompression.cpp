#include "core/folder/FolderPhotoCompression.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "core/folder/FolderFileErrors.h"
#include "core/folder/FolderOutputChecks.h"
#include "core/folder/FolderPlace.h"
#include "core/folder/FolderReplacementJournal.h"
#include "core/folder/FolderReplacementNaming.h"
#include "core/folder/FolderScanEngine.h"
#include "core/i18n/Localization.h"
#include "core/media/ScratchSpace.h"
#include "core/media/VideoFileSnapshot.h"
#include "platform/CpuBudget.h"
#include "platform/Paths.h"
#include "platform/SafeMove.h"
#include "platform/TakenPlace.h"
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

std::unexpected<Error> changedFile(const std::string& name) {
    return std::unexpected(Error::fromErrno(FolderPlace::changed, "changed", name));
}

bool sameFile(const std::optional<VideoFileSnapshot>& now, const VideoFileSnapshot& expected) {
    return now && now->inode == expected.inode && now->device == expected.device;
}

// `replacement` (a path in the place's folder) takes the first free name
// with the new extension, then the original goes to the Trash.
std::expected<fs::path, Error> replaceUnderNewName(const FolderPlace& place, const VideoFileSnapshot& expected,
                                                   const fs::path& replacement, const std::string& ext,
                                                   const TrashOperation& trash) {
    const fs::path destination = replacementURL(place.file(), ext);
    if (auto moved = SafeMove::moveNoReplace(replacement, destination); !moved) return std::unexpected(moved.error());
    if (auto trashed = trashEntry(place, place.name(), expected, trash); !trashed) {
        (void)SafeMove::moveNoReplace(destination, replacement);
        return std::unexpected(trashed.error());
    }
    return place.real(destination.filename().string());
}

// The swap of the replacement with the original through a scratch folder of
// the place's, noted in the journal meanwhile.
std::expected<fs::path, Error> swapIn(const FolderPlace& place, const FolderMediaFile& original,
                                      const VideoFileSnapshot& expected, const fs::path& replacement,
                                      const ReplaceOptions& options) {
    // The old file goes to the Trash from a scratch folder of its own, under
    // its own name, so that the Trash shows it as the user knows it.
    const std::string scratchName = ScratchSpace::tempName();
    if (::mkdirat(place.fd(), scratchName.c_str(), 0700) != 0) {
        return std::unexpected(Error::fromErrno(errno, "cannot create", place.real(scratchName).string()));
    }
    const fs::path scratch = place.at(scratchName);
    const auto cleanUp = [&] { (void)::unlinkat(place.fd(), scratchName.c_str(), AT_REMOVEDIR); };
    const fs::path holder = scratch / place.name();
    if (auto moved = SafeMove::moveNoReplace(replacement, holder); !moved) {
        cleanUp();
        return std::unexpected(moved.error());
    }
    const auto giveBack = [&] {
        (void)SafeMove::moveNoReplace(holder, replacement);
        cleanUp();
    };

    const fs::path realReplacement =
        replacement.parent_path() == place.folder() ? place.real(replacement.filename().string()) : replacement;
    auto note =
        FolderReplacementJournal::makeEntry(FolderReplacementJournal::Entry::Kind::photoSwap, place.real(place.name()),
                                            expected, place.real(scratchName) / place.name(), {}, realReplacement);
    note.root = place.root();
    const fs::path journal = options.journal.value_or(FolderReplacementJournal::defaultPath());
    if (auto noted = FolderReplacementJournal::add(journal, note); !noted) {
        giveBack();
        return std::unexpected(noted.error());
    }
    const auto forget = [&] { FolderReplacementJournal::remove(journal, note.id); };

    // Checked again just before the original leaves its name, and what left
    // it checked once more.
    if (!place.scanned(original)) {
        giveBack();
        forget();
        return changedFile(place.name());
    }
    if (auto swapped = swap(holder, place.file(), scratch); !swapped) {
        giveBack();
        forget();
        return std::unexpected(swapped.error());
    }
    const auto putBack = [&] {
        // The new photo leaves the name again; the old one returns to it.
        if (swap(holder, place.file(), scratch)) {
            giveBack();
            forget();
        }
        // Otherwise the note stays for the recovery step.
    };
    if (!sameFile(VideoFileSnapshot::capture(holder), expected)) {
        putBack();
        return changedFile(place.name());
    }
    // Recorded as coming from the photo's own place, so that "put back"
    // returns it beside its replacement.
    if (auto trashed = trashHeldEntry(place, scratchName, place.name(), options.trash, place.real(place.name()));
        !trashed) {
        putBack();
        return std::unexpected(trashed.error());
    }
    cleanUp();
    forget();
    return place.real(place.name());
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
    static const int count = photoConcurrency(static_cast<unsigned>(CpuBudget::usableCores()));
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

std::expected<fs::path, Error> replace(const FolderPlace& place, const FolderMediaFile& original,
                                       const fs::path& replacement, const std::optional<std::string>& newExtension,
                                       const ReplaceOptions& options) {
    const auto expected = place.scanned(original);
    if (!expected) return changedFile(place.name());
    const fs::path pinned = place.pinned(replacement);
    // The new file keeps the original's dates and mode whichever way it
    // takes its place; a file system that cannot set them does not stop it.
    if (const auto attributes = TakenPlace::read(place.fd(), place.name()))
        (void)TakenPlace::apply(pinned, *attributes);
    if (newExtension) return replaceUnderNewName(place, *expected, pinned, *newExtension, options.trash);
    return swapIn(place, original, *expected, pinned, options);
}

std::expected<fs::path, Error> replace(const FolderMediaFile& original, const fs::path& replacement,
                                       const std::optional<std::string>& newExtension, const ReplaceOptions& options) {
    auto place = FolderPlace::reach(original);
    if (!place) return std::unexpected(place.error());
    return replace(*place, original, replacement, newExtension, options);
}

std::expected<fs::path, Error> replace(const fs::path& original, const fs::path& replacement,
                                       const std::optional<std::string>& newExtension, const ReplaceOptions& options) {
    FolderMediaFile file;
    file.url = original.string();
    return replace(file, replacement, newExtension, options);
}

FolderCleanOutcome compressPhotos(const std::vector<FolderMediaFile>& photos, int maxConcurrent,
                                  const PhotoCompressor& compressor, const ItemDone& onItemDone,
                                  const ReplaceOptions& options) {
    FolderCleanOutcome outcome;
    purgeStaleScratch(photos, options.journal);
    if (photos.empty()) return outcome;
    const PhotoCompressor encode =
        compressor ? compressor : PhotoCompressor([](const FolderMediaFile& f) -> std::optional<std::string> {
            // Read through the folder the scan saw, never past a link put on the way.
            const auto place = FolderPlace::reach(f);
            if (!place || !place->scanned(f)) return std::nullopt;
            return compressedData(place->file(), f.contentType);
        });

    std::mutex handling;
    const auto handle = [&](const FolderMediaFile& photo, const std::optional<std::string>& bytes) {
        const std::string name = Paths::lastComponent(photo.url);
        // Reached again below the chosen folder, and only as the scan saw it.
        auto place = FolderPlace::reach(photo);
        const bool unchanged = place && place->scanned(photo);
        if (!bytes) {
            outcome.recordFailure(name, L(unchanged ? "folder.fail.encodeFailed" : "folder.fail.sourceChanged"),
                                  photo.url);
            return;
        }
        if (static_cast<std::int64_t>(bytes->size()) >= photo.size) return;
        if (!isValidImageData(*bytes)) {
            outcome.recordFailure(name, L("folder.fail.badOutput"), photo.url);
            return;
        }
        if (!unchanged) {
            outcome.recordFailure(name, L("folder.fail.sourceChanged"), photo.url);
            return;
        }
        struct stat st {};
        const mode_t mode =
            ::fstatat(place->fd(), place->name().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? st.st_mode : mode_t{0644};
        const fs::path temporary = place->at(ScratchSpace::tempName());
        if (auto written = writeTemporary(temporary, *bytes, mode); !written) {
            removeQuietly(temporary);
            outcome.recordFailure(name, fileErrorText(written.error()), photo.url);
            return;
        }
        if (!isValidImageFile(temporary)) {
            removeQuietly(temporary);
            outcome.recordFailure(name, L("folder.fail.badOutput"), photo.url);
            return;
        }
        if (auto replaced = replace(*place, photo, temporary, std::nullopt, options); !replaced) {
            removeQuietly(temporary);
            outcome.recordFailure(name, fileErrorText(replaced.error()), photo.url);
            return;
        }
        const auto written = static_cast<std::int64_t>(bytes->size());
        outcome.freedBytes += photo.size - written;
        // The original lies in the Trash until it is emptied.
        outcome.trashedBytes += photo.size;
        outcome.processed += 1;
        // Replaced under its own name.
        outcome.changedFiles.push_back({photo.url, written, photo.size, photo.url});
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
