/*
 * Writes the cropped copy of a video: pictures are decoded, cropped and encoded again, while each
 * sound track is either copied packet by packet or re-encoded to AAC. encode opens the output, the
 * decoder, the crop stage and the sound pipes, and starts the output only when all streams have
 * been added. CropCopy then reads the source once, hands each packet to its track and drains
 * everything at the end. Errors raised deep inside the frame callbacks are kept in one failure
 * slot, which encode reads after the tracks are finished.
 */
#include "core/crop/VideoCropEncoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "core/crop/CropFrames.h"
#include "core/crop/VideoCropGeometry.h"
#include "core/media/AudioTrackWriter.h"
#include "core/media/VideoCompressor.h"
#include "core/media/VideoTrackWriter.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/MediaOutput.h"
#include "platform/media/VideoDecoder.h"

namespace tessary::VideoCropEncoder {
namespace {

// ITU-T H.273 code points (FFmpeg's colour enumerations use the same).
namespace Primaries {
constexpr int bt709 = 1;
constexpr int ebu3213 = 5;
constexpr int smpteC = 6;
constexpr int smpte240 = 7;
constexpr int bt2020 = 9;
constexpr int p3d65 = 12;
}  // namespace Primaries
namespace Transfer {
constexpr int bt709 = 1;
constexpr int bt601 = 6;
constexpr int bt2020ten = 14;
constexpr int bt2020twelve = 15;
constexpr int pq = 16;
constexpr int hlg = 18;
}  // namespace Transfer
namespace Matrix {
constexpr int bt709 = 1;
constexpr int bt470bg = 5;
constexpr int bt601 = 6;
constexpr int bt2020 = 9;
}  // namespace Matrix

// Decides two things that must match: videoFormat picks 10-bit HEVC for these transfers, and
// encoderSettings makes sure that the stream names them.
bool isHdr(int transfer) { return transfer == Transfer::hlg || transfer == Transfer::pq; }

VideoCropError unsupported() { return VideoCropError::of(VideoCropError::Kind::unsupported); }

// The clockwise quarter turn of a display transform (y grows downward, so
// (0, 1, -1, 0) is a quarter turn clockwise).
int clockwiseDegrees(const VideoCropTransform& t) {
    // Only a and b are read, and the angle is rounded to the nearest quarter. (0, 1) gives 90
    // degrees; (0, -1) gives -90, which is turn -1 and becomes 3, or 270 degrees.
    const double degrees = std::atan2(t.b, t.a) * 180.0 / std::numbers::pi;
    if (!std::isfinite(degrees)) return 0;
    long turn = std::lround(degrees / 90.0) % 4;
    // The % operator keeps the sign of its left side, so a negative turn is moved into 0 to 3.
    if (turn < 0) turn += 4;
    return static_cast<int>(turn * 90);
}

// One sound track on its way into the copy.
struct AudioPipe {
    int input = 0;
    // The source stream's time base. It travels with copied packets and turns the timestamps of
    // decoded samples into seconds.
    MediaRational timeBase;
    int stream = -1;  // the output stream its packets go to unchanged
    // The decoder and writer are set together for a track that is encoded again, and both stay
    // empty for a copied one. Later code tests the decoder alone to tell the two apart.
    std::optional<AudioDecoder> decoder;
    std::optional<AudioTrackWriter> writer;
};

VideoEncoderSettings encoderSettings(const Job& job, const VideoTrack& track, const MediaStreamInfo& info,
                                     const VideoFormat& format) {
    const VideoCropPlan& plan = job.plan;
    VideoEncoderSettings settings;
    settings.codec = format.codec;
    settings.bitDepth = format.bitDepth;
    settings.profile = format.profile;
    // The plan keeps its rectangle in floating point while the encoder needs whole pixels.
    settings.width = static_cast<int>(std::lround(plan.rect.width));
    settings.height = static_cast<int>(std::lround(plan.rect.height));
    settings.bitRate =
        VideoCropGeometry::encodeBitRate(static_cast<double>(info.bitRate), job.sourceBytes, job.durationSeconds);
    // Ticks of the source track's own time scale, so its timestamps can be carried over without
    // rounding; the minimum of 1 avoids a zero denominator.
    settings.timeBase = {1, std::max(1, track.naturalTimeScale)};
    // The average rate is preferred, with the stream's real rate as the substitute when no
    // positive average is known.
    settings.frameRate = info.averageFrameRate.isPositive() ? info.averageFrameRate : info.realFrameRate;
    settings.threads = std::max(1, job.lane.threads);
    settings.speed = job.lane.speed;
    settings.allowFrameReordering = false;
    settings.keyframeInterval = keyframeInterval(VideoCropGeometry::frameRate(plan.track));
    // None unless all three values are known. A source with primaries 2, transfer 16 and matrix 2
    // gets none here and is then tagged 9, 16, 9 by the step below.
    settings.color = colorProperties(info.colorPrimaries, info.colorTransfer, info.colorMatrix);
    // HLG and PQ are only HDR while the stream says so: a source that names
    // its transfer alone keeps it, with the BT.2020 colours it implies.
    if (!settings.color && isHdr(info.colorTransfer))
        settings.color = VideoColorTags{Primaries::bt2020, info.colorTransfer, Matrix::bt2020};
    return settings;
}

// A pipe for every sound track: copied as it is, or decoded and encoded
// again; a track that can take neither way refuses the whole copy.
std::expected<std::vector<AudioPipe>, VideoCropError> openAudioPipes(MediaAsset& asset, MediaOutput& output) {
    MediaInput& input = asset.input();
    std::vector<AudioPipe> audio;
    for (const int index : asset.audioStreams()) {
        const MediaStreamInfo& stream = input.streams()[static_cast<std::size_t>(index)];
        const auto route = audioRoute(stream);
        if (!route) return std::unexpected(unsupported());
        // Begins without a stream, decoder or writer; the branch taken below fills in the one or
        // the pair that the route calls for.
        AudioPipe pipe{index, stream.timeBase, -1, std::nullopt, std::nullopt};
        if (route->passThrough) {
            auto added = output.addCopyStream(input, index);
            if (!added) return std::unexpected(unsupported());
            pipe.stream = *added;
        } else {
            auto opened = AudioDecoder::open(input, index);
            if (!opened) return std::unexpected(unsupported());
            pipe.decoder.emplace(std::move(*opened));
            auto writer = AudioTrackWriter::open(output, route->settings);
            if (!writer) return std::unexpected(unsupported());
            pipe.writer.emplace(std::move(*writer));
        }
        audio.push_back(std::move(pipe));
    }
    return audio;
}

// Carries the source's pictures through the crop and its sound tracks into
// the started output. The first failure wins; everything after it only
// winds down.
class CropCopy {
public:
    // Keeps references to everything but the progress reporter and two small values, so all of
    // these must outlive it; encode creates it last for that reason. The sound pipes may not be
    // added to or moved while it runs, since the sinks hold references to them.
    CropCopy(const Job& job, MediaInput& input, int videoStream, VideoDecoder& decoder, CropFrames& frames,
             VideoTrackWriter& video, std::vector<AudioPipe>& audio, MediaOutput& output)
        : input_(input),
          videoStream_(videoStream),
          videoBase_(input.streams()[static_cast<std::size_t>(videoStream)].timeBase),
          decoder_(decoder),
          frames_(frames),
          video_(video),
          audio_(audio),
          output_(output),
          reporter_(job.durationSeconds, job.onProgress) {}
    // onPicture_ captures this, so a copied object would deliver its pictures to the one it was
    // copied from.
    CropCopy(const CropCopy&) = delete;
    CropCopy& operator=(const CropCopy&) = delete;

    // Routes the packets of the video and sound tracks until the end of the
    // source, a failure or a stop request.
    void copyPackets(std::stop_token stop) {
        std::vector<int> wanted{videoStream_};
        for (const auto& pipe : audio_) wanted.push_back(pipe.input);
        input_.selectStreams(wanted);
        MediaPacket packet;
        // Checked before each packet, because route returns nothing and reports trouble only
        // through failure_.
        while (!failure_) {
            // Leaves without recording a failure; encode looks at the same token afterwards and
            // reports the cancellation.
            if (stop.stop_requested()) return;
            const auto read = input_.readPacket(packet);
            if (read == MediaInput::ReadResult::end) break;
            if (read == MediaInput::ReadResult::error) {
                // Uses the reader's own error when it left one, and a general validation error
                // otherwise.
                failWith(input_.lastError() ? VideoCropError::failure(*input_.lastError())
                                            : VideoCropError::of(VideoCropError::Kind::validation));
                break;
            }
            route(packet);
        }
    }

    // Drains the decoders and ends the tracks, each unless a failure came
    // first.
    void finishTracks() {
        if (!failure_) {
            // The order matters: draining the decoder can still deliver pictures to the crop
            // stage, the crop stage must finish before the video writer it feeds, and the writer
            // comes last.
            if (auto drained = decoder_.finish(onPicture_); !drained)
                failWith(VideoCropError::failure(drained.error()));
        }
        if (!failure_ && !frames_.finish()) {
            failWith(video_.lastError() ? VideoCropError::failure(*video_.lastError())
                                        : VideoCropError::of(VideoCropError::Kind::validation));
        }
        if (!failure_) {
            if (auto finished = video_.finish(); !finished) failWith(VideoCropError::failure(finished.error()));
        }
        for (auto& pipe : audio_) {
            // Copied tracks have no decoder or writer holding anything back, so there is nothing
            // to drain for them.
            if (failure_ || !pipe.decoder) continue;
            if (auto drained = pipe.decoder->finish(audioSink(pipe)); !drained)
                failWith(VideoCropError::failure(drained.error()));
            if (auto finished = pipe.writer->finish(); !failure_ && !finished)
                failWith(VideoCropError::failure(finished.error()));
        }
    }

    const std::optional<VideoCropError>& failure() const { return failure_; }

private:
    // Always returns false, so a sink can record the reason and refuse the frame in one statement.
    // If the decoder then reports an error of its own, the more specific one recorded first is
    // kept.
    bool failWith(VideoCropError error) {
        if (!failure_) failure_ = std::move(error);
        return false;
    }

    bool takePicture(MediaFrame&& picture) {
        const auto pts = picture.pts();
        // Converts from the time base of the video stream. A picture without a timestamp goes on
        // with an invalid time, which is left to the crop stage to judge.
        const MediaTime time = pts ? MediaTime::fromUnits(*pts, videoBase_.num, videoBase_.den) : MediaTime::invalid();
        if (!frames_.append(std::move(picture), time)) {
            // Looks for the cause from the nearest stage outward: the crop stage first, then the
            // writer behind it, then a general error if neither left one.
            if (const auto& why = frames_.failure()) return failWith(*why);
            if (const auto& why = video_.lastError()) return failWith(VideoCropError::failure(*why));
            return failWith(VideoCropError::of(VideoCropError::Kind::validation));
        }
        // Progress follows the pictures accepted by the crop stage, not the packets read, and
        // sound does not move it.
        reporter_.report(time);
        return true;
    }

    FrameSink audioSink(AudioPipe& pipe) {
        // The pipe is held by reference, so the sink is only good while the pipe stays at its
        // place in the vector.
        return [this, &pipe](MediaFrame&& samples) {
            std::optional<double> start;
            // A timestamp of 48000 in a time base of 1/48000 gives a start of 1.0 second. Without
            // a timestamp the start stays empty, and the writer gets the samples without a
            // position.
            if (const auto pts = samples.pts(); pts && pipe.timeBase.isPositive())
                start = static_cast<double>(*pts) * pipe.timeBase.value();
            auto appended = pipe.writer->append(samples, start);
            return appended.has_value() || failWith(VideoCropError::failure(appended.error()));
        };
    }

    // Decoding runs through the sinks within this call, so any pictures or samples a packet
    // releases are handed on before the next packet is read.
    void route(MediaPacket& packet) {
        if (packet.streamIndex() == videoStream_) {
            if (auto decoded = decoder_.decode(packet, onPicture_); !decoded)
                failWith(VideoCropError::failure(decoded.error()));
            return;
        }
        const auto pipe = std::ranges::find(audio_, packet.streamIndex(), &AudioPipe::input);
        // A packet from a stream that was not asked for is dropped without an error.
        if (pipe == audio_.end()) return;
        if (pipe->decoder) {
            if (auto decoded = pipe->decoder->decode(packet, audioSink(*pipe)); !decoded)
                failWith(VideoCropError::failure(decoded.error()));
        } else if (auto written = output_.write(pipe->stream, packet, pipe->timeBase); !written) {
            failWith(VideoCropError::failure(written.error()));
        }
    }

    MediaInput& input_;
    const int videoStream_;
    const MediaRational videoBase_;
    VideoDecoder& decoder_;
    CropFrames& frames_;
    VideoTrackWriter& video_;
    std::vector<AudioPipe>& audio_;
    MediaOutput& output_;
    VideoCompressor::ProgressReporter reporter_;
    // Set once and never cleared. It ends the packet loop and makes the remaining steps of
    // finishTracks skip their work.
    std::optional<VideoCropError> failure_;
    const FrameSink onPicture_ = [this](MediaFrame&& picture) { return takePicture(std::move(picture)); };
};

}  // namespace

VideoFormat videoFormat(const MediaStreamInfo& video) {
    // Tested before the source's codec, so an HDR source becomes 10-bit HEVC whatever it was
    // encoded with.
    if (isHdr(video.colorTransfer)) return {VideoEncoderSettings::Codec::hevc, 10, "main10", "hvc1"};
    // Compares the exact tag text; other sources that are not HDR get the default VideoFormat.
    if (video.codecTagText == "hvc1") return {VideoEncoderSettings::Codec::hevc, 8, "main", "hvc1"};
    return {};
}

std::optional<VideoColorTags> colorProperties(int primaries, int transfer, int matrix) {
    // Folds close variants into one value before the lookup. Primaries 7, transfer 6 and matrix 5
    // become 6, 1 and 6, which are all known, so the tags are kept.
    if (primaries == Primaries::smpte240) primaries = Primaries::smpteC;
    if (transfer == Transfer::bt601 || transfer == Transfer::bt2020ten || transfer == Transfer::bt2020twelve)
        transfer = Transfer::bt709;
    if (matrix == Matrix::bt470bg) matrix = Matrix::bt601;
    constexpr std::array knownPrimaries{Primaries::bt709, Primaries::smpteC, Primaries::ebu3213, Primaries::p3d65,
                                        Primaries::bt2020};
    constexpr std::array knownTransfers{Transfer::bt709, Transfer::hlg, Transfer::pq};
    constexpr std::array knownMatrices{Matrix::bt709, Matrix::bt601, Matrix::bt2020};
    const auto known = [](const auto& values, int value) { return std::ranges::find(values, value) != values.end(); };
    // One unknown value drops all three: 1, 1 and 2 gives none, so a half-described source is not
    // tagged with a partial guess.
    if (!known(knownPrimaries, primaries) || !known(knownTransfers, transfer) || !known(knownMatrices, matrix)) {
        return std::nullopt;
    }
    return VideoColorTags{primaries, transfer, matrix};
}

std::optional<AudioRoute> audioRoute(const MediaStreamInfo& audio) {
    // HE-AAC and HE-AAC v2 are AAC to the demuxer too.
    if (audio.codecName == "aac") return AudioRoute{};
    int channels = audio.channels;
    int rate = audio.sampleRate;
    // If either value is missing both are replaced: one channel with no rate becomes two channels
    // at 44100.
    if (channels <= 0 || rate <= 0) {
        channels = 2;
        rate = 44100;
    }
    // Encoding again is offered for mono and stereo only. openAudioPipes turns none into a refusal
    // of the whole copy rather than leaving out a sound track.
    if (channels != 1 && channels != 2) return std::nullopt;
    return AudioRoute{false, {VideoCropGeometry::aacSampleRate(rate), channels, 0}};
}

// About two seconds of frames: 29.97 per second gives 59.94, rounded to 60. A rate that is
// unknown, zero or negative counts as 30, and a very low one such as 0.1 rounds to 0 and is raised
// to 1.
int keyframeInterval(double framesPerSecond) {
    if (!std::isfinite(framesPerSecond) || framesPerSecond <= 0) framesPerSecond = 30;
    return static_cast<int>(std::clamp(std::lround(2 * framesPerSecond), 1L, 100'000L));
}

std::expected<void, VideoCropError> encode(const Job& job, std::stop_token stop) {
    if (job.asset == nullptr) return std::unexpected(unsupported());
    MediaAsset& asset = *job.asset;
    MediaInput& input = asset.input();
    const VideoCropPlan& plan = job.plan;
    // The plan names its track by stream index, so it must have been made for this asset; an index
    // that is not among the video tracks is refused.
    const auto track = std::ranges::find(asset.videoTracks(), plan.track.streamIndex, &VideoTrack::streamIndex);
    if (track == asset.videoTracks().end()) return std::unexpected(unsupported());
    const MediaStreamInfo& info = input.streams()[static_cast<std::size_t>(track->streamIndex)];

    auto output = MediaOutput::create(job.output, MediaOutput::Container::mp4);
    if (!output) return std::unexpected(VideoCropError::failure(output.error()));
    auto decoder = VideoDecoder::open(input, track->streamIndex, job.lane.decoderThreads(track->width, track->height));
    if (!decoder) return std::unexpected(unsupported());

    const VideoFormat format = videoFormat(info);
    // The crop's rotation is given to the writer as a quarter turn, so the pictures are stored
    // unrotated and the turn is left to the player.
    auto video = VideoTrackWriter::open(*output, encoderSettings(job, *track, info, format), format.tag,
                                        clockwiseDegrees(plan.transform));
    if (!video) return std::unexpected(VideoCropError::failure(video.error()));
    CropFrames frames(plan, *track, *video);
    auto audio = openAudioPipes(asset, *output);
    if (!audio) return std::unexpected(audio.error());
    // Metadata, index placement and all streams are settled before start, which is where the
    // output begins.
    output->setMetadata(input.metadata());
    output->setIndexFirst(job.indexFirst);
    if (auto started = output->start(); !started) return std::unexpected(VideoCropError::failure(started.error()));

    CropCopy copy(job, input, track->streamIndex, *decoder, frames, *video, *audio, *output);
    copy.copyPackets(stop);
    // Comes before the drain, so a cancelled copy does no more encoding and its output is never
    // finished. From here on the token is no longer looked at.
    if (stop.stop_requested()) return std::unexpected(VideoCropError::of(VideoCropError::Kind::cancelled));
    copy.finishTracks();
    if (copy.failure()) return std::unexpected(*copy.failure());
    // Reached only when every track ended without a failure, so just a complete copy is closed as
    // a finished file.
    if (auto finished = output->finish(); !finished) return std::unexpected(VideoCropError::failure(finished.error()));
    return {};
}

}  // namespace tessary::VideoCropEncoder
