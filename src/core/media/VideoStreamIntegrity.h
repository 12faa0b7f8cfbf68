#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>
#include <vector>

#include "core/media/MediaAsset.h"

namespace tessary {

// Recognises damaged H.264 and HEVC videos without decoding a picture: their
// samples in MP4 and QuickTime files are chains of NAL units, each behind a
// big-endian length field, and a sample whose chain does not add up is
// damaged. When the video passes, the first audio track is decoded and a
// decode that fails after it started counts as damage too.
//
// Stateless; the probe blocks the calling thread for the whole read and
// stops early when the token asks (the answer is then "unknown").
namespace VideoStreamIntegrity {

enum class Verdict : std::uint8_t {
    corrupted,   // damage was found
    unknown,     // none was found, which proves nothing
    unreadable,  // the file ends before its index, or the media layer refuses
                 // its index as beyond bounds: nothing in it can be read
};

// The decoder configuration records a track carries, by their box names.
struct ConfigurationAtoms {
    std::optional<std::vector<std::uint8_t>> avcC;
    std::optional<std::vector<std::uint8_t>> hvcC;
};

// Whether `bytes` is an unbroken chain of length-prefixed NAL units with
// `lengthSize`-byte lengths that ends exactly at the end of the span.
[[nodiscard]] bool nalChainIsValid(std::span<const std::uint8_t> bytes, int lengthSize);

// True for the codec tags whose samples are length-prefixed: avc1, avc3,
// hvc1, hev1 and muxa.
[[nodiscard]] bool isLengthPrefixed(std::string_view codecTag);
[[nodiscard]] bool isLengthPrefixed(const VideoTrack& track);

// The NAL length-field size of a track's configuration: from avcC when it
// has more than 4 bytes, else from hvcC when it has more than 21, else 4.
[[nodiscard]] int nalLengthSize(const ConfigurationAtoms& atoms);
[[nodiscard]] ConfigurationAtoms configurationAtoms(const VideoTrack& track);
[[nodiscard]] int nalLengthSize(const VideoTrack& track);

// The whole probe: video chain check, then the audio check.
[[nodiscard]] Verdict probe(const std::filesystem::path& path, std::stop_token stop = {});
// The thorough check: a file cut before its movie box, or one the media
// layer will not read (isBeyondMediaBounds), is unreadable; then
// the video chain check (a file cut inside its media data is damaged), a
// careful decode of the video (damage inside
// samples whose structure holds), and the audio check. Decodes the whole
// video, on the cores the process may use.
[[nodiscard]] Verdict examine(const std::filesystem::path& path, std::stop_token stop = {});

// True for an MP4 or QuickTime file with media data whose movie box (the
// index of its samples) is missing because the file ends first.
[[nodiscard]] bool endsBeforeItsIndex(const std::filesystem::path& path);

// What a look at the boxes of an MP4 or QuickTime file finds wrong with it,
// without reading a sample: fast enough for every video of a folder.
enum class StructuralDamage : std::uint8_t {
    none,          // nothing found, which proves nothing
    truncated,     // its sample tables place samples beyond the end of the file
    indexMissing,  // it holds media data but no movie box to index it
};
// indexMissing exactly when endsBeforeItsIndex(); truncated when the sample
// tables run past the end of the file (a file cut inside its media data,
// which examine() finds damaged sample by sample).
[[nodiscard]] StructuralDamage structuralDamage(const std::filesystem::path& path);

// The audio check alone.
[[nodiscard]] Verdict probeAudio(const std::filesystem::path& path, std::stop_token stop = {});

}  // namespace VideoStreamIntegrity
}  // namespace tessary
