/*
 * Checks what a scan snapshot keeps on its way to a JSON file and back, and when load refuses one.
 * The store points into folders that do not exist yet, so the first save has to create them. The
 * current time is passed to load, which lets the tests set exact ages without waiting. A refused
 * file stays on disk; clear is what removes it.
 */
#include "core/history/ScanSnapshotStore.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace tessary {
namespace ScanSnapshotStoreTest {

using test::TempDir;

// dir_ must stay ahead of store_, whose path is built from it.
class ScanSnapshotStoreTest : public ::testing::Test {
protected:
    TempDir dir_;
    ScanSnapshotStore store_{dir_ / "missing/folder/last-scan.json"};
    Date taken_ = Json::dateFromReferenceSeconds(790'000'000).value();

    std::vector<ScanGroup> groups() const {
        ScanItem item;
        item.url = FileUrl::directory("/home/u/.cache/pip");
        item.name = "pip";
        item.size = 42;
        item.fileCount = 3;
        return {ScanGroup{GroupKind::devCache, {item}}};
    }
};

TEST_F(ScanSnapshotStoreTest, FreshnessBoundary) {
    store_.save(groups(), true, taken_, true, "SCAN-1");
    using std::chrono::seconds;
    // The limit of 1800 seconds is itself stale: an age of 1799 loads, 1800 does not.
    auto loaded = store_.load(taken_ + seconds(1799));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(loaded->fdaGranted);
    EXPECT_EQ(loaded->quickScan, true);
    EXPECT_EQ(loaded->scanID, "SCAN-1");
    ASSERT_EQ(loaded->groups.size(), 1u);
    EXPECT_EQ(loaded->groups[0].items[0].name, "pip");
    EXPECT_EQ(loaded->takenAt, taken_);

    EXPECT_FALSE(store_.load(taken_ + seconds(1800)).has_value());
    // A clock moved back: negative age still loads.
    EXPECT_TRUE(store_.load(taken_ - seconds(3600)).has_value());
    // Stale files stay in place.
    EXPECT_TRUE(std::filesystem::exists(store_.url));
}

TEST_F(ScanSnapshotStoreTest, OptionalKeysAreLeftOut) {
    store_.save(ScanSnapshot{groups(), taken_, false, std::nullopt, std::nullopt});
    // Looks at the raw JSON, since the loaded value alone would not tell a missing key from a null
    // one.
    auto written = Json::parseText(test::readFile(store_.url)).value();
    EXPECT_FALSE(written.contains("quickScan"));
    EXPECT_FALSE(written.contains("scanID"));
    auto loaded = store_.load(taken_);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->quickScan.has_value());
    EXPECT_FALSE(loaded->scanID.has_value());
}

TEST_F(ScanSnapshotStoreTest, UnreadableFilesReadAsAbsentAndStay) {
    std::filesystem::create_directories(store_.url.parent_path());
    // In turn: an empty file, a missing closing brace, no fdaGranted, a group kind that is not
    // accepted, and groups as an object instead of an array. The takenAt values equal taken_, so
    // age is not what gets them refused.
    const std::string docs[] = {
        "",
        R"({"groups":[],"takenAt":790000000)",
        R"({"groups":[],"takenAt":790000000})",
        R"({"groups":[{"kind":"Trash","items":[]}],"takenAt":790000000,"fdaGranted":true})",
        R"({"groups":{},"takenAt":790000000,"fdaGranted":true})",
    };
    for (const auto& doc : docs) {
        dir_.write("missing/folder/last-scan.json", doc);
        EXPECT_FALSE(store_.load(taken_).has_value()) << doc;
        EXPECT_EQ(test::readFile(store_.url), doc);
    }
    // An unknown key and an empty group list are no reason to refuse a file.
    dir_.write("missing/folder/last-scan.json", R"({"groups":[],"takenAt":790000000,"fdaGranted":false,"x":1})");
    EXPECT_TRUE(store_.load(taken_).has_value());
}

TEST_F(ScanSnapshotStoreTest, ClearAndDefaultLocation) {
    store_.clear();  // nothing there: nothing happens
    store_.save(groups(), false, taken_, false);
    store_.clear();
    EXPECT_FALSE(std::filesystem::exists(store_.url));

    Environment env;
    // The default path follows dataHome, so setting it by hand keeps the check inside the
    // temporary folder.
    env.dataHome = dir_.path();
    EXPECT_EQ(ScanSnapshotStore::defaultStore(env).url, dir_ / TESSARY_BUNDLE_ID / "last-scan.json");
}

}  // namespace ScanSnapshotStoreTest
}  // namespace tessary
