/*
 * Tests whether a file can be opened, read and decoded far enough to stand in for a user's photo
 * or video, and whether the original is still as scanned. Video checks run from cheap to costly:
 * box headers first, then the container's duration, then a decoder run that ends at its first
 * output. Photos are decoded from bytes in memory at a reduced size. No state is shared between
 * calls, and a failure to open, read or decode comes back as a plain false.
 */
#include "core/folder/FolderOutputChecks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <set>

#include "core/folder/FolderPlace.h"
#include "core/folder/FolderScanEngine.h"
#include "core/media/MediaAsset.h"
#include "core/media/ScratchSpace.h"
#include "core/media/VideoFrameTiming.h"
#include "platform/UniqueFd.h"
#include "platform/image/ImageCodec.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/VideoDecoder.h"

namespace tessary::FolderCleaner {
namespace fs = std::filesystem;
namespace {

// Enough of a picture to prove the bytes decode; JPEG is then decoded at a
// reduced scale, which still reads every block.
constexpr int kProbePixels = 256;

// Each byte shifts the earlier ones up by eight bits, so 00 00 01 10 gives 272. Eight bytes at
// most fit the result.
std::uint64_t bigEndianInteger(std::span<const unsigned char> bytes) {
    std::uint64_t value = 0;
    for (const unsigned char b : bytes) value = (value << 8) | b;
    return value;
}

// Reaching the end of the file is not a failure: the result is true with `got` below `size`, so
// callers must check `got` as well.
bool readFully(int fd, unsigned char* into, std::size_t size, std::uint64_t offset, std::size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, into + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Feeds the stream's packets to `decode` until it reports a first output.
template <class Decoder>
bool firstOutput(MediaInput& input, Decoder& decoder, int streamIndex, std::stop_token stop) {
    bool got = false;
    const FrameSink sink = [&got](MediaFrame&&) {
        got = true;
        return false;
    };
    input.selectStreams({streamIndex});
    MediaPacket packet;
    // A packet that fails to decode does not end the loop; only an output, a stop request, a read
    // error or the end of the input does. A stop gives false, just like a stream that yields
    // nothing.
    while (!got) {
        if (stop.stop_requested()) return false;
        const auto read = input.readPacket(packet);
        if (read == MediaInput::ReadResult::error) return false;
        // Decoders may hold frames back until they are flushed, so a very short stream can give
        // its first output only here.
        if (read == MediaInput::ReadResult::end) {
            (void)decoder.finish(sink);
            break;
        }
        if (packet.streamIndex() != streamIndex) continue;
        (void)decoder.decode(packet, sink);
    }
    return got;
}

bool firstPicture(MediaInput& input, int streamIndex, std::stop_token stop) {
    auto decoder = VideoDecoder::open(input, streamIndex, 1);
    return decoder && firstOutput(input, *decoder, streamIndex, stop);
}

}  // namespace

bool hasTopLevelMoovAtom(const fs::path& path) {
    // O_NONBLOCK keeps the open from hanging on a named pipe, which the regular-file test then
    // turns away.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 8) return false;
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t offset = 0;
    // `offset` never passes `fileSize` and every accepted length is at least 8, so the
    // subtractions cannot wrap and the walk always advances.
    while (offset + 8 <= fileSize) {
        unsigned char header[16];
        std::size_t got = 0;
        // Sixteen bytes are asked for, but a last box of only 8 bytes is still valid.
        if (!readFully(fd.get(), header, sizeof header, offset, got) || got < 8) return false;
        const std::uint64_t size = bigEndianInteger({header, 4});
        std::uint64_t length = size;
        // Size 0 means the box runs to the end of the file, so it is the last one examined.
        if (size == 0) {
            length = fileSize - offset;
        } else if (size == 1) {
            // Size 1 puts the real length in the next eight bytes; it counts the 16-byte header,
            // so anything smaller is malformed.
            if (got < 16) return false;
            length = bigEndianInteger({header + 8, 8});
            if (length < 16) return false;
        } else if (size < 8) {
            return false;
        }
        // Compared with the bytes left, because `offset + length` could overflow for a huge 64-bit
        // length. Coming before the type test, it also rejects a cut-off "moov".
        if (length > fileSize - offset) return false;
        if (std::string_view(reinterpret_cast<const char*>(header + 4), 4) == "moov") return true;
        offset += length;
    }
    return false;
}

bool durationMatches(double actual, std::optional<double> expected) {
    if (!expected || !(*expected > 0)) return true;
    // For 10 s expected the 1 s floor applies, so 11 passes and 11.5 fails; for 100 s the
    // tolerance is 5 s.
    const double tolerance = std::max(0.05 * *expected, 1.0);
    return std::fabs(actual - *expected) <= tolerance;
}

bool isValidVideo(const fs::path& path, std::optional<double> expectedDuration, std::stop_token stop) {
    if (!hasTopLevelMoovAtom(path)) return false;
    auto asset = MediaAsset::open(path);
    if (!asset) return false;
    const auto duration = asset->input().durationSeconds();
    // Without an expected duration the next check accepts any value, so NaN, infinity and zero
    // have to be stopped here.
    if (!duration || !std::isfinite(*duration) || !(*duration > 0)) return false;
    if (!durationMatches(*duration, expectedDuration)) return false;
    if (asset->videoTracks().empty()) return false;
    return firstPicture(asset->input(), asset->videoTracks().front().streamIndex, stop);
}

bool canDecodeFirstFrame(const fs::path& path, int streamIndex, std::stop_token stop) {
    auto asset = MediaAsset::open(path);
    if (!asset) return false;
    if (streamIndex < 0) {
        const auto shown = VideoFrameTiming::shownVideoTrack(*asset);
        if (!shown) return false;
        streamIndex = shown->streamIndex;
    }
    return firstPicture(asset->input(), streamIndex, stop);
}

bool canDecodeFirstAudioSample(const fs::path& path, std::stop_token stop) {
    auto asset = MediaAsset::open(path);
    if (!asset || asset->audioStreams().empty()) return false;
    const int stream = asset->audioStreams().front();
    auto decoder = AudioDecoder::open(asset->input(), stream);
    return decoder && firstOutput(asset->input(), *decoder, stream, stop);
}

bool isValidImageData(std::string_view bytes) {
    const auto decoded = ImageCodec::decode(bytes, kProbePixels);
    return decoded && !decoded->image.empty();
}

bool isValidImageFile(const fs::path& path) {
    const auto bytes = FolderScanEngine::readPhoto(path.string());
    return bytes && isValidImageData(*bytes);
}

bool sourceUnchanged(const FolderMediaFile& file) {
    const auto place = FolderPlace::reach(file);
    return place && place->scanned(file).has_value();
}

void purgeStaleScratch(const std::vector<FolderMediaFile>& files, const std::optional<fs::path>& journal) {
    std::set<fs::path> purged;
    for (const auto& file : files) {
        const fs::path folder = ScratchSpace::directory(file.url);
        // `insert` reports true only for a folder not seen before, so files sharing one cause a
        // single purge.
        if (purged.insert(folder).second)
            (void)ScratchSpace::purgeStale(folder, ScratchSpace::defaultStaleAge, ScratchSpace::Clock::now(), journal);
    }
}

std::optional<std::string> jpegData(const Image& image, double quality, const ImageMetadata& metadata) {
    // Quality 0.85 becomes 85; 0 rounds to 0 and is raised to 1 by the second clamp.
    const int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    auto bytes = ImageCodec::encodeJpeg(image, std::clamp(q, 1, 100), metadata);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

VideoCompressor::FileType videoFileType(const fs::path& output) { return VideoCompressor::videoFileType(output); }

}  // namespace tessary::FolderCleaner
