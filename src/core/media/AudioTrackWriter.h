#pragma once

#include <expected>
#include <optional>

#include "platform/Error.h"
#include "platform/media/AudioEncoder.h"
#include "platform/media/MediaFrame.h"
#include "platform/media/MediaOutput.h"

namespace tessary {

// The audio side of a conversion: encodes decoded audio to AAC into one
// stream of a MediaOutput (which must outlive the writer) and keeps it in
// step with the source's time stamps (AudioTimeline). Owned by one
// conversion loop; not synchronized.
class AudioTrackWriter {
public:
    [[nodiscard]] static std::expected<AudioTrackWriter, Error> open(MediaOutput& output,
                                                                     const AudioEncoderSettings& settings);

    // Appends `audio`, which starts at `start` seconds of the source (none:
    // right after what was written), after the silence a hole before it
    // asks for.
    [[nodiscard]] std::expected<void, Error> append(const MediaFrame& audio, std::optional<double> start);
    [[nodiscard]] std::expected<void, Error> finish();

    // Where the written audio ends, in seconds.
    double end() const;

private:
    AudioTrackWriter(MediaOutput& output, AudioEncoder encoder, int stream)
        : output_(&output), encoder_(std::move(encoder)), stream_(stream) {}
    PacketSink sink();
    MediaOutput* output_;
    AudioEncoder encoder_;
    int stream_;
};

}  // namespace tessary
