#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/media/MediaTime.h"
#include "platform/Error.h"
#include "platform/media/MediaInput.h"

namespace tessary {

// One segment of a track's edit list, placed on the movie's timeline.
struct EditSegment {
    MediaTimeRange target;
    bool isEmpty = false;  // shows nothing (a gap)

    bool operator==(const EditSegment&) const = default;
};

// A video track as the engines see it: what the demuxer reports, completed
// by the MP4 headers the demuxer does not expose (the enabled flag and the
// edit list).
struct VideoTrack {
    int streamIndex = 0;
    std::int64_t trackId = 0;
    bool enabled = false;
    std::string codecName;
    std::string codecTag;  // "avc1", "hev1", ...; empty when the container has none
    float nominalFrameRate = 0;
    std::int32_t naturalTimeScale = 0;
    MediaTime minFrameDuration;
    MediaTimeRange timeRange;
    std::vector<EditSegment> editSegments;
    int width = 0;
    int height = 0;
    int rotationDegrees = 0;
    std::vector<std::uint8_t> configuration;  // avcC / hvcC payload
    bool oversized = false;
};

// An opened media file with its video tracks described. Owns the demuxer;
// one thread at a time.
class MediaAsset {
public:
    // Opens `path` (absolute) through the media layer's safe input and reads
    // the MP4 track headers where the file is an MP4 or QuickTime file.
    [[nodiscard]] static std::expected<MediaAsset, Error> open(const std::filesystem::path& path,
                                                               MediaInput::Options options = {});

    // Video tracks in file order; cover pictures are not tracks.
    const std::vector<VideoTrack>& videoTracks() const { return videoTracks_; }
    // Indexes of the audio streams in file order.
    const std::vector<int>& audioStreams() const { return audioStreams_; }
    MediaInput& input() { return input_; }
    const MediaInput& input() const { return input_; }

private:
    MediaAsset(MediaInput input, std::vector<VideoTrack> video, std::vector<int> audio)
        : input_(std::move(input)), videoTracks_(std::move(video)), audioStreams_(std::move(audio)) {}
    MediaInput input_;
    std::vector<VideoTrack> videoTracks_;
    std::vector<int> audioStreams_;
};

}  // namespace tessary
