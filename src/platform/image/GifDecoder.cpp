#include "platform/image/GifDecoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tessary::GifDecoder {
namespace {

struct Reader {
    std::string_view b;
    std::size_t at = 0;

    bool has(std::size_t n) const { return b.size() - at >= n; }
    unsigned u8() { return static_cast<unsigned char>(b[at++]); }
    unsigned u16() {
        const unsigned lo = u8();
        return lo | (u8() << 8);
    }
    // Skips a run of data sub-blocks up to its terminator; false when cut short.
    bool skipBlocks() {
        while (has(1)) {
            const unsigned n = u8();
            if (n == 0) return true;
            if (!has(n)) return false;
            at += n;
        }
        return false;
    }
};

struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::string_view palette;  // 3 bytes a colour
    std::optional<unsigned> transparent;
    unsigned minCodeSize = 0;
    std::size_t dataAt = 0;  // the first sub-block's length byte
};

struct Parsed {
    int screenWidth = 0, screenHeight = 0;
    Frame frame;
};

std::expected<Parsed, std::string> parse(std::string_view bytes) {
    if (!sniff(bytes) || bytes.size() < 13) return std::unexpected("gif: no header");
    Reader r{bytes, 6};
    Parsed p;
    p.screenWidth = static_cast<int>(r.u16());
    p.screenHeight = static_cast<int>(r.u16());
    const unsigned flags = r.u8();
    r.at += 2;  // background colour, aspect ratio
    std::string_view global;
    if (flags & 0x80) {
        const std::size_t n = 3u << ((flags & 7) + 1);
        if (!r.has(n)) return std::unexpected("gif: colour table cut short");
        global = bytes.substr(r.at, n);
        r.at += n;
    }
    std::optional<unsigned> transparent;
    while (r.has(1)) {
        const unsigned introducer = r.u8();
        if (introducer == 0x21) {
            if (!r.has(1)) break;
            const unsigned label = r.u8();
            // A graphic control block before the frame names its transparent colour.
            if (label == 0xF9 && r.has(6) && static_cast<unsigned char>(bytes[r.at]) >= 4) {
                const unsigned packed = static_cast<unsigned char>(bytes[r.at + 1]);
                transparent =
                    (packed & 1) ? std::optional<unsigned>(static_cast<unsigned char>(bytes[r.at + 4])) : std::nullopt;
            }
            if (!r.skipBlocks()) break;
        } else if (introducer == 0x2C) {
            if (!r.has(9)) break;
            Frame& f = p.frame;
            f.left = static_cast<int>(r.u16());
            f.top = static_cast<int>(r.u16());
            f.width = static_cast<int>(r.u16());
            f.height = static_cast<int>(r.u16());
            const unsigned fflags = r.u8();
            f.interlaced = (fflags & 0x40) != 0;
            f.palette = global;
            if (fflags & 0x80) {
                const std::size_t n = 3u << ((fflags & 7) + 1);
                if (!r.has(n)) return std::unexpected("gif: colour table cut short");
                f.palette = bytes.substr(r.at, n);
                r.at += n;
            }
            if (!r.has(1)) return std::unexpected("gif: frame cut short");
            f.minCodeSize = r.u8();
            f.dataAt = r.at;
            f.transparent = transparent;
            if (f.width <= 0 || f.height <= 0) return std::unexpected("gif: empty frame");
            return p;
        } else {
            break;  // the trailer, or bytes that are no block
        }
    }
    return std::unexpected("gif: no frame");
}

// A frame's LZW codes, read least significant bit first across its data
// sub-blocks, without copying them.
class CodeReader {
public:
    CodeReader(std::string_view bytes, std::size_t at) : b_(bytes), next_(at) {}

    // The next code of `width` bits; none at the end of the data.
    std::optional<unsigned> read(unsigned width) {
        while (bits_ < width) {
            if (left_ == 0) {
                if (next_ >= b_.size()) return std::nullopt;
                left_ = static_cast<unsigned char>(b_[next_++]);
                if (left_ == 0 || b_.size() - next_ < 1) return std::nullopt;
            }
            if (next_ >= b_.size()) return std::nullopt;
            acc_ |= std::uint32_t(static_cast<unsigned char>(b_[next_++])) << bits_;
            bits_ += 8;
            --left_;
        }
        const unsigned code = acc_ & ((1u << width) - 1);
        acc_ >>= width;
        bits_ -= width;
        return code;
    }

private:
    std::string_view b_;
    std::size_t next_;
    unsigned left_ = 0;  // bytes left in the current sub-block
    std::uint32_t acc_ = 0;
    unsigned bits_ = 0;
};

// Decodes the frame's colour indices in coded order (rows as stored,
// interlaced or not), handing each to put(position, index); stops where the
// data ends or goes wrong.
template <typename Put>
void lzw(std::string_view bytes, const Frame& f, Put&& put) {
    const std::size_t total = std::size_t(f.width) * f.height;
    if (f.minCodeSize < 1 || f.minCodeSize > 8) return;
    constexpr unsigned kTable = 4096;
    std::array<std::uint16_t, kTable> prefix{}, length{};
    std::array<std::uint8_t, kTable> suffix{}, first{};
    const unsigned clear = 1u << f.minCodeSize, end = clear + 1;
    for (unsigned c = 0; c < clear; ++c) {
        suffix[c] = first[c] = static_cast<std::uint8_t>(c);
        length[c] = 1;
    }
    unsigned width = f.minCodeSize + 1, next = clear + 2;
    constexpr unsigned kNone = kTable;  // no previous code since a clear
    unsigned prev = kNone;
    std::size_t done = 0;
    CodeReader codes(bytes, f.dataAt);
    while (done < total) {
        const auto code = codes.read(width);
        if (!code || *code == end) break;
        if (*code == clear) {
            width = f.minCodeSize + 1;
            next = clear + 2;
            prev = kNone;
            continue;
        }
        if (prev == kNone) {
            if (*code >= clear) break;
        } else if (*code > next || (*code == next && next >= kTable)) {
            break;  // a code the table cannot have yet
        } else if (next < kTable) {
            // The new entry is the previous string and the first index of
            // this one (of the previous one when this code is the new entry).
            prefix[next] = static_cast<std::uint16_t>(prev);
            suffix[next] = *code == next ? first[prev] : first[*code];
            first[next] = first[prev];
            length[next] = static_cast<std::uint16_t>(length[prev] + 1);
            ++next;
            if (next == (1u << width) && width < 12) ++width;
        }
        // The string runs back to front from its last index; what would
        // pass the frame's end is dropped.
        const std::size_t n = std::min<std::size_t>(length[*code], total - done);
        unsigned c = *code;
        for (std::size_t skip = length[*code] - n; skip > 0; --skip) c = prefix[c];
        for (std::size_t i = n; i > 0; --i) {
            put(done + i - 1, suffix[c]);
            c = prefix[c];
        }
        done += n;
        prev = *code;
    }
}

// The stored row that holds picture row `stored` of an interlaced frame.
int interlacedRow(int stored, int height) {
    struct Pass {
        int start, step;
    };
    for (const Pass pass : {Pass{0, 8}, Pass{4, 8}, Pass{2, 4}, Pass{1, 2}}) {
        const int rows = height > pass.start ? (height - pass.start + pass.step - 1) / pass.step : 0;
        if (stored < rows) return pass.start + stored * pass.step;
        stored -= rows;
    }
    return -1;
}

}  // namespace

bool sniff(std::string_view head) { return head.starts_with("GIF87a") || head.starts_with("GIF89a"); }

std::expected<Canvas, std::string> canvas(std::string_view bytes) {
    if (!sniff(bytes) || bytes.size() < 10) return std::unexpected("gif: no header");
    Reader r{bytes, 6};
    Canvas c{static_cast<int>(r.u16()), static_cast<int>(r.u16())};
    if (c.width > 0 && c.height > 0) return c;
    auto p = parse(bytes);
    if (!p) return std::unexpected(p.error());
    return Canvas{p->frame.left + p->frame.width, p->frame.top + p->frame.height};
}

namespace {

// Draws the first frame's shown pixels: `prepare(canvas)` once its size is
// known and checked, then `draw(x, y, colour)` for each pixel on the canvas
// that the frame covers and does not leave transparent, with the colour's
// three bytes (black for an index beyond the table).
template <typename Prepare, typename Draw>
std::expected<void, std::string> drawFirstFrame(std::string_view bytes, Prepare&& prepare, Draw&& draw) {
    auto c = canvas(bytes);
    if (!c) return std::unexpected(c.error());
    auto p = parse(bytes);
    if (!p) return std::unexpected(p.error());
    const Frame& f = p->frame;
    if (f.palette.empty()) return std::unexpected("gif: no colour table");
    // A frame far beyond its canvas would cost decoding time for pixels
    // that are never shown.
    if (std::uint64_t(f.width) * f.height > 4 * std::uint64_t(c->width) * c->height + 65536)
        return std::unexpected("gif: frame larger than its canvas");
    prepare(*c);
    const std::size_t colours = f.palette.size() / 3;
    static constexpr char kBlack[3] = {0, 0, 0};
    lzw(bytes, f, [&](std::size_t position, unsigned index) {
        const int stored = static_cast<int>(position / std::size_t(f.width));
        const int y = f.top + (f.interlaced ? interlacedRow(stored, f.height) : stored);
        const int x = f.left + static_cast<int>(position % std::size_t(f.width));
        if (x >= c->width || y >= c->height || y < 0 || f.transparent == index) return;
        draw(x, y, index < colours ? f.palette.data() + index * 3 : kBlack);
    });
    return {};
}

// Which of `reduced` parts each of `whole` positions falls in, and how many
// positions each part takes (at least one: `reduced` is at most `whole`).
struct Bins {
    std::vector<int> of;
    std::vector<std::uint32_t> count;
    Bins(int whole, int reduced) : of(static_cast<std::size_t>(whole)), count(static_cast<std::size_t>(reduced)) {
        for (int i = 0; i < whole; ++i) {
            of[static_cast<std::size_t>(i)] = static_cast<int>(std::int64_t(i) * reduced / whole);
            ++count[static_cast<std::size_t>(of[static_cast<std::size_t>(i)])];
        }
    }
};

}  // namespace

std::expected<Image, std::string> firstFrame(std::string_view bytes) {
    Image out;
    const auto drawn = drawFirstFrame(
        bytes,
        [&](const Canvas& c) {
            out = Image{c.width, c.height, std::vector<std::uint8_t>(std::size_t(c.width) * c.height * 3, 255)};
        },
        [&](int x, int y, const char* colour) {
            auto* px = out.rgb.data() + (std::size_t(y) * out.width + x) * 3;
            for (std::size_t ch = 0; ch < 3; ++ch) px[ch] = static_cast<std::uint8_t>(colour[ch]);
        });
    if (!drawn) return std::unexpected(drawn.error());
    return out;
}

std::expected<Image, std::string> firstFrame(std::string_view bytes, int width, int height) {
    if (width <= 0 || height <= 0) return std::unexpected("gif: no size to reduce to");
    std::optional<Bins> columns;
    std::optional<Bins> rows;
    // Per reduced pixel and colour, how far its canvas pixels fall below
    // white in sum (the canvas starts white).
    std::vector<std::int64_t> below;
    const auto drawn = drawFirstFrame(
        bytes,
        [&](const Canvas& c) {
            width = std::min(width, c.width);
            height = std::min(height, c.height);
            columns.emplace(c.width, width);
            rows.emplace(c.height, height);
            below.assign(std::size_t(width) * height * 3, 0);
        },
        [&](int x, int y, const char* colour) {
            const std::size_t at = (std::size_t(rows->of[std::size_t(y)]) * width + columns->of[std::size_t(x)]) * 3;
            for (std::size_t ch = 0; ch < 3; ++ch) below[at + ch] += 255 - static_cast<unsigned char>(colour[ch]);
        });
    if (!drawn) return std::unexpected(drawn.error());
    Image out{width, height, std::vector<std::uint8_t>(below.size())};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::int64_t area = std::int64_t(rows->count[std::size_t(y)]) * columns->count[std::size_t(x)];
            const std::size_t at = (std::size_t(y) * width + x) * 3;
            for (std::size_t ch = 0; ch < 3; ++ch)
                out.rgb[at + ch] = static_cast<std::uint8_t>(255 - (below[at + ch] + area / 2) / area);
        }
    }
    return out;
}

}  // namespace tessary::GifDecoder
