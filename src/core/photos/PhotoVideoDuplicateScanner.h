#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/fingerprint/VideoDupCandidate.h"
#include "core/fingerprint/VideoDuplicateGroup.h"
#include "core/fingerprint/VideoFingerprintStore.h"
#include "core/fingerprint/VideoScanWorkPool.h"
#include "core/media/VideoFileSnapshot.h"
#include "core/photos/PhotoVideoLibrary.h"
#include "core/support/Json.h"
#include "platform/Error.h"

namespace tessary {

// Duplicate-video detection over the videos of the photo library: every
// video becomes a candidate, unedited videos that share their size with
// another get an exact SHA-256 of their file, and the staged grouping runs
// with fingerprints and timelines cached under the namespace "photos".
//
// Exact hashes are cached under "photos-exact|<cache key>" together with
// the identity of the file they were read from (size, modification time,
// device and inode); a cached hash is used only while the file still has
// that identity, and is read again otherwise, since exact groups are
// preselected for deletion without review.
//
// Blocks the calling thread; fingerprint work runs on up to `concurrency`
// workers. A stop before or during the exact hashing gives the empty list;
// later stops are answered by the grouping.
namespace PhotoVideoDuplicateScanner {

// What the cache holds for one exact hash.
struct ExactHashRecord {
    std::string hash;  // 64 lower-case hex digits
    VideoFileSnapshot file;
    bool operator==(const ExactHashRecord&) const = default;
};

// Hashes an open file and gives the identity it had while it was read; an
// error when it cannot be read or changed meanwhile.
using FileHasher = std::function<std::expected<ExactHashRecord, Error>(const std::filesystem::path&, std::stop_token)>;

struct Params {
    // Where hashes, fingerprints and timelines are cached; none runs
    // without a cache.
    std::optional<VideoFingerprintStore> store;
    int concurrency = VideoScanWorkPool::defaultConcurrency();
    // The file name of the video being worked on; called from several
    // workers at once.
    std::function<void(const std::string& fileName)> onCurrentFile;
    // How far the fingerprint work has come, 0 to 1: each pass's files done
    // plus the share of samples taken by its files under way, the passes
    // one after the other. Never goes back; called under a lock from
    // several workers.
    std::function<void(double fraction)> onProgress;
    FileHasher hashFile;  // default: hashExact
};

struct Result {
    std::vector<VideoDupCandidate> candidates;  // every library video, in library order
    std::vector<VideoDuplicateGroup> groups;
};

// The candidate of a library video: its chosen resource's size (full-size
// video first, else the video), duration, pixel size, dates and favourite.
[[nodiscard]] VideoDupCandidate candidate(const PhotoVideoAssetRef& video);
// The resource whose bytes are hashed: none for an edited video.
[[nodiscard]] std::optional<PhotoAssetResource> hashedResource(const PhotoVideoAssetRef& video);

[[nodiscard]] std::expected<ExactHashRecord, Error> hashExact(const std::filesystem::path& file,
                                                              std::stop_token stop = {});

[[nodiscard]] Result scan(PhotoVideoLibrary& library, const Params& params, std::stop_token stop = {});

// JSON form of the cache entry: "hash", "size", "modifiedSeconds",
// "modifiedNanoseconds", "device", "inode".
Json::Value toJson(const ExactHashRecord& r);
void fromJson(const Json::Value& j, ExactHashRecord& r);

}  // namespace PhotoVideoDuplicateScanner

}  // namespace tessary
