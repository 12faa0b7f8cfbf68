/*
 * Picks from a folder's inventory the photos and videos worth recompressing and the videos that
 * are damaged. For a possible saving, a video's header facts are turned into an estimated size at
 * the chosen quality, which then has to pass the saving thresholds. Damage is looked for
 * separately, first in the file's structure and then, while time is left, by examining the
 * samples. Both video loops give up their partial list and return an empty one on a stop.
 */
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "core/crop/VideoCropGeometry.h"
#include "core/folder/FolderScanEngine.h"
#include "core/media/CorruptedStreamStats.h"
#include "core/media/VideoStreamIntegrity.h"
#include "platform/media/MediaInput.h"

namespace tessary::FolderScanEngine {

namespace {

double streamSeconds(const MediaStreamInfo& s) {
    // Durations count ticks of the stream's time base: 180000 ticks of 1/90000 s make 2 s. An
    // unknown one gives 0 and so cannot win the maximum in probeVideo.
    if (!s.duration || !s.timeBase.isPositive()) return 0;
    return static_cast<double>(*s.duration) * s.timeBase.value();
}

}  // namespace

bool isCompressiblePhotoType(std::optional<FolderContentType> type) { return type && (isJpeg(*type) || isHeic(*type)); }

std::vector<FolderMediaFile> compressiblePhotos(const FolderInventory& inventory) {
    std::vector<FolderMediaFile> out;
    for (const auto& f : inventory.files)
        if (!f.isVideo && f.size >= compressibleMinBytes && isCompressiblePhotoType(f.contentType)) out.push_back(f);
    return out;
}

std::optional<FolderVideoProbe> probeVideo(const std::string& path) {
    auto input = MediaInput::open(path);
    if (!input) return std::nullopt;
    const MediaStreamInfo* video = nullptr;
    const MediaStreamInfo* audio = nullptr;
    double duration = 0;
    for (const auto& s : input->streams()) {
        // The first real video stream counts; an attached picture, such as cover art, is also a
        // video stream but must not be taken for the film.
        if (s.kind == MediaKind::video && !s.isAttachedPicture && video == nullptr) video = &s;
        if (s.kind == MediaKind::audio && audio == nullptr) audio = &s;
        if (s.kind == MediaKind::video || s.kind == MediaKind::audio) duration = std::max(duration, streamSeconds(s));
    }
    // The duration must be positive because the bit rate below is divided by it.
    if (video == nullptr || !(duration > 0)) return std::nullopt;
    FolderVideoProbe probe;
    probe.duration = duration;
    probe.audioBitrate = audio != nullptr ? static_cast<double>(audio->bitRate) : 0;
    probe.videoBitrate = static_cast<double>(video->bitRate);
    if (probe.videoBitrate <= 0) {
        // Containers without per-stream rates (AVI): the whole file's rate
        // less the sound's.
        struct stat st {};
        // 10,000,000 bytes over 10 s are 8,000,000 bit/s; less 128,000 for sound, 7,872,000
        // remain. If the file's size cannot be read, the rate stays unknown and the estimate falls
        // back to the target rate.
        if (::stat(path.c_str(), &st) == 0)
            probe.videoBitrate = std::max(0.0, static_cast<double>(st.st_size) * 8 / duration - probe.audioBitrate);
    }
    probe.shortSide = std::max(0, std::min(video->width, video->height));
    probe.decodable = video->hasDecoder && !video->oversized;
    // The crop's facts come from the same header: the stream's pixel shape
    // and the sample description's clean aperture, read from the boxes.
    VideoTrack track;
    track.streamIndex = video->index;
    track.width = video->width;
    track.height = video->height;
    track.rotationDegrees = video->rotationDegrees;
    track.oversized = video->oversized;
    track.nominalFrameRate = static_cast<float>(video->averageFrameRate.value());
    // Without crop facts the probe is still returned, with its crop track marked as not described.
    if (auto cropTrack = VideoCropGeometry::track(*input, track)) {
        probe.cropTrack = *cropTrack;
    } else {
        probe.cropTrack.described = false;
    }
    return probe;
}

std::optional<std::int64_t> estimatedVideoBytes(std::int64_t size, const FolderVideoProbe& probe,
                                                VideoQuality quality) {
    const double target = static_cast<double>(targetBitrate(quality));
    const double audio = probe.audioBitrate > 0 ? std::min(probe.audioBitrate, audioTargetBitrate) : 0;
    // A stream already below the target keeps its own rate, since encoding is not expected to make
    // it larger; an unknown rate counts as the target. At 1,000,000 bit/s, 80 s of video come to
    // 10,000,000 bytes.
    const double video = probe.videoBitrate > 0 && probe.videoBitrate < target ? probe.videoBitrate : target;
    const double bytes = audio * probe.duration / 8 + video * probe.duration / 8;
    // A damaged file can declare an endless duration: no estimate then.
    if (!std::isfinite(bytes) || bytes < 0 || bytes >= 9.2e18) return std::nullopt;
    // Capped at the present size, so the saving computed from it is never negative.
    return std::min(size, static_cast<std::int64_t>(bytes));
}

std::optional<std::int64_t> slimmableSaving(std::int64_t size, const FolderVideoProbe& probe, VideoQuality quality) {
    if (!probe.decodable) return std::nullopt;
    // A large file is considered at any resolution, a smaller one only if its short side exceeds
    // that of the chosen quality.
    if (size < videoLargeBytes && probe.shortSide <= shortSide(quality)) return std::nullopt;
    const auto estimate = estimatedVideoBytes(size, probe, quality);
    // An empty file is turned away here, before its size divides the saving.
    if (!estimate || size <= 0) return std::nullopt;
    const std::int64_t saving = size - *estimate;
    // Both thresholds must be met, the absolute and the relative one: saving 30 MB of 100 MB is a
    // ratio of 0.3.
    if (saving < videoMinSavingBytes || static_cast<double>(saving) / static_cast<double>(size) < videoMinSavingRatio)
        return std::nullopt;
    return saving;
}

std::vector<FolderSlimmableEntry> slimmableVideos(
    const FolderInventory& inventory, VideoQuality quality, std::stop_token stop,
    const std::function<std::optional<FolderVideoProbe>(const std::string&)>& probe) {
    std::vector<FolderSlimmableEntry> out;
    for (const auto& f : inventory.files) {
        if (stop.stop_requested()) return {};
        if (!f.isVideo) continue;
        // The probe comes from the caller and runs once per video; a video it cannot describe is
        // left out.
        const auto p = probe(f.url);
        if (!p) continue;
        if (const auto saving = slimmableSaving(f.size, *p, quality))
            out.push_back({f, *saving, p->duration, p->cropTrack});
    }
    return out;
}

StreamDecodeCheck::DecodeBounds DamageBudget::boundsFor(std::chrono::steady_clock::duration left) const {
    StreamDecodeCheck::DecodeBounds bounds;
    // With 60 s allowed per file but 20 s left of the whole, the file gets 20 s.
    bounds.time = std::min(perFile, left);
    return bounds;
}

std::vector<FolderDamagedVideo> damagedVideos(const FolderInventory& inventory, std::stop_token stop,
                                              const DamageBudget& budget) {
    std::vector<FolderDamagedVideo> out;
    // One deadline for the whole folder, fixed before the first file, so time spent on structure
    // checks counts too.
    const auto until = std::chrono::steady_clock::now() + budget.whole;
    for (const auto& f : inventory.files) {
        if (stop.stop_requested()) return {};
        const auto type = f.contentType;
        if (!f.isVideo || !type ||
            (*type != FolderContentType::mpeg4Movie && *type != FolderContentType::quickTimeMovie &&
             *type != FolderContentType::appleM4v))
            continue;
        switch (VideoStreamIntegrity::structuralDamage(f.url)) {
            case VideoStreamIntegrity::StructuralDamage::none:
                // Leaves only the switch, so that an intact structure goes on to the sample check.
                // The other cases continue with the next file, which keeps a video from being
                // listed twice.
                break;
            case VideoStreamIntegrity::StructuralDamage::truncated:
                out.push_back({f, FolderDamagedVideo::Kind::truncated});
                continue;
            case VideoStreamIntegrity::StructuralDamage::indexMissing:
                out.push_back({f, FolderDamagedVideo::Kind::indexMissing});
                continue;
        }
        // Damage inside the media data shows to the repair tool's own check
        // only: the same check, within the scan's time. A folder of long
        // films is judged as far as the time goes.
        const auto left = until - std::chrono::steady_clock::now();
        // Goes on rather than ending the loop: later files still get their structure check once
        // the time is used up.
        if (left <= std::chrono::steady_clock::duration::zero()) continue;
        const auto report = CorruptedStreamStats::examine(f.url, budget.boundsFor(left), stop);
        // A stop during the examination is caught before its report is used.
        if (stop.stop_requested()) return {};
        if (report && report->badSamples > 0) out.push_back({f, FolderDamagedVideo::Kind::damagedSamples});
    }
    return out;
}

}  // namespace tessary::FolderScanEngine
