#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/Json.h"

namespace tessary {

// One video considered for duplicate detection. `localIdentifier` is its
// identity within one scan (a library identifier, or the file's path in a
// folder scan): every table, set and ordering of the detection is keyed by
// it. Plain value; safe to pass between threads.
struct VideoDupCandidate {
    std::string localIdentifier;
    std::int64_t byteSize = 0;
    double duration = 0;  // seconds
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    std::optional<Date> creationDate;
    bool isFavorite = false;
    // The only field a scan fills in after creating the candidate; without
    // it the video is never cached.
    std::optional<Date> modificationDate;

    // "<id>|<modified>|<bytes>|<duration>|<w>x<h>", the modification date as
    // seconds since 2001-01-01 UTC; doubles in their shortest exact form
    // with at least one decimal ("12.0"). None without a modification date.
    // The text names cache entries on disk, so it never changes for the
    // same values.
    [[nodiscard]] std::optional<std::string> cacheKey() const;

    // The keeper order: true when `a` should be kept in preference to `b`
    // (favourite, more pixels, larger file, earlier creation date with none
    // counting as latest, then the identifier that sorts first). A strict
    // order, usable as a sort predicate that puts the keeper first.
    [[nodiscard]] static bool prefers(const VideoDupCandidate& a, const VideoDupCandidate& b);

    // The order of identifiers everywhere in the detection: Unicode scalar
    // values after canonical composition (byte order for ASCII).
    [[nodiscard]] static bool identifierLess(std::string_view a, std::string_view b);

    bool operator==(const VideoDupCandidate&) const = default;
};

// The shortest text that reads back as the same double, with at least one
// digit after the decimal point; an exponent only beyond 2^53 or below
// 1e-4, where dates and durations never go.
[[nodiscard]] std::string shortestDecimal(double value);

}  // namespace tessary
