#include "core/photos/PhotoVideoDuplicateScanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>

#include "core/fingerprint/VideoContentMatcher.h"
#include "core/fingerprint/VideoFingerprintExtractor.h"
#include "core/fingerprint/VideoFingerprintSession.h"
#include "platform/RegularFile.h"
#include "platform/Sha256.h"
#include "platform/UniqueFd.h"

namespace tessary {
namespace PhotoVideoDuplicateScanner {
namespace {

std::optional<PhotoAssetResource> chosenResource(const PhotoVideoAssetRef& v) {
    for (const auto& r : v.resources)
        if (r.type == PhotoResourceType::fullSizeVideo) return r;
    for (const auto& r : v.resources)
        if (r.type == PhotoResourceType::video) return r;
    return std::nullopt;
}

std::optional<std::string> fileNameOf(const PhotoVideoAssetRef& v) {
    for (const auto& r : v.resources)
        if (r.type == PhotoResourceType::fullSizeVideo || r.type == PhotoResourceType::video) return r.originalFilename;
    return std::nullopt;
}

// The tables of one scan, read by the providers on the grouping's workers.
struct ScanTables {
    PhotoVideoLibrary& library;
    std::map<std::string, std::string> fileNames;
    std::function<void(const std::string&)> onCurrentFile;

    void report(const VideoDupCandidate& c) const {
        if (!onCurrentFile) return;
        if (auto it = fileNames.find(c.localIdentifier); it != fileNames.end()) onCurrentFile(it->second);
    }

    // Whether the library still holds the video as the candidate records it.
    bool isCurrent(const VideoDupCandidate& c) const {
        const auto now = library.video(c.localIdentifier);
        return now && now->modificationDate == c.modificationDate && now->pixelWidth == c.pixelWidth &&
               now->pixelHeight == c.pixelHeight && now->duration == c.duration;
    }

    std::optional<std::filesystem::path> file(const VideoDupCandidate& c) const {
        auto f = library.videoFile(c.localIdentifier);
        if (!f) return std::nullopt;
        return f->path;
    }
};

std::map<std::string, std::string> exactHashes(const std::vector<VideoDupCandidate>& candidates,
                                               const std::set<std::string>& hashable, const ScanTables& tables,
                                               const Params& params, std::stop_token stop, bool& stopped) {
    std::map<std::int64_t, int> sizes;
    for (const auto& c : candidates)
        if (c.byteSize > 0) ++sizes[c.byteSize];
    const FileHasher hasher = params.hashFile ? params.hashFile : FileHasher(&hashExact);
    std::map<std::string, std::string> out;
    for (const auto& c : candidates) {
        if (c.byteSize <= 0 || sizes[c.byteSize] < 2) continue;
        if (stop.stop_requested()) {
            stopped = true;
            return {};
        }
        // An edited video counts for its size group but is never hashed.
        if (!hashable.contains(c.localIdentifier)) continue;
        const auto file = tables.library.videoFile(c.localIdentifier);
        if (!file) continue;
        const auto key = VideoFingerprintSession::exactHashKey(c);
        // Exact groups are preselected for deletion, so a stored hash counts
        // only while the file is still the very file it was read from.
        if (params.store) {
            if (auto hit = params.store->read<ExactHashRecord>(key); hit && hit->file == file->snapshot) {
                out.emplace(c.localIdentifier, hit->hash);
                continue;
            }
        }
        tables.report(c);
        auto record = hasher(file->path, stop);
        if (!record || stop.stop_requested() || record->file != file->snapshot || !tables.isCurrent(c)) continue;
        out.emplace(c.localIdentifier, record->hash);
        if (params.store) params.store->write(*record, key);
    }
    return out;
}

VideoContentMatcher::FingerprintProvider fingerprintProvider(const ScanTables& tables,
                                                             VideoFingerprintSession& session) {
    return [&tables, &session](const VideoDupCandidate& c, VideoFingerprintPass pass,
                               std::stop_token stop) -> std::optional<VideoContentFingerprint> {
        if (stop.stop_requested()) return std::nullopt;
        tables.report(c);
        if (auto hit = session.cached(c, pass)) return hit;
        const auto screening =
            pass == VideoFingerprintPass::quick ? session.screening(c) : std::optional<VideoContentFingerprint>{};
        const auto file = tables.file(c);
        if (!file) return std::nullopt;
        auto made = VideoFingerprintExtractor::extractPasses(*file, c.duration, pass, screening, stop);
        if (made.prints.empty() || stop.stop_requested() || !tables.isCurrent(c)) return std::nullopt;
        return session.saveAll(std::move(made.prints), made.timeline, c, pass);
    };
}

VideoSegmentMedia segmentMedia(const ScanTables& tables, VideoFingerprintSession& session) {
    VideoSegmentMedia media;
    media.timeline = [&tables, &session](const VideoDupCandidate& c,
                                         std::stop_token stop) -> std::optional<VideoTimeline> {
        if (stop.stop_requested()) return std::nullopt;
        if (auto hit = session.cachedTimeline(c)) return hit;
        tables.report(c);
        const auto file = tables.file(c);
        if (!file) return std::nullopt;
        auto made = VideoFingerprintExtractor::timeline(*file, c.duration, 900, stop);
        if (!made || stop.stop_requested() || !tables.isCurrent(c)) return std::nullopt;
        session.saveTimeline(*made, c);
        return made;
    };
    media.frames = [&tables](const VideoDupCandidate& c, const std::vector<double>& times, std::stop_token stop) {
        const auto file = stop.stop_requested() ? std::nullopt : tables.file(c);
        if (!file) return std::vector<std::optional<VideoFrameFingerprint>>(times.size());
        return VideoFingerprintExtractor::frames(*file, times, stop);
    };
    return media;
}

}  // namespace

VideoDupCandidate candidate(const PhotoVideoAssetRef& video) {
    VideoDupCandidate c;
    c.localIdentifier = video.localIdentifier;
    const auto chosen = chosenResource(video);
    c.byteSize = chosen && chosen->fileSize ? *chosen->fileSize : 0;
    c.duration = video.duration;
    c.pixelWidth = video.pixelWidth;
    c.pixelHeight = video.pixelHeight;
    c.creationDate = video.creationDate;
    c.isFavorite = video.isFavorite;
    c.modificationDate = video.modificationDate;
    return c;
}

std::optional<PhotoAssetResource> hashedResource(const PhotoVideoAssetRef& video) {
    for (const auto& r : video.resources)
        if (r.type == PhotoResourceType::adjustmentData) return std::nullopt;
    return chosenResource(video);
}

std::expected<ExactHashRecord, Error> hashExact(const std::filesystem::path& file, std::stop_token stop) {
    // A FIFO swapped in after the scan found the file is refused at once.
    auto fd = RegularFile::open(file);
    if (!fd) return std::unexpected(Error::fromErrno(fd.error(), "open", file.string()));
    struct stat before {};
    if (::fstat(fd->get(), &before) != 0) return std::unexpected(Error::fromErrno(errno, "stat", file.string()));
    auto hash = Sha256::hashOpenFile(fd->get(), file.string(), stop);
    if (!hash) return std::unexpected(hash.error());
    struct stat after {};
    if (::fstat(fd->get(), &after) != 0) return std::unexpected(Error::fromErrno(errno, "stat", file.string()));
    // Written to while it was read: the digest is of no version of the file.
    if (VideoFileSnapshot::of(before) != VideoFileSnapshot::of(after))
        return std::unexpected(Error::fromErrno(ESTALE, "changed while it was read", file.string()));
    return ExactHashRecord{std::move(*hash), VideoFileSnapshot::of(before)};
}

Result scan(PhotoVideoLibrary& library, const Params& params, std::stop_token stop) {
    if (stop.stop_requested()) return {};
    ScanTables tables{library, {}, params.onCurrentFile};
    Result result;
    std::set<std::string> hashable;
    for (const auto& v : library.fetchVideos()) {
        // A stop while listing ends the listing; the scan goes on with what it has.
        if (stop.stop_requested()) break;
        result.candidates.push_back(candidate(v));
        if (auto name = fileNameOf(v)) tables.fileNames.emplace(v.localIdentifier, *name);
        if (hashedResource(v)) hashable.insert(v.localIdentifier);
    }

    bool stopped = false;
    VideoContentMatcher::GroupingOptions options;
    options.hashes = exactHashes(result.candidates, hashable, tables, params, stop, stopped);
    if (stopped) return {};
    VideoFingerprintSession session(params.store, "photos");
    options.concurrency = params.concurrency;
    options.useScreening = true;
    options.segments = segmentMedia(tables, session);
    result.groups = VideoContentMatcher::groups(result.candidates, options, fingerprintProvider(tables, session), stop);
    return result;
}

Json::Value toJson(const ExactHashRecord& r) {
    Json::Value j = Json::Value::object();
    Json::put(j, "hash", r.hash);
    Json::put(j, "size", r.file.size);
    Json::put(j, "modifiedSeconds", r.file.modifiedSeconds);
    Json::put(j, "modifiedNanoseconds", r.file.modifiedNanoseconds);
    Json::put(j, "device", r.file.device);
    Json::put(j, "inode", r.file.inode);
    return j;
}

void fromJson(const Json::Value& j, ExactHashRecord& r) {
    Json::req(j, "hash", r.hash);
    Json::req(j, "size", r.file.size);
    Json::req(j, "modifiedSeconds", r.file.modifiedSeconds);
    Json::req(j, "modifiedNanoseconds", r.file.modifiedNanoseconds);
    Json::req(j, "device", r.file.device);
    Json::req(j, "inode", r.file.inode);
    if (r.hash.size() != 64) Json::fail("a SHA-256 has 64 hex digits");
}

}  // namespace PhotoVideoDuplicateScanner
}  // namespace tessary
