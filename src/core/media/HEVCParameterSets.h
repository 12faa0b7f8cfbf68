#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/media/MediaPacket.h"

namespace tessary {

// A decoder configuration for an HEVC stream: the hvcC record a decoder is
// opened with and the NAL length-field size of the samples it decodes.
struct VideoFormatDescription {
    std::vector<std::uint8_t> hvcC;
    int lengthSize = 4;

    bool operator==(const VideoFormatDescription&) const = default;
};

// A compressed sample tied to the configuration its decoder is opened with.
struct DescribedSample {
    MediaPacket packet;
    std::shared_ptr<const VideoFormatDescription> format;
};

// Collects the first VPS, SPS and PPS NAL units an HEVC stream carries in
// band, and builds a decoder configuration from them when the one stored in
// the file cannot open a decoder. A small value owned by one decoding loop.
class HEVCParameterSets {
public:
    static constexpr int vpsType = 32;
    static constexpr int spsType = 33;
    static constexpr int ppsType = 34;

    [[nodiscard]] bool isComplete() const { return vps_ && sps_ && pps_; }

    // Stores the parameter sets found in one length-prefixed sample; the first
    // unit of each type wins. A malformed chain only ends the walk early.
    void absorb(std::span<const std::uint8_t> sample, int lengthSize);

    // An hvcC record holding the three sets, when all are present and an HEVC
    // decoder accepts it; none otherwise.
    [[nodiscard]] std::optional<VideoFormatDescription> makeFormatDescription(int lengthSize) const;

    // The same bytes and timing as `sample` (shared, not copied) under
    // `format`, without the sample's side data; none without data.
    [[nodiscard]] static std::optional<DescribedSample> rewrap(const MediaPacket& sample,
                                                               std::shared_ptr<const VideoFormatDescription> format);

    const std::optional<std::vector<std::uint8_t>>& vps() const { return vps_; }
    const std::optional<std::vector<std::uint8_t>>& sps() const { return sps_; }
    const std::optional<std::vector<std::uint8_t>>& pps() const { return pps_; }

private:
    std::optional<std::vector<std::uint8_t>> vps_;
    std::optional<std::vector<std::uint8_t>> sps_;
    std::optional<std::vector<std::uint8_t>> pps_;
};

}  // namespace tessary
