/*
 * Runs duplicate detection over files on disk by supplying the grouping with what it needs. Files
 * are probed in parallel into candidates, those sharing a size are hashed, and a cache session
 * backs both the fingerprint provider and the segment media. The grouping calls these while it
 * runs, so the session has to live until it returns. Stops are checked between the steps, and a
 * stopped scan returns an empty result.
 */
#include "core/fingerprint/VideoFileDuplicateScan.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/fingerprint/VideoFingerprintExtractor.h"
#include "core/media/VideoFileFacts.h"
#include "core/media/VideoFileSnapshot.h"
#include "platform/Sha256.h"

namespace tessary::VideoFileDuplicateScan {
namespace {

std::filesystem::path pathOf(const VideoDupCandidate& c) { return c.localIdentifier; }

}  // namespace

std::optional<VideoDupCandidate> candidate(const std::filesystem::path& file) {
    // Size and date are captured before the probe. Creation date and favourite flag stay unset for
    // files, so their keeper order rests on pixels, size and then path.
    const auto snapshot = VideoFileSnapshot::capture(file);
    if (!snapshot) return std::nullopt;
    const auto facts = VideoFileFacts::probe(file);
    if (!facts || !isCandidate(*facts)) return std::nullopt;
    VideoDupCandidate c;
    c.localIdentifier = file.string();
    c.byteSize = snapshot->size;
    c.duration = facts->duration;
    c.pixelWidth = facts->pixelWidth;
    c.pixelHeight = facts->pixelHeight;
    c.modificationDate = Date(std::chrono::duration_cast<Date::duration>(
        std::chrono::seconds(snapshot->modifiedSeconds) + std::chrono::nanoseconds(snapshot->modifiedNanoseconds)));
    return c;
}

bool isCandidate(const VideoFileFacts::Facts& facts) {
    // Exclusive: a side of 99,999 pixels is accepted and one of 100,000 refused.
    constexpr std::int64_t kSideLimit = 100'000;
    return facts.videoTracks == 1 && std::isfinite(facts.duration) && facts.duration > 0 && facts.pixelWidth > 0 &&
           facts.pixelHeight > 0 && facts.pixelWidth < kSideLimit && facts.pixelHeight < kSideLimit;
}

std::map<std::string, std::string> exactHashes(const std::vector<VideoDupCandidate>& candidates, std::stop_token stop) {
    // Files of different sizes cannot be identical, so reading is limited to sizes that occur at
    // least twice. For sizes 10, 10 and 12 the first two files are hashed and the third is never
    // opened here.
    std::map<std::int64_t, int> sizes;
    for (const auto& c : candidates) ++sizes[c.byteSize];
    std::map<std::string, std::string> out;
    for (const auto& c : candidates) {
        if (sizes[c.byteSize] < 2) continue;
        auto hash = Sha256::hashFile(pathOf(c), stop);
        // Checked before the hash is used; hashes gathered before a stop are dropped as well.
        if (stop.stop_requested()) return {};
        if (hash) out.emplace(c.localIdentifier, std::move(*hash));
    }
    return out;
}

VideoContentMatcher::FingerprintProvider fingerprintProvider(VideoFingerprintSession& session,
                                                             SampleProgress onSampleProgress) {
    // The closure owns the progress callback but merely refers to the session.
    return [&session, onSampleProgress = std::move(onSampleProgress)](
               const VideoDupCandidate& c, VideoFingerprintPass pass,
               std::stop_token stop) -> std::optional<VideoContentFingerprint> {
        if (auto hit = session.cached(c, pass)) return hit;
        // The quick pass can take over frames already made for screening; the other passes are
        // given none.
        const auto screening =
            pass == VideoFingerprintPass::quick ? session.screening(c) : std::optional<VideoContentFingerprint>{};
        VideoFingerprintExtractor::SampleProgress progress;
        // Captures by reference, which holds because `progress` is used during the extraction
        // below, while the item and the callback are alive.
        if (onSampleProgress) progress = [&](std::size_t done, std::size_t total) { onSampleProgress(c, done, total); };
        auto made = VideoFingerprintExtractor::extractPasses(pathOf(c), c.duration, pass, screening, stop, progress);
        if (stop.stop_requested()) return std::nullopt;
        // One extraction may have produced further passes and a timeline. They are all handed to
        // the session, so that later requests can be met without reading the file again.
        return session.saveAll(std::move(made.prints), made.timeline, c, pass);
    };
}

VideoSegmentMedia segmentMedia(VideoFingerprintSession& session) {
    VideoSegmentMedia media;
    media.timeline = [&session](const VideoDupCandidate& c, std::stop_token stop) -> std::optional<VideoTimeline> {
        if (auto hit = session.cachedTimeline(c)) return hit;
        // The limit of 900 samples is the one extractPasses uses, so a timeline saved by either
        // route follows the same sampling limit.
        auto made = VideoFingerprintExtractor::timeline(pathOf(c), c.duration, 900, stop);
        // A timeline finished during a stop is still returned, but not cached.
        if (made && !stop.stop_requested()) session.saveTimeline(*made, c);
        return made;
    };
    media.frames = [](const VideoDupCandidate& c, const std::vector<double>& times, std::stop_token stop) {
        return VideoFingerprintExtractor::frames(pathOf(c), times, stop);
    };
    return media;
}

Result scan(const Params& params, std::stop_token stop) {
    Result result;
    const auto probed = VideoScanWorkPool::map<std::filesystem::path, VideoDupCandidate>(
        params.files, params.concurrency, {},
        [](const std::filesystem::path& f, std::stop_token) { return candidate(f); }, stop);
    // The results stand at their files' positions, so this loop preserves file order while
    // dropping files that are not candidates.
    for (const auto& c : probed)
        if (c) result.candidates.push_back(*c);
    if (stop.stop_requested()) return {};

    VideoFingerprintSession session(params.store, params.nameSpace);
    VideoContentMatcher::GroupingOptions options;
    options.hashes = exactHashes(result.candidates, stop);
    options.concurrency = params.concurrency;
    options.useScreening = true;
    options.segments = segmentMedia(session);
    options.callbacks = params.callbacks;
    // Copied first because the next statement replaces the callback in `options`. The wrapper
    // stores the matches in the result and then passes them on to the caller's own callback, if
    // there is one.
    const auto report = params.callbacks.onSegmentMatches;
    options.callbacks.onSegmentMatches = [&result, &report](const std::vector<VideoSegmentMatch>& matches) {
        result.segments = matches;
        if (report) report(matches);
    };
    result.groups = VideoContentMatcher::groups(result.candidates, options,
                                                fingerprintProvider(session, params.onSampleProgress), stop);
    // The grouping keeps what it found when stopped just before the segment
    // search; a stopped scan as a whole reports nothing.
    if (stop.stop_requested()) return {};
    return result;
}

}  // namespace tessary::VideoFileDuplicateScan
