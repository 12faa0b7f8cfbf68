#include "core/photos/PhotoCleaner.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>

#include "core/photos/PhotoLibraryProviding.h"
#include "core/support/ClampedSum.h"
#include "core/support/Uuid.h"
#include "platform/PrivateTempDir.h"
#include "platform/image/Exif.h"
#include "platform/image/ImageCodec.h"

namespace tessary {
namespace {

std::atomic<bool> gRunning{false};

class Exclusive {
public:
    Exclusive() {
        bool idle = false;
        held_ = gRunning.compare_exchange_strong(idle, true);
    }
    ~Exclusive() {
        if (held_) gRunning.store(false);
    }
    Exclusive(const Exclusive&) = delete;
    Exclusive& operator=(const Exclusive&) = delete;
    bool held() const { return held_; }

private:
    bool held_ = false;
};

std::set<std::string> idsOf(const std::vector<PhotoLibraryAsset>& assets) {
    std::set<std::string> out;
    for (const auto& a : assets) out.insert(a.localIdentifier);
    return out;
}

}  // namespace

namespace {

// Our words for an error the system gave: what the user can do something
// about (permissions, a file in use or gone, a library changed meanwhile),
// else that the library left the asset as it was.
std::string reasonKeyOf(const Error& error) {
    switch (error.code) {
        case ESTALE:
            return "cleanup.failure.changed";
        case EACCES:
        case EPERM:
        case EROFS:
            return "cleanup.failure.permission";
        case EBUSY:
        case ETXTBSY:
            return "cleanup.failure.busy";
        case ENOENT:
            return "cleanup.failure.missing";
        default:
            return "photo.failure.unchanged";
    }
}

std::string systemReasonOf(const Error& error) { return error.code != 0 ? std::strerror(error.code) : error.message; }

}  // namespace

void PhotoCleanOutcome::fail(std::string id, std::string reasonKey, std::string systemReason) {
    ++failedCount;
    failures.push_back({std::move(id), std::move(reasonKey), std::move(systemReason)});
}

void PhotoCleanOutcome::refused(const PhotoChangeFailure& failure, const std::vector<std::string>& ids) {
    if (failure.error.code == ESTALE) changed = true;
    for (const auto& id : ids) fail(id, reasonKeyOf(failure.error), systemReasonOf(failure.error));
    keptAs.insert(keptAs.end(), failure.keptAs.begin(), failure.keptAs.end());
}

PhotoCleanOutcome PhotoCleanOutcome::allFailed(const std::vector<std::string>& ids, std::string reasonKey) {
    PhotoCleanOutcome out;
    for (const auto& id : ids) out.fail(id, reasonKey);
    return out;
}

PhotoCleaner::PhotoCleaner(PhotoLibraryChanging& library, Options options)
    : library_(library), options_(std::move(options)) {
    if (!options_.encode) options_.encode = &PhotoCleaner::heicData;
}

std::optional<std::string> PhotoCleaner::heicData(const Image& image, double quality, const ImageMetadata& metadata) {
    ImageMetadata carried{metadata.exif.empty() ? std::string() : Exif::withUprightOrientation(metadata.exif),
                          metadata.icc};
    auto bytes = ImageCodec::encodeHeic(image, quality, carried);
    if (!bytes || bytes->empty()) return std::nullopt;
    return std::move(*bytes);
}

PhotoCleaner::Result PhotoCleaner::deleteAssets(const std::vector<std::string>& ids, std::int64_t estimatedBytes,
                                                std::stop_token stop) {
    Exclusive exclusive;
    if (!exclusive.held()) return std::unexpected(PhotoCleanRefusal::alreadyRunning);
    if (stop.stop_requested()) return PhotoCleanOutcome{0, 0, 0, true};
    // Sizes are measured before the change: afterwards the files are gone.
    const auto before = library_.assets(ids);
    PhotoChangeSet changes;
    for (const auto& a : before) changes.deletions.push_back(a.localIdentifier);
    if (changes.deletions.empty()) return PhotoCleanOutcome{};
    if (auto done = library_.performChanges(changes); !done) {
        PhotoCleanOutcome out;
        out.refused(done.error(), changes.deletions);
        // Identifiers that had vanished beforehand were never part of it.
        const auto listed = idsOf(before);
        for (const auto& id : ids)
            if (!listed.contains(id)) out.fail(id, "cleanup.failure.missing");
        return out;
    }
    // Freed bytes count only the assets that really left; identifiers that
    // had vanished beforehand free nothing.
    const auto remaining = idsOf(library_.assets(changes.deletions));
    std::int64_t measured = 0, unmeasured = 0, left = 0;
    PhotoCleanOutcome out;
    for (const auto& a : before) {
        if (remaining.contains(a.localIdentifier)) {
            out.fail(a.localIdentifier, "photo.failure.unchanged");
            continue;
        }
        ++left;
        if (a.byteSize > 0)
            measured = clampedSum(measured, clampedSum(a.byteSize, a.companionBytes));
        else
            ++unmeasured;
    }
    if (unmeasured > 0 && !ids.empty())
        measured += std::llround(double(unmeasured) * double(estimatedBytes) / double(ids.size()));
    out.deletedCount = left;
    out.freedBytes = measured;
    // The library moves what it deletes to the Trash.
    out.trashedBytes = measured;
    return out;
}

PhotoCleaner::Result PhotoCleaner::recompress(const std::vector<std::string>& ids, PhotoQuality quality, std::int64_t,
                                              std::stop_token stop) {
    return replace(ids, heicQuality(quality), Kind::recompress, stop);
}

PhotoCleaner::Result PhotoCleaner::convertLiveToStill(const std::vector<std::string>& ids, std::int64_t,
                                                      std::stop_token stop) {
    return replace(ids, 0.9, Kind::still, stop);
}

PhotoCleaner::Result PhotoCleaner::replace(const std::vector<std::string>& ids, double quality, Kind kind,
                                           std::stop_token stop) {
    Exclusive exclusive;
    if (!exclusive.held()) return std::unexpected(PhotoCleanRefusal::alreadyRunning);
    PhotoCleanOutcome out;
    auto temp = PrivateTempDir::create("tessary-photos-", options_.tempParent);
    if (!temp) {
        for (const auto& id : ids) out.fail(id, "photo.failure.unchanged", systemReasonOf(temp.error()));
        return out;
    }
    struct Prepared {
        PhotoLibraryAsset asset;
        std::filesystem::path file;
        std::int64_t saved = 0;
    };
    std::vector<Prepared> prepared;
    for (const auto& id : ids) {
        if (stop.stop_requested()) {
            // Nothing has touched the library yet; the temporary folder goes
            // with `temp`.
            out.cancelled = true;
            out.deletedCount = 0;
            return out;
        }
        auto found = library_.assets({id});
        if (found.empty()) {
            out.fail(id, "cleanup.failure.missing");
            continue;
        }
        // A picture its file cannot hold, or larger than the encoder takes,
        // is refused by the decoder before its pixels exist; whatever a
        // library decodes, the encoder never gets more than it takes.
        auto full = library_.fullImage(id);
        if (!full || static_cast<long long>(full->image.width) * full->image.height > ImageCodec::kMaxEncodePixels) {
            out.fail(id, "photo.failure.unreadable");
            continue;
        }
        auto data = options_.encode(full->image, quality, full->metadata);
        if (!data) {
            out.fail(id, "photo.failure.notSmaller");
            continue;
        }
        const std::int64_t oldSize = found.front().byteSize;
        auto newSize = static_cast<std::int64_t>(data->size());
        // The size test comes before any write, so a useless re-encode costs no disk.
        if (kind == Kind::recompress && (oldSize <= 0 || newSize >= oldSize)) {
            out.fail(id, "photo.failure.notSmaller");
            continue;
        }
        // A still is never larger than the photo it was: a re-encode that
        // does not shrink it gives way to the photo's own bytes, under its
        // own name, and only the video leaves.
        std::string name = Uuid::random().text() + ".heic";
        if (kind == Kind::still && (oldSize <= 0 || newSize >= oldSize)) {
            if (full->original.empty()) {
                out.fail(id, "photo.failure.unreadable");
                continue;
            }
            const auto dot = full->fileName.rfind('.');
            name = Uuid::random().text() + (dot == std::string::npos ? std::string() : full->fileName.substr(dot));
            *data = std::move(full->original);
            newSize = static_cast<std::int64_t>(data->size());
        }
        auto file = temp->writeFile(name, *data);
        if (!file) {
            out.fail(id, "photo.failure.unchanged", systemReasonOf(file.error()));
            continue;
        }
        // What leaves with it (a Live Photo's video) is freed whole.
        const std::int64_t saved = clampedSum(std::max<std::int64_t>(0, oldSize - newSize),
                                              std::max<std::int64_t>(0, found.front().companionBytes));
        prepared.push_back({found.front(), *file, saved});
    }
    if (prepared.empty()) return out;

    PhotoChangeSet changes;
    for (const auto& p : prepared) {
        changes.creations.push_back({p.file, std::string(), p.asset.creationDate, p.asset.location, p.asset.isFavorite,
                                     p.asset.localIdentifier});
        changes.deletions.push_back(p.asset.localIdentifier);
    }
    const auto done = library_.performChanges(changes);
    if (!done) {
        out.refused(done.error(), changes.deletions);
        return out;
    }
    const auto remaining = idsOf(library_.assets(changes.deletions));
    const auto copies = madeCopies(library_, changes, *done);
    for (const auto& p : prepared) {
        if (remaining.contains(p.asset.localIdentifier)) {
            out.fail(p.asset.localIdentifier, "photo.failure.unchanged");
            continue;
        }
        ++out.deletedCount;
        out.freedBytes += p.saved;
        // The original, and a Live Photo's video, went to the Trash.
        out.trashedBytes = clampedSum(out.trashedBytes, clampedSum(p.asset.byteSize, p.asset.companionBytes));
        if (const auto copy = copies.find(p.asset.localIdentifier); copy != copies.end()) out.copies.insert(*copy);
    }
    return out;
}

}  // namespace tessary
