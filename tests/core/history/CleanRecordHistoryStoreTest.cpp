/*
 * Checks the cleanup history, one JSON array in history.json, by writing through append(), reading
 * back through load() and inspecting the file itself. File order and load order differ: append
 * puts the new record first and cuts the array to 50, while load sorts by date and returns
 * whatever the file holds. Several tests plant a file by hand before calling the store, to stand
 * for older, damaged or oversized histories. A file whose content is damaged is renamed and
 * replaced by a new history, but one that cannot be read at all makes the append fail and stays
 * where it is.
 */
#include "core/history/CleanRecordHistoryStore.h"
#include "core/support/Json.h"

#include <gtest/gtest.h>
#include <fstream>
#include <functional>
#include <limits>

#include "support/BoundedRun.h"
#include "support/TempDir.h"

namespace tessary {
namespace CleanRecordHistoryStoreTest {

using test::readFile;
using test::TempDir;

// The conversion returns an optional that is dereferenced unchecked, so pass only seconds that
// make a valid date.
Date at(double secondsSince2001) { return *Json::dateFromReferenceSeconds(secondsSince2001); }

// An empty tag leaves sourceScanID unset, so the key is absent from the file. The tag is how the
// tests tell records apart after sorting, since the id is left at its default here.
CleanRecord recordAt(double seconds, std::string tag = {}) {
    CleanRecord r;
    r.date = at(seconds);
    r.freedBytes = 100;
    r.fileCount = 1;
    r.duration = 1.5;
    r.sourceScanID = tag.empty() ? std::nullopt : std::optional<std::string>(tag);
    return r;
}

std::string tag(int i) {
    std::string s = std::to_string(i);
    s.insert(s.begin(), 'r');
    return s;
}

std::string fileWith(const std::vector<CleanRecord>& records) { return Json::encode(records); }

// tmp must stay declared before store: members are initialised in declaration order, and the
// lambda that builds the store's path reads tmp. The data home lies in the temporary folder, which
// keeps the tests away from the user's own history.
struct Fixture {
    TempDir tmp;
    CleanRecordHistoryStore store{[this] {
        Environment env;
        env.dataHome = tmp / "data";
        return CleanRecordHistoryStore::defaultURL(env);
    }()};
};

TEST(CleanRecordHistoryStoreTest, FirstAppendCreatesTheFolderAndAOneRecordArray) {
    Fixture f;
    EXPECT_EQ(f.store.url(), f.tmp / "data/Tessary/history.json");
    // A history that does not exist yet loads as an empty list, not as an error.
    auto empty = f.store.load();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    CleanRecord r;
    r.id = *Uuid::parse("6f9619ff-8b86-4d01-b42d-00cf4fc964ff");
    // The quarter second is exact in binary, so the date can be compared after the round trip
    // without a rounding error.
    r.date = at(788918400.25);  // 2026-01-01T00:00:00.25Z
    r.freedBytes = 4096;
    r.fileCount = 3;
    r.duration = 0.5;
    r.items = {CleanRecordItem{"b", "/a/b", 4096, "delete", std::nullopt}};
    auto outcome = f.store.append(r);
    ASSERT_TRUE(outcome) << outcome.error().describe();
    EXPECT_FALSE(outcome->setAside);

    const auto doc = nlohmann::json::parse(readFile(f.store.url()));
    ASSERT_TRUE(doc.is_array());
    ASSERT_EQ(doc.size(), 1u);
    const auto& o = doc[0];
    // The id was parsed from lower case and is written in upper case.
    EXPECT_EQ(o["id"], "6F9619FF-8B86-4D01-B42D-00CF4FC964FF");
    EXPECT_DOUBLE_EQ(o["date"].get<double>(), 788918400.25);
    EXPECT_EQ(o["freedBytes"], 4096);
    EXPECT_EQ(o["items"][0]["path"], "/a/b");
    EXPECT_FALSE(o["items"][0].contains("fileCount"));
    // Unset optionals are left out of the object altogether rather than written as null.
    for (const char* absent : {"kind", "itemCount", "sourceScanID", "failedCount", "failures"})
        EXPECT_FALSE(o.contains(absent)) << absent;

    auto back = f.store.load();
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 1u);
    EXPECT_EQ(back->front(), r);
}

TEST(CleanRecordHistoryStoreTest, CapKeepsTheNewRecordFirstAndDropsTheOldest) {
    Fixture f;
    std::vector<CleanRecord> fifty;
    // Dates run from 1000 for r0 to 1049 for r49, so the planted file is in oldest-first order,
    // the reverse of what append writes.
    for (int i = 0; i < 50; ++i) fifty.push_back(recordAt(1000.0 + i, tag(i)));
    f.tmp.write("data/Tessary/history.json", fileWith(fifty));

    // Older than all others, yet written first and kept.
    const auto old = recordAt(10, "oldest");
    ASSERT_TRUE(f.store.append(old));
    // The raw file is read here because load() would sort the records and hide the written order.
    // The new record takes slot 0 and the 49 newest others follow by date, r49 down to r1, which
    // makes 50.
    const auto doc = nlohmann::json::parse(readFile(f.store.url()));
    ASSERT_EQ(doc.size(), 50u);
    EXPECT_EQ(doc[0]["sourceScanID"], "oldest");
    EXPECT_EQ(doc[1]["sourceScanID"], "r49");
    EXPECT_EQ(doc[49]["sourceScanID"], "r1") << "r0, the oldest before, is gone";

    auto loaded = f.store.load();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), 50u);
    // Loading sorts by date, so the record dated 10 moves from the first place in the file to the
    // last in the list.
    EXPECT_EQ(loaded->front().sourceScanID, "r49");
    EXPECT_EQ(loaded->back().sourceScanID, "oldest");
}

TEST(CleanRecordHistoryStoreTest, ReadingAppliesNoCapAndEqualDatesKeepFileOrder) {
    Fixture f;
    std::vector<CleanRecord> many;
    // r0 and r1 share the date 5000, which puts them ahead of r2 to r59 at 1002 to 1059. Their
    // order relative to each other can come only from the file, so this fails if the sort is not
    // stable.
    for (int i = 0; i < 60; ++i) many.push_back(recordAt(i < 2 ? 5000 : 1000.0 + i, tag(i)));
    f.tmp.write("data/Tessary/history.json", fileWith(many));
    auto loaded = f.store.load();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->size(), 60u);
    EXPECT_EQ((*loaded)[0].sourceScanID, "r0");
    EXPECT_EQ((*loaded)[1].sourceScanID, "r1");
    EXPECT_EQ((*loaded)[2].sourceScanID, "r59");

    ASSERT_TRUE(f.store.append(recordAt(9000, "new")));
    loaded = f.store.load();
    ASSERT_TRUE(loaded);
    // The cap applies on append: "new", r0 and r1 take three places, and r59 down to r13 fill the
    // other 47.
    ASSERT_EQ(loaded->size(), 50u);
    EXPECT_EQ(loaded->front().sourceScanID, "new");
    EXPECT_EQ(loaded->back().sourceScanID, "r13");  // r0, r1, then r59 down to r13
}

TEST(CleanRecordHistoryStoreTest, NullOptionalsAndAnEmptyArrayLoad) {
    Fixture f;
    f.tmp.write("data/Tessary/history.json", "[]");
    auto loaded = f.store.load();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->empty());

    // An explicit null reads the same as an absent key, and a key the record does not know is
    // skipped instead of making the file count as damaged.
    f.tmp.write("data/Tessary/history.json",
                R"([{"id":"6f9619ff-8b86-4d01-b42d-00cf4fc964ff","date":1,"freedBytes":0,"fileCount":0,)"
                R"("duration":0,"items":[],"kind":null,"itemCount":null,"sourceScanID":null,"failedCount":null,)"
                R"("failures":null,"unknown":true}])");
    loaded = f.store.load();
    ASSERT_TRUE(loaded) << loaded.error().describe();
    ASSERT_EQ(loaded->size(), 1u);
    EXPECT_FALSE(loaded->front().kind);
}

// A record that names where each file went reads back as written; a record
// of an older file, without those fields, still loads, and what its items
// moved to the Trash is not counted as freed.
TEST(CleanRecordHistoryStoreTest, WhereEachFileWentReadsBackAndOldRecordsStillLoad) {
    Fixture f;
    CleanRecord r = recordAt(10);
    r.freedBytes = 0;
    // The sum of the trashed original, 6,300,000, and the trashed screenshot, 100. Nothing has
    // left the disk yet, hence freedBytes of 0.
    r.trashedBytes = 6'300'100;
    r.items = {{.name = "IMG_1.heic",
                .path = "/p/2024/IMG_1.heic",
                .size = 2'100'000,
                .method = "compress",
                .originalSize = 6'300'000,
                .originalPath = "/p/2024/IMG_1.JPG",
                .originalWent = "trash"},
               {.name = "shot.png", .path = "/p/shot.png", .size = 100, .method = "trash", .went = "trash"}};
    ASSERT_TRUE(f.store.append(r));
    auto loaded = f.store.load();
    ASSERT_TRUE(loaded) << loaded.error().describe();
    ASSERT_EQ(loaded->size(), 1u);
    EXPECT_EQ(loaded->front(), r);
    EXPECT_EQ(loaded->front().freedFromDisk(), 0);
    EXPECT_EQ(loaded->front().trashed(), 6'300'100);

    // Written before: "freedBytes" counted the trashed copy as well.
    f.tmp.write("data/Tessary/history.json",
                R"([{"id":"6f9619ff-8b86-4d01-b42d-00cf4fc964ff","date":1,"freedBytes":1500,"fileCount":2,)"
                R"("duration":3,"kind":"folder","items":[)"
                R"({"name":"a.jpg","path":"/f/a.jpg","size":1000,"method":"trash"},)"
                R"({"name":"b.mp4","path":"/f/b.mp4","size":300,"method":"compress","originalSize":800}]}])");
    loaded = f.store.load();
    ASSERT_TRUE(loaded) << loaded.error().describe();
    ASSERT_EQ(loaded->size(), 1u);
    const CleanRecord& old = loaded->front();
    EXPECT_FALSE(old.trashedBytes);
    EXPECT_FALSE(old.items[0].went);
    EXPECT_FALSE(old.items[1].originalPath);
    // With no trashedBytes stored, the amount is worked out from the items: the one with method
    // "trash" has 1000 bytes. Taking that from the stored 1500 leaves 500, which is what
    // compressing b.mp4 from 800 to 300 saved.
    EXPECT_EQ(old.trashed(), 1000);
    EXPECT_EQ(old.freedFromDisk(), 500);
}

// A tool that finishes in two steps records its run again under the same
// id: the second record takes the first one's place, and the fields it adds
// read back while a record written without them still loads.
TEST(CleanRecordHistoryStoreTest, ARecordUnderAKnownIdReplacesItsEarlierSelf) {
    Fixture f;
    f.tmp.write("data/Tessary/history.json",
                R"([{"id":"6f9619ff-8b86-4d01-b42d-00cf4fc964ff","date":1,"freedBytes":0,"fileCount":1,)"
                R"("duration":0,"items":[{"name":"a-cropped.mp4","path":"/v/a-cropped.mp4","size":7,)"
                R"("method":"crop"}],"kind":"video"}])");
    auto first = recordAt(2000, "run");
    first.items = {{"b-cropped.mp4", "/v/b-cropped.mp4", 7, "crop", std::nullopt, std::nullopt}};
    ASSERT_TRUE(f.store.append(first));
    // The copy carries the id over, and that shared id is what turns the next append into a
    // replacement.
    auto second = first;
    second.items = {{"b.mp4", "/v/b.mp4", 7, "crop", std::nullopt, 8}};
    second.freedBytes = 1;
    second.tool = "videoCrop";
    second.failures = std::vector<CleanFailure>{
        {"c.mp4", "/v/c.mp4", CleanFailure::Reason::other, std::nullopt, std::nullopt, std::string("No picture.")}};
    ASSERT_TRUE(f.store.append(second));

    const auto loaded = f.store.load();
    ASSERT_TRUE(loaded) << loaded.error().describe();
    // Three records were written in total, but the two under one id count once. The planted record
    // has another id and must survive both appends.
    ASSERT_EQ(loaded->size(), 2u);
    EXPECT_EQ(loaded->front(), second);
    EXPECT_EQ(loaded->back().items.front().name, "a-cropped.mp4");
    EXPECT_FALSE(loaded->back().tool);
    EXPECT_FALSE(loaded->back().items.front().originalSize);
}

// A damaged history must not stop every later cleanup from being recorded:
// the append keeps the damaged file aside and starts a new history.
TEST(CleanRecordHistoryStoreTest, DamagedFileIsKeptAsideAndANewHistoryStarted) {
    // The four texts are an object instead of an array, JSON cut off midway, a kind that is not
    // known, and an id that is not a UUID. The last two are well-formed JSON, so one bad field in
    // one record is enough to make the whole file count as damaged.
    const char* damaged[] = {
        R"({"not":"an array"})",
        "[{\"id\":",
        R"([{"id":"6f9619ff-8b86-4d01-b42d-00cf4fc964ff","date":1,"freedBytes":0,"fileCount":0,)"
        R"("duration":0,"items":[],"kind":"trash"}])",
        R"([{"id":"not-a-uuid","date":1,"freedBytes":0,"fileCount":0,"duration":0,"items":[]}])",
    };
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        Fixture f;
        f.tmp.write("data/Tessary/history.json", text);
        // Loading reports the damage but leaves the file in place; the append below still finds it
        // there to set aside.
        auto loaded = f.store.load();
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().kind, HistoryError::Kind::damaged);

        auto outcome = f.store.append(recordAt(100, "fresh"));
        ASSERT_TRUE(outcome) << outcome.error().describe();
        ASSERT_TRUE(outcome->setAside);
        EXPECT_EQ(outcome->setAside->parent_path(), f.tmp / "data/Tessary");
        EXPECT_TRUE(outcome->setAside->filename().string().starts_with("history-damaged-"));
        // The name of the kept file has a changing part, so the test checks its start and takes
        // the full path from the outcome.
        EXPECT_EQ(readFile(*outcome->setAside), text) << "the damaged content is kept unchanged";

        loaded = f.store.load();
        ASSERT_TRUE(loaded);
        ASSERT_EQ(loaded->size(), 1u);
        EXPECT_EQ(loaded->front().sourceScanID, "fresh");
    }
}

TEST(CleanRecordHistoryStoreTest, UnreadableFileOrUnencodableRecordWritesNothing) {
    {
        Fixture f;
        // A directory in the file's place makes the read itself fail. That is kept apart from
        // damage: the append gives up instead of moving aside something whose content it never
        // saw.
        f.tmp.mkdir("data/Tessary/history.json");  // cannot be read as a file
        auto loaded = f.store.load();
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().kind, HistoryError::Kind::unreadable);
        auto outcome = f.store.append(recordAt(1));
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().kind, HistoryError::Kind::unreadable);
        EXPECT_TRUE(std::filesystem::is_directory(f.store.url()));
    }
    {
        Fixture f;
        ASSERT_TRUE(f.store.append(recordAt(1, "kept")));
        const std::string before = readFile(f.store.url());
        auto bad = recordAt(2);
        // JSON has no way to write NaN, so encoding fails. It has to fail before the file is
        // touched, or the record already kept would be lost.
        bad.duration = std::numeric_limits<double>::quiet_NaN();
        auto outcome = f.store.append(bad);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().kind, HistoryError::Kind::encodingFailed);
        EXPECT_EQ(readFile(f.store.url()), before);
    }
}

// A history grown to gigabytes (here a sparse file) or nested without end is
// no history: it is neither read in whole nor parsed, and the next record
// starts a new history beside it, the old file kept whole under a new name.
TEST(CleanRecordHistoryStoreTest, AHugeOrEndlesslyNestedFileIsRefusedAndKeptAside) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        std::uintmax_t size;
    };
    // The shift is done in uintmax_t because 2 << 30 does not fit a 32-bit int. As a constant
    // passed by value, it can be used in the lambda below without a capture.
    constexpr std::uintmax_t kSparse = std::uintmax_t{2} << 30;
    const std::vector<Case> cases = {
        {"a 2 GiB sparse file", [](const auto& p) { std::filesystem::resize_file(p, kSparse); }, kSparse},
        {"16 MiB of [", [](const auto& p) { std::ofstream(p, std::ios::binary) << std::string(16u << 20, '['); },
         std::uintmax_t{16} << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        // resize_file needs an existing file and ofstream an existing folder, so an empty file is
        // written first to provide both.
        f.tmp.write("data/Tessary/history.json", "");
        c.make(f.store.url());
        // Both calls run under the memory bound, since append has to judge the old file as well.
        // The result tells which step went wrong: 1 for a load that did not report damage, 2 for
        // an append that failed or set nothing aside.
        const auto outcome = test::boundedRun(
            [&] {
                auto loaded = f.store.load();
                if (loaded || loaded.error().kind != HistoryError::Kind::damaged) return 1;
                auto appended = f.store.append(recordAt(100, "fresh"));
                if (!appended || !appended->setAside) return 2;
                return 0;
            },
            60);
        EXPECT_TRUE(outcome.within(test::kHostileMemoryBound)) << outcome.peakGrowthBytes;
        EXPECT_EQ(outcome.result, 0);
        auto loaded = f.store.load();
        ASSERT_TRUE(loaded) << loaded.error().describe();
        ASSERT_EQ(loaded->size(), 1u);
        EXPECT_EQ(loaded->front().sourceScanID, "fresh");
        std::vector<std::filesystem::path> kept;
        for (const auto& e : std::filesystem::directory_iterator(f.tmp / "data/Tessary")) {
            if (e.path().filename().string().starts_with("history-damaged-")) kept.push_back(e.path());
        }
        // Exactly one file set aside shows that the load after the run did not move anything
        // again.
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(std::filesystem::file_size(kept.front()), c.size) << "the user's file is kept whole";
    }
}

}  // namespace CleanRecordHistoryStoreTest
}  // namespace tessary
