#include "core/media/CorruptedStreamStats.h"

#include <algorithm>

#include "core/media/VideoFrameTiming.h"
#include "core/media/VideoStreamIntegrity.h"

namespace tessary::CorruptedStreamStats {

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
    asset->input().selectStreams({track->streamIndex});

    Report report;
    long run = 0;
    auto closeRun = [&] {
        if (run > 0) {
            ++report.runs;
            report.longestRun = std::max(report.longestRun, run);
            run = 0;
        }
    };
    MediaPacket packet;
    for (;;) {
        if (stop.stop_requested()) return std::nullopt;
        const auto read = asset->input().readPacket(packet);
        if (read == MediaInput::ReadResult::end) break;
        if (read == MediaInput::ReadResult::error) return std::nullopt;
        if (packet.streamIndex() != track->streamIndex || packet.data().empty()) continue;
        ++report.totalSamples;
        if (VideoStreamIntegrity::nalChainIsValid(packet.data(), lengthSize)) {
            closeRun();
        } else {
            ++report.badSamples;
            ++run;
            if (packet.isKeyframe()) ++report.badKeyframes;
        }
    }
    closeRun();
    report.nominalFrameRate = track->nominalFrameRate;
    return report;
}

}  // namespace tessary::CorruptedStreamStats
