/*
 * Checks how a stored preference becomes a compression preset, how an asset predicts its
 * compressed size, and how a frame is scaled for a preset. VideoQuality links the three: its raw
 * string is both the stored setting and the key into an asset's estimatedOutputs, and it selects
 * the bit rate and the short side of the target frame. The expected values are plain numbers, so a
 * changed rate or frame size shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/media/AviRemuxer.h"
#include "core/media/VideoAsset.h"
#include "core/model/ModelEnum.h"

namespace tessary {
namespace VideoQualityTest {

TEST(VideoQuality, PreferredPresetReadsOnlyExactRawValues) {
    struct Case {
        std::optional<Settings::Value> stored;
        VideoQuality expected;
    };
    const Case cases[] = {
        {std::nullopt, VideoQuality::hd720},
        {Settings::Value{std::string("sd540")}, VideoQuality::sd540},
        {Settings::Value{std::string("low360")}, VideoQuality::low360},
        {Settings::Value{std::string("hd720")}, VideoQuality::hd720},
        {Settings::Value{std::string("SD540")}, VideoQuality::hd720},
        {Settings::Value{std::string("")}, VideoQuality::hd720},
        {Settings::Value{std::int64_t{1}}, VideoQuality::hd720},
    };
    for (const Case& c : cases) {
        // Each row gets new settings, so the nullopt row really runs with the key unset.
        MemorySettings settings;
        if (c.stored) settings.setValue(kVideoQualityPreferenceKey, *c.stored);
        EXPECT_EQ(preferredVideoQuality(settings), c.expected);
    }
    EXPECT_EQ(fromRawValue<VideoQuality>("low360"), VideoQuality::low360);
    EXPECT_EQ(fromRawValue<VideoQuality>("Low360"), std::nullopt);
    EXPECT_EQ(kVideoQualityPreferenceKey, "video.compressQuality");
}

TEST(VideoAsset, EstimatesComeFromStoredValuesOrTheBitRateAndNeverExceedTheSize) {
    VideoAsset asset{"id", 5'000'000, 10.0, 1920, 1080, std::nullopt, {}};
    // Without a stored output the estimate is duration times bit rate over 8: 1,250,000 bytes in
    // 10 s is 1 Mbit/s, and the saving is the 3,750,000 bytes left of the size.
    EXPECT_EQ(asset.estimatedBytes(VideoQuality::sd540), 1'250'000);
    EXPECT_EQ(asset.estimatedSavedBytes(VideoQuality::sd540), 3'750'000);
    EXPECT_EQ(asset.estimatedBytes(VideoQuality::hd720), 2'500'000);
    EXPECT_EQ(asset.estimatedBytes(VideoQuality::low360), 750'000);

    asset.estimatedOutputs["hd720"] = 100;  // keyed by raw value: sd540 ignores it
    EXPECT_EQ(asset.estimatedBytes(VideoQuality::sd540), 1'250'000);
    EXPECT_EQ(asset.estimatedBytes(VideoQuality::hd720), 100);
    asset.estimatedOutputs["sd540"] = 9'000'000;
    EXPECT_EQ(asset.estimatedBytes(VideoQuality::sd540), 5'000'000);
    EXPECT_EQ(asset.estimatedSavedBytes(VideoQuality::sd540), 0);
    // Zero and negative stored values count as absent, so the bit rate decides again.
    for (std::int64_t ignored : {0, -5}) {
        asset.estimatedOutputs["sd540"] = ignored;
        EXPECT_EQ(asset.estimatedBytes(VideoQuality::sd540), 1'250'000);
    }

    // The rate would give 1,250,000 bytes here too, more than the file holds, so the size caps it.
    VideoAsset small{"s", 1'000'000, 10.0, 640, 360, std::nullopt, {}};
    EXPECT_EQ(small.estimatedBytes(VideoQuality::sd540), 1'000'000);
    VideoAsset still{"z", 4096, 0.0, 640, 360, std::nullopt, {}};
    EXPECT_EQ(still.estimatedBytes(VideoQuality::sd540), 0);
    EXPECT_EQ(still.estimatedSavedBytes(VideoQuality::sd540), 4096);
}

TEST(VideoAsset, DurationsWithoutADefinedEstimateGiveASafeAnswer) {
    // Converting NaN, an infinity or an out-of-range double to an integer is undefined in C++, so
    // these products need handling before the cast.
    const double durations[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(), 1e300, -10.0};
    for (double d : durations) {
        VideoAsset asset{"id", 1000, d, 1, 1, std::nullopt, {}};
        const auto bytes = asset.estimatedBytes(VideoQuality::hd720);
        EXPECT_GE(bytes, 0) << d;
        EXPECT_LE(bytes, 1000) << d;
        EXPECT_EQ(asset.estimatedSavedBytes(VideoQuality::hd720), 1000 - bytes) << d;
    }
}

TEST(VideoAsset, EqualityAndHashCoverEveryField) {
    VideoAsset a{"id", 1, 2.0, 3, 4, std::chrono::system_clock::time_point(std::chrono::seconds(5)), {{"hd720", 1}}};
    VideoAsset b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<VideoAsset>{}(a), std::hash<VideoAsset>{}(b));
    b.estimatedOutputs["sd540"] = 2;
    EXPECT_NE(a, b);
    b = a;
    b.creationDate.reset();
    EXPECT_NE(a, b);
}

TEST(AviRemuxer, TargetSizeScalesDownToEvenSides) {
    struct Case {
        int w, h;
        VideoQuality q;
        std::pair<int, int> expected;
    };
    // The short side comes down to the preset and the long side follows: 720x576 at 360 is a
    // factor of 0.625, giving 450x360. Smaller frames are not enlarged, odd sides drop to the even
    // number below (853 to 852), 3x1 still gets 2 per side, and a zero or negative side yields a
    // square of the preset's short side.
    const Case cases[] = {
        {1920, 1080, VideoQuality::hd720, {1280, 720}}, {640, 480, VideoQuality::hd720, {640, 480}},
        {853, 480, VideoQuality::sd540, {852, 480}},    {720, 576, VideoQuality::low360, {450, 360}},
        {1080, 1920, VideoQuality::hd720, {720, 1280}}, {0, 0, VideoQuality::sd540, {540, 540}},
        {-4, 100, VideoQuality::low360, {360, 360}},    {3, 1, VideoQuality::low360, {2, 2}},
        {641, 361, VideoQuality::hd720, {640, 360}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AviRemuxer::targetSize(c.w, c.h, c.q), c.expected) << c.w << "x" << c.h;
    }
}

}  // namespace VideoQualityTest
}  // namespace tessary
