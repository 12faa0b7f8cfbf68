/*
 * Pulls a handful of fields out of the TIFF block that carries Exif data, and can rewrite its
 * orientation. Reading goes through a bounds-checked view over the caller's bytes: the header
 * fixes the byte order, the offset at byte 4 leads to IFD0, and IFD0 supplies the plain fields
 * plus the offsets of the Exif and GPS folders, which are walked afterwards. A field that is
 * malformed or out of bounds stays unset while the others are still read. Nothing is kept between
 * calls.
 */
#include "platform/image/Exif.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tessary::Exif {
namespace {

constexpr std::uint16_t kMake = 0x010F;
constexpr std::uint16_t kModel = 0x0110;
constexpr std::uint16_t kOrientation = 0x0112;
// A maker's or model's name is short; more is not read.
constexpr std::size_t kMaxNameBytes = 128;
constexpr std::uint16_t kExifIfd = 0x8769;
constexpr std::uint16_t kGpsIfd = 0x8825;
constexpr std::uint16_t kDateTimeOriginal = 0x9003;
constexpr std::uint16_t kGpsLatRef = 1, kGpsLat = 2, kGpsLonRef = 3, kGpsLon = 4;

// A view, not a copy: the bytes passed in must outlive it. Offsets count from the first byte of
// the TIFF header, and multi-byte reads follow the byte order found there.
class Tiff {
public:
    explicit Tiff(std::string_view b) : b_(b) {
        // Eight bytes hold the byte-order mark, the magic number and the IFD0 offset, so once ok()
        // is true, u32(4) has bytes to read.
        if (b_.size() < 8) return;
        if (b_.substr(0, 4) == std::string_view("II*\0", 4))
            little_ = true;
        else if (b_.substr(0, 4) == std::string_view("MM\0*", 4))
            little_ = false;
        else
            return;
        ok_ = true;
    }
    bool ok() const { return ok_; }
    std::optional<std::uint16_t> u16(std::size_t at) const {
        // Subtracting after the first test keeps a huge `at` from wrapping round, as `at + 2`
        // could.
        if (at > b_.size() || b_.size() - at < 2) return std::nullopt;
        auto c = [&](std::size_t i) { return static_cast<std::uint16_t>(static_cast<unsigned char>(b_[at + i])); };
        return little_ ? static_cast<std::uint16_t>(c(0) | (c(1) << 8))
                       : static_cast<std::uint16_t>((c(0) << 8) | c(1));
    }
    std::optional<std::uint32_t> u32(std::size_t at) const {
        auto a = u16(at), b = u16(at + 2);
        if (!a || !b) return std::nullopt;
        return little_ ? (std::uint32_t(*b) << 16) | *a : (std::uint32_t(*a) << 16) | *b;
    }
    std::string_view bytes() const { return b_; }
    bool little() const { return little_; }

    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count;
        std::size_t valueAt;  // where the value (or its offset) sits
    };
    // Calls f for every entry of the IFD at `offset`; stops at the first
    // entry that does not fit.
    template <class F>
    void forEach(std::size_t offset, F&& f) const {
        auto n = u16(offset);
        if (!n) return;
        for (std::size_t i = 0; i < *n; ++i) {
            const std::size_t at = offset + 2 + i * 12;
            auto tag = u16(at), type = u16(at + 2);
            auto count = u32(at + 4);
            // Guarantees that all twelve bytes of an entry exist before f sees it, so f may touch
            // the four bytes at valueAt without a check of its own.
            if (!tag || !type || !count || at + 12 > b_.size()) return;
            f(Entry{*tag, *type, *count, at + 8});
        }
    }
    // Where an entry's data lives: inline when it fits in four bytes.
    std::optional<std::size_t> dataAt(const Entry& e, std::size_t unit) const {
        // Widened to 64 bits because count comes from the data: 0x20000000 entries of 8 bytes
        // would wrap to 0 in 32 bits and pass as inline.
        const std::uint64_t size = std::uint64_t(e.count) * unit;
        if (size <= 4) return e.valueAt;
        auto off = u32(e.valueAt);
        if (!off || *off > b_.size() || b_.size() - *off < size) return std::nullopt;
        return *off;
    }

private:
    std::string_view b_;
    bool little_ = true;
    bool ok_ = false;
};

// Degrees, minutes and seconds, each a numerator and denominator of 4 bytes, become decimal
// degrees: 10/1, 30/1, 36/1 gives 10 + 30/60 + 36/3600 = 10.51. The parts are unsigned, so the
// result never is negative; read() applies the hemisphere.
std::optional<double> coordinate(const Tiff& t, const Tiff::Entry& e) {
    if (e.type != 5 || e.count != 3) return std::nullopt;  // three RATIONALs
    auto at = t.dataAt(e, 8);
    if (!at) return std::nullopt;
    double v = 0, scale = 1;
    for (int i = 0; i < 3; ++i) {
        auto num = t.u32(*at + i * 8), den = t.u32(*at + i * 8 + 4);
        if (!num || !den || *den == 0) return std::nullopt;
        v += double(*num) / double(*den) / scale;
        scale *= 60;
    }
    return v;
}

// The first character of an ASCII value. A count of at least 1 together with dataAt's check keeps
// the index in range.
std::optional<char> reference(const Tiff& t, const Tiff::Entry& e) {
    if (e.type != 2 || e.count < 1) return std::nullopt;
    auto at = t.dataAt(e, 1);
    if (!at) return std::nullopt;
    return t.bytes()[*at];
}

// An ASCII value, up to its first NUL and without trailing blanks; none
// when empty.
std::optional<std::string> ascii(const Tiff& t, const Tiff::Entry& e) {
    if (e.type != 2 || e.count < 1) return std::nullopt;
    auto at = t.dataAt(e, 1);
    if (!at) return std::nullopt;
    std::string_view text = t.bytes().substr(*at, std::min<std::size_t>(e.count, kMaxNameBytes));
    // Text that fills its count without a NUL is kept whole, since find then gives npos.
    text = text.substr(0, text.find('\0'));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

}  // namespace

Fields read(std::string_view tiff) {
    Fields out;
    const Tiff t(tiff);
    if (!t.ok()) return out;
    auto ifd0 = t.u32(4);
    if (!ifd0) return out;
    std::optional<std::uint32_t> exifIfd, gpsIfd;
    t.forEach(*ifd0, [&](const Tiff::Entry& e) {
        if (e.tag == kOrientation && e.type == 3 && e.count == 1) {
            // A single SHORT sits in the first two bytes of the value field in either byte order,
            // so it is read there directly. Values outside 1 to 8 leave the field unset.
            if (auto v = t.u16(e.valueAt); v && *v >= 1 && *v <= 8) out.orientation = *v;
        } else if (e.tag == kMake) {
            out.make = ascii(t, e);
        } else if (e.tag == kModel) {
            out.model = ascii(t, e);
        } else if (e.tag == kExifIfd && e.count == 1) {
            exifIfd = t.u32(e.valueAt);
        } else if (e.tag == kGpsIfd && e.count == 1) {
            gpsIfd = t.u32(e.valueAt);
        }
    });
    // Sub-IFDs pointing back at IFD0 would only repeat it; nothing recurses.
    if (exifIfd && *exifIfd < tiff.size()) {
        t.forEach(*exifIfd, [&](const Tiff::Entry& e) {
            if (e.tag != kDateTimeOriginal || e.type != 2 || e.count < 19) return;
            // Takes exactly 19 characters, the length of "YYYY:MM:DD HH:MM:SS", leaving out the
            // terminating NUL; the text is not parsed.
            if (auto at = t.dataAt(e, 1)) out.dateTimeOriginal = std::string(tiff.substr(*at, 19));
        });
    }
    if (gpsIfd && *gpsIfd < tiff.size()) {
        std::optional<double> lat, lon;
        char latRef = 'N', lonRef = 'E';
        t.forEach(*gpsIfd, [&](const Tiff::Entry& e) {
            if (e.tag == kGpsLat)
                lat = coordinate(t, e);
            else if (e.tag == kGpsLon)
                lon = coordinate(t, e);
            else if (e.tag == kGpsLatRef)
                latRef = reference(t, e).value_or('N');
            else if (e.tag == kGpsLonRef)
                lonRef = reference(t, e).value_or('E');
        });
        // Combined only after the walk, because a reference may come before or after its value.
        // Upper limits suffice here as both numbers are still unsigned.
        if (lat && lon && std::isfinite(*lat) && std::isfinite(*lon) && *lat <= 90 && *lon <= 180)
            out.location = Location{latRef == 'S' ? -*lat : *lat, lonRef == 'W' ? -*lon : *lon};
    }
    return out;
}

// Returns a copy of the same length with IFD0's orientation set to 1. Offsets found in `tiff`
// therefore hold in `out` too. No entry is added when there is none, and unreadable input comes
// back unchanged.
std::string withUprightOrientation(std::string_view tiff) {
    std::string out(tiff);
    const Tiff t(tiff);
    if (!t.ok()) return out;
    auto ifd0 = t.u32(4);
    if (!ifd0) return out;
    t.forEach(*ifd0, [&](const Tiff::Entry& e) {
        if (e.tag != kOrientation || e.type != 3 || e.count != 1) return;
        out[e.valueAt] = t.little() ? '\1' : '\0';
        out[e.valueAt + 1] = t.little() ? '\0' : '\1';
    });
    return out;
}

// The result points into `payload` and lives no longer than it. It is empty unless the Exif header
// is followed by at least the 8 bytes Tiff requires.
std::string_view tiffFromApp1(std::string_view payload) {
    constexpr std::string_view kHeader("Exif\0\0", 6);
    if (payload.size() < kHeader.size() + 8 || payload.substr(0, kHeader.size()) != kHeader) return {};
    return payload.substr(kHeader.size());
}

}  // namespace tessary::Exif
