/*
 * Runs the folder scan as a chain in which later stages see only what earlier ones left over. One
 * inventory feeds the duplicate search; files a duplicate group would remove are not compared as
 * similar photos, and those, removable similar photos and damaged videos are kept out of the
 * compressible media. File paths serve as the keys that tie the stages together. The stop token is
 * tested after the stages that take it, because a stopped helper returns an empty list that would
 * otherwise read as a real finding.
 */
#include "core/folder/FolderScanEngine.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/folder/FolderMediaScanner.h"
#include "core/photos/DuplicateFinder.h"
#include "core/photos/PhotoScanEngine.h"
#include "platform/Sha256.h"

namespace tessary::FolderScanEngine {

namespace {

// Works for duplicate and similar groups alike, as it needs only removable() and a url. One set
// across all groups lets without() test each file with a single lookup.
template <typename Group>
std::unordered_set<std::string> removableURLs(const std::vector<Group>& groups) {
    std::unordered_set<std::string> out;
    for (const auto& g : groups)
        for (const auto& m : g.removable()) out.insert(m.url);
    return out;
}

// Keeps the order of `files`, which the stages that report in input order depend on.
std::vector<FolderMediaFile> without(const std::vector<FolderMediaFile>& files,
                                     const std::unordered_set<std::string>& urls) {
    std::vector<FolderMediaFile> out;
    for (const auto& f : files)
        if (!urls.contains(f.url)) out.push_back(f);
    return out;
}

// Finishes the scan's span once, on whichever path the scan leaves.
class ScanSpan {
public:
    ScanSpan(CrashReporter& reporter, const std::string& root)
        : span_(reporter.beginSpan("folder.scan", "文件夹整理扫描")) {
        // The reporter may hand back no span, so each use of span_ tests it first and the scan
        // runs the same without one.
        if (span_) span_->setTag("volume", CrashReporter::volumeKind(std::filesystem::path(root)));
    }
    ~ScanSpan() {
        if (span_) span_->finish();
    }
    // A copy would finish the same span a second time when it is destroyed.
    ScanSpan(const ScanSpan&) = delete;
    ScanSpan& operator=(const ScanSpan&) = delete;
    void tagFileCount(std::size_t count) {
        if (span_) span_->setTag("files", CrashReporter::countBucket(static_cast<std::int64_t>(count)));
    }

private:
    std::shared_ptr<CrashSpan> span_;
};

// Length is counted in bytes, and byte order settles ties: "/p/a.jpg" comes before "/p/b.jpg", and
// both before "/p/old/a.jpg". Two different paths never compare equal, so the keeper does not
// depend on the order the members arrived in.
bool shorterPathFirst(const FolderMediaFile& a, const FolderMediaFile& b) {
    if (a.url.size() != b.url.size()) return a.url.size() < b.url.size();
    return a.url < b.url;
}

}  // namespace

int featurePrintConcurrency() {
    // Worked out once, on the first call; 4 processors give 2, 6 give 3 and 16 give 4.
    static const int value = [] {
        const int processors = VideoScanWorkPool::activeProcessorCount();
        if (processors < 4) return 2;
        if (processors < 8) return processors / 2;
        return 4;
    }();
    return value;
}

float similarityThreshold() { return PhotoScanConfig{}.similarityThreshold; }

FolderScanResult scan(const std::string& root, const ScanOptions& options, std::stop_token stop) {
    const auto report = [&](FolderScanStage s) {
        if (options.onStage) options.onStage(s);
    };
    // Paths are identities and the media layer opens absolute paths only.
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(root, ec);
    const std::string scanRoot = ec ? root : absolute.string();
    ScanSpan span(options.crashReporter ? *options.crashReporter : CrashReporter::shared(), scanRoot);
    report(FolderScanStage::enumerate);
    const auto inventory = FolderMediaScanner::inventory(scanRoot, stop);
    // Tested before the count is tagged, so a scan stopped during the inventory reports no file
    // count.
    if (stop.stop_requested()) return {};
    span.tagFileCount(inventory.files.size());

    FolderScanResult result;
    // Counts the entries whose isVideo is false; the videos are the remainder, so 10 files with 7
    // photos leave 3 videos.
    result.photoCount = static_cast<int>(std::ranges::count(inventory.files, false, &FolderMediaFile::isVideo));
    result.videoCount = static_cast<int>(inventory.files.size()) - result.photoCount;

    report(FolderScanStage::dedup);
    const auto exact = exactDuplicateGroups(inventory, stop);
    if (stop.stop_requested()) return {};
    // The exact groups are folded into this result, yet `exact` is still needed on its own for the
    // damage check below.
    result.duplicateGroups =
        videoDuplicateGroups(inventory, exact, options.store, options.concurrency, options.onVideoProgress, stop);
    if (stop.stop_requested()) return {};

    report(FolderScanStage::similar);
    FolderInventory similarInput{without(inventory.files, removableURLs(result.duplicateGroups)),
                                 inventory.livePairURLs};
    result.similarGroups = similarPhotoGroups(similarInput, options.distanceOverride, stop);
    if (stop.stop_requested()) return {};

    report(FolderScanStage::compress);
    // A damaged video would only fail its re-encode: it goes the damaged
    // videos' own way, once; a byte copy of it goes as a copy.
    const FolderInventory damageInput{without(inventory.files, removableURLs(exact)), inventory.livePairURLs};
    // The input drops only the byte copies listed in `exact`, not everything in
    // result.duplicateGroups, so a video that a content or clip group would remove is still
    // checked for damage.
    result.damagedVideos = damagedVideos(damageInput, stop);
    if (stop.stop_requested()) return {};
    std::unordered_set<std::string> damagedURLs;
    for (const auto& d : result.damagedVideos) damagedURLs.insert(d.file.url);
    // Starts from similarInput, so the exclusions add up: removable duplicates, then removable
    // similar photos, then damaged videos.
    const FolderInventory compressInput{
        without(without(similarInput.files, removableURLs(result.similarGroups)), damagedURLs), inventory.livePairURLs};
    result.compressiblePhotos = compressiblePhotos(compressInput);
    result.videoQuality = options.quality;
    for (auto& entry : slimmableVideos(compressInput, options.quality, stop)) {
        // The path must be copied as the key before the next line moves entry.file away.
        result.videoDurations.emplace(entry.file.url, entry.duration);
        result.slimmableVideos.push_back({std::move(entry.file), entry.savedBytes, entry.cropTrack});
    }
    if (stop.stop_requested()) return {};
    return result;
}

// The reason of a failed hash is dropped; exactDuplicateGroups then simply has no digest for that
// file.
std::optional<std::string> sha256(const std::string& path, std::stop_token stop) {
    auto hash = Sha256::hashFile(path, stop);
    if (!hash) return std::nullopt;
    return std::move(*hash);
}

std::vector<FolderDupGroup> exactDuplicateGroups(const FolderInventory& inventory, std::stop_token stop) {
    // Points into inventory.files, which stays unchanged for the whole call.
    std::unordered_map<std::string, const FolderMediaFile*> byPath;
    std::vector<DupCandidate> candidates;
    for (const auto& f : inventory.files) {
        // Empty files all share one digest and would otherwise end up together in a single group.
        if (f.size <= 0 || inventory.livePairURLs.contains(f.url)) continue;
        byPath.emplace(f.url, &f);
        candidates.push_back({f.url, 0, 0, f.size});
    }
    // Only files that share their size with another can be duplicates; they
    // are hashed ahead on a few threads, as reading and hashing one file
    // after another leaves the disk and the other cores idle.
    std::unordered_map<std::int64_t, int> sizeCount;
    // With sizes 10, 10 and 20, only the two files of 10 bytes are read and hashed; the third
    // cannot have a twin.
    for (const auto& c : candidates) ++sizeCount[c.byteSize];
    std::vector<std::string> shared;
    for (const auto& c : candidates)
        if (sizeCount[c.byteSize] > 1) shared.push_back(c.id);
    const auto digests = VideoScanWorkPool::map<std::string, std::string>(
        shared, VideoScanWorkPool::defaultConcurrency(), {},
        [](const std::string& path, std::stop_token token) { return sha256(path, std::move(token)); }, stop);
    if (stop.stop_requested()) return {};
    std::unordered_map<std::string, std::string> digestOf;
    // Digests match `shared` by index, and the second bound covers a result list shorter than its
    // input. Files without a digest get no entry.
    for (std::size_t i = 0; i < shared.size() && i < digests.size(); ++i)
        if (digests[i]) digestOf.emplace(shared[i], *digests[i]);
    // The finder asks for digests by path and is served from the map, so no file is read at this
    // point.
    const auto sets = DuplicateFinder::findExactDuplicates(candidates, [&](const std::string& id) {
        const auto it = digestOf.find(id);
        return it == digestOf.end() ? std::nullopt : std::optional(it->second);
    });

    std::vector<FolderDupGroup> groups;
    for (const auto& ids : sets) {
        std::vector<FolderMediaFile> members;
        for (const auto& id : ids)
            if (const auto it = byPath.find(id); it != byPath.end()) members.push_back(*it->second);
        // A keeper with nothing beside it is no group.
        if (members.size() < 2) continue;
        std::ranges::sort(members, shorterPathFirst);
        // Copied out before the erase, which shifts the remaining members down.
        const auto keeper = members.front();
        members.erase(members.begin());
        groups.emplace_back(keeper, members);
    }
    // The spelled-out reference return type lets the sort compare paths without copying them.
    std::ranges::sort(groups, {}, [](const FolderDupGroup& g) -> const std::string& { return g.keeper.url; });
    return groups;
}

bool unchanged(const FolderMediaFile& file) {
    struct stat st {};
    // lstat does not follow links, so a file replaced by a link since the inventory counts as
    // changed even when the link's target matches.
    if (::lstat(file.url.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (static_cast<std::int64_t>(st.st_size) != file.size) return false;
    // Seconds and nanoseconds are joined and cut to the clock's own tick. The comparison is exact,
    // so file.modified has to carry the same precision for an untouched file to match.
    const auto modified =
        std::chrono::system_clock::time_point{std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec))};
    return file.modified == modified;
}

}  // namespace tessary::FolderScanEngine
