/*
 * Walks the RIFF chunks of an AVI file to find its streams, its movi list and its legacy index,
 * and turns index entries into checked frame ranges. A probe parses the top level first, since the
 * index can only be resolved against the movi range and the video stream's number. Fetching the
 * frames later opens and parses the file again, because a probe keeps only their count. Separate
 * helpers build the MPEG-4 configuration bytes and choose output sizes. Nothing is kept between
 * calls, and 32-bit sizes are widened to 64 bits before they are added to positions.
 */
#include "core/media/AviRemuxer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>
#include <unordered_set>

namespace tessary::AviRemuxer {
namespace {

// Both tag lists are upper case because parseStreamList upper-cases the code before it is
// compared.
constexpr std::array<std::string_view, 5> kMjpegTags{"MJPG", "DMB1", "JPEG", "AVRN", "MJPA"};
constexpr std::array<std::string_view, 7> kMpeg4Tags{"XVID", "DIVX", "DX50", "FMP4", "MP4V", "MP4S", "3IVX"};

bool contains(std::span<const std::string_view> set, std::string_view code) {
    return std::ranges::find(set, code) != set.end();
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// RIFF chunks start at even offsets, so an odd body is followed by one pad byte: 5 becomes 6,
// while 6 stays.
std::int64_t padded(std::int64_t size) { return size + (size & 1); }

// Order matters within the list: strh gives the type, scale and rate that a later strf needs. A
// strf seen before its strh is passed over, because the type is still empty.
StreamPair parseStreamList(const AviBytes& b, std::int64_t s, std::int64_t e, std::int64_t n) {
    StreamPair pair;
    std::string type;
    std::uint32_t scale = 0;
    std::uint32_t rate = 0;
    for (std::int64_t p = s; p + 8 <= e;) {
        const std::string id = b.fourCC(p);
        const std::int64_t size = b.uint32(p + 4);
        if (size == 0) break;
        const std::int64_t body = p + 8;
        const std::int64_t chunkEnd = body + size;
        // An overrun of one byte is tolerated; a longer one ends the walk and keeps what was found
        // so far.
        if (chunkEnd > e + 1) break;
        if (id == "strh") {
            type = b.fourCC(body);
            scale = b.uint32(body + 20);
            rate = b.uint32(body + 24);
        } else if (id == "strf" && type == "vids") {
            // The format body begins with its own header size, and the codec's configuration
            // follows that header. A stated size below 40 counts as 40, the fixed part read here.
            // A 68-byte body with h = 40 leaves 28 bytes of extradata.
            const std::int64_t h = b.uint32(body);
            const std::int64_t start = h >= 40 ? h : 40;
            VideoStream v;
            if (start < size && chunkEnd <= b.size()) v.extradata = b.bytes(body + start, size - start);
            v.fourCC = upper(b.fourCC(body + 16));
            v.width = b.int32(body + 4);
            // Widened before abs, because the magnitude of -2147483648 does not fit in 32 bits.
            v.height = std::abs(static_cast<std::int64_t>(b.int32(body + 8)));
            v.scale = scale;
            v.rate = rate;
            v.streamIndex = n;
            pair.video = std::move(v);
        } else if (id == "strf" && type == "auds") {
            pair.audio = AudioStream{b.uint16(body),     b.uint16(body + 2),  b.uint32(body + 4),
                                     b.uint32(body + 8), b.uint16(body + 14), n};
        }
        p = body + padded(size);
    }
    return pair;
}

void parseHeaderList(const AviBytes& b, std::int64_t s, std::int64_t e, Layout& layout) {
    for (std::int64_t p = s; p + 8 <= e;) {
        const std::int64_t size = b.uint32(p + 4);
        if (size == 0) break;
        // A list too small to hold its type is passed over.
        if (b.fourCC(p) == "LIST" && size >= 4 && b.fourCC(p + 8) == "strl") {
            // The number is the list's position among all strl lists, including those that yield
            // neither video nor audio, since chunk ids count streams that way.
            const auto n = static_cast<std::int64_t>(layout.streams.size());
            layout.streams.push_back(parseStreamList(b, p + 12, std::min(e, p + 8 + size), n));
        }
        p = p + 8 + padded(size);
    }
}

// Index offsets may count from the "movi" type word or from the start of the file. The first entry
// decides: the base at which its id is found holds for the whole index. With movi contents at 2060
// and a first offset of 4, base 2056 leads to 2060. When neither base fits, there is no usable
// index.
std::optional<std::int64_t> indexBase(const AviBytes& b, ByteRange idx1, ByteRange movi) {
    if (idx1.size() < 16) return std::nullopt;
    const std::string first = b.fourCC(idx1.begin);
    const std::int64_t offset = b.uint32(idx1.begin + 8);
    for (std::int64_t base : {movi.begin - 4, std::int64_t{0}}) {
        const std::int64_t pos = base + offset;
        if (pos >= 0 && pos + 8 <= b.size() && !first.empty() && b.fourCC(pos) == first) return base;
    }
    return std::nullopt;
}

// Chunk ids begin with the stream number in two digits, so stream 1 gives "01" and matches "01dc"
// or "01wb".
std::string streamPrefix(std::int64_t n) {
    char text[24];
    std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(n));
    return text;
}

int evenSide(double scaled) {
    // Sides come from containers and may be anything; clamp before the
    // integer conversion.
    const double rounded = std::round(std::clamp(scaled, 0.0, static_cast<double>(std::numeric_limits<int>::max())));
    // Clearing the lowest bit rounds an odd side down: 853.3 becomes 853, then 852.
    const int side = static_cast<int>(rounded) & ~1;
    return side < 3 ? 2 : side;
}

}  // namespace

bool VideoStream::isMotionJPEG() const { return contains(kMjpegTags, fourCC); }
bool VideoStream::isMPEG4() const { return contains(kMpeg4Tags, fourCC); }

Layout parseTopLevel(const AviBytes& b) {
    Layout layout;
    const std::int64_t fileSize = b.size();
    // The first 12 bytes are the RIFF id, its size and the form type, so the chunks start after
    // them.
    for (std::int64_t p = 12; p + 8 <= fileSize;) {
        const std::string id = b.fourCC(p);
        const std::int64_t size = b.uint32(p + 4);
        if (size == 0) break;
        const std::int64_t body = p + 8;
        std::int64_t end = body + size;
        if (end > fileSize + 1) break;
        // The check above lets a chunk pass the end by one byte; cutting it here keeps the stored
        // ranges inside the file.
        end = std::min(end, fileSize);
        if (id == "LIST" && size >= 4) {
            const std::string type = b.fourCC(body);
            if (type == "hdrl") parseHeaderList(b, p + 12, end, layout);
            // A later movi list replaces an earlier one, whereas streams from several header lists
            // add up.
            if (type == "movi") layout.movi = ByteRange{p + 12, end};
        } else if (id == "idx1") {
            layout.idx1 = ByteRange{body, end};
        }
        p = body + padded(size);
    }
    return layout;
}

std::optional<std::pair<ByteRange, ByteRange>> sections(const AviBytes& b) {
    const Layout layout = parseTopLevel(b);
    if (!layout.movi || !layout.idx1) return std::nullopt;
    return std::pair{*layout.movi, *layout.idx1};
}

std::vector<Frame> parseIndex(const AviBytes& b, ByteRange idx1, ByteRange movi, std::int64_t streamIndex) {
    std::vector<Frame> frames;
    const auto base = indexBase(b, idx1, movi);
    if (!base) return frames;
    const std::string prefix = streamPrefix(streamIndex);
    // An entry counts only when it names a chunk of its own id and size
    // inside the movi list, and only once: a crafted index could otherwise
    // point at any range of the file, or at the same one again and again.
    std::unordered_set<std::int64_t> taken;
    // Each entry is 16 bytes: id, flags, offset and length, four bytes each. A partial entry at
    // the end is ignored.
    for (std::int64_t e = idx1.begin; e + 16 <= idx1.end; e += 16) {
        const std::string id = b.fourCC(e);
        // The endings "dc" and "db" mark compressed and uncompressed video chunks; audio and other
        // entries are passed over.
        if (id.size() != 4 || !id.starts_with(prefix) || !(id.ends_with("dc") || id.ends_with("db"))) continue;
        const std::int64_t length = b.uint32(e + 12);
        const std::int64_t header = *base + b.uint32(e + 8);
        if (length <= 0 || header < movi.begin || header + 8 + length > movi.end) continue;
        // The insert stands last so that only an entry passing the other tests claims its
        // position.
        if (b.fourCC(header) != id || b.uint32(header + 4) != length || !taken.insert(header).second) continue;
        // The frame's offset skips the 8-byte chunk header, and 0x10 is the index's keyframe flag.
        frames.push_back({header + 8, length, (b.uint32(e + 4) & 0x10) != 0});
    }
    return frames;
}

std::vector<std::uint8_t> frameData(const AviBytes& b, const Frame& frame) {
    return b.bytes(frame.offset, frame.length);
}

// Finds audio by walking the movi list itself, so the index plays no part. Chunks come back in
// file order, without their headers.
std::vector<ByteRange> audioChunks(const AviBytes& b, ByteRange movi, std::int64_t streamIndex) {
    std::vector<ByteRange> out;
    if (movi.size() < 8) return out;
    const std::string prefix = streamPrefix(streamIndex);
    for (std::int64_t p = movi.begin; p + 8 <= movi.end;) {
        const std::string id = b.fourCC(p);
        if (id == "LIST") {
            // Only the list's 12-byte header is skipped, not its contents, so chunks grouped in a
            // nested list are visited like the others.
            p += 12;
            continue;
        }
        const std::int64_t size = b.uint32(p + 4);
        // A chunk cut off by the end of the file ends the walk; the whole chunks before it are
        // kept.
        if (p + 8 > b.size() || p + 8 + size > b.size()) break;
        if (size > 0 && id.size() == 4 && id.starts_with(prefix) && id.ends_with("wb")) {
            out.push_back({p + 8, p + 8 + size});
        }
        p = p + 8 + padded(size);
    }
    return out;
}

std::optional<Probe> probe(const AviBytes& b) {
    if (b.size() < 12 || b.size() > maxFileBytes) return std::nullopt;
    if (b.fourCC(0) != "RIFF" || b.fourCC(8) != "AVI ") return std::nullopt;
    const Layout layout = parseTopLevel(b);
    if (!layout.movi || !layout.idx1) return std::nullopt;
    std::optional<VideoStream> video;
    std::vector<AudioStream> audio;
    for (const StreamPair& pair : layout.streams) {
        if (pair.video) {
            // A second video stream rejects the file, as there would be no single one to convert.
            if (video) return std::nullopt;
            video = pair.video;
        }
        if (pair.audio) audio.push_back(*pair.audio);
    }
    if (!video || video->width < 1 || video->height < 1 || video->rate == 0 || video->scale == 0) return std::nullopt;
    // A height whose magnitude leaves the 32-bit range cannot describe a
    // picture any encoder takes.
    if (video->width > std::numeric_limits<std::int32_t>::max() ||
        video->height > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    if (!video->isMotionJPEG() && !video->isMPEG4()) return std::nullopt;
    const auto frames = parseIndex(b, *layout.idx1, *layout.movi, video->streamIndex);
    if (frames.empty()) return std::nullopt;
    // Audio in another format rejects the whole file instead of being dropped silently.
    if (audio.size() > 1 || (audio.size() == 1 && !audio.front().isSupported())) return std::nullopt;
    const auto count = static_cast<std::int64_t>(frames.size());
    // Scale over rate is the length of one frame in seconds: scale 1001, rate 30000 and 300 frames
    // give 10.01 s. The product is taken in double so that it cannot wrap.
    const double duration = static_cast<double>(video->scale) * static_cast<double>(count) / video->rate;
    if (!std::isfinite(duration) || duration <= 0) return std::nullopt;
    return Probe{std::move(*video), audio.empty() ? std::nullopt : std::optional(audio.front()), count, duration};
}

std::optional<Probe> probe(const std::filesystem::path& path) {
    const auto bytes = AviBytes::file(path);
    if (!bytes) return std::nullopt;
    return probe(*bytes);
}

std::optional<std::vector<Frame>> videoFrames(const std::filesystem::path& path, const Probe& probe) {
    const auto bytes = AviBytes::file(path);
    if (!bytes) return std::nullopt;
    const auto found = sections(*bytes);
    if (!found) return std::nullopt;
    auto frames = parseIndex(*bytes, found->second, found->first, probe.video.streamIndex);
    if (frames.empty()) return std::nullopt;
    return frames;
}

// Scans for start codes, each 00 00 01 and a code byte. If the first frame code stands at byte 28,
// the 28 bytes before it are the result. A frame without such a code gives none.
std::optional<std::vector<std::uint8_t>> extractVolHeader(std::span<const std::uint8_t> f) {
    if (f.size() < 9 || f[0] != 0 || f[1] != 0 || f[2] != 1) return std::nullopt;
    for (std::size_t i = 0; i + 4 <= f.size();) {
        if (f[i] == 0 && f[i + 1] == 0 && f[i + 2] == 1) {
            const std::uint8_t code = f[i + 3];
            if (code == 0xB6 || code == 0xB3) {
                // The data begins directly with a picture or group, so no configuration precedes
                // it.
                if (i == 0) return std::nullopt;
                return std::vector<std::uint8_t>(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(i));
            }
            // Steps over the prefix but not the code byte, which may itself begin the next prefix,
            // as in 00 00 01 00 00 01 B6.
            i += 3;
        } else {
            ++i;
        }
    }
    return std::nullopt;
}

// The length always takes four bytes, with the high bit set on the first three to say that more
// follow. A payload of 300 bytes is written as 80 80 82 2C. Four groups hold lengths below 2^28.
std::vector<std::uint8_t> descriptor(std::uint8_t tag, std::span<const std::uint8_t> payload) {
    const std::size_t n = payload.size();
    std::vector<std::uint8_t> out{
        tag, static_cast<std::uint8_t>(0x80 | ((n >> 21) & 0x7F)), static_cast<std::uint8_t>(0x80 | ((n >> 14) & 0x7F)),
        static_cast<std::uint8_t>(0x80 | ((n >> 7) & 0x7F)), static_cast<std::uint8_t>(n & 0x7F)};
    for (std::uint8_t byte : payload) out.push_back(byte);
    return out;
}

// Descriptors nest and each states its payload's length, so they are built from the inside out:
// the header goes into 0x05, that into 0x04, and that with 0x06 into 0x03. The four leading zeros
// are the box's version and flags.
std::vector<std::uint8_t> buildEsdsPayload(std::span<const std::uint8_t> header) {
    std::vector<std::uint8_t> config{0x20, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (std::uint8_t byte : descriptor(0x05, header)) config.push_back(byte);
    std::vector<std::uint8_t> es{0x00, 0x01, 0x00};
    for (std::uint8_t byte : descriptor(0x04, config)) es.push_back(byte);
    const std::array<std::uint8_t, 1> sync{0x02};
    for (std::uint8_t byte : descriptor(0x06, sync)) es.push_back(byte);
    std::vector<std::uint8_t> out{0, 0, 0, 0};
    for (std::uint8_t byte : descriptor(0x03, es)) out.push_back(byte);
    return out;
}

std::pair<int, int> targetSize(int width, int height, VideoQuality quality) {
    const int target = shortSide(quality);
    const int shortest = std::min(width, height);
    // Without a positive side there is no ratio to keep, and a zero would be divided by below; the
    // answer is a square of the preset's size.
    if (shortest <= 0) return {target, target};
    // Capping at 1.0 prevents enlarging. For a preset short side of 720, 1366x768 gives 0.9375, so
    // the width 1280.6 rounds to 1281 and ends as 1280, beside 720.
    const double scale = std::min(1.0, static_cast<double>(target) / shortest);
    return {evenSide(width * scale), evenSide(height * scale)};
}

}  // namespace tessary::AviRemuxer
