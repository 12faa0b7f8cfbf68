#include "core/media/CorruptedStreamStats.h"

#include <algorithm>

#include "core/media/VideoFrameTiming.h"
#include "core/media/VideoStreamIntegrity.h"
#include "platform/CpuBudget.h"

namespace tessary::CorruptedStreamStats {
namespace {

// Builds a report one sample at a time, in decode order.
class Tally {
public:
    void add(bool bad, bool keyframe) {
        ++report_.totalSamples;
        if (!bad) {
            closeRun();
            return;
        }
        ++report_.badSamples;
        ++run_;
        if (keyframe) ++report_.badKeyframes;
    }
    // Samples the index lists but the file no longer holds: one damaged run.
    void addMissing(long samples) {
        for (long i = 0; i < samples; ++i) add(true, false);
    }
    Report finish(float frameRate) {
        closeRun();
        report_.nominalFrameRate = frameRate;
        return report_;
    }

private:
    void closeRun() {
        if (run_ > 0) {
            ++report_.runs;
            report_.longestRun = std::max(report_.longestRun, run_);
            run_ = 0;
        }
    }
    Report report_;
    long run_ = 0;
};

}  // namespace

double Report::badRatio() const {
    return totalSamples > 0 ? static_cast<double>(badSamples) / static_cast<double>(totalSamples) : 0.0;
}

double Report::longestRunSeconds() const {
    return nominalFrameRate > 0 ? static_cast<double>(longestRun) / static_cast<double>(nominalFrameRate) : 0.0;
}

std::optional<Report> analyze(const std::filesystem::path& path, std::stop_token stop) {
    auto asset = MediaAsset::open(path, {.rawSamples = true});
    if (!asset) return std::nullopt;
    const auto track = VideoFrameTiming::shownVideoTrack(*asset);
    if (!track || !VideoStreamIntegrity::isLengthPrefixed(*track)) return std::nullopt;
    const int lengthSize = VideoStreamIntegrity::nalLengthSize(*track);
    const std::int64_t listed = asset->input().streams()[static_cast<std::size_t>(track->streamIndex)].frameCount;
    asset->input().selectStreams({track->streamIndex});

    Tally tally;
    long read = 0;
    bool cut = false;
    bool lastBroken = false;
    MediaPacket packet;
    for (;;) {
        if (stop.stop_requested()) return std::nullopt;
        const auto result = asset->input().readPacket(packet);
        if (result == MediaInput::ReadResult::end) {
            // A last sample that breaks off where the file ends, with more
            // listed after it: cut short as well.
            cut = lastBroken && listed > read;
            break;
        }
        if (result == MediaInput::ReadResult::error) {
            // A file cut short: what was read is judged, and the samples its
            // index lists beyond that are damage.
            if (read == 0 || listed <= read) return std::nullopt;
            cut = true;
            break;
        }
        if (packet.streamIndex() != track->streamIndex) continue;
        ++read;
        if (packet.data().empty()) continue;
        lastBroken = !VideoStreamIntegrity::nalChainIsValid(packet.data(), lengthSize);
        tally.add(lastBroken, packet.isKeyframe());
    }
    if (cut) tally.addMissing(static_cast<long>(listed - read));
    return tally.finish(track->nominalFrameRate);
}

std::optional<Report> analyzeDecoding(const std::filesystem::path& path, std::stop_token stop,
                                      const StreamDecodeCheck::DecodeBounds& bounds) {
    int streamIndex = -1;
    float frameRate = 0;
    {
        auto asset = MediaAsset::open(path);
        if (!asset) return std::nullopt;
        const auto track = VideoFrameTiming::shownVideoTrack(*asset);
        if (!track) return std::nullopt;
        streamIndex = track->streamIndex;
        frameRate = track->nominalFrameRate;
    }
    // The cores the process may use for the first pass (its affinity and
    // quota, not the machine's count): the check of a whole file then costs
    // what a player's decode does.
    const int threads = static_cast<int>(std::clamp<std::size_t>(CpuBudget::usableCores(), 1, 16));
    const auto judged = StreamDecodeCheck::judge(path, streamIndex, bounds, stop, threads);
    if (!judged || judged->packets.empty()) return std::nullopt;
    Tally tally;
    for (const auto& v : judged->packets) tally.add(v.damaged, v.keyframe);
    Report report = tally.finish(frameRate);
    report.complete = judged->end == StreamDecodeCheck::DecodeEnd::whole;
    return report;
}

std::optional<Report> examine(const std::filesystem::path& path, const StreamDecodeCheck::DecodeBounds& bounds,
                              std::stop_token stop) {
    const auto withSamples = [](std::optional<Report> r) { return r && r->totalSamples >= 1 ? r : std::nullopt; };
    // The samples' structure, where they are length-prefixed: cheap, and
    // what it finds is certain.
    auto walked = withSamples(analyze(path, stop));
    if (walked && walked->badSamples >= 1) return walked;
    if (stop.stop_requested()) return std::nullopt;
    // Damage inside samples whose structure holds shows only to a decoder,
    // and so does any damage of a stream in other containers.
    auto decoded = withSamples(analyzeDecoding(path, stop, bounds));
    if (stop.stop_requested()) return std::nullopt;
    if (decoded && decoded->badSamples >= 1) return decoded;
    if (walked) {
        // Every sample's structure was read; the decode may have stopped short.
        walked->complete = !decoded || decoded->complete;
        return walked;
    }
    return decoded;
}

}  // namespace tessary::CorruptedStreamStats
