/*
 * Decides whether two videos show the same content by comparing their frame fingerprints pair by
 * pair, in order. The full test first demands enough picture detail on both sides, then holds each
 * pair to the per-frame limits and the whole set to a tighter average. An 8-frame fingerprint can
 * also be cut down to two frames, on which a cheaper test rejects pairs early.
 */
#include "core/fingerprint/VideoContentFingerprint.h"

namespace tessary {
namespace {

constexpr double kMinimumVariance = 100.0;
constexpr double kVisibleChange = 0.035;

bool hasAudioTrack(const VideoContentFingerprint& f) { return f.audioTrackCount > 0; }

}  // namespace

bool framesAlike(const VideoFrameFingerprint& a, const VideoFrameFingerprint& b) {
    // The size checks stand before pixelDistance so that it runs only on two complete pixel
    // blocks.
    return hammingDistance(a.hash, b.hash) <= VideoContentFingerprint::kMaxFrameHamming &&
           a.pixels.size() == VideoFrameFingerprint::kPixelBytes &&
           b.pixels.size() == VideoFrameFingerprint::kPixelBytes &&
           a.pixelDistance(b) <= VideoContentFingerprint::kMaxFrameDistance;
}

bool VideoContentFingerprint::hasVisualEvidence() const {
    if (frames.size() < 8) return false;
    std::size_t detailed = 0;
    for (const auto& f : frames)
        if (f.variance >= kMinimumVariance) ++detailed;
    // Integer division rounds the quota down: 8 frames need 6 detailed ones, 10 frames need 7.
    if (detailed < (3 * frames.size()) / 4) return false;
    for (std::size_t k = 1; k < frames.size(); ++k)
        if (frames[0].pixelDistance(frames[k]) > kVisibleChange) return true;
    return false;
}

bool VideoContentFingerprint::matches(const VideoContentFingerprint& other) const {
    if (frames.size() != other.frames.size()) return false;
    if (!hasVisualEvidence() || !other.hasVisualEvidence()) return false;
    if (hasAudioTrack(*this) != hasAudioTrack(other)) return false;
    double sum = 0.0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (!framesAlike(frames[i], other.frames[i])) return false;
        sum += frames[i].pixelDistance(other.frames[i]);
    }
    // Tighter than the per-frame limit: eight pairs at 0.04 each pass framesAlike, yet their mean
    // fails here. The evidence test above already excludes a zero divisor.
    return sum / static_cast<double>(frames.size()) <= kMaxMeanDistance;
}

bool VideoContentFingerprint::mayMatchScreening(const VideoContentFingerprint& other) const {
    // Visual evidence is not asked for, since two frames can never reach the 8 it requires.
    if (frames.size() != 2 || other.frames.size() != 2) return true;
    if (hasAudioTrack(*this) != hasAudioTrack(other)) return false;
    for (std::size_t i = 0; i < 2; ++i)
        if (!framesAlike(frames[i], other.frames[i])) return false;
    return true;
}

std::optional<VideoContentFingerprint> VideoContentFingerprint::screening() const {
    if (frames.size() != 8) return std::nullopt;
    return VideoContentFingerprint{{frames[0], frames[7]}, audioTrackCount};
}

Json::Value toJson(const VideoContentFingerprint& f) {
    Json::Value j = Json::Value::object();
    Json::put(j, "frames", f.frames);
    Json::put(j, "audioTrackCount", f.audioTrackCount);
    return j;
}

void fromJson(const Json::Value& j, VideoContentFingerprint& f) {
    Json::req(j, "frames", f.frames);
    Json::req(j, "audioTrackCount", f.audioTrackCount);
}

}  // namespace tessary
