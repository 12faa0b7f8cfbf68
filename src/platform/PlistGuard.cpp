/*
 * Checks a property list's bytes for nesting depth and expanded size before libplist sees them.
 * parse first asks acceptable, which picks one of two checks by the leading magic: a scan of the
 * tags that keeps a depth counter, or a walk of the binary object graph. The walk decodes objects
 * through BinaryList, keeps its path on a heap stack instead of the call stack, and records the
 * expanded totals of each finished object so that a shared one is decoded once. BinaryList must
 * have read its trailer before an object is asked for, because the bounds checks rest on it.
 */
#include "platform/PlistGuard.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace tessary::PlistGuard {
namespace {

constexpr std::string_view kBinaryMagic = "bplist00";
constexpr std::size_t kTrailerBytes = 32;

// Stays at the maximum instead of wrapping, so a total past 64 bits cannot come out small and pass
// a limit.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    return __builtin_add_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

// A big-endian unsigned number of 1 to 8 bytes.
std::uint64_t bigEndian(const unsigned char* p, std::size_t bytes) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

// ---- XML: only the nesting of the markup is looked at ----------------------

bool xmlWithinDepth(std::string_view s, std::size_t maxDepth) {
    // Elements open at the current position; tag names are not compared.
    std::size_t depth = 0;
    std::size_t i = 0;
    // Moves i just past the next `end`; false when there is none, which makes the scan refuse an
    // unterminated construct.
    const auto skipPast = [&](std::string_view end) {
        const auto at = s.find(end, i);
        if (at == std::string_view::npos) return false;
        i = at + end.size();
        return true;
    };
    while ((i = s.find('<', i)) != std::string_view::npos) {
        const std::string_view rest = s.substr(i);
        // Comments and CDATA are tested before the plain "<!", which would match them too and end
        // them at the first ">".
        if (rest.starts_with("<?")) {
            if (!skipPast("?>")) return false;
        } else if (rest.starts_with("<!--")) {
            if (!skipPast("-->")) return false;
        } else if (rest.starts_with("<![CDATA[")) {
            if (!skipPast("]]>")) return false;
        } else if (rest.starts_with("<!")) {
            // A document type, possibly with an internal subset in brackets.
            const auto close = s.find('>', i);
            const auto bracket = s.find('[', i);
            if (close == std::string_view::npos) return false;
            // With an internal subset the first ">" may belong to a declaration inside it, as in
            // <!DOCTYPE p [<!ENTITY a "b">]>, so the scan goes to "]" and then to the ">" after
            // it. A bracket beyond the first ">" is later text.
            if (bracket != std::string_view::npos && bracket < close) {
                i = bracket;
                if (!skipPast("]") || !skipPast(">")) return false;
            } else {
                i = close + 1;
            }
        } else {
            const bool closing = rest.starts_with("</");
            // The end of the tag, quoted attribute values skipped.
            char quote = 0;
            std::size_t j = i + 1;
            for (; j < s.size(); ++j) {
                // Only the character that opened a value closes it, so the ">" in b="x>y" does not
                // end the tag.
                if (quote != 0) {
                    if (s[j] == quote) quote = 0;
                } else if (s[j] == '"' || s[j] == '\'') {
                    quote = s[j];
                } else if (s[j] == '>') {
                    break;
                }
            }
            if (j >= s.size()) return false;
            if (closing) {
                // A closing tag with nothing open is refused; the decrement would otherwise wrap
                // around.
                if (depth == 0) return false;
                --depth;
            } else if (s[j - 1] != '/') {
                // A self-closing tag never gets here. With a limit of 128 the 129th nested element
                // is refused.
                if (++depth > maxDepth) return false;
            }
            i = j + 1;
        }
    }
    return true;
}

// ---- binary: the object graph, walked without recursion --------------------

struct Trailer {
    std::size_t offsetIntSize = 0;
    std::size_t refSize = 0;
    std::uint64_t objects = 0;
    std::uint64_t top = 0;
    std::uint64_t offsetTable = 0;
};

// Bounds-checked reader over borrowed bytes, which must outlive it. offsetOf and object expect an
// index below trailer().objects and do not check it themselves.
class BinaryList {
public:
    explicit BinaryList(std::string_view data)
        : p_(reinterpret_cast<const unsigned char*>(data.data())), size_(data.size()) {}

    bool readTrailer() {
        if (size_ < kBinaryMagic.size() + kTrailerBytes) return false;
        const unsigned char* t = p_ + size_ - kTrailerBytes;
        trailer_.offsetIntSize = t[6];
        trailer_.refSize = t[7];
        trailer_.objects = bigEndian(t + 8, 8);
        trailer_.top = bigEndian(t + 16, 8);
        trailer_.offsetTable = bigEndian(t + 24, 8);
        // The trailer starts here, so the offset table must end at or before this point.
        end_ = size_ - kTrailerBytes;
        const auto& tr = trailer_;
        if (tr.offsetIntSize < 1 || tr.offsetIntSize > 8 || tr.refSize < 1 || tr.refSize > 8) return false;
        if (tr.objects == 0 || tr.top >= tr.objects || tr.offsetTable < kBinaryMagic.size() || tr.offsetTable > end_) {
            return false;
        }
        // The offset table must fit between its start and the trailer.
        if (tr.objects > (end_ - tr.offsetTable) / tr.offsetIntSize) return false;
        return true;
    }

    // Where object `index` begins; nothing when outside the objects' area.
    std::optional<std::size_t> offsetOf(std::uint64_t index) const {
        // For an index below the object count this neither overflows nor leaves the table, since
        // readTrailer checked that the whole table fits.
        const std::size_t at = static_cast<std::size_t>(trailer_.offsetTable + index * trailer_.offsetIntSize);
        const std::uint64_t offset = bigEndian(p_ + at, trailer_.offsetIntSize);
        if (offset < kBinaryMagic.size() || offset >= trailer_.offsetTable) return std::nullopt;
        return static_cast<std::size_t>(offset);
    }

    struct Object {
        std::uint64_t payload = 0;  // bytes of its own string or data
        // Object indices, each below the trailer's count; a dictionary lists its keys here as well
        // as its values.
        std::vector<std::uint64_t> children;
    };

    // The object at `index`: its own bytes and the objects it refers to.
    std::optional<Object> object(std::uint64_t index) const {
        const auto start = offsetOf(index);
        if (!start) return std::nullopt;
        std::size_t at = *start;
        const unsigned char marker = p_[at++];
        // The high half of the marker is the kind, the low half a count or size: 0x53 is kind 5
        // with count 3, a string of three bytes.
        const unsigned kind = marker >> 4;
        std::uint64_t count = marker & 0x0f;
        Object out;
        switch (kind) {
            case 0x0:
                if (marker != 0x00 && marker != 0x08 && marker != 0x09 && marker != 0x0f) return std::nullopt;
                return out;
            case 0x1:
            case 0x2:
                // The size is a power of two: a count of 4 means 16 bytes.
                if (count > 4) return std::nullopt;
                return within(at, std::uint64_t{1} << count) ? std::optional(out) : std::nullopt;
            case 0x3:
                return within(at, 8) ? std::optional(out) : std::nullopt;
            case 0x8:
                return within(at, count + 1) ? std::optional(out) : std::nullopt;
            default:
                break;
        }
        if (count == 0x0f) {
            // The length follows as an integer object of 1 to 8 bytes.
            if (at >= trailer_.offsetTable) return std::nullopt;
            const unsigned char lengthMarker = p_[at++];
            const unsigned power = lengthMarker & 0x0f;
            if ((lengthMarker >> 4) != 0x1 || power > 3 || !within(at, std::uint64_t{1} << power)) return std::nullopt;
            // For the bytes 5F 11 01 00 the power is 1, so two bytes are read and the length is
            // 256; `at` then moves on to the content.
            count = bigEndian(p_ + at, std::size_t{1} << power);
            at += std::size_t{1} << power;
        }
        switch (kind) {
            case 0x4:
            case 0x5:
                if (!within(at, count)) return std::nullopt;
                out.payload = count;
                return out;
            case 0x6:
                // The first test keeps count * 2 and count * 3 from overflowing. 100 units take
                // 200 bytes in the file and are charged as 300.
                if (count > std::numeric_limits<std::uint64_t>::max() / 4 || !within(at, count * 2))
                    return std::nullopt;
                // UTF-16 becomes up to three bytes per unit of UTF-8.
                out.payload = count * 3;
                return out;
            case 0xa:
            case 0xc:
            case 0xd: {
                const std::uint64_t refs = kind == 0xd ? count * 2 : count;
                if (refs / 2 > count || refs > std::numeric_limits<std::uint64_t>::max() / trailer_.refSize ||
                    !within(at, refs * trailer_.refSize)) {
                    return std::nullopt;
                }
                // The references were just found to fit in the file, so this allocation is bounded
                // by the input's size.
                out.children.reserve(static_cast<std::size_t>(refs));
                for (std::uint64_t r = 0; r < refs; ++r) {
                    const std::uint64_t child = bigEndian(p_ + at + r * trailer_.refSize, trailer_.refSize);
                    // The walk uses these numbers directly as indices into its per-object tables.
                    if (child >= trailer_.objects) return std::nullopt;
                    out.children.push_back(child);
                }
                return out;
            }
            default:
                return std::nullopt;
        }
    }

    const Trailer& trailer() const { return trailer_; }

private:
    // Whether `bytes` bytes from `at` lie before the offset table.
    bool within(std::size_t at, std::uint64_t bytes) const {
        // Comparing with the space left avoids adding `bytes` to `at`, which could overflow for a
        // length read from the file; the first test keeps the subtraction from wrapping.
        return at <= trailer_.offsetTable && bytes <= trailer_.offsetTable - at;
    }

    const unsigned char* p_;
    std::size_t size_;
    std::size_t end_ = 0;
    Trailer trailer_;
};

bool binaryWithinLimits(std::string_view data, const Limits& limits) {
    BinaryList list(data);
    if (!list.readTrailer()) return false;
    const std::uint64_t n = list.trailer().objects;
    enum : unsigned char { unseen, inProgress, done };
    // Each object has at least one byte in the offset table, so these tables grow no faster than
    // the input.
    std::vector<unsigned char> state(static_cast<std::size_t>(n), unseen);
    // What each finished object expands to: its depth, objects and bytes.
    std::vector<std::uint32_t> depth(static_cast<std::size_t>(n), 0);
    std::vector<std::uint64_t> objects(static_cast<std::size_t>(n), 0);
    std::vector<std::uint64_t> payload(static_cast<std::size_t>(n), 0);

    // One object on the path from the top to the current one; `next` is the child to visit next.
    struct Frame {
        std::uint64_t index;
        BinaryList::Object object;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    // Decodes an object and pushes it. The stack size is then its depth, with strings and numbers
    // counted as a level too.
    const auto enter = [&](std::uint64_t index) {
        auto object = list.object(index);
        if (!object) return false;
        state[index] = inProgress;
        stack.push_back(Frame{index, std::move(*object), 0});
        return stack.size() <= limits.maxDepth;
    };
    if (!enter(list.trailer().top)) return false;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.object.children.size()) {
            // `next` advances before enter, whose push_back may move the frames and leave `frame`
            // dangling; the loop then fetches the top again.
            const std::uint64_t child = frame.object.children[frame.next++];
            if (state[child] == inProgress) return false;  // a cycle
            if (state[child] == done) {
                // Shared: expanded again at this depth.
                if (stack.size() + depth[child] > limits.maxDepth) return false;
            } else if (!enter(child)) {
                return false;
            }
            continue;
        }
        const std::size_t i = static_cast<std::size_t>(frame.index);
        std::uint32_t deepest = 0;
        std::uint64_t count = 1;
        std::uint64_t bytes = frame.object.payload;
        // All children are done by now, so their totals are final. A child referenced twice is
        // added twice, as its copies would be.
        for (const std::uint64_t child : frame.object.children) {
            deepest = std::max(deepest, depth[child]);
            count = saturatingAdd(count, objects[child]);
            bytes = saturatingAdd(bytes, payload[child]);
        }
        // If each array refers twice to the next, the counts run 1, 3, 7 and so on; the eighteenth
        // level has 262143 objects and exceeds the default 200000.
        if (count > limits.maxObjects || bytes > limits.maxPayloadBytes) return false;
        depth[i] = deepest + 1;
        objects[i] = count;
        payload[i] = bytes;
        state[i] = done;
        stack.pop_back();
    }
    return true;
}

}  // namespace

bool acceptable(std::string_view data, const Limits& limits) {
    // The upper bound makes the narrowing of the size to 32 bits in parse lossless.
    if (data.empty() || data.size() > std::numeric_limits<std::uint32_t>::max()) return false;
    if (data.starts_with(kBinaryMagic)) return binaryWithinLimits(data, limits);
    return xmlWithinDepth(data, limits.maxDepth);
}

Ptr parse(std::string_view data, const Limits& limits) {
    if (!acceptable(data, limits)) return nullptr;
    // Starts null, so the result is empty if the parser stores no tree; otherwise Ptr owns the
    // tree and frees it.
    plist_t raw = nullptr;
    plist_from_memory(data.data(), static_cast<std::uint32_t>(data.size()), &raw);
    return Ptr(raw);
}

}  // namespace tessary::PlistGuard
