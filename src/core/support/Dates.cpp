#include "core/support/Dates.h"

namespace tessary::Dates {

Date distantPast() { return Date{std::chrono::ceil<std::chrono::microseconds>(Date::duration::min())}; }

std::optional<Date> fromFileTime(const timespec& time) {
    using namespace std::chrono;
    // A whole second short of either end, so that adding the nanoseconds
    // cannot overflow either.
    constexpr auto latest = duration_cast<seconds>(Date::duration::max()).count() - 1;
    constexpr auto earliest = duration_cast<seconds>(Date::duration::min()).count() + 1;
    if (time.tv_sec > latest || time.tv_sec < earliest || time.tv_nsec < 0 || time.tv_nsec >= 1'000'000'000)
        return std::nullopt;
    return Date{duration_cast<Date::duration>(seconds(time.tv_sec)) +
                duration_cast<Date::duration>(nanoseconds(time.tv_nsec))};
}

}  // namespace tessary::Dates
