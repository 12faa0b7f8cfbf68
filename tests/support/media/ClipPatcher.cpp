/*
 * Makes damaged or unusual clips for tests, mainly by editing the bytes of good ones. The editors
 * load a clip whole, patch it in memory and write it at the end, so an exception before that
 * leaves the target as it was. MP4 places come from findBox() and boxPath(), AVI places from
 * aviLayout(), and sample places from samplePlaces(), which reads through MediaInput. A change
 * that adds or removes bytes inside a box must also correct the size of each box around it. The
 * last function has ffmpeg build its clip instead.
 */
#include "support/media/ClipPatcher.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/ProcessRunner.h"
#include "platform/media/MediaInput.h"

namespace tessary::test {
namespace fs = std::filesystem;
namespace {

std::vector<std::uint8_t> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

// Big-endian, as MP4 stores its numbers; at() throws when an offset points past the end.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b.at(at)} << 24) | (std::uint32_t{b.at(at + 1)} << 16) | (std::uint32_t{b.at(at + 2)} << 8) |
           b.at(at + 3);
}

void putBe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Little-endian, as AVI stores its numbers.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{b.at(at)} | (std::uint32_t{b.at(at + 1)} << 8) | (std::uint32_t{b.at(at + 2)} << 16) |
           (std::uint32_t{b.at(at + 3)} << 24);
}

void putLe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (8 * i));
}

// The view points into b, so it must not be used after b has been resized, erased from or inserted
// into.
std::string_view typeAt(const std::vector<std::uint8_t>& b, std::size_t at) {
    if (at + 4 > b.size()) throw std::runtime_error("box type past the end");
    return {reinterpret_cast<const char*>(b.data() + at), 4};
}

// The first box of `type` among the children of [start, end); npos when absent.
std::size_t findBox(const std::vector<std::uint8_t>& b, std::size_t start, std::size_t end, std::string_view type) {
    for (std::size_t p = start; p + 8 <= end;) {
        const std::uint32_t size = be32(b, p);
        // The size includes the 8-byte header, so smaller values are refused; a 0 would keep the
        // loop on the same box forever. That also refuses MP4's special sizes 0 (up to the end of
        // the file) and 1 (64-bit size follows).
        if (size < 8 || p + size > end) throw std::runtime_error("unexpected box layout");
        if (typeAt(b, p + 4) == type) return p;
        p += size;
    }
    return std::string::npos;
}

// The chain of boxes from the top level down to the last name.
std::vector<std::size_t> boxPath(const std::vector<std::uint8_t>& b, const std::vector<std::string_view>& names) {
    std::vector<std::size_t> chain;
    std::size_t start = 0;
    std::size_t end = b.size();
    for (std::string_view name : names) {
        // Takes the first match at each level, so "trak" means the first track. Children are
        // looked for right after an 8-byte header; a box with fields ahead of its children, such
        // as stsd, can therefore be the last name but not a middle one.
        const std::size_t at = findBox(b, start, end, name);
        if (at == std::string::npos) throw std::runtime_error("no box " + std::string(name));
        chain.push_back(at);
        start = at + 8;
        end = at + be32(b, at);
    }
    return chain;
}

struct AviLayout {
    std::size_t moviType = 0;  // offset of the "movi" list type
    std::size_t idx1 = 0;      // offset of the idx1 chunk header
};

AviLayout aviLayout(const std::vector<std::uint8_t>& b) {
    if (b.size() < 12 || typeAt(b, 0) != "RIFF" || typeAt(b, 8) != "AVI ") throw std::runtime_error("not an AVI");
    AviLayout layout;
    for (std::size_t p = 12; p + 8 <= b.size();) {
        const std::size_t size = le32(b, p + 4);
        if (typeAt(b, p) == "LIST" && typeAt(b, p + 8) == "movi") layout.moviType = p + 8;
        if (typeAt(b, p) == "idx1") layout.idx1 = p;
        // The size leaves out the header and the padding to an even length: a size of 5 moves on
        // by 8 + 5 + 1 = 14.
        p += 8 + size + (size & 1);
    }
    // 0 can mean "not found" because the chunks start at offset 12.
    if (layout.moviType == 0 || layout.idx1 == 0) throw std::runtime_error("AVI without movi or idx1");
    return layout;
}

}  // namespace

// Lists the samples of the first stream of that kind in the order readPacket() gives them. The
// positions taken by damageSamples() and scrambleVideoSamples() are indexes into this list.
std::vector<SamplePlace> samplePlaces(const fs::path& clip, ClipStream stream) {
    auto input = MediaInput::open(fs::absolute(clip), {.rawSamples = true});
    if (!input) throw std::runtime_error(input.error().describe());
    const MediaKind kind = stream == ClipStream::video ? MediaKind::video : MediaKind::audio;
    int index = -1;
    for (const auto& s : input->streams()) {
        if (s.kind == kind) {
            index = s.index;
            break;
        }
    }
    if (index < 0) throw std::runtime_error("no such stream in " + clip.string());
    input->selectStreams({index});
    std::vector<SamplePlace> out;
    MediaPacket packet;
    while (input->readPacket(packet) == MediaInput::ReadResult::packet) {
        if (packet.streamIndex() != index) continue;
        const auto pos = packet.filePosition();
        if (!pos) throw std::runtime_error("sample without a file position");
        out.push_back({static_cast<std::uint64_t>(*pos), packet.data().size(), packet.isKeyframe()});
    }
    return out;
}

void damageSamples(const fs::path& clip, ClipStream stream, const std::vector<int>& positions) {
    const auto places = samplePlaces(clip, stream);
    auto bytes = readAll(clip);
    // The fixed start value gives the same noise on each run.
    std::uint32_t noise = 0x9E3779B9U;
    for (int position : positions) {
        // at() throws for an index past the list; a negative one becomes a huge size_t and throws
        // too.
        const SamplePlace& place = places.at(static_cast<std::size_t>(position));
        if (stream == ClipStream::video) {
            if (place.size < 4) throw std::runtime_error("sample too small to damage");
            // Replaces the length prefix of the sample's first unit by 4294967280, far more than
            // the sample can hold.
            putBe32(bytes, place.offset, 0xFFFFFFF0U);
        } else {
            for (std::uint64_t i = 0; i < place.size; ++i) {
                noise = noise * 1664525U + 1013904223U;
                // The high byte is taken because the low bits of such a generator repeat after
                // short cycles.
                bytes.at(place.offset + i) = static_cast<std::uint8_t>(noise >> 24);
            }
        }
    }
    writeAll(clip, bytes);
}

namespace {

// Overwrites `count` bytes in the middle of the last unit of one sample;
// false when that unit is too small.
bool scrambleSample(std::vector<std::uint8_t>& bytes, const SamplePlace& place, int count, std::uint32_t& noise) {
    // Units are a 4-byte length and then the data. A sample of 100 bytes at 1000 with units of 16
    // and 76 bytes: 1000 + 4 + 16 = 1020 is before the end at 1100, so unit becomes 1020; 1020 + 4
    // + 76 is the end, so this is the last one. The noise then starts at 1020 + 4 + 38 = 1062.
    std::uint64_t unit = place.offset;
    const std::uint64_t end = place.offset + place.size;
    while (unit + 4 + be32(bytes, unit) < end) unit += 4 + be32(bytes, unit);
    const std::uint64_t length = be32(bytes, unit);
    // Lengths that do not end exactly where the sample does mean that it is no such chain of
    // units; it is left alone.
    if (unit + 4 + length != end || length < static_cast<std::uint64_t>(count) + 8) return false;
    const std::uint64_t at = unit + 4 + length / 2;
    for (int i = 0; i < count; ++i) {
        noise = noise * 1664525U + 1013904223U;
        bytes.at(at + static_cast<std::uint64_t>(i)) = static_cast<std::uint8_t>(noise >> 24);
    }
    return true;
}

}  // namespace

int scrambleVideoData(const fs::path& clip, std::uint64_t every, int count) {
    const auto places = samplePlaces(clip, ClipStream::video);
    auto bytes = readAll(clip);
    std::uint32_t noise = 0x2545F491U;
    int hit = 0;
    std::size_t next = 0;
    // With every = 1000 and samples at 100-600, 600-1500 and 1500-2600, mark 1000 skips the first
    // and hits the second, mark 2000 hits the third, and the next mark finds none left. This needs
    // the samples in file order.
    for (std::uint64_t mark = every; mark < bytes.size(); mark += every) {
        // The first sample at or after the mark, each sample hit once.
        while (next < places.size() && places[next].offset + places[next].size <= mark) ++next;
        if (next == places.size()) break;
        // next moves on even when the sample was refused, so the result can be lower than the
        // number of samples tried.
        if (scrambleSample(bytes, places[next++], count, noise)) ++hit;
    }
    writeAll(clip, bytes);
    return hit;
}

void scrambleVideoSamples(const fs::path& clip, const std::vector<int>& positions, int count) {
    const auto places = samplePlaces(clip, ClipStream::video);
    auto bytes = readAll(clip);
    std::uint32_t noise = 0x2545F491U;
    for (const int position : positions) {
        // Throws where scrambleVideoData() would skip. The file is written after the loop, so one
        // unfit sample leaves the clip unchanged.
        if (!scrambleSample(bytes, places.at(static_cast<std::size_t>(position)), count, noise))
            throw std::runtime_error("sample too small to scramble");
    }
    writeAll(clip, bytes);
}

namespace {

// Writes `source` up to the middle of its media data, whose movie box must
// come first or follow it as `movieFirst` says.
void cutMediaDataInHalf(const fs::path& source, const fs::path& destination, bool movieFirst) {
    auto bytes = readAll(source);
    const std::size_t data = findBox(bytes, 0, bytes.size(), "mdat");
    const std::size_t movie = findBox(bytes, 0, bytes.size(), "moov");
    // The order decides whether the cut below loses the movie box or leaves it whole, so the wrong
    // one is refused.
    if (data == std::string::npos || movie == std::string::npos || (movie < data) != movieFirst)
        throw std::runtime_error(movieFirst ? "the movie box does not come before the media data"
                                            : "the movie box does not follow the media data");
    // Half of the box's size, header included, from its start: an mdat at 40 with size 1000 leaves
    // a file of 540 bytes, while its size field still says 1000.
    bytes.resize(data + be32(bytes, data) / 2);
    writeAll(destination, bytes);
}

}  // namespace

// The movie box lies behind the cut, so the result is media data without any description of it.
void cutBeforeMovieBox(const fs::path& source, const fs::path& destination) {
    cutMediaDataInHalf(source, destination, false);
}

// The movie box lies ahead of the cut and survives, describing samples whose data is partly gone.
void cutInsideMediaData(const fs::path& source, const fs::path& destination) {
    cutMediaDataInHalf(source, destination, true);
}

void removeMovieBox(const fs::path& source, const fs::path& destination) {
    auto bytes = readAll(source);
    const std::size_t movie = findBox(bytes, 0, bytes.size(), "moov");
    if (movie == std::string::npos) throw std::runtime_error("no movie box");
    const auto at = bytes.begin() + static_cast<std::ptrdiff_t>(movie);
    // moov is a top-level box, so no enclosing size needs correcting.
    bytes.erase(at, at + be32(bytes, movie));
    writeAll(destination, bytes);
}

void setRotation(const fs::path& clip, int degrees) {
    auto bytes = readAll(clip);
    const auto chain = boxPath(bytes, {"moov", "trak", "tkhd"});
    const std::size_t tkhd = chain.back();
    // The byte after the header is the version. Version 1 stores two times and the duration in 8
    // bytes instead of 4, which moves the matrix by 3 * 4 = 12, from 40 to 52.
    const std::size_t matrix = tkhd + 8 + (bytes.at(tkhd + 8) == 1 ? 52 : 40);
    // 16.16 fixed point: 0xFFFF0000 is the two's complement of 1.
    constexpr std::uint32_t one = 0x00010000U;
    constexpr std::uint32_t minusOne = 0xFFFF0000U;
    std::uint32_t a = one, b = 0, c = 0, d = one;
    switch (degrees) {
        case 90:
            a = 0, b = one, c = minusOne, d = 0;
            break;
        case 180:
            a = minusOne, d = minusOne;
            break;
        case 270:
            a = 0, b = minusOne, c = one, d = 0;
            break;
        default:
            throw std::runtime_error("rotation must be 90, 180 or 270");
    }
    // Row by row, with no translation. The third column is 2.30 fixed point, so 0x40000000 is 1
    // there. Nine values replace nine, so no box size changes.
    const std::uint32_t values[9] = {a, b, 0, c, d, 0, 0, 0, 0x40000000U};
    for (int i = 0; i < 9; ++i) putBe32(bytes, matrix + 4 * static_cast<std::size_t>(i), values[i]);
    writeAll(clip, bytes);
}

void emptyPpsArray(const fs::path& source, const fs::path& destination) {
    auto bytes = readAll(source);
    auto chain = boxPath(bytes, {"moov", "trak", "mdia", "minf", "stbl", "stsd"});
    // The sample tables hold absolute file offsets, which stay right only if the bytes removed lie
    // behind the media data. A missing mdat gives npos, the largest value, and fails here too.
    if (findBox(bytes, 0, bytes.size(), "mdat") > chain.front()) {
        throw std::runtime_error("the movie box must follow the media data");
    }
    // The first entry follows the stsd header (8), version and flags (4) and entry count (4).
    const std::size_t entry = chain.back() + 16;
    const std::string_view entryType = typeAt(bytes, entry + 4);
    if (entryType != "hev1" && entryType != "hvc1") throw std::runtime_error("no HEVC sample entry");
    chain.push_back(entry);
    // A video sample entry has an 8-byte header and 78 bytes of fixed fields before its child
    // boxes, hence 86.
    const std::size_t hvcC = findBox(bytes, entry + 86, entry + be32(bytes, entry), "hvcC");
    if (hvcC == std::string::npos) throw std::runtime_error("no hvcC");
    chain.push_back(hvcC);

    const std::size_t payload = hvcC + 8;
    const std::size_t end = hvcC + be32(bytes, hvcC);
    // The number of arrays is at byte 22 of the record and the first array at 23. An array is a
    // type byte, a 16-bit count and that many units, each behind a 16-bit length.
    std::size_t q = payload + 23;
    std::size_t removeFrom = 0;
    std::size_t removeTo = 0;
    for (int a = 0; a < bytes.at(payload + 22); ++a) {
        const int type = bytes.at(q) & 0x3F;
        const std::size_t count = (std::size_t{bytes.at(q + 1)} << 8) | bytes.at(q + 2);
        std::size_t p = q + 3;
        for (std::size_t i = 0; i < count; ++i) p += 2 + ((std::size_t{bytes.at(p)} << 8) | bytes.at(p + 1));
        if (p > end) throw std::runtime_error("hvcC arrays run past the box");
        // 34 is HEVC's type for a PPS. The array's 3-byte header stays, with a count of 0, and its
        // units go.
        if (type == 34) {
            bytes.at(q + 1) = 0;
            bytes.at(q + 2) = 0;
            removeFrom = q + 3;
            removeTo = p;
        }
        q = p;
    }
    if (removeTo <= removeFrom) throw std::runtime_error("no PPS units to remove");
    const auto delta = static_cast<std::uint32_t>(removeTo - removeFrom);
    // The eight boxes around the gap, from moov down to hvcC, shrink alike: a single 7-byte unit
    // takes 2 + 7 = 9 bytes off each.
    for (std::size_t box : chain) putBe32(bytes, box, be32(bytes, box) - delta);
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(removeFrom),
                bytes.begin() + static_cast<std::ptrdiff_t>(removeTo));
    writeAll(destination, bytes);
}

void addCleanAperture(const fs::path& source, const fs::path& destination) {
    auto bytes = readAll(source);
    auto chain = boxPath(bytes, {"moov", "trak", "mdia", "minf", "stbl", "stsd"});
    if (findBox(bytes, 0, bytes.size(), "mdat") > chain.front()) {
        throw std::runtime_error("the movie box must follow the media data");
    }
    const std::size_t entry = chain.back() + 16;
    chain.push_back(entry);
    const std::uint32_t width = (std::uint32_t{bytes.at(entry + 32)} << 8) | bytes.at(entry + 33);
    const std::uint32_t height = (std::uint32_t{bytes.at(entry + 34)} << 8) | bytes.at(entry + 35);
    if (width < 32 || height < 32) throw std::runtime_error("no picture sample entry");
    // A clean aperture 16 pixels narrower and lower than the encoded
    // picture, centred.
    std::vector<std::uint8_t> clap(40, 0);
    putBe32(clap, 0, 40);
    std::copy_n("clap", 4, clap.begin() + 4);
    // Four fractions, numerator first: width, height and the two offsets of the centre. A picture
    // of 320 x 180 gives 304/1, 164/1, 0/1 and 0/1. These 32 bytes and the 8-byte header make up
    // the 40.
    const std::uint32_t values[8] = {width - 16, 1, height - 16, 1, 0, 1, 0, 1};
    for (std::size_t i = 0; i < 8; ++i) putBe32(clap, 8 + 4 * i, values[i]);
    // The end of the entry, behind its other children, so that nothing inside it moves.
    const std::size_t insertAt = entry + be32(bytes, entry);
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(insertAt), clap.begin(), clap.end());
    for (std::size_t box : chain) putBe32(bytes, box, be32(bytes, box) + 40);
    writeAll(destination, bytes);
}

void hugeEditList(const fs::path& source, const fs::path& destination, std::uint32_t entries) {
    auto bytes = readAll(source);
    const std::size_t moov = findBox(bytes, 0, bytes.size(), "moov");
    if (moov == std::string::npos || findBox(bytes, 0, bytes.size(), "mdat") > moov)
        throw std::runtime_error("the movie box must follow the media data");
    const std::size_t trak = findBox(bytes, moov + 8, moov + be32(bytes, moov), "trak");
    if (trak == std::string::npos) throw std::runtime_error("no track");
    const auto child = [&bytes](std::size_t parent, std::string_view name) {
        const std::size_t at = findBox(bytes, parent + 8, parent + be32(bytes, parent), name);
        if (at == std::string::npos) throw std::runtime_error("no box " + std::string(name));
        return at;
    };
    const std::size_t stbl = child(child(child(trak, "mdia"), "minf"), "stbl");
    // The decode time of the picture just before the second keyframe (or of
    // the last picture): every edit that shows it needs the pictures from
    // the keyframe before it.
    const std::size_t stss = child(stbl, "stss");
    const std::size_t stts = child(stbl, "stts");
    std::uint64_t samples = 0;
    // stts has its number of runs at 12 and the runs from 16 on, each a sample count and the ticks
    // per sample.
    for (std::uint32_t i = 0; i < be32(bytes, stts + 12); ++i) samples += be32(bytes, stts + 16 + 8 * i);
    // stss numbers samples from 1. If the second keyframe is number 31, the picture before it is
    // number 30 and has 29 ahead of it: 31 - 2.
    std::uint64_t before = be32(bytes, stss + 12) >= 2 ? be32(bytes, stss + 20) - 2 : samples - 1;
    std::uint64_t mediaTime = 0;
    for (std::uint32_t i = 0; i < be32(bytes, stts + 12) && before > 0; ++i) {
        // Adds up the runs until those pictures are used up: with one run of 300 samples at 512
        // ticks, min(300, 29) gives 29 * 512 = 14848.
        const std::uint64_t count = std::min<std::uint64_t>(be32(bytes, stts + 16 + 8 * i), before);
        mediaTime += count * be32(bytes, stts + 20 + 8 * i);
        before -= count;
    }

    // Header, version with flags, and count take 16 bytes, each entry 12: 1000 entries make an
    // elst of 12016 bytes and an edts of 12024.
    const std::uint32_t elstSize = 16 + 12 * entries;
    std::vector<std::uint8_t> edts(8 + elstSize, 0);
    putBe32(edts, 0, 8 + elstSize);
    std::copy_n("edts", 4, edts.begin() + 4);
    putBe32(edts, 8, elstSize);
    std::copy_n("elst", 4, edts.begin() + 12);
    putBe32(edts, 20, entries);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::size_t at = 24 + 12 * std::size_t{i};
        putBe32(edts, at, 1);  // one tick of the movie's time scale
        putBe32(edts, at + 4, static_cast<std::uint32_t>(mediaTime));
        putBe32(edts, at + 8, 0x00010000U);  // rate 1
    }
    // The new edit box replaces the track's own, right after its header.
    const std::size_t tkhd = child(trak, "tkhd");
    const std::size_t insertAt = tkhd + be32(bytes, tkhd);
    std::size_t removed = 0;
    if (const std::size_t old = findBox(bytes, trak + 8, trak + be32(bytes, trak), "edts"); old != std::string::npos) {
        // insertAt has to hold after the erase as well, which it does when the old box starts
        // right there.
        if (old != insertAt) throw std::runtime_error("the edit box does not follow the track header");
        removed = be32(bytes, old);
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(old),
                    bytes.begin() + static_cast<std::ptrdiff_t>(old + removed));
    }
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(insertAt), edts.begin(), edts.end());
    // If the new box is smaller than the old one, this wraps, and the 32-bit addition below wraps
    // back to the right size.
    const auto grown = static_cast<std::uint32_t>(edts.size() - removed);
    for (std::size_t box : {moov, trak}) putBe32(bytes, box, be32(bytes, box) + grown);
    writeAll(destination, bytes);
}

void renameAviIndex(const fs::path& clip) {
    auto bytes = readAll(clip);
    const AviLayout layout = aviLayout(bytes);
    // JUNK marks padding, which AVI readers skip. The chunk keeps its size, so the chain of chunks
    // stays whole.
    std::copy_n("JUNK", 4, bytes.begin() + static_cast<std::ptrdiff_t>(layout.idx1));
    writeAll(clip, bytes);
}

void makeAviIndexAbsolute(const fs::path& clip) {
    auto bytes = readAll(clip);
    const AviLayout layout = aviLayout(bytes);
    const std::size_t size = le32(bytes, layout.idx1 + 4);
    // Entries are 16 bytes with the offset at 8, expected to count from the "movi" type: with that
    // at 4000, an offset of 4 becomes 4004. A second run on the same clip would add it again.
    for (std::size_t e = layout.idx1 + 8; e + 16 <= layout.idx1 + 8 + size; e += 16) {
        putLe32(bytes, e + 8, le32(bytes, e + 8) + static_cast<std::uint32_t>(layout.moviType));
    }
    writeAll(clip, bytes);
}

int dropIdrSlices(const fs::path& annexB) {
    std::string bytes;
    {
        std::ifstream in(annexB, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Unit starts: the byte after each 00 00 01 start code.
    std::vector<std::size_t> starts;
    // The bound leaves out a start code at the very end of the file, so each start has a header
    // byte to read.
    for (std::size_t i = 0; i + 3 < bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) starts.push_back(i + 3);
    std::string kept = bytes.substr(0, starts.empty() ? bytes.size() : starts.front() - 3);
    int dropped = 0;
    for (std::size_t n = 0; n < starts.size(); ++n) {
        const std::size_t from = starts[n] - 3;
        const std::size_t to = n + 1 < starts.size() ? starts[n + 1] - 3 : bytes.size();
        // The low five bits are the H.264 unit type, 5 being an IDR slice: 0x65 is dropped, 0x41
        // (type 1) is kept. Slices are counted, not pictures.
        if ((static_cast<unsigned char>(bytes[starts[n]]) & 0x1F) == 5) {
            ++dropped;
            continue;
        }
        // The extra zero of a four-byte start code counts to the unit before it; the three bytes
        // left still form a valid start code.
        kept.append(bytes, from, to - from);
    }
    std::ofstream out(annexB, std::ios::binary | std::ios::trunc);
    out.write(kept.data(), static_cast<std::streamsize>(kept.size()));
    if (!out) throw std::runtime_error("cannot rewrite " + annexB.string());
    return dropped;
}

void keyframelessTransportStream(const fs::path& destination, int seconds) {
    const auto ffmpeg = [](std::vector<std::string> arguments) {
        ProcessRunner::Request request;
        request.executable = "ffmpeg";
        arguments.insert(arguments.begin(), {"-nostdin", "-hide_banner", "-v", "error", "-y"});
        request.arguments = std::move(arguments);
        request.timeout = std::chrono::minutes(5);
        const auto ran = ProcessRunner::run(request);
        if (!ran || !ran->succeeded())
            throw std::runtime_error("ffmpeg failed: " + (ran ? ran->standardError : ran.error().message));
    };
    // An intermediate file beside the destination, removed at the end. It is coded without
    // B-frames (-bf 0), so decoding and display order agree and the copy can give pts and dts the
    // same value.
    const fs::path annexB = fs::path(destination).replace_extension(".h264");
    // One encoder thread: the same pictures on any machine.
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30", "-t", std::to_string(seconds), "-c:v", "libx264",
            "-preset", "veryfast", "-bf", "0", "-g", "30", "-threads", "1", "-f", "h264", annexB.string()});
    // With nothing dropped the clip would still have its keyframes and a test built on it would
    // prove nothing.
    if (dropIdrSlices(annexB) == 0) throw std::runtime_error("no IDR slice in " + annexB.string());
    // Without keyframes the stream copy keeps every packet only when asked,
    // and the raw stream's packets need times of their own.
    ffmpeg({"-f", "h264", "-framerate", "30", "-i", annexB.string(), "-c", "copy", "-copyinkf", "-bsf:v",
            "setts=pts=N*3000:dts=N*3000", "-f", "mpegts", destination.string()});
    fs::remove(annexB);
}

}  // namespace tessary::test
