/*
 * Finds groups of duplicate videos in a photo library. scan lists the videos as candidates, hashes
 * those that share a byte size, and passes the hashes to VideoContentMatcher together with
 * callbacks that supply fingerprints, timelines and frames on demand. Those callbacks hold
 * references to the tables and session that scan keeps on its stack, so they are valid only while
 * scan runs. A hash, fingerprint or timeline made here is stored only after a check that no stop
 * came and that the library still describes the video as it was listed.
 */
#include "core/photos/PhotoVideoDuplicateScanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "core/fingerprint/VideoContentMatcher.h"
#include "core/fingerprint/VideoFingerprintExtractor.h"
#include "core/fingerprint/VideoFingerprintSession.h"
#include "platform/RegularFile.h"
#include "platform/Sha256.h"
#include "platform/UniqueFd.h"

namespace tessary {
namespace PhotoVideoDuplicateScanner {
namespace {

// Two passes, so that a full-size video wins over a plain one wherever each stands in the list; a
// single loop would return whichever came first.
std::optional<PhotoAssetResource> chosenResource(const PhotoVideoAssetRef& v) {
    for (const auto& r : v.resources)
        if (r.type == PhotoResourceType::fullSizeVideo) return r;
    for (const auto& r : v.resources)
        if (r.type == PhotoResourceType::video) return r;
    return std::nullopt;
}

// Takes the first resource of either type in list order, so the name can come from another
// resource than the one chosenResource picks. It serves the current-file report and decides
// nothing about grouping.
std::optional<std::string> fileNameOf(const PhotoVideoAssetRef& v) {
    for (const auto& r : v.resources)
        if (r.type == PhotoResourceType::fullSizeVideo || r.type == PhotoResourceType::video) return r.originalFilename;
    return std::nullopt;
}

// The fingerprint work's progress from its passes' counts and the samples
// of the files under way: with a few long videos the count alone stands
// still for minutes. Each pass fills its own band of the bar, so a pass
// that counts from zero again never moves the bar back.
class SampleMeter {
public:
    // The values index kBands and are compared to tell earlier from later, so they must stay in
    // the order the passes run.
    enum class Pass : std::uint8_t { screening, quick, segments };

    explicit SampleMeter(std::function<void(double)> out) : out_(std::move(out)) {}

    // The public methods take the mutex, and enter, count and report rely on it being held. The
    // progress callback therefore runs under the lock and must not call back into the meter.
    void counted(Pass pass, int done, int total) {
        const std::scoped_lock lock(mutex_);
        if (!enter(pass)) return;
        count(done, total);
        report();
    }
    void started(Pass pass, const VideoDupCandidate& c) {
        const std::scoped_lock lock(mutex_);
        if (enter(pass)) underWay_.insert_or_assign(c.localIdentifier, 0.0);
    }
    void finished(Pass pass, const VideoDupCandidate& c, int done, int total) {
        const std::scoped_lock lock(mutex_);
        if (!enter(pass)) return;
        // The partial share goes before the count rises; otherwise the file would be counted once
        // as a whole and again by its share.
        underWay_.erase(c.localIdentifier);
        count(done, total);
        report();
    }
    // Samples of files outside the counted passes move nothing.
    void sampled(const VideoDupCandidate& c, std::size_t done, std::size_t total) {
        if (total == 0) return;
        const std::scoped_lock lock(mutex_);
        const auto it = underWay_.find(c.localIdentifier);
        if (it == underWay_.end()) return;
        // The share of a file never falls, even if its samples are reported again from a lower
        // number.
        it->second = std::max(it->second, std::clamp(double(done) / double(total), 0.0, 1.0));
        report();
    }

private:
    // Where each pass's band starts; the last ends at 1.
    static constexpr std::array<double, 4> kBands = {0.0, 0.6, 0.85, 1.0};

    // False for a pass that came back after a later one (the segment
    // search's timelines after its clips): it keeps the later band.
    bool enter(Pass pass) {
        // pass_ starts at -1, so the first pass always enters as a new one. Moving to a later pass
        // drops the counts and shares of the one before, which would otherwise fill part of the
        // new band.
        const int index = int(pass);
        if (index < pass_) return false;
        if (index == pass_) return true;
        pass_ = index;
        done_ = 0;
        total_ = 0;
        underWay_.clear();
        return true;
    }
    // The segment search counts its clips, then its timelines, from the
    // start each; the bar then waits until the new count passes it.
    void count(int done, int total) {
        done_ = done;
        total_ = total;
    }
    void report() {
        // Until a count has set a total there is nothing to divide by; shares that arrive earlier
        // are kept and show up with the next report.
        if (total_ <= 0 || pass_ < 0 || !out_) return;
        double sum = done_;
        for (const auto& [id, share] : underWay_) sum += share;
        const double within = std::clamp(sum / double(total_), 0.0, 1.0);
        const auto band = std::size_t(pass_);
        // For example, in the quick pass with 4 of 10 files done and one half sampled, the sum is
        // 4.5, within is 0.45, and the bar stands at 0.6 + 0.45 * 0.25 = 0.7125.
        const double next = kBands[band] + within * (kBands[band + 1] - kBands[band]);
        if (next <= shown_) return;
        shown_ = next;
        out_(shown_);
    }

    std::function<void(double)> out_;
    std::mutex mutex_;
    int pass_ = -1;
    int done_ = 0;
    int total_ = 0;
    double shown_ = 0;
    std::unordered_map<std::string, double> underWay_;
};

// The tables of one scan, read by the providers on the grouping's workers.
struct ScanTables {
    // scan fills the names before it builds the callbacks; after that they are only read, which is
    // why the workers need no lock. onCurrentFile has no lock either, so it must bear calls from
    // several threads.
    PhotoVideoLibrary& library;
    std::map<std::string, std::string> fileNames;
    std::function<void(const std::string&)> onCurrentFile;

    void report(const VideoDupCandidate& c) const {
        if (!onCurrentFile) return;
        if (auto it = fileNames.find(c.localIdentifier); it != fileNames.end()) onCurrentFile(it->second);
    }

    // Whether the library still holds the video as the candidate records it.
    bool isCurrent(const VideoDupCandidate& c) const {
        // Asks the library afresh instead of trusting the listing, because reading a long video
        // leaves time for an edit or a deletion. A video that is gone counts as not current.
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

// Gives hashes by identifier. A video that cannot be read or changed meanwhile is simply left out,
// while `stopped` tells an abandoned run from one that found nothing to hash.
std::map<std::string, std::string> exactHashes(const std::vector<VideoDupCandidate>& candidates,
                                               const std::set<std::string>& hashable, const ScanTables& tables,
                                               const Params& params, std::stop_token stop, bool& stopped) {
    std::map<std::int64_t, int> sizes;
    for (const auto& c : candidates)
        if (c.byteSize > 0) ++sizes[c.byteSize];
    const FileHasher hasher = params.hashFile ? params.hashFile : FileHasher(&hashExact);
    std::map<std::string, std::string> out;
    for (const auto& c : candidates) {
        // Files of different sizes cannot be byte-identical, so a size held by one video is not
        // worth reading: of sizes 500, 500 and 700, only the two of 500 go on. A size of 0 means
        // unknown and never forms a group.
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
        // The snapshot comparison catches a file replaced between the library's lookup and the
        // hasher's open. A dropped hash is not stored either, so a later scan reads the file
        // again.
        if (!record || stop.stop_requested() || record->file != file->snapshot || !tables.isCurrent(c)) continue;
        out.emplace(c.localIdentifier, record->hash);
        if (params.store) params.store->write(*record, key);
    }
    return out;
}

// Tries the session's cache before asking the library for the file, since decoding is the costly
// part. An empty result means no fingerprint could be given, be it for a stop, a missing file or a
// video that changed. The meter may be null, and then no samples are reported.
VideoContentMatcher::FingerprintProvider fingerprintProvider(const ScanTables& tables, VideoFingerprintSession& session,
                                                             SampleMeter* meter) {
    return [&tables, &session, meter](const VideoDupCandidate& c, VideoFingerprintPass pass,
                                      std::stop_token stop) -> std::optional<VideoContentFingerprint> {
        if (stop.stop_requested()) return std::nullopt;
        tables.report(c);
        if (auto hit = session.cached(c, pass)) return hit;
        // Only the quick pass looks up an earlier screening print to hand to the extractor; for
        // the other passes this stays empty.
        const auto screening =
            pass == VideoFingerprintPass::quick ? session.screening(c) : std::optional<VideoContentFingerprint>{};
        const auto file = tables.file(c);
        if (!file) return std::nullopt;
        VideoFingerprintExtractor::SampleProgress progress;
        // Captures by reference, so the extractor may use it only during the call below.
        if (meter != nullptr) progress = [&](std::size_t done, std::size_t total) { meter->sampled(c, done, total); };
        auto made = VideoFingerprintExtractor::extractPasses(*file, c.duration, pass, screening, stop, progress);
        // Checked after the extraction, because prints of a video edited meanwhile would otherwise
        // be saved under the old candidate.
        if (made.prints.empty() || stop.stop_requested() || !tables.isCurrent(c)) return std::nullopt;
        return session.saveAll(std::move(made.prints), made.timeline, c, pass);
    };
}

// Timelines go through the session's cache, whereas frames are read from the file on each request
// and not saved here.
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
        // One empty slot per requested time, so that the result has the length of `times` even
        // without a file.
        if (!file) return std::vector<std::optional<VideoFrameFingerprint>>(times.size());
        return VideoFingerprintExtractor::frames(*file, times, stop);
    };
    return media;
}

}  // namespace

// The size is that of the chosen resource, so an edited video is sized by its full-size rendering
// when it has one. A missing size becomes 0, which exactHashes skips.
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

// Adjustment data can stand anywhere in the list, so all resources are checked before one is
// chosen. scan uses only whether there is a result, to decide if the video may be hashed.
std::optional<PhotoAssetResource> hashedResource(const PhotoVideoAssetRef& video) {
    for (const auto& r : video.resources)
        if (r.type == PhotoResourceType::adjustmentData) return std::nullopt;
    return chosenResource(video);
}

// Both stats and the digest go through the same descriptor, so they describe one file even if the
// path is replaced meanwhile. The snapshot returned with the hash lets exactHashes compare that
// file with the one the library named.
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

// A stop before the listing or noticed between hashes gives an empty result without candidates.
// The order matters: names and hashable identifiers must be complete before hashing, and the
// hashes must be in the options before the grouping starts.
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
    SampleMeter meter(params.onProgress);
    if (params.onProgress) {
        VideoContentMatcher::reportPassesTo(options.callbacks, meter);
    }
    // The callbacks refer to tables, session and meter, so these must stay alive until this call
    // returns.
    result.groups = VideoContentMatcher::groups(
        result.candidates, options, fingerprintProvider(tables, session, params.onProgress ? &meter : nullptr), stop);
    return result;
}

// Writes every snapshot field that a stored hash is matched on. fromJson requires the same keys,
// so a key renamed on one side alone makes stored records unreadable.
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
    // Checks the length alone, not that each character is a hex digit.
    if (r.hash.size() != 64) Json::fail("a SHA-256 has 64 hex digits");
}

}  // namespace PhotoVideoDuplicateScanner
}  // namespace tessary
