#include "core/media/HEVCParameterSets.h"

#include <algorithm>
#include <array>

#include "platform/media/AudioDecoder.h"

namespace tessary {
namespace {

// The SPS's general profile, tier and level fields (12 bytes after its
// first payload byte), with emulation-prevention bytes removed; zeros where
// the SPS is too short. They only describe the stream; decoders read the
// parameter sets themselves.
std::array<std::uint8_t, 12> profileTierLevel(const std::vector<std::uint8_t>& sps) {
    std::array<std::uint8_t, 12> out{};
    std::size_t written = 0;
    int zeros = 0;
    // Skip the two-byte NAL header and the byte holding the VPS id, the
    // sub-layer count and the nesting flag.
    for (std::size_t i = 2; i < sps.size() && written < out.size(); ++i) {
        const std::uint8_t b = sps[i];
        if (zeros >= 2 && b == 0x03) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        if (i >= 3) out[written++] = b;
    }
    return out;
}

void putBigEndian16(std::vector<std::uint8_t>& out, std::size_t v) {
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

}  // namespace

void HEVCParameterSets::absorb(std::span<const std::uint8_t> sample, int lengthSize) {
    if (lengthSize <= 0 || lengthSize > 8 || sample.data() == nullptr) return;
    const auto size = static_cast<std::size_t>(lengthSize);
    const std::size_t count = sample.size();
    std::size_t offset = 0;
    while (count - offset >= size) {
        std::uint64_t n = 0;
        for (std::size_t i = 0; i < size; ++i) n = (n << 8) | sample[offset + i];
        if (n < 2 || n > count - offset - size) return;
        const std::size_t start = offset + size;
        const int type = (sample[start] >> 1) & 0x3F;
        std::optional<std::vector<std::uint8_t>>* slot = type == vpsType   ? &vps_
                                                         : type == spsType ? &sps_
                                                         : type == ppsType ? &pps_
                                                                           : nullptr;
        if (slot != nullptr && !*slot)
            slot->emplace(sample.begin() + static_cast<std::ptrdiff_t>(start),
                          sample.begin() + static_cast<std::ptrdiff_t>(start + n));
        offset = start + static_cast<std::size_t>(n);
    }
}

std::optional<VideoFormatDescription> HEVCParameterSets::makeFormatDescription(int lengthSize) const {
    if (!isComplete() || lengthSize < 1 || lengthSize > 4) return std::nullopt;
    for (const auto* unit : {&*vps_, &*sps_, &*pps_}) {
        if (unit->size() > 0xFFFF) return std::nullopt;
    }
    // 23 bytes of fixed fields: version, profile/tier/level, then reserved
    // bits around "unknown" segmentation, parallelism, 4:2:0, 8-bit, no
    // frame rate, one temporal layer nested, and the length size.
    std::vector<std::uint8_t> record{
        1, 0, 0,    0,    0,    0,    0,    0,    0, 0, 0,
        0, 0, 0xF0, 0x00, 0xFC, 0xFD, 0xF8, 0xF8, 0, 0, static_cast<std::uint8_t>(0x0C | ((lengthSize - 1) & 3)),
        3};
    const auto ptl = profileTierLevel(*sps_);
    std::copy(ptl.begin(), ptl.end(), record.begin() + 1);
    const std::array<std::pair<int, const std::vector<std::uint8_t>*>, 3> arrays{
        {{vpsType, &*vps_}, {spsType, &*sps_}, {ppsType, &*pps_}}};
    for (const auto& [type, unit] : arrays) {
        record.push_back(static_cast<std::uint8_t>(0x80 | type));  // complete array of this type
        putBigEndian16(record, 1);
        putBigEndian16(record, unit->size());
        for (std::uint8_t b : *unit) record.push_back(b);
    }
    if (!decoderAcceptsConfiguration("hevc", record)) return std::nullopt;
    return VideoFormatDescription{std::move(record), lengthSize};
}

std::optional<DescribedSample> HEVCParameterSets::rewrap(const MediaPacket& sample,
                                                         std::shared_ptr<const VideoFormatDescription> format) {
    if (!format) return std::nullopt;
    auto shared = sample.shareData();
    if (!shared) return std::nullopt;
    return DescribedSample{std::move(*shared), std::move(format)};
}

}  // namespace tessary
