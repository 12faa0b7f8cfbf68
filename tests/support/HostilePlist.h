#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessary::test {

// Property lists built to break a parser: nestings far deeper than any real
// list and small binary lists whose shared references expand without bound.
namespace HostilePlist {

inline void appendBigEndian(std::string& out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A binary list of the given objects (their encoded bytes, references of
// `refSize` bytes), the first being the top object.
inline std::string binary(const std::vector<std::string>& objects, int refSize) {
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& o : objects) {
        offsets.push_back(out.size());
        out += o;
    }
    const std::uint64_t table = out.size();
    for (auto off : offsets) appendBigEndian(out, off, 4);
    out.append(6, '\0');
    out.push_back(4);
    out.push_back(static_cast<char>(refSize));
    appendBigEndian(out, objects.size(), 8);
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, table, 8);
    return out;
}

// An array object of the given references.
inline std::string array(const std::vector<std::uint64_t>& refs, int refSize) {
    std::string o;
    if (refs.size() < 15) {
        o.push_back(static_cast<char>(0xa0 | refs.size()));
    } else {
        o.push_back(static_cast<char>(0xaf));
        o.push_back(static_cast<char>(0x12));
        appendBigEndian(o, refs.size(), 4);
    }
    for (auto r : refs) appendBigEndian(o, r, refSize);
    return o;
}

// `length` arrays, each holding the next one.
inline std::string binaryChain(int length) {
    std::vector<std::string> objects;
    for (int i = 0; i < length; ++i) {
        objects.push_back(i + 1 < length ? array({static_cast<std::uint64_t>(i + 1)}, 4) : array({}, 4));
    }
    return binary(objects, 4);
}

// `levels` arrays, each referring `fanOut` times to the next one, the last
// holding a short string: a few hundred bytes that expand to fanOut^levels
// objects.
inline std::string sharedReferences(int levels = 28, int fanOut = 14) {
    std::vector<std::string> objects;
    for (int i = 0; i < levels; ++i) {
        objects.push_back(array(std::vector<std::uint64_t>(static_cast<std::size_t>(fanOut), i + 1), 1));
    }
    objects.push_back("\x55hello");
    return binary(objects, 1);
}

// An XML list of `depth` nested arrays.
inline std::string deepXml(int depth) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    out.reserve(out.size() + static_cast<std::size_t>(depth) * 15 + 16);
    for (int i = 0; i < depth; ++i) out += "<array>";
    for (int i = 0; i < depth; ++i) out += "</array>";
    return out + "</plist>\n";
}

}  // namespace HostilePlist
}  // namespace tessary::test
