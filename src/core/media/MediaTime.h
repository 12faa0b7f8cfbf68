#pragma once

#include <compare>
#include <cstdint>

namespace tessary {

// Converts a double to a 64-bit integer without undefined behaviour:
// NaN gives 0, values beyond the range give its nearest end.
[[nodiscard]] std::int64_t saturatingTruncate(double value);
[[nodiscard]] std::int64_t saturatingRound(double value);

// A rational media time: value / timescale seconds. A timescale of 0 or less
// marks an invalid time (unknown, not a number). Comparison is by the
// rational value, so 1/30 equals 2/60; read value and timescale to tell them
// apart.
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;

    static constexpr MediaTime invalid() { return {}; }
    // `seconds` at `timescale`, rounded to the nearest value; invalid for a
    // non-finite number or a timescale of 0 or less.
    [[nodiscard]] static MediaTime fromSeconds(double seconds, std::int32_t timescale);

    // `value` units of num/den seconds (a stream's time base): exact when num
    // is 1 and den fits the timescale, else at a 90 kHz timescale; invalid
    // for a time base that is not positive.
    [[nodiscard]] static MediaTime fromUnits(std::int64_t value, std::int64_t num, std::int64_t den);
    // This time in units of num/den seconds, rounded to the nearest; 0 for
    // an invalid time or time base.
    [[nodiscard]] std::int64_t toUnits(std::int64_t num, std::int64_t den) const;

    constexpr bool isNumeric() const { return timescale > 0; }
    [[nodiscard]] double seconds() const;

    // Invalid operands give an invalid result. Sums keep a common timescale
    // when one fits in 32 bits, else the finer of the two.
    [[nodiscard]] MediaTime operator+(const MediaTime& other) const;
    [[nodiscard]] MediaTime operator-(const MediaTime& other) const;

    // Invalid times order before every numeric time and equal each other.
    std::strong_ordering operator<=>(const MediaTime& other) const;
    bool operator==(const MediaTime& other) const { return (*this <=> other) == 0; }
};

// A start and a duration; contains() is start-inclusive and end-exclusive.
struct MediaTimeRange {
    MediaTime start;
    MediaTime duration;

    [[nodiscard]] MediaTime end() const { return start + duration; }
    [[nodiscard]] bool contains(const MediaTime& time) const;
    bool operator==(const MediaTimeRange&) const = default;
};

}  // namespace tessary
