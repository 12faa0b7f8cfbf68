#include "core/crop/VideoCropExporter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "core/crop/VideoCropEncoder.h"
#include "core/crop/VideoCropGeometry.h"
#include "core/crop/VideoCropPlan.h"
#include "core/media/MediaAsset.h"
#include "core/media/ScratchSpace.h"
#include "core/media/VideoFileSnapshot.h"
#include "core/support/Uuid.h"
#include "platform/PrivateTempDir.h"
#include "platform/SafeMove.h"
#include "platform/TakenPlace.h"
#include "platform/UniqueFd.h"
#include "platform/media/StreamDecodeCheck.h"

namespace tessary::VideoCropExporter {
namespace {

namespace fs = std::filesystem;
using Kind = VideoCropError::Kind;

std::unexpected<VideoCropError> fail(Kind kind) { return std::unexpected(VideoCropError::of(kind)); }

// The same file or folder, links resolved; two paths that cannot be
// resolved are compared as written.
bool sameLocation(const fs::path& a, const fs::path& b) {
    std::error_code ea;
    std::error_code eb;
    return fs::weakly_canonical(a, ea) == fs::weakly_canonical(b, eb);
}

// Whether anything is at `path`; a failure other than "no such entry" (a
// name too long for the file system, a folder that cannot be searched) is
// the user's to see as it is, not an existing file.
std::expected<bool, Error> anythingAt(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return true;
    if (errno == ENOENT) return false;
    return std::unexpected(Error::fromErrno(errno, "cannot look at", path.string()));
}

struct Expected {
    std::size_t audioTracks = 0;
    double duration = 0;
    VideoCropSize displaySize;
};

// The copy is one video track shown at the planned size, the source's
// sound tracks, the source's duration within the tolerance, and every
// track decodes from its first packet to its last.
bool validate(const fs::path& copy, const Expected& expected, const EncoderLane& lane, std::stop_token stop) {
    auto asset = MediaAsset::open(copy);
    if (!asset || asset->videoTracks().size() != 1) return false;
    if (asset->audioStreams().size() != expected.audioTracks) return false;
    const auto duration = asset->input().durationSeconds();
    if (!duration || !std::isfinite(*duration) || std::abs(*duration - expected.duration) > kDurationTolerance)
        return false;
    const VideoTrack& video = asset->videoTracks().front();
    const auto& stream = asset->input().streams()[static_cast<std::size_t>(video.streamIndex)];
    const VideoCropRect shown = VideoCropGeometry::displayBounds(VideoCropGeometry::track(video, stream));
    if (shown.size() != expected.displaySize) return false;
    std::vector<int> tracks{video.streamIndex};
    tracks.insert(tracks.end(), asset->audioStreams().begin(), asset->audioStreams().end());
    for (const int index : tracks) {
        if (stop.stop_requested()) return false;
        const int threads = index == video.streamIndex ? lane.decoderThreads(video.width, video.height) : 1;
        const auto frames = StreamDecodeCheck::decodeToEnd(copy, index, stop, threads);
        if (!frames || *frames <= 0) return false;
    }
    return !stop.stop_requested();
}

}  // namespace

std::expected<void, VideoCropError> exportCrop(const fs::path& sourceFile, const fs::path& destinationFile,
                                               const VideoCropInsets& insets, const Progress& onProgress,
                                               std::stop_token stop, const Options& options) {
    const auto report = [&onProgress](double fraction) {
        if (onProgress) onProgress(fraction);
    };
    if (stop.stop_requested()) return fail(Kind::cancelled);
    std::error_code ec;
    const fs::path source = fs::absolute(sourceFile, ec);
    const fs::path destination = fs::absolute(destinationFile, ec);
    if (ec || sameLocation(source, destination)) return fail(Kind::destinationExists);
    const auto occupied = anythingAt(destination);
    if (!occupied) return std::unexpected(VideoCropError::failure(occupied.error()));
    if (*occupied) return fail(Kind::destinationExists);
    if (!insets.hasCrop()) return fail(Kind::unsupported);
    const auto before = VideoFileSnapshot::capture(source);
    if (!before) return fail(Kind::unsupported);

    auto asset = MediaAsset::open(source);
    if (!asset || asset->videoTracks().size() != 1) return fail(Kind::unsupported);
    const auto duration = asset->input().durationSeconds();
    if (!duration || !std::isfinite(*duration) || *duration <= 0) return fail(Kind::unsupported);
    const auto track = VideoCropGeometry::track(asset->input(), asset->videoTracks().front());
    if (!track) return fail(Kind::unsupported);
    if (auto refused = VideoCropPlan::refusal(*track)) return std::unexpected(*refused);
    const auto plan = VideoCropPlan::make(*track, insets);
    if (!plan) return fail(Kind::unsupported);

    const fs::path folder = destination.parent_path();
    (void)ScratchSpace::purgeStale(folder, options.staleScratchAge, ScratchSpace::Clock::now(),
                                   options.replacementJournal);
    // The copy is written in a private folder beside the destination: the
    // muxer reopens it by name to put its index first, which only a folder
    // no one else can write makes safe, and the final rename stays on the
    // destination's file system. The folder goes on every way out.
    auto scratchFolder = PrivateTempDir::create(kScratchPrefix, folder);
    if (!scratchFolder) return std::unexpected(VideoCropError::failure(scratchFolder.error()));
    // Another export's purge of stale scratch passes over a folder that is
    // held, however long its check of the copy leaves the file untouched.
    const UniqueFd inUse(::open(scratchFolder->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (inUse) (void)::flock(inUse.get(), LOCK_SH);
    const fs::path scratch = scratchFolder->path() / (std::string(kScratchPrefix) + Uuid::random().text() + ".mp4");

    VideoCropEncoder::Job job;
    job.asset = &*asset;
    job.plan = *plan;
    job.sourceBytes = before->size;
    job.durationSeconds = *duration;
    job.output = scratch;
    job.indexFirst = true;
    job.lane = options.lane;
    job.onProgress = [&report](double fraction) { report(fraction * 0.9); };
    if (auto encoded = VideoCropEncoder::encode(job, stop); !encoded) return std::unexpected(encoded.error());
    if (stop.stop_requested()) return fail(Kind::cancelled);
    report(0.92);

    const bool valid =
        validate(scratch, {asset->audioStreams().size(), *duration, plan->displaySize}, options.lane, stop);
    if (stop.stop_requested()) return fail(Kind::cancelled);
    if (!valid) return fail(Kind::validation);
    const auto after = VideoFileSnapshot::capture(source);
    if (!after || *after != *before) return fail(Kind::sourceChanged);

    // Still inside the private folder: the copy is never seen with more
    // rights than its original has. A volume without permission bits keeps
    // none to give.
    (void)TakenPlace::keepMode(source, scratch);
    if (auto flushed = SafeMove::flushFile(scratch); !flushed)
        return std::unexpected(VideoCropError::failure(flushed.error()));
    if (auto moved = SafeMove::moveNoReplace(scratch, destination); !moved)
        return std::unexpected(VideoCropError::failure(moved.error()));
    report(1.0);
    return {};
}

}  // namespace tessary::VideoCropExporter
