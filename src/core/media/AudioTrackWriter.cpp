/*
 * Encodes decoded audio into one stream of the output and fills holes in the source's time stamps
 * with silence first. The position is counted in samples the encoder has taken, so each hole is
 * measured against all that was written before, silence included. The finish call comes last and
 * may still write packets.
 */
#include "core/media/AudioTrackWriter.h"

#include "core/media/AudioTimeline.h"

namespace tessary {

std::expected<AudioTrackWriter, Error> AudioTrackWriter::open(MediaOutput& output,
                                                              const AudioEncoderSettings& settings) {
    auto encoder = AudioEncoder::open(settings);
    if (!encoder) return std::unexpected(encoder.error());
    auto stream = output.addStream(*encoder);
    if (!stream) return std::unexpected(stream.error());
    return AudioTrackWriter(output, std::move(*encoder), *stream);
}

PacketSink AudioTrackWriter::sink() {
    const MediaRational tb{1, encoder_.settings().sampleRate};
    // The sink holds this object's address, so it is made for one call and not kept: the writer
    // can be moved.
    return [this, tb](MediaPacket& packet) { return output_->write(stream_, packet, tb).has_value(); };
}

double AudioTrackWriter::end() const {
    return static_cast<double>(encoder_.samplesTaken()) / encoder_.settings().sampleRate;
}

std::expected<void, Error> AudioTrackWriter::append(const MediaFrame& audio, std::optional<double> start) {
    const auto write = sink();
    if (start) {
        // With end() at 2.0 s and audio starting at 3.2 s, 48000 Hz gives pieces of 24000, 24000
        // and 9600 samples.
        for (std::int64_t piece : AudioTimeline::silenceBefore(*start, end(), encoder_.settings().sampleRate)) {
            if (auto silence = encoder_.encodeSilence(piece, write); !silence) return silence;
        }
    }
    return encoder_.encode(audio, write);
}

std::expected<void, Error> AudioTrackWriter::finish() { return encoder_.finish(sink()); }

}  // namespace tessary
