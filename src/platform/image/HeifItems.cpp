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
    Reader(std::string_view bytes, std::size_t begin, std::size_t end) : b_(bytes), at_(begin), end_(end) {}
    std::uint64_t number(std::size_t size) {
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
    bool ok() const { return ok_; }
    std::size_t at() const { return at_; }
    std::size_t left() const { return end_ - at_; }

private:
    std::string_view b_;
    std::size_t at_;
    std::size_t end_;
    bool ok_ = true;
};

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
        if (size == 1)
            size = r.number(8);
        else if (size == 0)
            size = end - at;
        const std::size_t header = r.at() - at;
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

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

struct Items {
    std::map<std::uint32_t, std::uint64_t> dataBytes;                 // from 'iloc'
    std::map<std::uint32_t, std::vector<std::uint32_t>> derivedFrom;  // 'dimg' references
};

// How many of `length` bytes at `offset` of a region of `available` bytes
// exist; a length of zero means "to the end".
std::uint64_t held(std::uint64_t offset, std::uint64_t length, std::uint64_t available) {
    if (offset >= available) return 0;
    return length == 0 ? available - offset : std::min(length, available - offset);
}

bool readLocations(std::string_view file, const Box& iloc, const Box* idat, Items& items) {
    Reader r(file, iloc.begin, iloc.end);
    const std::uint32_t version = r.u8();
    r.number(3);
    const std::uint32_t sizes = r.u16();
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
        items.dataBytes[id] = saturatingAdd(items.dataBytes[id], total);
    }
    return r.ok();
}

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
    if (meta == nullptr || meta->end - meta->begin < 4) return std::nullopt;
    const auto inMeta = boxes(file, meta->begin + 4, meta->end);
    const Box* iloc = find(inMeta, "iloc");
    if (iloc == nullptr) return std::nullopt;
    Items items;
    if (!readLocations(file, *iloc, find(inMeta, "idat"), items)) return std::nullopt;
    if (const Box* iref = find(inMeta, "iref"); iref != nullptr && !readReferences(file, *iref, items))
        return std::nullopt;
    return items;
}

}  // namespace

std::optional<std::uint64_t> codedBytes(std::string_view file, std::uint32_t item) {
    const auto items = readItems(file);
    if (!items || (!items->dataBytes.contains(item) && !items->derivedFrom.contains(item))) return std::nullopt;
    std::set<std::uint32_t> seen{item};
    std::vector<std::uint32_t> open{item};
    std::uint64_t total = 0;
    while (!open.empty()) {
        const std::uint32_t id = open.back();
        open.pop_back();
        if (const auto data = items->dataBytes.find(id); data != items->dataBytes.end())
            total = saturatingAdd(total, data->second);
        if (const auto from = items->derivedFrom.find(id); from != items->derivedFrom.end())
            for (const std::uint32_t source : from->second)
                if (seen.insert(source).second) open.push_back(source);
    }
    return total;
}

}  // namespace tessary::HeifItems
