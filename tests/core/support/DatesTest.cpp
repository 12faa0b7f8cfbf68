#include "core/support/Dates.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/support/Json.h"

namespace tessary {
namespace DatesTest {

using namespace std::chrono;

// The distant past lies before every date a file can have here, and a
// stored one reads back as itself.
TEST(Dates, DistantPastIsTheClocksFirstMicrosecondAndSurvivesJson) {
    const Date past = Dates::distantPast();
    EXPECT_EQ(past.time_since_epoch() % microseconds(1), Date::duration::zero());
    EXPECT_LT(past, Date{} - years(290));
    EXPECT_EQ(Json::dateFromReferenceSeconds(Json::secondsSinceReference(past)), past);
}

// File times the clock's nanoseconds cannot hold (a file dated 2300, or
// 1600) are no date, rather than a date wrapped around to another century.
TEST(Dates, FileTimesBeyondTheClockAreNoDate) {
    struct Case {
        std::int64_t seconds;
        long nanoseconds;
        std::optional<Date> expected;
    };
    const std::int64_t latest = duration_cast<seconds>(Date::duration::max()).count() - 1;
    const std::int64_t earliest = duration_cast<seconds>(Date::duration::min()).count() + 1;
    const Case cases[] = {
        {0, 0, Date{}},
        {1'700'000'000, 123'456'789, Date{seconds(1'700'000'000) + nanoseconds(123'456'789)}},
        {-1'000'000'000, 5, Date{seconds(-1'000'000'000) + nanoseconds(5)}},
        {latest, 999'999'999, Date{seconds(latest) + nanoseconds(999'999'999)}},
        {earliest, 0, Date{seconds(earliest)}},
        {latest + 1, 0, std::nullopt},
        {10'413'792'000, 0, std::nullopt},   // 2300-01-01
        {-11'676'096'000, 0, std::nullopt},  // 1600-01-01
        {0, -1, std::nullopt},
        {0, 1'000'000'000, std::nullopt},
    };
    for (const Case& c : cases) {
        const timespec t{static_cast<time_t>(c.seconds), c.nanoseconds};
        EXPECT_EQ(Dates::fromFileTime(t), c.expected) << c.seconds << "." << c.nanoseconds;
    }
}

}  // namespace DatesTest
}  // namespace tessary
