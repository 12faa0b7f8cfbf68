/*
 * Finds photos that look alike and groups them under a keeper. Eligible photos are turned into
 * descriptors by a few threads, the clusterer joins them by descriptor distance, and a close pair
 * must also pass a comparison of local features on freshly decoded pictures. A photo that cannot
 * be read, decoded or analysed drops out alone and does not end the stage. A distance override
 * replaces the descriptors and switches the second comparison off.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "core/folder/FolderScanEngine.h"
#include "core/photos/SceneMatch.h"
#include "core/photos/SimilarityClusterer.h"
#include "core/support/SystemLog.h"
#include "platform/TaskFailure.h"
#include "platform/UniqueFd.h"
#include "platform/image/ImageCodec.h"

namespace tessary::FolderScanEngine {

namespace {

// Larger files are not photos worth a thumbnail.
constexpr std::size_t kMaxPhotoBytes = 512U << 20;

// A photo (or a pair) whose analysis stopped by an error, left out.
void leftOutOfSimilar(const std::string& what, const std::string& reason) {
    SystemLog::sink()(LogLevel::error, "Folder", "Left out of the similar photos: " + what + ": " + reason);
}

}  // namespace

std::optional<std::string> readPhoto(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer, and O_NOFOLLOW makes it
    // fail on a link in the last path component.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    // The type and size are taken from the open descriptor, so they describe the very file that is
    // read below, whatever the path leads to by then.
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::size_t>(st.st_size) > kMaxPhotoBytes)
        return std::nullopt;
    std::string out;
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        // A signal interrupted the read before any data came; nothing is lost by trying again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
        // The file can grow after fstat, so the limit is also held against what was really read.
        if (out.size() > kMaxPhotoBytes) return std::nullopt;
    }
}

std::optional<FeaturePrint> defaultFeaturePrint(const std::string& path) {
    const auto bytes = readPhoto(path);
    if (!bytes) return std::nullopt;
    const auto decoded = ImageCodec::decode(*bytes, featurePrintMaxPixel);
    if (!decoded) return std::nullopt;
    return FeaturePrintService::featurePrint(decoded->image);
}

// Workers share one counter, and each increment claims one index, so no photo is analysed twice
// and a slow one does not hold up the rest. The map is ordered by path, so the order in which
// threads finish leaves no trace in the result.
std::map<std::string, FeaturePrint> featurePrints(const std::vector<FolderMediaFile>& files, int concurrency,
                                                  const FeaturePrintMaker& make, std::stop_token stop) {
    std::map<std::string, FeaturePrint> out;
    std::mutex lock;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < files.size() && !stop.stop_requested(); i = next++) {
            std::optional<FeaturePrint> print;
            // A photo whose analysis stops by an error is left out of the
            // comparison; the others are still compared.
            try {
                // Runs outside the lock so that the slow part stays parallel. An exception leaving
                // a thread's function would end the process, so it has to be caught here.
                print = make(files[i].url);
            } catch (...) {
                leftOutOfSimilar(files[i].url, TaskFailure::currentReason());
            }
            if (!print) continue;
            const std::lock_guard guard(lock);
            out.emplace(files[i].url, std::move(*print));
        }
    };
    // Zero or a negative number becomes one worker, and 64 is the upper limit.
    const auto workers = static_cast<std::size_t>(std::clamp(concurrency, 1, 64));
    {
        // Leaving this block joins the threads, so `out` is complete and no longer shared when it
        // is returned.
        std::vector<std::jthread> pool;
        // Counts from 1 because the calling thread works too: 4 workers and 10 files start 3
        // threads, 2 files start one, and a single file starts none.
        for (std::size_t w = 1; w < std::min(workers, files.size()); ++w) pool.emplace_back(work);
        work();
    }
    if (stop.stop_requested()) return {};
    return out;
}

std::optional<FolderMediaFile> pickSimilarKeeper(const std::vector<FolderMediaFile>& members) {
    if (members.empty()) return std::nullopt;
    const FolderMediaFile* best = &members.front();
    // Strict comparisons leave the earlier member in place on a full tie. Of two photos of equal
    // size with paths of 20 and 12 bytes, the one with 12 wins.
    for (const auto& m : members)
        if (m.size > best->size || (m.size == best->size && m.url.size() < best->url.size())) best = &m;
    return *best;
}

std::vector<FolderSimilarGroup> similarPhotoGroups(const FolderInventory& inventory,
                                                   const DistanceOverride& distanceOverride, std::stop_token stop) {
    std::vector<FolderMediaFile> eligible;
    for (const auto& f : inventory.files)
        if (!f.isVideo && f.size >= similarMinBytes && !inventory.livePairURLs.contains(f.url)) eligible.push_back(f);
    if (eligible.size() < 2) return {};
    // Points into `eligible`, which must not grow or be reordered from here on.
    std::unordered_map<std::string, const FolderMediaFile*> byPath;
    for (const auto& f : eligible) byPath.emplace(f.url, &f);

    // Declared out here because the distance function refers to it during clustering, long after
    // the branch that fills it has ended.
    std::map<std::string, FeaturePrint> prints;
    SimilarityClusterer::Distance distance;
    if (distanceOverride) {
        distance = [&](const std::string& a, const std::string& b) {
            return stop.stop_requested() ? std::nullopt : distanceOverride(a, b);
        };
    } else {
        prints = featurePrints(eligible, featurePrintConcurrency(), defaultFeaturePrint, stop);
        distance = [&](const std::string& a, const std::string& b) -> std::optional<float> {
            const auto pa = prints.find(a);
            const auto pb = prints.find(b);
            // A missing descriptor gives no distance rather than a large one, and a stop cuts the
            // remaining comparisons short in the same way.
            if (stop.stop_requested() || pa == prints.end() || pb == prints.end()) return std::nullopt;
            return FeaturePrintService::distance(pa->second, pb->second);
        };
    }
    if (stop.stop_requested()) return {};
    std::vector<SimItem> items;
    for (const auto& f : eligible) items.push_back({f.url, f.modified});
    // A pair the print finds close joins only when the photos' local
    // features agree on one scene (the real photos a test override stands
    // for are not there to compare).
    SceneConfirmer sameScene([](const std::string& path) -> std::optional<Image> {
        // The picture is read again because featurePrints keeps descriptors only, and local
        // features are taken at SceneMatch's own size, not at featurePrintMaxPixel.
        const auto bytes = readPhoto(path);
        if (!bytes) return std::nullopt;
        auto decoded = ImageCodec::decode(*bytes, SceneMatch::kLargestSide);
        if (!decoded) return std::nullopt;
        return std::move(decoded->image);
    });
    SimilarityClusterer::Confirm confirm;
    if (!distanceOverride)
        confirm = [&](const std::string& a, const std::string& b) {
            if (stop.stop_requested()) return false;
            // A pair that cannot be compared is not joined.
            try {
                return sameScene(a, b, distance(a, b));
            } catch (...) {
                leftOutOfSimilar(a + " / " + b, TaskFailure::currentReason());
                return false;
            }
        };
    const auto sets = SimilarityClusterer::cluster(items, std::numeric_limits<double>::infinity(),
                                                   similarityThreshold(), distance, confirm);
    // Pairs refused because of a stop would leave incomplete sets, so they are dropped here.
    if (stop.stop_requested()) return {};

    std::vector<FolderSimilarGroup> groups;
    for (const auto& ids : sets) {
        std::vector<FolderMediaFile> members;
        for (const auto& id : ids)
            if (const auto it = byPath.find(id); it != byPath.end()) members.push_back(*it->second);
        if (members.size() < 2) continue;
        // The size test above guarantees a member, so the optional can be dereferenced.
        const auto keeper = *pickSimilarKeeper(members);
        // The keeper is a copy, so its entry among the members is found by path.
        std::erase_if(members, [&](const FolderMediaFile& m) { return m.url == keeper.url; });
        std::ranges::sort(members, {}, &FolderMediaFile::url);
        groups.emplace_back(keeper, members);
    }
    return groups;
}

}  // namespace tessary::FolderScanEngine
