#pragma once

#include <optional>
#include <vector>

#include "core/fingerprint/VideoFrameFingerprint.h"
#include "core/support/Json.h"

namespace tessary {

// The frame fingerprints of one video taken at the fractions of one pass
// (in the pass's order), with its number of audio tracks, and the rules that
// decide whether two videos show the same content. Plain value; pure,
// thread-safe operations.
struct VideoContentFingerprint {
    // Measured: a copy re-encoded one picture late, in fast motion and at a
    // low bit rate, differs by up to 10 bits in a frame and 0.027 in pixels
    // (0.022 on average); different footage by 20 to 38 bits (32 by chance)
    // and 0.1 in pixels on average at the least. The hash's limit sits
    // between, where encoder noise does not reach it.
    static constexpr int kMaxFrameHamming = 16;
    static constexpr double kMaxFrameDistance = 0.055;
    static constexpr double kMaxMeanDistance = 0.035;

    std::vector<VideoFrameFingerprint> frames;
    int audioTrackCount = 0;

    // At least 8 frames, three quarters of them with a luma variance of at
    // least 100, and some frame after the first visibly different from it:
    // enough picture to be trusted.
    [[nodiscard]] bool hasVisualEvidence() const;
    // The full content-equality test: same frame count, visual evidence on
    // both sides, audio on both or neither, every frame pair within 16 hash
    // bits and 0.055 pixel distance, and a mean pixel distance of at most
    // 0.035.
    [[nodiscard]] bool matches(const VideoContentFingerprint& other) const;
    // The cheap pre-test of two 2-frame screening fingerprints: false only
    // when the pair certainly differs; true whenever either side does not
    // have exactly 2 frames.
    [[nodiscard]] bool mayMatchScreening(const VideoContentFingerprint& other) const;
    // Frames 0 and 7 of an 8-frame quick fingerprint: exactly what a
    // screening pass would sample. None for any other frame count.
    [[nodiscard]] std::optional<VideoContentFingerprint> screening() const;

    bool operator==(const VideoContentFingerprint&) const = default;
};

// Whether a frame pair passes the per-frame limits of the content match.
[[nodiscard]] bool framesAlike(const VideoFrameFingerprint& a, const VideoFrameFingerprint& b);

// JSON form: "frames" (array of frame fingerprints), "audioTrackCount".
Json::Value toJson(const VideoContentFingerprint& f);
void fromJson(const Json::Value& j, VideoContentFingerprint& f);

}  // namespace tessary
