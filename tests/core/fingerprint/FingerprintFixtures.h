#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/fingerprint/VideoContentFingerprint.h"
#include "core/fingerprint/VideoDupCandidate.h"
#include "core/fingerprint/VideoFingerprintPass.h"

namespace tessary::test {

// A candidate of the given identifier and duration, 1920 x 1080, 1 MB.
inline VideoDupCandidate candidateOf(std::string id, double duration, std::int64_t width = 1920,
                                     std::int64_t height = 1080) {
    VideoDupCandidate c;
    c.localIdentifier = std::move(id);
    c.byteSize = 1'000'000;
    c.duration = duration;
    c.pixelWidth = width;
    c.pixelHeight = height;
    return c;
}

// The date `seconds` after 2001-01-01 00:00:00 UTC.
inline Date referenceDate(double seconds) { return *Json::dateFromReferenceSeconds(seconds); }

// 16 x 16 frames of noise: frame k of content `seed` has its own pixels
// (values 40 to 215), so frames differ visibly and carry detail. `shift` is
// added to every byte: a shift of 8 is a pixel distance of 8 / 255 = 0.031,
// with the same hash (a uniform shift moves only the excluded DC term).
inline VideoFrameFingerprint noiseFrame(unsigned seed, int k, int shift = 0) {
    std::mt19937 rng(seed * 7919U + static_cast<unsigned>(k));
    std::uniform_int_distribution<int> value(40, 215);
    std::vector<std::uint8_t> pixels(VideoFrameFingerprint::kPixelBytes);
    for (auto& p : pixels) p = static_cast<std::uint8_t>(value(rng) + shift);
    return VideoFrameFingerprint::fromPixels(std::move(pixels));
}

// The fingerprint of content `seed` for a pass: frames sampled at the
// pass's positions, so that the screening frames equal quick frames 0 and 7.
inline VideoContentFingerprint noiseFingerprint(unsigned seed, VideoFingerprintPass pass, int audio = 1,
                                                int shift = 0) {
    VideoContentFingerprint f;
    f.audioTrackCount = audio;
    const auto& positions = fractions(pass);
    for (const double at : positions) f.frames.push_back(noiseFrame(seed, static_cast<int>(at * 1000), shift));
    return f;
}

}  // namespace tessary::test
