#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/fingerprint/VideoContentMatcher.h"
#include "core/fingerprint/VideoFingerprintSession.h"
#include "core/fingerprint/VideoFingerprintStore.h"
#include "core/fingerprint/VideoScanWorkPool.h"
#include "core/fingerprint/VideoSegmentMatch.h"
#include "core/fingerprint/VideoSegmentMedia.h"
#include "core/media/VideoFileFacts.h"

namespace tessary {

// Duplicate-video detection over video files, each identified by its path:
// candidates from the files' metadata, exact copies by SHA-256 among files
// of equal size, fingerprints and timelines through a cache session
// (extracted on a miss, then saved), the staged grouping with screening and
// the segment search. Blocks the calling thread; a stop gives an empty
// result.
namespace VideoFileDuplicateScan {

using SampleProgress = std::function<void(const VideoDupCandidate&, std::size_t done, std::size_t total)>;

struct Params {
    std::vector<std::filesystem::path> files;  // absolute
    // Where fingerprints are cached; none runs without a cache.
    std::optional<VideoFingerprintStore> store;
    std::string nameSpace = "folder";
    int concurrency = VideoScanWorkPool::defaultConcurrency();
    VideoContentMatcher::GroupingCallbacks callbacks;
    // (video, samples taken, samples asked for) while a video's
    // fingerprints are made: a long read shows its progress between the
    // items' completions. Called from the workers, several at once.
    SampleProgress onSampleProgress;
};

struct Result {
    std::vector<VideoDupCandidate> candidates;  // the files that are videos, in file order
    std::vector<VideoDuplicateGroup> groups;
    std::vector<VideoSegmentMatch> segments;  // clips found inside longer videos, with their offsets
};

[[nodiscard]] Result scan(const Params& params, std::stop_token stop = {});

// The candidate of a regular video file: its path as identifier, its size
// and modification date, its shown size (a quarter-turned video has its
// sides swapped) and the longest stream's duration. None for a file that is
// not a readable video or that `isCandidate` refuses.
[[nodiscard]] std::optional<VideoDupCandidate> candidate(const std::filesystem::path& file);

// Whether a video with these facts can be compared at all: exactly one
// picture track (with several, which one a player shows is a guess), a
// known finite length, and a shown size below 100,000 pixels each way (a
// larger one is a damaged or crafted header).
[[nodiscard]] bool isCandidate(const VideoFileFacts::Facts& facts);

// SHA-256 of the files that share their size with another candidate, by
// identifier; a file that cannot be read has no entry. Empty on a stop.
[[nodiscard]] std::map<std::string, std::string> exactHashes(const std::vector<VideoDupCandidate>& candidates,
                                                             std::stop_token stop = {});

// The fingerprint provider and segment media of files, over `session`: the
// cache first, extraction on a miss (the quick pass reusing the session's
// screening frames), then the cache is filled. Frames for alignment are
// never cached. The session must outlive them.
[[nodiscard]] VideoContentMatcher::FingerprintProvider fingerprintProvider(VideoFingerprintSession& session,
                                                                           SampleProgress onSampleProgress = {});
[[nodiscard]] VideoSegmentMedia segmentMedia(VideoFingerprintSession& session);

}  // namespace VideoFileDuplicateScan
}  // namespace tessary
