/*
 * Copies the first audio stream of a media file into an audio track of an output, a packet at a
 * time, as far as the caller asks. `make` opens the reader, decoder and writer and puts them into
 * one `State`; `pumpUntil` and `finish` then drive its `step`, which reads a packet, decodes it
 * and appends the frames. A read error reopens the source a little further on, while decoder and
 * writer carry on. Once the audio has ended or the writer has refused a frame, `done` is set and
 * nothing more is read. The caller has to call `finish` to carry the remaining audio and close the
 * track.
 */
#include "core/media/AudioPump.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/media/AudioTrackWriter.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/MediaInput.h"

namespace tessary {
namespace {

// Seconds by which a restart moves past the last point reached, so the new reader does not begin
// on the same spot.
constexpr double kSkip = 0.2;
// Bounds the reopening of a badly damaged source. Restarts in a row with no packet between them
// move at least 0.2 s each, so 200 of them cover at least 40 s.
constexpr int kMaxRestarts = 200;

}  // namespace

struct AudioPump::State {
    std::filesystem::path source;
    MediaInput input;
    int stream = 0;
    MediaRational timeBase;
    AudioDecoder decoder;
    AudioTrackWriter writer;
    double duration = 0;
    // Time in seconds of the latest timed packet given to the decoder.
    std::optional<double> lastPTS;
    std::optional<double> skipBefore;  // after a restart: what the new reader must not give
    // The latest restart point. It keeps restarts moving forward even when no packet was read
    // since the one before.
    double cursor = 0;
    int restarts = 0;
    std::int64_t appended = 0;
    bool refused = false;
    bool done = false;

    State(std::filesystem::path src, MediaInput in, int index, AudioDecoder dec, AudioTrackWriter out)
        : source(std::move(src)),
          input(std::move(in)),
          stream(index),
          decoder(std::move(dec)),
          writer(std::move(out)) {}

    // Drains the decoder and closes the writer, once: later calls return at the first test. After
    // a refusal the decoder is not drained, but the writer is still closed.
    void end() {
        if (done) return;
        done = true;
        // What the encoder holds still goes out; a refusal here only ends
        // the audio early.
        if (!refused) {
            (void)decoder.finish([this](MediaFrame&& frame) {
                // Drained frames are passed without a start time.
                refused = !writer.append(frame, std::nullopt).has_value();
                if (!refused) ++appended;
                return !refused;
            });
        }
        // A failure to close counts as a refusal too, so `wasRefused` can turn true as late as
        // this.
        if (!writer.finish()) refused = true;
    }

    // Replaces the reader with a new one placed past the damage; false means the audio has to end
    // here. The current input is replaced only after the seek has worked.
    bool restart() {
        if (restarts >= kMaxRestarts) return false;
        ++restarts;
        // With the last packet at 12.5 s and the cursor at 10 s the point is 12.7 s; if the next
        // read fails at once, the cursor carries it on to 12.9 s.
        const double point = std::max(lastPTS.value_or(0.0), cursor) + kSkip;
        // Written as a negation so that a NaN fails too. An unknown duration is 0, which means no
        // restart at all.
        if (!(point < duration)) return false;
        cursor = point;
        auto reopened = MediaInput::open(source);
        if (!reopened) return false;
        reopened->selectStreams({stream});
        if (!timeBase.isPositive()) return false;
        // Seconds into stream units: 12.7 s at a time base of 1/48000 is 609600.
        const double units = point * static_cast<double>(timeBase.den) / static_cast<double>(timeBase.num);
        // The limit lies just under the signed 64-bit maximum, as converting a larger double would
        // be undefined.
        if (!(units < 9.0e18) || !reopened->seekToKeyframe(stream, static_cast<std::int64_t>(units))) return false;
        input = std::move(*reopened);
        skipBefore = point;
        return true;
    }

    // Takes one packet through; false when the audio ended.
    bool step() {
        MediaPacket packet;
        switch (input.readPacket(packet)) {
            case MediaInput::ReadResult::end:
                end();
                return false;
            case MediaInput::ReadResult::error:
                if (!restart()) {
                    end();
                    return false;
                }
                // No packet was taken, but the audio goes on: the caller simply steps again with
                // the new reader.
                return true;
            case MediaInput::ReadResult::packet:
                break;
        }
        if (packet.streamIndex() != stream) return true;
        std::optional<double> pts;
        if (packet.pts()) pts = static_cast<double>(*packet.pts()) * timeBase.value();
        // A seek to a keyframe can land before the point asked for, so earlier packets are passed
        // over. Packets without a time pass both this test and the next.
        if (pts && skipBefore && *pts < *skipBefore) return true;
        // Samples that come again after a restart are carried once.
        if (pts && lastPTS && *pts <= *lastPTS) return true;
        if (pts) lastPTS = pts;
        const auto decoded = decoder.decode(packet, [&](MediaFrame&& frame) {
            std::optional<double> start;
            if (const auto t = frame.pts()) start = static_cast<double>(*t) * timeBase.value();
            refused = !writer.append(frame, start).has_value();
            if (!refused) ++appended;
            // False tells the decoder to stop giving frames. Unlike a decoding error, a refusal by
            // the writer ends the audio below.
            return !refused;
        });
        // A packet the decoder refuses is damaged audio: passed over, its
        // time filled with silence by the next one.
        (void)decoded;
        if (refused) {
            end();
            return false;
        }
        return true;
    }
};

AudioPump::AudioPump(std::unique_ptr<State> state) : state_(std::move(state)) {}
// A pump that was moved from holds no state, and its other methods must not be called.
AudioPump::AudioPump(AudioPump&&) noexcept = default;
AudioPump& AudioPump::operator=(AudioPump&&) noexcept = default;
AudioPump::~AudioPump() = default;

// Rates outside 8000 to 48000 become 44100, so 96000 does too. More than two channels become 2,
// and zero or fewer become 1.
AudioPump::Format AudioPump::formatFor(int sampleRate, int channels) {
    Format f;
    f.sampleRate = sampleRate >= 8000 && sampleRate <= 48000 ? sampleRate : 44100;
    f.channels = channels <= 0 ? 1 : std::min(channels, 2);
    return f;
}

// An empty optional means there is no audio to carry: the source does not open, has no audio
// stream, or has no usable decoder. Only a failure to open the writer on the output is an error.
std::expected<std::optional<AudioPump>, Error> AudioPump::make(const std::filesystem::path& source,
                                                               MediaOutput& output) {
    auto input = MediaInput::open(source);
    if (!input) return std::optional<AudioPump>{};
    const MediaStreamInfo* track = nullptr;
    for (const MediaStreamInfo& s : input->streams()) {
        if (s.kind == MediaKind::audio) {
            track = &s;
            break;
        }
    }
    if (track == nullptr) return std::optional<AudioPump>{};
    const int index = track->index;
    const MediaRational timeBase = track->timeBase;
    const Format format = formatFor(track->sampleRate, track->channels);
    double duration = input->durationSeconds().value_or(0);
    // Without a length for the whole file, the track's own end is used: a start of 4800 and a
    // duration of 480000 at 1/48000 give 10.1 s.
    if (!(duration > 0) && track->duration && timeBase.isPositive()) {
        duration = static_cast<double>(*track->duration + track->startTime.value_or(0)) * timeBase.value();
    }
    auto decoder = AudioDecoder::open(*input, index);
    if (!decoder) return std::optional<AudioPump>{};
    auto writer = AudioTrackWriter::open(output, {format.sampleRate, format.channels, 0});
    if (!writer) return std::unexpected(writer.error());
    input->selectStreams({index});
    auto state = std::make_unique<State>(source, std::move(*input), index, std::move(*decoder), std::move(*writer));
    state->timeBase = timeBase;
    state->duration = duration;
    return std::optional<AudioPump>(AudioPump(std::move(state)));
}

// Steps until the written audio reaches `seconds` or ends. It works in whole packets, so it can
// run past the mark, and a later call with a smaller time does nothing.
void AudioPump::pumpUntil(double seconds) {
    while (!state_->done && state_->writer.end() < seconds) {
        if (!state_->step()) break;
    }
}

void AudioPump::finish() {
    while (!state_->done) {
        if (!state_->step()) break;
    }
    // Does nothing when the loop already ended the audio, as `end` runs only once.
    state_->end();
}

bool AudioPump::isFinished() const { return state_->done; }
int AudioPump::restarts() const { return state_->restarts; }
std::int64_t AudioPump::appended() const { return state_->appended; }
bool AudioPump::wasRefused() const { return state_->refused; }

}  // namespace tessary
