#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tessary::test {

// Small patchers that damage generated clips in known ways. They work on
// copies in a test's temporary folder and throw std::runtime_error when the
// clip does not have the expected structure.

struct SamplePlace {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    bool keyframe = false;
};

enum class ClipStream { video, audio };

// File offset and size of every sample of the first stream of that kind,
// in decode order.
std::vector<SamplePlace> samplePlaces(const std::filesystem::path& clip, ClipStream stream);

// Damages the samples at the given positions (counted from 0 in decode
// order): a video sample's first length field is made to overrun the
// sample; an audio sample is overwritten with noise.
void damageSamples(const std::filesystem::path& clip, ClipStream stream, const std::vector<int>& positions);

// Overwrites `count` bytes in the middle of the last unit of the first
// video sample at or after every `every`-th byte of the file, leaving every
// length field whole (MP4 with 4-byte lengths): damage only a decoder sees.
// Returns the number of samples changed.
int scrambleVideoData(const std::filesystem::path& clip, std::uint64_t every, int count);
// The same for the video samples at the given positions (from 0, in decode
// order).
void scrambleVideoSamples(const std::filesystem::path& clip, const std::vector<int>& positions, int count);

// Writes the first half of `source`'s media data, without the movie box
// that follows it: a download or a copy cut short.
void cutBeforeMovieBox(const std::filesystem::path& source, const std::filesystem::path& destination);

// Writes the movie box and the first half of the media data of `source`,
// whose movie box must come first: a streaming file cut short.
void cutInsideMediaData(const std::filesystem::path& source, const std::filesystem::path& destination);
// Writes `source` without its movie box: a recording that was interrupted
// before its index was written.
void removeMovieBox(const std::filesystem::path& source, const std::filesystem::path& destination);

// Writes a clockwise rotation of 90, 180 or 270 degrees into the display
// matrix of the first track header.
void setRotation(const std::filesystem::path& clip, int degrees);

// Writes `source` to `destination` with a clean-aperture box added to its
// first track's sample description (the movie box must follow the media
// data).
void addCleanAperture(const std::filesystem::path& source, const std::filesystem::path& destination);

// Writes a copy of `source` whose hvcC keeps its VPS and SPS arrays but
// whose PPS array holds no unit. The movie box must follow the media data.
void emptyPpsArray(const std::filesystem::path& source, const std::filesystem::path& destination);

// Writes a copy of `source` whose first track has an edit list of `entries`
// edits, each showing one tick of the picture just before the second
// keyframe. The movie box must follow the media data.
void hugeEditList(const std::filesystem::path& source, const std::filesystem::path& destination, std::uint32_t entries);

// Renames an AVI's legacy index chunk "idx1" to "JUNK".
void renameAviIndex(const std::filesystem::path& clip);
// Rewrites the AVI legacy index's offsets from relative to the "movi" list
// to absolute file offsets.
void makeAviIndexAbsolute(const std::filesystem::path& clip);

// Removes every IDR slice (NAL unit type 5) from an H.264 Annex B
// elementary stream in place; returns how many went.
int dropIdrSlices(const std::filesystem::path& annexB);

// Writes an MPEG transport stream of `seconds` of a moving picture (320x180,
// 30 pictures a second, H.264 without B-frames and a keyframe every 30
// pictures) with every IDR slice taken out, so that no picture in it can be
// decoded from a keyframe; its packets carry no keyframe flag. Runs the
// ffmpeg found on PATH; throws when it fails.
void keyframelessTransportStream(const std::filesystem::path& destination, int seconds);

}  // namespace tessary::test
