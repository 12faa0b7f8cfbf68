/*
 * Does arithmetic on rational times in whole numbers, forming products and sums in 128 bits and
 * clamping results to 64. Addition and subtraction bring both operands to one timescale, which may
 * round; comparison cross-multiplies and stays exact. Invalid operands are turned away before any
 * division, so a timescale of 0 is never a divisor.
 */
#include "core/media/MediaTime.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace tessary {
namespace {

// Holds a 64-bit value times a 32-bit timescale with room to spare. __extension__ keeps pedantic
// builds from warning about the non-standard type.
__extension__ typedef __int128 Wide;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::int64_t clampWide(Wide v) {
    if (v > kMax) return kMax;
    if (v < kMin) return kMin;
    return static_cast<std::int64_t>(v);
}

// v expressed at `to` instead of `from`, rounded to nearest.
Wide rescale(std::int64_t v, std::int32_t from, std::int32_t to) {
    // Integer division drops the fraction, so half the divisor is added first, away from zero.
    // Taking 5 from scale 600 to 90 gives (450 + 300) / 600 = 1, and -5 gives -1.
    const Wide num = static_cast<Wide>(v) * to;
    const Wide half = from / 2;
    return num >= 0 ? (num + half) / from : (num - half) / from;
}

MediaTime combine(const MediaTime& a, const MediaTime& b, int sign) {
    if (!a.isNumeric() || !b.isNumeric()) return MediaTime::invalid();
    if (a.timescale == b.timescale) {
        return {clampWide(static_cast<Wide>(a.value) + sign * static_cast<Wide>(b.value)), a.timescale};
    }
    // 1/30 + 1/25 has the common scale 150 and becomes 5/150 + 6/150 = 11/150. Past 32 bits the
    // larger scale is used, and the other operand may be rounded.
    const std::int64_t lcm = std::lcm<std::int64_t>(a.timescale, b.timescale);
    const std::int32_t ts = lcm <= std::numeric_limits<std::int32_t>::max() ? static_cast<std::int32_t>(lcm)
                                                                            : std::max(a.timescale, b.timescale);
    return {clampWide(rescale(a.value, a.timescale, ts) + sign * rescale(b.value, b.timescale, ts)), ts};
}

}  // namespace

std::int64_t saturatingTruncate(double value) {
    if (std::isnan(value)) return 0;
    // 2^63 is exactly representable; anything at or above it is out of range.
    if (value >= 9223372036854775808.0) return kMax;
    // Strict, because -2^63 itself fits.
    if (value < -9223372036854775808.0) return kMin;
    return static_cast<std::int64_t>(value);
}

std::int64_t saturatingRound(double value) {
    if (std::isnan(value)) return 0;
    return saturatingTruncate(std::round(value));
}

MediaTime MediaTime::fromSeconds(double seconds, std::int32_t timescale) {
    if (!std::isfinite(seconds) || timescale <= 0) return invalid();
    return {saturatingRound(seconds * timescale), timescale};
}

MediaTime MediaTime::fromUnits(std::int64_t value, std::int64_t num, std::int64_t den) {
    if (num <= 0 || den <= 0) return invalid();
    if (num == 1 && den <= std::numeric_limits<std::int32_t>::max()) return {value, static_cast<std::int32_t>(den)};
    constexpr std::int32_t fine = 90000;
    // 5 units of 1001/30000 s give (5 * 1001 * 90000 + 15000) / 30000 = 15015, that is 15015/90000
    // s.
    const Wide scaled = static_cast<Wide>(value) * num * fine;
    const Wide half = den / 2;
    return {clampWide(scaled >= 0 ? (scaled + half) / den : (scaled - half) / den), fine};
}

std::int64_t MediaTime::toUnits(std::int64_t num, std::int64_t den) const {
    if (!isNumeric() || num <= 0 || den <= 0) return 0;
    // Dividing value/timescale by num/den gives value * den over timescale * num. 15015/90000 in
    // units of 1001/30000 is 450450000 / 90090000 = 5.
    const Wide top = static_cast<Wide>(value) * den;
    const Wide bottom = static_cast<Wide>(timescale) * num;
    const Wide half = bottom / 2;
    return clampWide(top >= 0 ? (top + half) / bottom : (top - half) / bottom);
}

double MediaTime::seconds() const {
    if (!isNumeric()) return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(value) / timescale;
}

MediaTime MediaTime::operator+(const MediaTime& other) const { return combine(*this, other, 1); }
MediaTime MediaTime::operator-(const MediaTime& other) const { return combine(*this, other, -1); }

std::strong_ordering MediaTime::operator<=>(const MediaTime& other) const {
    // false orders before true, which puts an invalid time first and makes two invalid ones equal.
    if (!isNumeric() || !other.isNumeric()) return isNumeric() <=> other.isNumeric();
    // Both timescales are positive here, so cross-multiplying keeps the order: 1/24 against 1/25
    // compares 25 with 24.
    const Wide lhs = static_cast<Wide>(value) * other.timescale;
    const Wide rhs = static_cast<Wide>(other.value) * timescale;
    return lhs <=> rhs;
}

bool MediaTimeRange::contains(const MediaTime& time) const {
    // Needed because an invalid start orders before every numeric time and would pass the test
    // below.
    if (!time.isNumeric() || !start.isNumeric() || !duration.isNumeric()) return false;
    return time >= start && time < end();
}

}  // namespace tessary
