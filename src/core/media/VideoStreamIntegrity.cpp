/*
 * Looks for damage in layers: box structure, NAL length chains, careful video decoding, then audio
 * decoding. The checks return as soon as one finds something, and a check that cannot run passes
 * the question on instead of reporting damage. Stop requests are tested between layers, because an
 * interrupted check looks the same as one that found nothing.
 */
#include "core/media/VideoStreamIntegrity.h"

#include <array>

#include <limits>

#include "core/media/CorruptedStreamStats.h"
#include "core/media/IsoBoxes.h"
#include "core/media/VideoFrameTiming.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/MovieIndexCheck.h"

namespace tessary::VideoStreamIntegrity {
namespace {

// Builds the number most significant byte first: 00 00 01 02 gives 258. The caller must ensure
// that `lengthSize` bytes exist from `at` on.
std::uint64_t readLength(std::span<const std::uint8_t> bytes, std::size_t at, int lengthSize) {
    std::uint64_t n = 0;
    for (int i = 0; i < lengthSize; ++i) n = (n << 8) | bytes[at + static_cast<std::size_t>(i)];
    return n;
}

// True when the video's compressed samples show damage.
bool videoIsDamaged(const std::filesystem::path& path, std::stop_token stop) {
    auto asset = MediaAsset::open(path, {.rawSamples = true});
    // A file that does not open, or whose samples carry no length fields, cannot be judged here
    // and counts as undamaged.
    if (!asset) return false;
    const auto track = VideoFrameTiming::shownVideoTrack(*asset);
    if (!track || !isLengthPrefixed(*track)) return false;
    const int lengthSize = nalLengthSize(*track);
    asset->input().selectStreams({track->streamIndex});
    MediaPacket packet;
    while (!stop.stop_requested() && asset->input().readPacket(packet) == MediaInput::ReadResult::packet) {
        // Empty packets are skipped because nalChainIsValid rejects an empty span, which would
        // pass for damage.
        if (packet.streamIndex() != track->streamIndex || packet.data().empty()) continue;
        if (!nalChainIsValid(packet.data(), lengthSize)) return true;
    }
    // A read that stopped with an error is not taken as damage.
    return false;
}

}  // namespace

bool nalChainIsValid(std::span<const std::uint8_t> bytes, int lengthSize) {
    // Eight bytes is the most that readLength can gather in its 64-bit result.
    if (lengthSize <= 0 || lengthSize > 8 || bytes.data() == nullptr || bytes.empty()) return false;
    const auto size = static_cast<std::size_t>(lengthSize);
    const std::size_t count = bytes.size();
    if (count < size) return false;
    std::size_t offset = 0;
    for (;;) {
        const std::uint64_t length = readLength(bytes, offset, lengthSize);
        if (length == 0) return false;
        // offset + size <= count here, so the remaining room cannot underflow.
        if (length > count - offset - size) return false;
        const std::size_t end = offset + size + static_cast<std::size_t>(length);
        // Fewer bytes left than a length field is valid only when none are left. With 4-byte
        // lengths, 00 00 00 02 plus two bytes ends at 6: a 6-byte sample passes, an 8-byte one
        // fails. Going on only with a full field left also keeps the next readLength inside the
        // span.
        if (count - end < size) return end == count;
        offset = end;
    }
}

bool isLengthPrefixed(std::string_view codecTag) {
    static constexpr std::array<std::string_view, 5> kTags{"avc1", "avc3", "hvc1", "hev1", "muxa"};
    for (std::string_view t : kTags) {
        if (codecTag == t) return true;
    }
    return false;
}

bool isLengthPrefixed(const VideoTrack& track) { return isLengthPrefixed(std::string_view(track.codecTag)); }

int nalLengthSize(const ConfigurationAtoms& atoms) {
    // The low two bits hold the size minus one, so a byte of FF gives 3 + 1 = 4.
    if (atoms.avcC && atoms.avcC->size() > 4) return ((*atoms.avcC)[4] & 3) + 1;
    if (atoms.hvcC && atoms.hvcC->size() > 21) return ((*atoms.hvcC)[21] & 3) + 1;
    return 4;
}

ConfigurationAtoms configurationAtoms(const VideoTrack& track) {
    ConfigurationAtoms atoms;
    // With no configuration both records stay unset, and nalLengthSize then falls back to 4.
    if (track.configuration.empty()) return atoms;
    if (track.codecName == "h264") atoms.avcC = track.configuration;
    if (track.codecName == "hevc") atoms.hvcC = track.configuration;
    return atoms;
}

int nalLengthSize(const VideoTrack& track) { return nalLengthSize(configurationAtoms(track)); }

Verdict probe(const std::filesystem::path& path, std::stop_token stop) {
    if (videoIsDamaged(path, stop)) return Verdict::corrupted;
    // A stopped video check returns false just like a passed one, so the token is asked again
    // before the audio starts.
    if (stop.stop_requested()) return Verdict::unknown;
    return probeAudio(path, stop);
}

bool endsBeforeItsIndex(const std::filesystem::path& path) {
    const auto file = RandomAccessFile::open(path);
    if (!file) return false;
    const auto size = file->size();
    if (!size || *size < 8) return false;
    bool first = true;
    bool media = false;
    for (std::uint64_t p = 0; p + 8 <= *size;) {
        // The limit is left open because a box reaching past the end of the file is what the test
        // on its end below looks for.
        const auto box = IsoBoxes::readHeader(*file, p, std::numeric_limits<std::uint64_t>::max());
        if (!box) return false;
        // Only a file that begins like an MP4 or QuickTime movie is judged.
        if (first && box->type != "ftyp" && box->type != "mdat" && box->type != "wide" && box->type != "free")
            return false;
        first = false;
        if (box->type == "moov") return false;
        if (box->type == "mdat") media = true;
        // In a 1000-byte file, an mdat from 32 to 5000 overruns the end, so no movie box can
        // follow and the answer is true. An overrunning box of another type counts only if an mdat
        // came before it.
        if (box->end() > *size) return media;
        p = box->end();
    }
    return media;
}

StructuralDamage structuralDamage(const std::filesystem::path& path) {
    if (endsBeforeItsIndex(path)) return StructuralDamage::indexMissing;
    const auto file = RandomAccessFile::open(path);
    if (!file) return StructuralDamage::none;
    // Tables beyond the media layer's limits are no proof of a cut.
    const auto past = MovieIndexCheck::samplesRunPastTheEnd(*file);
    // A check that gives no answer is treated like one that found nothing.
    return past && *past ? StructuralDamage::truncated : StructuralDamage::none;
}

Verdict examine(const std::filesystem::path& path, std::stop_token stop) {
    if (endsBeforeItsIndex(path)) return Verdict::unreadable;
    // Only a refusal for exceeding the bounds makes the file unreadable; other open errors fall
    // through to the checks below.
    if (const auto input = MediaInput::open(path); !input && isBeyondMediaBounds(input.error()))
        return Verdict::unreadable;
    // The structural walk comes before the decode, so a broken chain is reported without decoding
    // the video. An analysis that returns an error is not counted as damage.
    if (const auto walked = CorruptedStreamStats::analyze(path, stop); walked && walked->badSamples > 0)
        return Verdict::corrupted;
    if (stop.stop_requested()) return Verdict::unknown;
    const auto decoded = CorruptedStreamStats::analyzeDecoding(path, stop);
    if (decoded && decoded->badSamples > 0) return Verdict::corrupted;
    if (stop.stop_requested()) return Verdict::unknown;
    return probeAudio(path, stop);
}

Verdict probeAudio(const std::filesystem::path& path, std::stop_token stop) {
    auto asset = MediaAsset::open(path, {.rawSamples = true});
    // Having no audio is no finding. Otherwise only the first stream is tested.
    if (!asset || asset->audioStreams().empty()) return Verdict::unknown;
    const int stream = asset->audioStreams().front();
    auto decoder = AudioDecoder::open(asset->input(), stream);
    if (!decoder) return Verdict::unknown;
    asset->input().selectStreams({stream});
    long decoded = 0;
    MediaPacket packet;
    for (;;) {
        if (stop.stop_requested()) return Verdict::unknown;
        const auto read = asset->input().readPacket(packet);
        if (read == MediaInput::ReadResult::end) break;
        // Audio that fails before producing anything is not damage; a
        // failure after it began decoding is.
        if (read == MediaInput::ReadResult::error) return decoded > 0 ? Verdict::corrupted : Verdict::unknown;
        if (packet.streamIndex() != stream) continue;
        auto frames = decoder->decode(packet);
        if (!frames) return decoded > 0 ? Verdict::corrupted : Verdict::unknown;
        decoded += *frames;
    }
    // Draining the decoder can still bring out a failure, judged by the same rule as one in the
    // loop.
    auto rest = decoder->finish();
    if (!rest) return decoded > 0 ? Verdict::corrupted : Verdict::unknown;
    // Even a complete decode gives unknown, since no verdict stands for an intact file.
    return Verdict::unknown;
}

}  // namespace tessary::VideoStreamIntegrity
