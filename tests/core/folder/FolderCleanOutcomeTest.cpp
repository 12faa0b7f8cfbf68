/*
 * Checks the tally of a folder clean and the wording of export failures, all in memory. Failures
 * go in through recordFailure, counts are set as plain fields, and merge folds a second outcome
 * into the first. Names and reasons are kept in full while the ready-made details stop at five, so
 * the parallel failure lists must stay in step through merging and forgetting. The last test looks
 * at FolderExportFailure alone.
 */
#include "core/folder/FolderCleanOutcome.h"

#include <gtest/gtest.h>

#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"
#include "core/media/FolderExportFailure.h"

namespace tessary {
namespace FolderCleanOutcomeTest {

// One digit is appended, so i has to stay within 0 to 9.
std::string named(char prefix, int i) { return std::string(1, prefix) + static_cast<char>('0' + i); }

using Record = FolderCleanOutcome::DroppedFrameRecord;

TEST(FolderCleanOutcome, FailuresKeepEveryNameAndFiveDetails) {
    FolderCleanOutcome outcome;
    // Zero processed files are not enough for succeededNothing: it also takes a recorded failure,
    // and a single processed file turns it off again.
    EXPECT_FALSE(outcome.succeededNothing());
    for (int i = 0; i < 7; ++i) outcome.recordFailure(named('f', i), "why");
    EXPECT_EQ(outcome.failed.size(), 7U);
    ASSERT_EQ(outcome.failureDetails.size(), 5U);
    EXPECT_EQ(outcome.failureDetails.front(), "f0 \u2014 why");
    // The first five failures win, so f5 and f6 are in failed but have no detail.
    EXPECT_EQ(outcome.failureDetails.back(), "f4 \u2014 why");
    EXPECT_TRUE(outcome.succeededNothing());
    outcome.processed = 1;
    EXPECT_FALSE(outcome.succeededNothing());
}

TEST(FolderCleanOutcome, MergeAddsCountsAndCapsDetails) {
    FolderCleanOutcome a;
    for (int i = 0; i < 4; ++i) a.recordFailure(named('a', i), "x");
    a.freedBytes = 10;
    a.processed = 1;
    FolderCleanOutcome b;
    for (int i = 0; i < 3; ++i) b.recordFailure(named('b', i), "y");
    b.freedBytes = 5;
    b.processed = 2;
    b.permanentlyDeletedVideoOriginals = 1;
    b.droppedFrames = 3;
    b.droppedFrameRecords = {{"v", 3, 7}};
    b.corruptedVideos = {FolderMediaFile{"/x.mp4", 1, true, std::nullopt, std::nullopt}};
    a.merge(b);
    EXPECT_EQ(a.freedBytes, 15);
    EXPECT_EQ(a.processed, 3);
    EXPECT_EQ(a.permanentlyDeletedVideoOriginals, 1);
    EXPECT_EQ(a.droppedFrames, 3);
    EXPECT_EQ(a.failed, (std::vector<std::string>{"a0", "a1", "a2", "a3", "b0", "b1", "b2"}));
    ASSERT_EQ(a.failureDetails.size(), 5U);
    // Four details of a leave room for one of b's three, so b0 closes the list.
    EXPECT_EQ(a.failureDetails.back(), "b0 \u2014 y");
    EXPECT_EQ(a.corruptedVideos.size(), 1U);
    EXPECT_EQ(a.droppedFrameRecords, b.droppedFrameRecords);
    // Every failure keeps its reason past the five details, in step with
    // its name when failures of some files are forgotten.
    EXPECT_EQ(a.failureReasons, (std::vector<std::string>{"x", "x", "x", "x", "y", "y", "y"}));
    // These failures were recorded without a path, so two get theirs by index: 1 is a1 and 4 is
    // b0.
    a.failedPaths[1] = "/a1";
    a.failedPaths[4] = "/b0";
    a.forgetFailures({"/a1", "/b0"});
    EXPECT_EQ(a.failed, (std::vector<std::string>{"a0", "a2", "a3", "b1", "b2"}));
    EXPECT_EQ(a.failureReasons, (std::vector<std::string>{"x", "x", "x", "y", "y"}));
}

TEST(FolderCleanOutcome, DroppedFrameDigest) {
    FolderCleanOutcome outcome;
    // The most dropped frames come first, so b leads with 9. a and c tie at 5 and a is shown,
    // which leaves c as the rest: 20 kept, 20 + 5 = 25 in total.
    outcome.droppedFrameRecords = {{"a", 5, 100}, {"b", 9, 50}, {"c", 5, 20}};
    const auto two = outcome.droppedFrameDigest(2);
    EXPECT_EQ(two.shown, (std::vector<Record>{{"b", 9, 50}, {"a", 5, 100}}));
    EXPECT_EQ(two.restCount, 1);
    EXPECT_EQ(two.restKept, 20);
    EXPECT_EQ(two.restTotal, 25);
    for (const int limit : {0, -3}) {
        const auto none = outcome.droppedFrameDigest(limit);
        EXPECT_TRUE(none.shown.empty());
        EXPECT_EQ(none.restCount, 3);
        // With nothing shown the rest covers all records: 105 + 59 + 25 = 189.
        EXPECT_EQ(none.restTotal, 189);
    }
    const auto all = outcome.droppedFrameDigest(10);
    EXPECT_EQ(all.shown.size(), 3U);
    EXPECT_EQ(all.restCount + all.restKept + all.restTotal, 0);
}

TEST(FolderExportFailure, TextsAndReportLabels) {
    const auto space = FolderExportFailure::outOfSpace(1'500'000'000);
    EXPECT_EQ(space.localizedReason(), L("folder.fail.noSpace", formatBytes(1'500'000'000)));
    EXPECT_EQ(space.telemetryKind(), "out_of_space");
    EXPECT_EQ(space.telemetryStage(), "not_applicable");
    EXPECT_FALSE(space.worthReporting());

    const FolderExportFailure plain{};
    const auto encode = FolderExportFailure::encodeFailed(VideoCompressor::FailureStage::unknown);
    // An encode failure of unknown stage still has a stage, unlike the lack of space above, which
    // reports not_applicable.
    EXPECT_EQ(encode.stage, VideoCompressor::FailureStage::unknown);
    EXPECT_EQ(encode.telemetryStage(), "unknown");
    EXPECT_EQ(FolderExportFailure::encodeFailed(VideoCompressor::FailureStage::appendVideo).telemetryStage(),
              "append_video");
    EXPECT_TRUE(encode.isEncodeFailure());
    EXPECT_TRUE(encode.worthReporting());
    EXPECT_EQ(encode.localizedReason(), L("folder.fail.encodeFailed"));
    EXPECT_EQ(plain.telemetryKind(), "unsupported_format");
    EXPECT_EQ(FolderExportFailure::of(FolderExportFailure::Kind::tooDamagedToRecover).telemetryKind(), "too_damaged");
    EXPECT_EQ(FolderExportFailure::of(FolderExportFailure::Kind::corruptedStream).localizedReason(),
              L("folder.fail.corruptedStream"));
}

}  // namespace FolderCleanOutcomeTest
}  // namespace tessary
