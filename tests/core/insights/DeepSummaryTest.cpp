/*
 * Checks that a deep summary survives being written to JSON and read back, and that reading is
 * strict: one missing key or one value of the wrong type rejects the whole object.
 */
#include "core/insights/DeepSummary.h"
#include "core/support/Json.h"

#include <gtest/gtest.h>

namespace tessary {
namespace DeepSummaryTest {

using InsightsService::DeepSummary;

TEST(DeepSummary, RoundTripsAndNeedsEveryKey) {
    const DeepSummary s{"Headline", "Assessment", "high", 1234567890123, "Caveat"};
    const auto j = Json::write(s);
    EXPECT_EQ(j.size(), 5u);
    EXPECT_EQ(j["estimatedCleanableBytes"], 1234567890123);
    auto back = Json::decode<DeepSummary>(j);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);

    for (const char* key : {"headline", "assessment", "priority", "estimatedCleanableBytes", "caveat"}) {
        // A fresh copy for each key means that exactly one is missing at a time.
        auto broken = j;
        broken.erase(key);
        EXPECT_FALSE(Json::decode<DeepSummary>(broken)) << key;
    }
    auto wrongType = j;
    // Digits inside a string are not converted to a number.
    wrongType["estimatedCleanableBytes"] = "12";
    EXPECT_FALSE(Json::decode<DeepSummary>(wrongType));
}

}  // namespace DeepSummaryTest
}  // namespace tessary
