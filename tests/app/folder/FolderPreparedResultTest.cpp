#include "app/folder/FolderPreparedResult.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/folder/FolderTestFiles.h"

namespace tessary {
namespace FolderPreparedResultTest {

using Section = FolderSelection::Section;

using FolderTestFiles::file;

// Paths short enough to live inside their strings: a table that pointed
// into a copy or a moved-from result would find nothing, or garbage.
FolderScanResult shortPaths() {
    FolderScanResult r;
    r.duplicateGroups.emplace_back(file("/k.jpg", 10), std::vector{file("/a.jpg", 10), file("/b.jpg", 10)});
    r.duplicateGroups.emplace_back(file("/k.mp4", 30, true), std::vector{file("/v.mp4", 30, true)}, true);
    r.similarGroups.emplace_back(file("/s.jpg", 5), std::vector{file("/t.jpg", 4)});
    r.compressiblePhotos = {file("/t.jpg", 1'000'000), file("/p.jpg", 2'000'000)};
    r.slimmableVideos = {{file("/m.mov", 90, true), 40}};
    return r;
}

// The table is made on a worker, beside its result, and used on another
// thread through the pointer they share: it finds the result's own paths,
// starts with the copies to review unchosen, counts each section's files
// once, and its totals equal a recount.
TEST(FolderPreparedResult, MadeOnAWorkerAndUsedElsewhereWithItsOwnResult) {
    auto prepared = std::async(std::launch::async, [] { return FolderPreparedResult::fromScan(shortPaths()); }).get();
    ASSERT_TRUE(prepared->result());
    auto& marks = prepared->selection();
    EXPECT_EQ(marks.deselected(), std::set<std::string>{"/v.mp4"});
    EXPECT_TRUE(marks.isSelected("/a.jpg"));
    EXPECT_FALSE(marks.isSelected("/v.mp4"));
    EXPECT_EQ(marks.totals(), FolderSelection::recount(*prepared->result(), marks.deselected()));
    EXPECT_EQ(prepared->offeredItems(), 7);  // a, b, v, t, t again, p, m

    EXPECT_EQ(marks.offeredCount(Section::duplicates), 3U);
    EXPECT_EQ(marks.offeredCount(Section::similar), 1U);
    EXPECT_EQ(marks.offeredCount(Section::photos), 2U);
    EXPECT_EQ(marks.offeredCount(Section::videos), 1U);
    EXPECT_FALSE(marks.allSelected(Section::duplicates));
    EXPECT_TRUE(marks.allSelected(Section::similar));

    // A section's bulk choice moves its files, and a file it shares with
    // another section there too.
    EXPECT_TRUE(marks.setAll(Section::duplicates, true));
    EXPECT_FALSE(marks.setAll(Section::duplicates, true));
    EXPECT_TRUE(marks.noneDeselected());
    EXPECT_TRUE(marks.setAll(Section::photos, false));
    EXPECT_EQ(marks.deselected(), (std::set<std::string>{"/p.jpg", "/t.jpg"}));
    EXPECT_FALSE(marks.allSelected(Section::similar));
    EXPECT_TRUE(marks.allSelected(Section::duplicates));
    EXPECT_EQ(marks.totals(), FolderSelection::recount(*prepared->result(), marks.deselected()));
}

// A byte-identical copy that a content match took into a group for review
// stays chosen; the video matched by content alone does not.
TEST(FolderPreparedResult, ExactCopiesInAGroupForReviewStayChosen) {
    FolderScanResult r;
    FolderDupGroup group(file("/k.mp4", 30, true), std::vector{file("/k-copy.mp4", 30, true), file("/w.mp4", 20, true)},
                         true);
    group.exactCopyURLs = {"/k-copy.mp4"};
    r.duplicateGroups.push_back(group);
    const auto prepared = FolderPreparedResult::fromScan(r);
    EXPECT_EQ(prepared->selection().deselected(), std::set<std::string>{"/w.mp4"});
    EXPECT_TRUE(prepared->selection().isSelected("/k-copy.mp4"));
}

// No result: an empty table, nothing offered in any section.
TEST(FolderPreparedResult, NoResultOffersNothing) {
    const auto none = FolderPreparedResult::make(std::nullopt, {"/x.jpg"});
    EXPECT_FALSE(none->result());
    EXPECT_EQ(none->offeredItems(), 0);
    EXPECT_FALSE(none->selection().isSelected("/x.jpg"));
    EXPECT_EQ(none->selection().totals(), FolderSelection::Totals{});
    for (const auto section : {Section::duplicates, Section::similar, Section::photos, Section::videos}) {
        EXPECT_EQ(none->selection().offeredCount(section), 0U);
        EXPECT_FALSE(none->selection().allSelected(section));
    }
}

}  // namespace FolderPreparedResultTest
}  // namespace tessary
