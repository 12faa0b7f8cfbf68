#include "core/photos/PhotoLibraryIndex.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "PhotoFixtures.h"
#include "PhotoLibraryFixture.h"
#include "core/photos/PhotoFolderLibrary.h"

namespace tessary {
namespace PhotoLibraryIndexTest {
namespace fs = std::filesystem;
using test::idNamed;
using test::LibraryFixture;
using test::makeScene;

void overwrite(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::trunc) << text; }

// Numbers of the user's file are trusted only as integers within range: a
// fraction, a negative size, a side past any picture or a value past the
// 64-bit range damages its record, and only its record.
TEST(PhotoLibraryIndex, ARecordOutOfRangeIsLeftOutAndTheRestKept) {
    PhotoLibraryRecord record;
    record.id = "7A3C0B0E-0000-4000-8000-000000000001";
    record.path = "a.jpg";
    record.width = 4000;
    record.height = 3000;
    const auto good = PhotoLibraryIndex::toJson(record);
    ASSERT_TRUE(PhotoLibraryIndex::recordFromJson(good));
    struct Case {
        const char* key;
        Json::Value value;
    };
    const Case cases[] = {
        {"width", -1},
        {"width", 1e30},
        {"width", 12.5},
        {"height", std::int64_t{1} << 40},
        {"size", -2},
        {"size", std::uint64_t{18446744073709551615u}},
        {"size", "12"},
        {"device", -1},
        {"inode", 1.5},
        {"duration", 1e300},
        {"location", Json::Value{{"latitude", 100.0}, {"longitude", 0.0}}},
        {"path", "../outside.jpg"},
    };
    for (const auto& c : cases) {
        Json::Value bad = good;
        bad[c.key] = c.value;
        if (std::string_view(c.key) == "duration") bad["mediaType"] = "video";
        EXPECT_FALSE(PhotoLibraryIndex::recordFromJson(bad)) << c.key << " " << c.value.dump();
        Json::Value doc = {
            {"version", 1}, {"assets", Json::Value::array({good, bad})}, {"deleted", Json::Value::array()}};
        const auto loaded = PhotoLibraryIndex::parse(doc.dump());
        EXPECT_TRUE(loaded.damaged) << c.key;
        EXPECT_EQ(loaded.live.size(), 1u) << c.key;
    }
    EXPECT_TRUE(PhotoLibraryIndex::parse("{ not json").damaged);
}

// One damaged record used to cost the whole index: favourites were lost and
// a favourite's duplicate was then offered. Now only the damaged record is
// read again from its photo, and the file as it was is kept aside.
TEST(PhotoLibraryIndex, ADamagedRecordCostsOnlyItselfAndTheFileIsKeptAside) {
    LibraryFixture f;
    f.writeJpeg("damaged.jpg", makeScene(11), "2024:05:03 10:00:00");
    f.writeJpeg("favourite.jpg", makeScene(12), "2024:05:02 10:00:00");
    std::string favourite;
    {
        PhotoFolderLibrary lib(f.options());
        const auto refs = lib.fetchAssets();
        favourite = idNamed(refs, "favourite.jpg");
        ASSERT_TRUE(lib.setFavorite(favourite, true));
    }
    const fs::path index = f.options().indexFile;
    auto doc = Json::Value::parse(test::slurp(index));
    for (auto& record : doc["assets"]) {
        if (record["path"] == "damaged.jpg") record["width"] = "wide";
    }
    const std::string damaged = doc.dump(1);
    overwrite(index, damaged);

    PhotoFolderLibrary reread(f.options());
    const auto refs = reread.fetchAssets();
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(idNamed(refs, "favourite.jpg"), favourite);
    for (const auto& r : refs) EXPECT_EQ(r.isFavorite, r.localIdentifier == favourite);
    const auto aside = reread.indexKeptAside();
    ASSERT_TRUE(aside);
    EXPECT_EQ(test::slurp(*aside), damaged);
}

// A truncated, empty or unreadable index used to be replaced by a new one,
// losing the favourite marks only it held (a copy kept aside was overwritten
// by the next). Now the file as it was is kept aside under a name of its own
// beside it (0600), byte for byte, before the new index is written, and the
// library says where; a later damage never overwrites an earlier copy.
TEST(PhotoLibraryIndex, ATruncatedOrUnreadableIndexIsKeptAsideBeforeANewOneIsWritten) {
    LibraryFixture f;
    f.writeJpeg("a.jpg", makeScene(15), "2024:05:03 10:00:00");
    f.writeJpeg("b.jpg", makeScene(16), "2024:05:02 10:00:00");
    {
        PhotoFolderLibrary lib(f.options());
        ASSERT_TRUE(lib.setFavorite(idNamed(lib.fetchAssets(), "a.jpg"), true));
        EXPECT_FALSE(lib.indexKeptAside());
    }
    const fs::path index = f.options().indexFile;
    const std::string whole = test::slurp(index);
    struct Case {
        const char* name;
        std::string text;  // what the index holds; none for a folder in its place
        bool folder = false;
    };
    const Case cases[] = {
        {"truncated", whole.substr(0, whole.size() / 2)},
        {"truncated again", whole.substr(0, whole.size() / 3)},
        {"empty", ""},
        {"a folder", "", true},
    };
    std::vector<fs::path> keptBefore;
    for (const auto& c : cases) {
        fs::remove_all(index);
        if (c.folder) {
            fs::create_directory(index);
        } else {
            overwrite(index, c.text);
            fs::permissions(index, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        }
        PhotoFolderLibrary lib(f.options());
        EXPECT_EQ(lib.fetchAssets().size(), 2u) << c.name;
        const auto aside = lib.indexKeptAside();
        ASSERT_TRUE(aside) << c.name;
        EXPECT_EQ(aside->parent_path(), index.parent_path()) << c.name;
        EXPECT_NE(*aside, index) << c.name;
        if (c.folder) {
            EXPECT_TRUE(fs::is_directory(*aside)) << c.name;
        } else {
            EXPECT_EQ(test::slurp(*aside), c.text) << c.name;
            struct stat st {};
            ASSERT_EQ(::lstat(aside->c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << c.name;
        }
        // The new index is whole again.
        const auto fresh = PhotoLibraryIndex::parse(test::slurp(index));
        EXPECT_FALSE(fresh.damaged) << c.name;
        EXPECT_EQ(fresh.live.size(), 2u) << c.name;
        // Every earlier copy is still there as it was kept.
        for (const auto& earlier : keptBefore) EXPECT_TRUE(fs::exists(earlier)) << c.name << " " << earlier;
        EXPECT_EQ(std::count(keptBefore.begin(), keptBefore.end(), *aside), 0) << c.name << " " << *aside;
        keptBefore.push_back(*aside);
    }
    EXPECT_EQ(test::slurp(keptBefore.front()), whole.substr(0, whole.size() / 2));
}

// Names are bytes: a photo whose name is not UTF-8 is listed, and keeps its
// identifier through the index, which carries the name escaped.
// The cleanup's copies are marked in the index; an index written while they
// still had generated names marks them by those names.
TEST(PhotoLibraryIndex, ACopyOfTheCleanupIsMarkedAndOldIndexesAreRecognisedByName) {
    const struct {
        std::optional<std::string> name;
        bool copy;
    } cases[] = {{std::nullopt, false},
                 {"IMG_0001.HEIC", false},
                 {"Morvanta-Still-anything.heic", true},
                 {"MORVANTA-x.HEIF", true},
                 {"Morvanta-Compressed-x.jpg", false},
                 {"a/b/Morvanta-Still-x.heic", true},
                 {"6f9619ff-8b86-4d01-b42d-00cf4fc964ff.heic", true},
                 {"6F9619FF-8B86-4D01-B42D-00CF4FC964FF.png", false}};
    PhotoLibraryRecord record;
    record.id = "7A3C0B0E-0000-4000-8000-000000000001";
    record.path = "2023/IMG_0001.heic";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.value_or("(none)"));
        record.originalFilename = c.name;
        record.replacement = false;
        auto old = PhotoLibraryIndex::toJson(record);
        ASSERT_FALSE(old.contains("replacement"));
        const auto read = PhotoLibraryIndex::recordFromJson(old);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->replacement, c.copy);
        // Once marked, the mark alone counts, whatever the name.
        record.replacement = true;
        const auto marked = PhotoLibraryIndex::recordFromJson(PhotoLibraryIndex::toJson(record));
        ASSERT_TRUE(marked);
        EXPECT_TRUE(marked->replacement);
    }
    Json::Value unmarked = PhotoLibraryIndex::toJson(record);
    unmarked["replacement"] = false;
    unmarked["originalFilename"] = "Morvanta-Still-x.heic";
    EXPECT_FALSE(PhotoLibraryIndex::recordFromJson(unmarked)->replacement);
    unmarked["replacement"] = "yes";
    EXPECT_FALSE(PhotoLibraryIndex::recordFromJson(unmarked));
}

TEST(PhotoLibraryIndex, ANameThatIsNotUtf8IsKeptWhole) {
    LibraryFixture f;
    const std::string odd = "odd\xff\xfe.jpg";
    f.writeJpeg(odd, makeScene(13));
    f.writeJpeg("plain.jpg", makeScene(14));
    std::string id;
    {
        PhotoFolderLibrary lib(f.options());
        const auto refs = lib.fetchAssets();
        ASSERT_EQ(refs.size(), 2u);
        id = idNamed(refs, odd);
        ASSERT_FALSE(id.empty());
    }
    const std::string text = test::slurp(f.options().indexFile);
    EXPECT_NE(text.find("\"pathEscaped\": \"odd%FF%FE.jpg\""), std::string::npos) << text;
    PhotoFolderLibrary reread(f.options());
    EXPECT_EQ(idNamed(reread.fetchAssets(), odd), id);
    EXPECT_TRUE(reread.sha256OfOriginal(id));
}

}  // namespace PhotoLibraryIndexTest
}  // namespace tessary
