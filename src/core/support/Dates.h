#pragma once

#include <ctime>
#include <optional>

#include "core/support/JsonFwd.h"

namespace tessary::Dates {

// The moment that stands for "no date" where a date is still needed (a sort
// key, a month to group by). The Mac's distant past, year 1, lies beyond the
// clock, whose nanoseconds reach back only to 1677: its first whole
// microsecond stands in for it, and reads back from JSON as itself.
[[nodiscard]] Date distantPast();

// A file time as a date, or nothing where the clock cannot hold it: file
// systems keep times the clock's nanoseconds cannot (before 1677, after 2262).
[[nodiscard]] std::optional<Date> fromFileTime(const timespec& time);

}  // namespace tessary::Dates
