/*
 * Checks how the meter turns reports of video and file work into a fraction done and an estimate
 * of the seconds left. Videos weigh by duration and other items count one each, and both kinds
 * share one total. The estimate needs samples taken by record(), which the tests place at made-up
 * times after t0, so no test waits on a real clock. Advancing or completing work changes the
 * fraction at once, while pace is measured against the recorded samples.
 */
#include "core/folder/FolderWorkMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tessary {
namespace FolderWorkMeterTest {

using Phase = FolderVideoWorkPhase;
using std::chrono::seconds;

const FolderWorkMeter::Clock::time_point t0{seconds(1'000'000)};

TEST(FolderWorkMeter, WeighsVideosByDurationAndUnknownOnesByTheMean) {
    // The mean is taken from the raw durations, (120 + 0.5) / 2 = 60.25, and the floor of 1 is
    // applied to "c" afterwards; averaging the floored weights would give 60.5.
    const FolderWorkMeter m({"a", "b", "c"}, {{"a", 120}, {"c", 0.5}}, 0);
    EXPECT_EQ(m.videoWeights(), (std::map<std::string, double>{{"a", 120}, {"b", 60.25}, {"c", 1}}));
    EXPECT_DOUBLE_EQ(m.videoTotal(), 181.25);

    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // With no usable duration there is no mean, so each video falls back to 60. The repeated "a"
    // gets one entry, and the negative item count becomes 0.
    const FolderWorkMeter unusable({"a", "b", "c", "d", "a"}, {{"a", 0}, {"b", -3}, {"c", nan}, {"d", inf}}, -4);
    EXPECT_EQ(unusable.videoWeights(), (std::map<std::string, double>{{"a", 60}, {"b", 60}, {"c", 60}, {"d", 60}}));
    EXPECT_DOUBLE_EQ(unusable.otherTotal(), 0);
    EXPECT_DOUBLE_EQ(FolderWorkMeter({}, {}, 0, true).runVerificationShare(), 0.35);
    EXPECT_DOUBLE_EQ(FolderWorkMeter({}, {}, 0, false).runVerificationShare(), 0);
}

TEST(FolderWorkMeter, VideoProgressMapsPhasesAndNeverMovesBackwards) {
    struct Case {
        bool verifies;
        std::vector<std::pair<Phase, double>> reports;
        double expected;  // video "v" of 100 s, plus one other item of 1 s
    };
    // With verification, compressing fills the first 65 of the 100 and verifying the other 35: 0.5
    // verified gives 65 + 17.5 = 82.5. In the fifth case 65 + 7 = 72 stands, because the later 0.9
    // compressed would be just 58.5. Without verification, reaching that phase already means 100.
    const Case cases[] = {
        {false, {{Phase::verifying, 0}}, 100},
        {true, {{Phase::compressing, 1.0}}, 65},
        {true, {{Phase::verifying, 0.5}}, 82.5},
        {true, {{Phase::compressing, 0.5}, {Phase::compressing, 0.3}}, 32.5},
        {true, {{Phase::verifying, 0.2}, {Phase::compressing, 0.9}}, 72},
        {false, {{Phase::compressing, -0.2}}, 0},
        {false, {{Phase::compressing, 1.7}}, 100},
        {false, {{Phase::compressing, std::numeric_limits<double>::quiet_NaN()}}, 0},
    };
    for (const auto& c : cases) {
        FolderWorkMeter m({"v"}, {{"v", 100}}, 1, c.verifies);
        for (const auto& [phase, f] : c.reports) m.advanceVideo("v", phase, f);
        EXPECT_NEAR(m.fraction(), c.expected / 101, 1e-12) << c.expected;
    }
}

TEST(FolderWorkMeter, CompletionsCountOnceAndStrangersAreIgnored) {
    FolderWorkMeter m({"v", "w"}, {{"v", 30}, {"w", 10}}, 2);
    m.advanceVideo("v", Phase::compressing, 0.5);
    m.completeVideo("v");
    m.completeVideo("v");
    m.advanceVideo("v", Phase::verifying, 1);  // finished: no effect
    m.completeVideo("stranger");
    m.advanceVideo("stranger", Phase::compressing, 1);
    // The total is 30 + 10 + 2 = 42, and the second completion of "v" adds nothing.
    EXPECT_DOUBLE_EQ(m.fraction(), 30.0 / 42);
    // Five completions are capped at the two items announced, giving 30 + 2.
    for (int i = 0; i < 5; ++i) m.completeOther();
    EXPECT_DOUBLE_EQ(m.fraction(), 32.0 / 42);
    m.completeVideo("w");
    EXPECT_DOUBLE_EQ(m.fraction(), 1);
    EXPECT_DOUBLE_EQ(FolderWorkMeter().fraction(), 0);
}

TEST(FolderWorkMeter, TrimsSamplesToTheWindowKeepingOneAtItsStart) {
    FolderWorkMeter m({}, {}, 10);
    m.record(t0);
    m.record(t0 + seconds(100));
    m.record(t0 + seconds(350));
    EXPECT_EQ(m.sampleCount(), 3u);
    m.record(t0 + seconds(420));  // cutoff 120: the sample at 100 s is the one at the window's start
    EXPECT_EQ(m.sampleCount(), 3u);
    EXPECT_EQ(m.oldestSampleTime(), t0 + seconds(100));
    m.record(t0 + seconds(2000));  // never fewer than two samples
    EXPECT_EQ(m.sampleCount(), 2u);
    EXPECT_EQ(m.oldestSampleTime(), t0 + seconds(420));
}

TEST(FolderWorkMeter, EstimatesFromTheSlowerKindOfWork) {
    // No work at all: nothing before 20 s, then 0.
    FolderWorkMeter idle;
    // Without a sample there is no start to measure from.
    EXPECT_FALSE(idle.remainingSeconds(t0));
    idle.record(t0);
    EXPECT_FALSE(idle.remainingSeconds(t0 + seconds(19)));
    EXPECT_EQ(idle.remainingSeconds(t0 + seconds(20)), 0.0);

    // 50 of 100 video seconds and 5 of 10 items in 50 s: both streams say 50 s.
    FolderWorkMeter m({"v"}, {{"v", 100}}, 10);
    m.record(t0);
    m.advanceVideo("v", Phase::compressing, 0.5);
    for (int i = 0; i < 5; ++i) m.completeOther();
    EXPECT_FALSE(m.remainingSeconds(t0 + seconds(19)));
    m.record(t0 + seconds(50));
    EXPECT_NEAR(*m.remainingSeconds(t0 + seconds(50)), 50, 1e-9);
    // Items twice as fast as the video: the video decides.
    for (int i = 0; i < 4; ++i) m.completeOther();
    // One item is left and needs far less than 50 s, so the longer of the two times is returned.
    EXPECT_NEAR(*m.remainingSeconds(t0 + seconds(50)), 50, 1e-9);

    // Video work left without any video progress: no estimate, however the items go.
    FolderWorkMeter stalled({"v"}, {{"v", 100}}, 10);
    stalled.record(t0);
    for (int i = 0; i < 9; ++i) stalled.completeOther();
    // 60 s is past the 20 s minimum, so the missing video progress is what withholds the estimate.
    EXPECT_FALSE(stalled.remainingSeconds(t0 + seconds(60)));
    // Items left without item progress: none either.
    FolderWorkMeter itemsStalled({"v"}, {{"v", 100}}, 10);
    itemsStalled.record(t0);
    itemsStalled.advanceVideo("v", Phase::compressing, 0.5);
    EXPECT_FALSE(itemsStalled.remainingSeconds(t0 + seconds(60)));
}

}  // namespace FolderWorkMeterTest
}  // namespace tessary
