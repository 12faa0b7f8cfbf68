/*
 * Checks the disk scan history, which keeps one JSON file per scan in a records folder and also
 * reads an older single file, scan-history.json. readRecords() merges both sources, sorts them
 * newest first, stops at 50 and reports errors, while load() returns an empty list when the read
 * fails. upsert() writes the record's own file, sets damaged record files aside and then deletes
 * record files that fall outside the newest 50. The older file takes part in reading and in the
 * count of 50, but its content must come through each upsert unchanged. The tests plant files
 * through the fixture and then compare the store's answers with what is on disk.
 */
#include "core/history/DiskScanHistoryStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <limits>
#include <set>

#include "support/TempDir.h"

namespace tessary {
namespace DiskScanHistoryStoreTest {

using test::readFile;
using test::TempDir;
using Mode = DiskScanRecord::Mode;

Date at(double s) { return *Json::dateFromReferenceSeconds(s); }

std::string name(std::string_view prefix, int i) {
    std::string s(prefix);
    s.append(std::to_string(i));
    return s;
}

// Builds a quick scan with one group holding one item, so size is also the record's total. Passing
// nullopt for the date gives an undated record.
DiskScanRecord quick(std::string id, std::optional<double> scannedAt, std::int64_t size = 10) {
    DiskScanRecord r;
    r.id = std::move(id);
    r.mode = Mode::quick;
    if (scannedAt) r.scannedAt = at(*scannedAt);
    r.groups = {ScanGroup{GroupKind::systemCache,
                          {ScanItem{.url = FileUrl::directory("/x"), .name = "x", .detail = "", .size = size}}}};
    r.language = "en";
    return r;
}

// store is built from tmp.path(), so tmp has to stay declared first.
struct Fixture {
    TempDir tmp;
    DiskScanHistoryStore store = DiskScanHistoryStore::inFolder(tmp.path());

    // Writes a record file directly, as an earlier run would have left it.
    void put(const DiskScanRecord& r) const { tmp.write(relative(r.id), Json::encode(r)); }
    std::string relative(std::string_view id) const {
        return "scan-history-records/" + DiskScanHistoryStore::recordFileName(id);
    }
    // Counts by the exact extension ".json", so a file renamed to "x.json.damaged" does not count,
    // its extension being ".damaged". The records folder must exist, or the iterator throws.
    std::size_t recordFileCount() const {
        std::size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(store.recordsFolder()))
            if (e.path().extension() == ".json") ++n;
        return n;
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& r : store.load()) out.push_back(r.id);
        return out;
    }
};

TEST(DiskScanHistoryStoreTest, RecordFileIsNamedByTheSha256OfItsIdAndIsPrivate) {
    EXPECT_EQ(DiskScanHistoryStore::recordFileName("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.json");
    // 64 hexadecimal digits plus the five characters of ".json" make 69, however long the id is.
    // Hashing also keeps characters of the id out of the file name.
    EXPECT_EQ(DiskScanHistoryStore::recordFileName("legacy-quick-12.5").size(), 69u);

    Fixture f;
    EXPECT_EQ(f.store.url(), f.tmp / "scan-history.json");
    auto outcome = f.store.upsert(quick("S1", 788918400.5));
    ASSERT_TRUE(outcome) << outcome.error().describe();
    const auto file = f.store.recordURL("S1");
    EXPECT_EQ(file.parent_path(), f.tmp / "scan-history-records");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600);

    const auto doc = nlohmann::json::parse(readFile(file));
    EXPECT_EQ(doc["id"], "S1");
    EXPECT_EQ(doc["mode"], "quick");
    EXPECT_DOUBLE_EQ(doc["scannedAt"].get<double>(), 788918400.5);
    EXPECT_EQ(doc["language"], "en");
    EXPECT_FALSE(doc.contains("deepSession"));
    EXPECT_FALSE(doc["groups"][0]["items"][0].contains("id"));

    ASSERT_EQ(outcome->summaries.size(), 1u);
    EXPECT_EQ(outcome->summaries[0], (DiskScanSummary{"S1", Mode::quick, at(788918400.5), std::nullopt, 1, 10, true}));
    EXPECT_FALSE(std::filesystem::exists(f.store.url())) << "the legacy file is never written";
}

TEST(DiskScanHistoryStoreTest, DatesCompletenessAndSummaries) {
    // The three deep records are built from one another, so each differs from the one before by
    // what is set here: no report, a report without a summary, then a report with a summary and a
    // scan date.
    DiskScanRecord deepNoReport = quick("D0", std::nullopt);
    deepNoReport.mode = Mode::deep;
    DiskScanRecord deepNoSummary = deepNoReport;
    deepNoSummary.id = "D1";
    deepNoSummary.deepSession = DeepSession{};
    deepNoSummary.deepSession->id = "D1";
    deepNoSummary.deepSession->generatedAt = at(500);
    DiskScanRecord deepDone = deepNoSummary;
    deepDone.id = "D2";
    deepDone.deepSession->summary = InsightsService::DeepSummary{};
    deepDone.deepSession->generatedAt = at(300);
    deepDone.scannedAt = at(100);

    // A quick scan counts as complete without any report, whereas a deep one needs a report that
    // has its summary.
    EXPECT_TRUE(quick("Q", std::nullopt).analysisComplete());
    EXPECT_FALSE(deepNoReport.analysisComplete());
    EXPECT_FALSE(deepNoSummary.analysisComplete());
    EXPECT_TRUE(deepDone.analysisComplete());
    EXPECT_EQ(deepNoSummary.date(), at(500)) << "dated by the report's generatedAt";
    EXPECT_EQ(deepDone.date(), at(100)) << "scannedAt wins";
    EXPECT_EQ(deepNoReport.date(), std::nullopt);

    const auto s = DiskScanSummary::from(deepDone);
    EXPECT_EQ(s.generatedAt, at(300));
    EXPECT_EQ(s.date(), at(100));

    DiskScanRecord two = quick("T", 1);
    // push_back may be given an element of the same vector; the copy is made correctly even if the
    // storage grows. The record ends with one item in the first group and two in the second, 3 x
    // 10 = 30 bytes.
    two.groups.push_back(two.groups[0]);
    two.groups[1].items.push_back(two.groups[1].items[0]);
    EXPECT_EQ(two.items().size(), 3u);
    EXPECT_EQ(two.scannedBytes(), 30);
    EXPECT_EQ(DiskScanSummary::from(two).itemCount, 3);
    EXPECT_EQ(DiskScanSummary::from(two).scannedBytes, 30);

    Fixture f;
    f.put(deepNoReport);
    f.put(deepNoSummary);
    f.put(deepDone);
    f.put(quick("Q9", 900));
    // The dates compared are 900, 500 from the report, 100 from the scan, and none. D2 would still
    // follow D1 by its report date of 300, but its scan date is the one used.
    EXPECT_EQ(f.ids(), (std::vector<std::string>{"Q9", "D1", "D2", "D0"})) << "undated last";
}

// Sizes come back from files a user can write: huge ones stop at the
// largest value and negative ones add nothing, instead of a total that
// wraps round to a negative number of bytes.
TEST(DiskScanHistoryStoreTest, StoredSizesAreSummedWithSaturation) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    DiskScanRecord r = quick("S", 1, kMax);
    r.groups.push_back(r.groups[0]);
    r.groups[1].items.push_back(r.groups[1].items[0]);
    // The second group now holds the largest value and -2. Its total must be exactly the largest
    // value; if the negative size were added, it would come out 2 lower.
    r.groups[1].items[1].size = -2;
    Fixture f;
    // The record goes through a file first, which also shows that the largest 64-bit size survives
    // the JSON round trip.
    f.put(r);
    const auto stored = f.store.load();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].scannedBytes(), kMax);
    EXPECT_EQ(DiskScanSummary::from(stored[0]).scannedBytes, kMax);
    EXPECT_EQ(stored[0].groups[1].totalSize(), kMax);

    DiskScanRecord small = quick("N", 1, -2);
    EXPECT_EQ(small.scannedBytes(), 0);
    EXPECT_EQ(DiskScanSummary::from(small).scannedBytes, 0);
}

TEST(DiskScanHistoryStoreTest, LegacyRecordsMergeAndTheRecordFileWins) {
    Fixture f;
    auto legacyCopy = quick("S1", 10, 1);
    f.tmp.write("scan-history.json", Json::encode(std::vector<DiskScanRecord>{legacyCopy, quick("L2", 20)}));
    f.put(quick("S1", 30, 2));
    auto records = f.store.readRecords();
    ASSERT_TRUE(records) << records.error().describe();
    ASSERT_EQ(records->size(), 2u);
    // The order confirms which copy of S1 won: its file is dated 30, ahead of L2 at 20, while the
    // older copy's date of 10 would have put it last.
    EXPECT_EQ((*records)[0].id, "S1");
    EXPECT_EQ((*records)[0].scannedBytes(), 2);
    EXPECT_EQ((*records)[1].id, "L2");
}

TEST(DiskScanHistoryStoreTest, CapOfFiftyPrunesTheOldestRecordFiles) {
    Fixture f;
    for (int i = 0; i < 51; ++i) f.put(quick(name("S", i), 1000 + i));
    auto records = f.store.readRecords();
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 50u);
    EXPECT_EQ(records->front().id, "S50");
    EXPECT_EQ(records->back().id, "S1");

    // The upsert makes 52 files, so two must go: S0, which was already beyond the limit, and S1,
    // pushed out by the new record.
    auto outcome = f.store.upsert(quick("NEW", 5000));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->summaries.size(), 50u);
    EXPECT_EQ(outcome->summaries.front().id, "NEW");
    EXPECT_EQ(f.recordFileCount(), 50u);
    EXPECT_FALSE(std::filesystem::exists(f.store.recordURL("S0")));
    EXPECT_FALSE(std::filesystem::exists(f.store.recordURL("S1")));

    // Too old to be kept: written and deleted again in the same call.
    outcome = f.store.upsert(quick("ANCIENT", 1));
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(std::filesystem::exists(f.store.recordURL("ANCIENT")));
    for (const auto& s : outcome->summaries) EXPECT_NE(s.id, "ANCIENT");

    // The same id again replaces its file rather than adding one.
    ASSERT_TRUE(f.store.upsert(quick("NEW", 6000, 7)));
    EXPECT_EQ(f.recordFileCount(), 50u);
    EXPECT_EQ(f.store.load().front().scannedBytes(), 7);
}

TEST(DiskScanHistoryStoreTest, LegacyFileCountsButIsNeverPrunedOrWritten) {
    Fixture f;
    std::vector<DiskScanRecord> legacy;
    for (int i = 0; i < 80; ++i) legacy.push_back(quick(name("L", i), 100 + i));
    const auto text = Json::encode(legacy);
    f.tmp.write("scan-history.json", text);
    // The records folder does not exist at this point, and that is not an error: the read goes on
    // with the older file alone.
    auto records = f.store.readRecords();
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 50u);
    EXPECT_EQ(records->front().id, "L79");
    EXPECT_EQ(records->back().id, "L30");

    // The 50 newest older records reach back to L30, dated 130, so a record dated 50 finds no
    // place. Its file is written and pruned at once, which shows that the older file's records use
    // up places in the limit.
    ASSERT_TRUE(f.store.upsert(quick("NEW", 50)));  // older than the 50 newest legacy records
    EXPECT_EQ(readFile(f.store.url()), text);
    EXPECT_EQ(f.recordFileCount(), 0u);
}

TEST(DiskScanHistoryStoreTest, OnlyLowerCaseJsonFilesAreRecordsAndABadOneFailsTheRead) {
    Fixture f;
    f.put(quick("S1", 1));
    // The junk would fail to parse if it were read, so a clean result proves that these three
    // names are passed over.
    f.tmp.write("scan-history-records/upper.JSON", "junk");
    f.tmp.write("scan-history-records/notes.txt", "junk");
    f.tmp.write("scan-history-records/x.json.damaged", "junk");
    EXPECT_EQ(f.ids(), (std::vector<std::string>{"S1"}));

    // This is well-formed JSON with a mode that is not known. One such file fails the whole read,
    // so load() gives an empty list even though S1 can still be read.
    f.tmp.write("scan-history-records/bad.json", R"({"id":"B","mode":"slow","groups":[],"language":"en"})");
    auto records = f.store.readRecords();
    ASSERT_FALSE(records);
    EXPECT_EQ(records.error().kind, HistoryError::Kind::damaged);
    EXPECT_TRUE(f.store.load().empty());
}

// One damaged record file must not make every later save add a file that is
// never pruned: the upsert sets the damaged file aside and prunes as usual.
TEST(DiskScanHistoryStoreTest, DamagedRecordFileIsSetAsideAndPruningGoesOn) {
    Fixture f;
    for (int i = 0; i < 50; ++i) f.put(quick(name("S", i), 1000 + i));
    f.tmp.write("scan-history-records/broken.json", "{\"id\":");
    ASSERT_FALSE(f.store.readRecords());

    auto outcome = f.store.upsert(quick("NEW", 5000));
    ASSERT_TRUE(outcome) << outcome.error().describe();
    ASSERT_EQ(outcome->setAside.size(), 1u);
    EXPECT_EQ(outcome->setAside[0], f.tmp / "scan-history-records/broken.json.damaged");
    EXPECT_EQ(readFile(outcome->setAside[0]), "{\"id\":");
    // With the broken file renamed, 51 good records remain and the oldest is pruned, leaving 50.
    EXPECT_EQ(f.recordFileCount(), 50u);
    EXPECT_TRUE(f.store.readRecords()) << "the history reads again";
}

TEST(DiskScanHistoryStoreTest, DamagedLegacyFileIsReportedButDoesNotStopPruning) {
    Fixture f;
    f.tmp.write("scan-history.json", "not json");
    for (int i = 0; i < 50; ++i) f.put(quick(name("S", i), 1000 + i));
    for (int i = 0; i < 5; ++i) {
        auto outcome = f.store.upsert(quick(name("N", i), 5000 + i));
        // A failed outcome here does not mean that nothing was saved: the record is written and
        // pruning is done, and the error tells of the older file, as its path shows. Without
        // pruning, the five upserts would leave 55 files.
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().kind, HistoryError::Kind::damaged);
        EXPECT_EQ(outcome.error().path, f.store.url());
    }
    EXPECT_EQ(f.recordFileCount(), 50u);
    EXPECT_TRUE(std::filesystem::exists(f.store.recordURL("N4")));
    EXPECT_EQ(readFile(f.store.url()), "not json") << "the legacy file is never touched";
}

TEST(DiskScanHistoryStoreTest, FolderThatCannotBeMadeFailsTheUpsert) {
    Fixture f;
    // A plain file under the folder's name blocks both making the folder and listing it, so the
    // write and the read fail with different kinds of error.
    f.tmp.write("scan-history-records", "a file where the folder belongs");
    auto outcome = f.store.upsert(quick("S1", 1));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, HistoryError::Kind::writeFailed);
    auto records = f.store.readRecords();
    ASSERT_FALSE(records) << "a listing failure fails the read";
    EXPECT_EQ(records.error().kind, HistoryError::Kind::unreadable);
}

}  // namespace DiskScanHistoryStoreTest
}  // namespace tessary
