/*
 * Exercises the store of photo analysis results and original hashes through real files in a
 * temporary directory. Stores are opened again on the same directory to see what was kept, and
 * hand-written files show what is refused on reading. Entries are looked up by id and date, hashes
 * by a revision built from the photo's properties.
 */
#include "core/photos/FeatureStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <chrono>

#include "PhotoLibraryFixture.h"
#include "core/support/Dates.h"
#include "support/TempDir.h"

namespace tessary {
namespace FeatureStoreTest {
namespace fs = std::filesystem;
using namespace std::chrono;

// Put through storedDate first, so that it compares equal after a trip through the file.
const Date kDate = Json::storedDate(Date(seconds(1'700'000'000)));

// The defaults describe one unchanged photo; a test varies the byte size or width to get another
// revision.
PhotoAssetRef ref(std::string id, std::int64_t bytes = 100, std::int64_t width = 4) {
    PhotoAssetRef r;
    r.localIdentifier = std::move(id);
    r.pixelWidth = width;
    r.pixelHeight = 3;
    r.byteSize = bytes;
    r.modificationDate = kDate;
    return r;
}

TEST(FeatureStore, EntriesHoldOnlyForTheirExactDateAndSurviveTheFile) {
    test::TempDir t;
    {
        // Scoped so that this store is gone before the next one opens the directory, which must
        // then get its entries from the files.
        FeatureStore store(t.path());
        EXPECT_FALSE(fs::exists(store.fileURL()));
        store.save();  // nothing stored: nothing written
        EXPECT_FALSE(fs::exists(store.fileURL()));
        store.put("a", {kDate, 42.5, "QUJD"});
        store.put("b", {Dates::distantPast(), 1.0, std::nullopt});
        store.putOriginalHash("", ref("x"));             // empty digest: ignored
        store.putOriginalHash("abc", ref("x", 100, 0));  // no revision: ignored
        EXPECT_FALSE(store.hashesDirty());
        store.putOriginalHash("abc", ref("c"));
        store.save();
        EXPECT_FALSE(store.analysisDirty());
    }
    FeatureStore store(t.path());
    EXPECT_EQ(store.entry("a", kDate), (PhotoAnalysisEntry{kDate, 42.5, "QUJD"}));
    // The date must match exactly; even one microsecond later counts as a changed photo.
    EXPECT_FALSE(store.entry("a", kDate + microseconds(1)));
    EXPECT_EQ(store.entry("b", Dates::distantPast())->featurePrintBase64, std::nullopt);
    // A print that is absent leaves its key out of the file altogether.
    EXPECT_EQ(test::slurp(store.fileURL()).find("\"b\":{\"featurePrintBase64\""), std::string::npos);
    EXPECT_EQ(store.originalHash(ref("c")), "abc");
    EXPECT_FALSE(store.originalHash(ref("c", 101)));  // the byte size changed
    auto noDate = ref("c");
    noDate.modificationDate.reset();
    EXPECT_FALSE(store.originalHash(noDate));

    // A save with nothing changed leaves both files alone.
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(store.fileURL().c_str(), &before), 0);
    store.save();
    ASSERT_EQ(::stat(store.fileURL().c_str(), &after), 0);
    // The same inode rules out a replaced file, the same modification time one rewritten in place.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST(FeatureStore, AFileWithOneBadEntryIsReadAsEmpty) {
    const struct {
        const char* name;
        const char* analysis;
        const char* hashes;
    } cases[] = {
        {"missing score", R"({"a":{"modificationDate":1.5,"laplacianVariance":2},"b":{"modificationDate":1.5}})",
         R"({"x":{"revision":"r"}})"},
        {"mistyped print", R"({"a":{"modificationDate":1.5,"laplacianVariance":2,"featurePrintBase64":3}})",
         R"({"x":{"revision":1,"sha256":"s"}})"},
        {"not JSON", "{", "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir t;
        t.write("photo-analysis.json", c.analysis);
        t.write("photo-original-hashes-v1.json", c.hashes);
        FeatureStore store(t.path());
        // In the first case "a" itself is well formed and "b" lacks its score, yet "a" must be
        // gone too: one bad entry discards the whole file.
        EXPECT_FALSE(store.entry("a", *Json::dateFromReferenceSeconds(1.5)));
    }
    test::TempDir t;
    // An explicit null for the print is accepted and does not spoil the file.
    t.write("photo-analysis.json", R"({"a":{"modificationDate":1.5,"laplacianVariance":2,"featurePrintBase64":null}})");
    EXPECT_TRUE(FeatureStore(t.path()).entry("a", *Json::dateFromReferenceSeconds(1.5)));
}

TEST(FeatureStore, TheRevisionIsTheDateBitsSizeAndDimensions) {
    auto r = ref("a", 12, 4);
    r.modificationDate = *Json::dateFromReferenceSeconds(1.0);
    // The first number is the bit pattern of the double 1.0, 0x3FF0000000000000, in decimal. Byte
    // size, width and height follow.
    EXPECT_EQ(FeatureStore::originalHashRevision(r), "4607182418800017408|12|4|3");
    r.modificationDate = *Json::dateFromReferenceSeconds(0.0);
    EXPECT_EQ(FeatureStore::originalHashRevision(r), "0|12|4|3");
}

}  // namespace FeatureStoreTest
}  // namespace tessary
