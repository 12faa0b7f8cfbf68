/*
 * Pins the exact results of the scan's ordering helpers: how items, folder totals and inspected
 * subfolders are ranked and which are dropped. The ranking tests build small in-memory inputs and
 * compare the names left after sorting, so ties and missing values show up as positions. Only the
 * identity test needs real folders, since it turns on links and renames.
 */
#include "core/scan/ScanOrderings.h"

#include <gtest/gtest.h>

#include "ScanFixture.h"
#include "core/i18n/Localization.h"

namespace tessary::ScanEngine {
namespace ScanOrderingsTest {

namespace fs = std::filesystem;
using namespace tessary::test;
using namespace std::chrono_literals;

ScanItem item(std::string name, std::optional<std::string> section = std::nullopt, std::int64_t size = 0,
              std::optional<Date> date = std::nullopt) {
    // Designated initializers must follow the order in which ScanItem declares its fields, which
    // is why size precedes section here but not in the parameters.
    return ScanItem{.name = std::move(name), .size = size, .section = std::move(section), .modifiedDate = date};
}

std::vector<std::string> names(const std::vector<ScanItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.name);
    return out;
}

TEST(ScanOrderings, ItemOrders) {
    const Date now = std::chrono::system_clock::now();
    // Section outranks date: "a" is the oldest yet comes first. Within "b" the newest leads and
    // the undated item goes last.
    std::vector<ScanItem> mail = {item("old", "b", 0, now - 48h), item("undated", "b"), item("new", "b", 0, now),
                                  item("a", "a", 0, now - 100h)};
    sortMailAttachments(mail);
    EXPECT_EQ(names(mail), (std::vector<std::string>{"a", "new", "old", "undated"}));

    // x and z share one date and keep their input order.
    std::vector<ScanItem> backups = {item("x", {}, 0, now - 1h), item("y", {}, 0, now), item("z", {}, 0, now - 1h),
                                     item("none")};
    sortNewestFirst(backups);
    EXPECT_EQ(names(backups), (std::vector<std::string>{"y", "x", "z", "none"}));

    // An item without a section precedes the named ones, even at size 0.
    std::vector<ScanItem> models = {item("s1", "s", 1), item("none", std::nullopt, 0), item("s2", "s", 2)};
    sortBySectionThenSize(models);
    EXPECT_EQ(names(models), (std::vector<std::string>{"none", "s2", "s1"}));
}

TEST(ScanOrderings, LargestDescendantsAtTheFloorAndCapped) {
    std::vector<std::pair<std::string, Measure>> totals;
    totals.push_back({"exact", {16 * kMiB, 1}});
    totals.push_back({"below", {16 * kMiB - 1, 1}});
    // Sizes run from 17 to 46 MiB. Of the 31 entries at or above the 16 MiB floor, 24 stay, d29
    // down to d6, so "exact" falls to the cap here.
    for (int i = 0; i < 30; ++i) {
        std::string name = "d";
        name += std::to_string(i);
        totals.push_back({name, {(17 + i) * kMiB, 2}});
    }
    auto nodes = largestDescendants(totals);
    ASSERT_EQ(nodes.size(), 24u);
    EXPECT_EQ(nodes.front().path, "d29");
    EXPECT_EQ(nodes.back().path, "d6");
    auto few = largestDescendants({{"exact", {16 * kMiB, 3}}, {"below", {16 * kMiB - 1, 1}}});
    ASSERT_EQ(few.size(), 1u);
    EXPECT_EQ(few[0], (DirEvidenceNode{"exact", 16 * kMiB, 3}));
}

TEST(ScanOrderings, InspectionIdentityOfRealFoldersOnly) {
    TempDir t;
    t.mkdir("real/inner");
    t.write("file");
    fs::create_directory_symlink(t / "real", t / "link");
    const auto id = inspectionIdentity(t / "real/inner");
    ASSERT_TRUE(id);
    EXPECT_NE(id->find(':'), std::string::npos);
    EXPECT_FALSE(inspectionIdentity(t / "link/inner"));
    EXPECT_FALSE(inspectionIdentity(t / "link"));
    EXPECT_FALSE(inspectionIdentity(t / "file"));
    EXPECT_FALSE(inspectionIdentity(t / "missing"));
    // The identity must survive a rename, so it can't be derived from the path.
    fs::rename(t / "real/inner", t / "real/renamed");
    EXPECT_EQ(inspectionIdentity(t / "real/renamed"), id);
}

TEST(ScanOrderings, InspectionListsNonEmptySubfoldersLargestThenShorterName) {
    // Three folders tie at 10: the shorter "a" wins, then "ab" precedes "bb" alphabetically.
    std::map<std::string, InspectionStats> stats = {
        {"bb", {10, 1, {}}}, {"a", {10, 1, {}}}, {"ab", {10, 1, {}}}, {"big", {20, 1, {}}}, {"empty", {0, 3, {}}}};
    auto order = inspectionOrder({"bb", "a", "ab", "big", "empty", "unknown"}, stats);
    EXPECT_EQ(order, (std::vector<std::string>{"big", "a", "ab", "bb"}));
    EXPECT_FALSE(inspectionListed("empty", stats));
    EXPECT_EQ(deepScanProgressText("/home/ann/x", "/home/ann"), L("scan.step.analyzing", "~/x"));
}

}  // namespace ScanOrderingsTest
}  // namespace tessary::ScanEngine
