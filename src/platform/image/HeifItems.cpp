/*
 * Works out, without decoding a picture, how many stored bytes one item of a HEIF file draws on,
 * and how large and how densely packed the file's HEVC frames declare themselves to be. readItems
 * finds the tables inside the "meta" box and fills one Items from them: byte counts, derivations
 * and frame sizes, each keyed by item id. coded then follows the derivations from the asked item
 * and measures the frames. Boxes are held as offsets into the whole file, so nested boxes are read
 * from the same view without copying. A required table that is missing, or a table read here that
 * is cut short, gives no answer rather than a partial one.
 */
#include "platform/image/HeifItems.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace tessary::HeifItems {
namespace {

// A bounds-checked big-endian reader over part of the file; a read past
// the end sets it failed and gives zero.
class Reader {
public:
    // Needs begin <= end <= bytes.size(). Reads and skips keep at_ <= end_, so end_ - at_ cannot
    // wrap.
    Reader(std::string_view bytes, std::size_t begin, std::size_t end) : b_(bytes), at_(begin), end_(end) {}
    std::uint64_t number(std::size_t size) {
        // Failure sticks: later reads give zero too, so callers can read several fields and test
        // ok() once. A size of 0 succeeds and gives 0, which readLocations relies on for fields
        // its table leaves out.
        if (!ok_ || size > 8 || end_ - at_ < size) {
            ok_ = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < size; ++i) v = (v << 8) | static_cast<unsigned char>(b_[at_ + i]);
        at_ += size;
        return v;
    }
    std::uint32_t u8() { return static_cast<std::uint32_t>(number(1)); }
    std::uint32_t u16() { return static_cast<std::uint32_t>(number(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
    void skip(std::size_t size) {
        if (!ok_ || end_ - at_ < size)
            ok_ = false;
        else
            at_ += size;
    }
    bool ok() const { return ok_; }
    std::size_t at() const { return at_; }
    std::size_t left() const { return end_ - at_; }

private:
    std::string_view b_;
    std::size_t at_;
    std::size_t end_;
    bool ok_ = true;
};

// The offsets count from the start of the file, not of the parent box, and `type` views the file's
// bytes, so a Box must not outlive them.
struct Box {
    std::string_view type;
    std::size_t begin = 0;  // the payload
    std::size_t end = 0;
};

// The boxes laid one after another in [begin, end); stops at the first that
// does not fit.
std::vector<Box> boxes(std::string_view file, std::size_t begin, std::size_t end) {
    std::vector<Box> out;
    std::size_t at = begin;
    while (end - at >= 8) {
        Reader r(file, at, end);
        std::uint64_t size = r.u32();
        const std::string_view type = file.substr(at + 4, 4);
        r.number(4);
        // A size of 1 means a 64-bit size follows the type, making the header 16 bytes instead of
        // 8; 0 means the box runs to the end of its parent.
        if (size == 1)
            size = r.number(8);
        else if (size == 0)
            size = end - at;
        const std::size_t header = r.at() - at;
        // The size includes the header, so a smaller one is malformed; refusing it also ensures
        // that `at` moves forward on each round.
        if (!r.ok() || size < header || size > end - at) break;
        out.push_back({type, at + header, at + static_cast<std::size_t>(size)});
        at += static_cast<std::size_t>(size);
    }
    return out;
}

const Box* find(const std::vector<Box>& list, std::string_view type) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const Box& b) { return b.type == type; });
    return it == list.end() ? nullptr : &*it;
}

// Stops at the largest value instead of wrapping, so huge offsets or lengths in the file cannot
// turn into a small sum.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

struct Items {
    std::map<std::uint32_t, std::uint64_t> dataBytes;                 // from 'iloc'
    std::map<std::uint32_t, std::vector<std::uint32_t>> derivedFrom;  // 'dimg' references
    std::map<std::uint32_t, std::uint64_t> framePixels;               // from each HEVC item's configuration
};

// Reads bits of a NAL unit's payload, the emulation prevention bytes taken
// out; a read past the end sets it failed.
class BitReader {
public:
    explicit BitReader(std::string_view nal) : rbsp_(unescapedNal(nal)) {}
    // Asking for more than 64 bits is fine for skipping: the position moves past them all and only
    // the last 64 stay in the value.
    std::uint64_t bits(int n) {
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (at_ >= rbsp_.size() * 8) {
                ok_ = false;
                return 0;
            }
            v = (v << 1) | ((static_cast<unsigned char>(rbsp_[at_ / 8]) >> (7 - at_ % 8)) & 1);
            ++at_;
        }
        return v;
    }
    // An unsigned Exp-Golomb number.
    std::uint64_t ue() {
        // Counts the zeros before the first 1, then reads that many bits more. For 00101 there are
        // two zeros, so the result is (4 - 1) + 01 = 4.
        int zeros = 0;
        while (ok_ && bits(1) == 0)
            if (++zeros > 32) ok_ = false;
        return ok_ ? ((std::uint64_t(1) << zeros) - 1 + bits(zeros)) : 0;
    }
    bool ok() const { return ok_; }

private:
    std::string rbsp_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// The picture size (in luma samples) that an HEVC sequence parameter set
// declares: its fields up to pic_height_in_luma_samples.
std::optional<std::uint64_t> spsPixels(std::string_view nal) {
    BitReader r(nal);
    r.bits(16 + 4);  // NAL unit header, video parameter set id
    // Three bits give at most 7, which keeps the loops below inside the eight-entry arrays.
    const int subLayers = static_cast<int>(r.bits(3));
    r.bits(1);
    r.bits(88 + 8);  // general profile and level
    bool profile[8] = {}, level[8] = {};
    for (int i = 0; i < subLayers; ++i) {
        profile[i] = r.bits(1) != 0;
        level[i] = r.bits(1) != 0;
    }
    // When there are sub-layers, the flag pairs are padded to eight: with 2 sub-layers, 6 unused
    // pairs follow. Missing these bits would shift every later field, the size included.
    if (subLayers > 0)
        for (int i = subLayers; i < 8; ++i) r.bits(2);
    for (int i = 0; i < subLayers; ++i) r.bits((profile[i] ? 88 : 0) + (level[i] ? 8 : 0));
    r.ue();                      // sequence parameter set id
    if (r.ue() == 3) r.bits(1);  // chroma format, separate colour planes
    // Declarators are evaluated in order, so the width is read before the height, as stored.
    // Cropping comes later in the set and is not applied.
    const std::uint64_t width = r.ue(), height = r.ue();
    if (!r.ok()) return std::nullopt;
    return width * height;
}

// The largest picture the sequence parameter sets in an HEVC configuration
// box declare; 0 when it has none.
std::optional<std::uint64_t> configurationPixels(std::string_view file, const Box& hvcC) {
    Reader r(file, hvcC.begin, hvcC.end);
    // The fixed-length fields ahead of the count of parameter set arrays.
    r.skip(22);
    const std::uint32_t arrays = r.u8();
    std::uint64_t largest = 0;
    for (std::uint32_t a = 0; a < arrays && r.ok(); ++a) {
        const std::uint32_t type = r.u8() & 0x3F;
        const std::uint32_t units = r.u16();
        for (std::uint32_t u = 0; u < units && r.ok(); ++u) {
            const std::uint32_t length = r.u16();
            const std::size_t at = r.at();
            r.skip(length);
            // Type 33 is a sequence parameter set. After a failed skip the loops end and the check
            // below returns nothing, which readFrames treats as an error, unlike the 0 for a box
            // without such a set.
            if (!r.ok() || type != 33) continue;
            const auto pixels = spsPixels(file.substr(at, length));
            if (!pixels) return std::nullopt;
            largest = std::max(largest, *pixels);
        }
    }
    if (!r.ok()) return std::nullopt;
    return largest;
}

// The frame size of every item with an HEVC configuration among its
// properties.
bool readFrames(std::string_view file, const Box& iprp, Items& items) {
    const auto inIprp = boxes(file, iprp.begin, iprp.end);
    const Box* ipco = find(inIprp, "ipco");
    if (ipco == nullptr) return true;
    const auto properties = boxes(file, ipco->begin, ipco->end);
    for (const Box& ipma : inIprp) {
        if (ipma.type != "ipma") continue;
        Reader r(file, ipma.begin, ipma.end);
        const std::uint32_t version = r.u8();
        const auto flags = static_cast<std::uint32_t>(r.number(3));
        const std::uint32_t entries = r.u32();
        for (std::uint32_t e = 0; e < entries && r.ok(); ++e) {
            const std::uint32_t id = version < 1 ? r.u16() : r.u32();
            const std::uint32_t count = r.u8();
            for (std::uint32_t a = 0; a < count && r.ok(); ++a) {
                // The top bit of each entry is a flag, not part of the index, so 0x83 names
                // property 3. Indexes count from 1 in the order of the boxes in "ipco"; 0 names
                // none.
                const std::uint32_t index = (flags & 1) != 0 ? r.u16() & 0x7FFF : r.u8() & 0x7F;
                if (index == 0 || index > properties.size() || properties[index - 1].type != "hvcC") continue;
                const auto pixels = configurationPixels(file, properties[index - 1]);
                if (!pixels) return false;
                items.framePixels[id] = std::max(items.framePixels[id], *pixels);
            }
        }
        if (!r.ok()) return false;
    }
    return true;
}

// How many of `length` bytes at `offset` of a region of `available` bytes
// exist; a length of zero means "to the end".
std::uint64_t held(std::uint64_t offset, std::uint64_t length, std::uint64_t available) {
    // With 100 bytes available and an offset of 90, a length of 20 counts 10, and so does a length
    // of 0. Only bytes that exist count, whatever the table claims.
    if (offset >= available) return 0;
    return length == 0 ? available - offset : std::min(length, available - offset);
}

bool readLocations(std::string_view file, const Box& iloc, const Box* idat, Items& items) {
    Reader r(file, iloc.begin, iloc.end);
    const std::uint32_t version = r.u8();
    r.number(3);
    const std::uint32_t sizes = r.u16();
    // Each four-bit part is the byte width of a field below: 0x4400 means 4-byte offsets and
    // lengths and no base offset. Width 0 leaves the field out and it reads as zero.
    const std::size_t offsetSize = (sizes >> 12) & 15, lengthSize = (sizes >> 8) & 15, baseSize = (sizes >> 4) & 15;
    const std::size_t indexSize = version >= 1 ? sizes & 15 : 0;
    if (version > 2 || !r.ok()) return false;
    for (std::size_t s : {offsetSize, lengthSize, baseSize, indexSize})
        if (s != 0 && s != 4 && s != 8) return false;
    const std::uint32_t count = version < 2 ? r.u16() : r.u32();
    for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
        const std::uint32_t id = version < 2 ? r.u16() : r.u32();
        const std::uint32_t method = version >= 1 ? r.u16() & 15 : 0;
        r.u16();  // data reference index: the data is in this file
        const std::uint64_t base = r.number(baseSize);
        const std::uint32_t extents = r.u16();
        std::uint64_t total = 0;
        for (std::uint32_t e = 0; e < extents && r.ok(); ++e) {
            r.number(indexSize);
            const std::uint64_t offset = saturatingAdd(base, r.number(offsetSize));
            const std::uint64_t length = r.number(lengthSize);
            // Data built from other items' data is not read by the decoder;
            // it counts nothing.
            if (method == 0) total = saturatingAdd(total, held(offset, length, file.size()));
            if (method == 1 && idat != nullptr)
                total = saturatingAdd(total, held(offset, length, idat->end - idat->begin));
        }
        // An id listed more than once adds up.
        items.dataBytes[id] = saturatingAdd(items.dataBytes[id], total);
    }
    // A failed length read gives 0, which held() takes as "to the end"; returning false here makes
    // readItems discard such totals.
    return r.ok();
}

// Maps each derived item to the items it is built from, in file order. Version 0 stores 16-bit
// ids, version 1 32-bit ones.
bool readReferences(std::string_view file, const Box& iref, Items& items) {
    Reader head(file, iref.begin, iref.end);
    const std::uint32_t version = head.u8();
    head.number(3);
    if (!head.ok() || version > 1) return false;
    for (const Box& ref : boxes(file, head.at(), iref.end)) {
        if (ref.type != "dimg") continue;
        Reader r(file, ref.begin, ref.end);
        const std::uint32_t from = version == 0 ? r.u16() : r.u32();
        const std::uint32_t count = r.u16();
        auto& to = items.derivedFrom[from];
        for (std::uint32_t i = 0; i < count && r.ok(); ++i) to.push_back(version == 0 ? r.u16() : r.u32());
        if (!r.ok()) return false;
    }
    return true;
}

std::optional<Items> readItems(std::string_view file) {
    const auto top = boxes(file, 0, file.size());
    const Box* meta = find(top, "meta");
    // The payload opens with four bytes of version and flags before its child boxes; the length
    // check keeps the start passed to boxes() from passing the end.
    if (meta == nullptr || meta->end - meta->begin < 4) return std::nullopt;
    const auto inMeta = boxes(file, meta->begin + 4, meta->end);
    const Box* iloc = find(inMeta, "iloc");
    if (iloc == nullptr) return std::nullopt;
    Items items;
    if (!readLocations(file, *iloc, find(inMeta, "idat"), items)) return std::nullopt;
    // "iref" and "iprp" may be absent, but one that is present and unreadable fails the whole
    // reading.
    if (const Box* iref = find(inMeta, "iref"); iref != nullptr && !readReferences(file, *iref, items))
        return std::nullopt;
    if (const Box* iprp = find(inMeta, "iprp"); iprp != nullptr && !readFrames(file, *iprp, items)) return std::nullopt;
    return items;
}

}  // namespace

// Drops a 3 that follows two or more zeros: 00 00 03 01 becomes 00 00 01. The zero count restarts
// after a dropped byte, so 00 00 03 00 00 03 loses both.
std::string unescapedNal(std::string_view nal) {
    std::string out;
    int zeros = 0;
    for (const char c : nal) {
        const auto b = static_cast<unsigned char>(c);
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out += c;
    }
    return out;
}

std::optional<Coded> coded(std::string_view file, std::uint32_t item) {
    const auto items = readItems(file);
    if (!items || (!items->dataBytes.contains(item) && !items->derivedFrom.contains(item))) return std::nullopt;
    const auto ownBytes = [&](std::uint32_t id) {
        const auto data = items->dataBytes.find(id);
        return data == items->dataBytes.end() ? std::uint64_t{0} : data->second;
    };
    Coded out;
    // An item enters `open` only when first seen, so a source used twice counts once and items
    // derived from each other in a circle still end the walk. A derived item with 8 bytes of its
    // own and four sources of 100 gives 408.
    std::set<std::uint32_t> seen{item};
    std::vector<std::uint32_t> open{item};
    while (!open.empty()) {
        const std::uint32_t id = open.back();
        open.pop_back();
        out.bytes = saturatingAdd(out.bytes, ownBytes(id));
        if (const auto from = items->derivedFrom.find(id); from != items->derivedFrom.end())
            for (const std::uint32_t source : from->second)
                if (seen.insert(source).second) open.push_back(source);
    }
    // Covers every item with a frame size, not just those reached from `item`.
    for (const auto& [id, pixels] : items->framePixels) {
        const std::uint64_t own = ownBytes(id);
        out.largestFrame = std::max(out.largestFrame, pixels);
        // Pixels per stored byte, rounded up: 1000 pixels in 300 bytes give 4. A frame with no
        // counted bytes is taken as if it had one, which also avoids dividing by zero.
        out.densestFrame = std::max(out.densestFrame, own == 0 ? pixels : (pixels + own - 1) / own);
    }
    return out;
}

}  // namespace tessary::HeifItems
