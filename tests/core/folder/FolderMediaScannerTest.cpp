#include "core/folder/FolderMediaScanner.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <filesystem>

#include "support/TempDir.h"

namespace tessary {
namespace FolderMediaScannerTest {

namespace fs = std::filesystem;

std::vector<std::string> urls(const FolderInventory& inv) {
    std::vector<std::string> out;
    for (const auto& f : inv.files) out.push_back(f.url);
    std::ranges::sort(out);
    return out;
}

FolderMediaFile media(std::string url, bool video) {
    FolderMediaFile f;
    f.url = std::move(url);
    f.isVideo = video;
    return f;
}

TEST(FolderMediaScanner, ListsOnlyVisibleMediaOutsidePackagesAndNeverFollowsLinks) {
    test::TempDir dir;
    const auto heic = dir.write("trip/IMG_0001.HEIC", "photo");
    const auto mov = dir.write("trip/IMG_0001.MOV", "movie!");
    dir.write(".DS_Store", "x");
    dir.write(".hidden/a.jpg", "hidden");
    dir.write(".b.jpg", "hidden file");
    dir.write("Photos Library.photoslibrary/originals/c.jpg", "packaged");
    dir.write("notes.txt", "text");
    dir.write("noext", "text");
    fs::create_symlink(heic, dir / "link.jpg");
    dir.write("elsewhere/d.jpg", "outside");
    fs::create_directory_symlink(dir / "elsewhere", dir / "trip/linked");
    fs::remove_all(dir / "elsewhere");
    dir.write("elsewhere2/e.jpg", "seen once");
    fs::create_directory_symlink(dir / "elsewhere2", dir / "trip/linked2");

    const auto inv = FolderMediaScanner::inventory((dir / "trip").string());
    EXPECT_EQ(urls(inv), (std::vector{heic.string(), mov.string()}));
    EXPECT_EQ(inv.livePairURLs, (std::set{heic.string(), mov.string()}));
    const auto& photo = inv.files[inv.files[0].url == heic.string() ? 0 : 1];
    EXPECT_FALSE(photo.isVideo);
    EXPECT_EQ(photo.size, 5);
    EXPECT_EQ(photo.contentType, FolderContentType::heic);
    EXPECT_TRUE(photo.modified.has_value());

    const auto whole = FolderMediaScanner::inventory(dir.path().string());
    EXPECT_EQ(urls(whole), (std::vector{(dir / "elsewhere2/e.jpg").string(), heic.string(), mov.string()}));
}

TEST(FolderMediaScanner, NamesAreBytesAndCaseVariantsAreDistinctFiles) {
    test::TempDir dir;
    const auto upper = dir.write("a.JPG", "1");
    const auto lower = dir.write("a.jpg", "2");
    const std::string odd = "b\xff\n.jpg";
    const auto weird = dir.write(odd, "3");
    const auto inv = FolderMediaScanner::inventory(dir.path().string());
    EXPECT_EQ(urls(inv), (std::vector{upper.string(), lower.string(), weird.string()}));
    EXPECT_TRUE(inv.livePairURLs.empty());
}

TEST(FolderMediaScanner, MissingRootOrFileRootGivesTheEmptyInventory) {
    test::TempDir dir;
    EXPECT_EQ(FolderMediaScanner::inventory((dir / "missing").string()), FolderInventory{});
    const auto file = dir.write("a.jpg", "x");
    EXPECT_EQ(FolderMediaScanner::inventory(file.string()), FolderInventory{});
    EXPECT_EQ(FolderMediaScanner::inventory(dir.path().string()).files.size(), 1u);
}

TEST(FolderMediaScanner, LivePairsFormPerFolderOnTheLowerCasedNameWithoutTheLastExtension) {
    struct Case {
        std::vector<FolderMediaFile> files;
        std::set<std::string> pairs;
    };
    const std::vector<Case> cases{
        {{media("/r/IMG_0001.HEIC", false), media("/r/img_0001.mov", true)}, {"/r/IMG_0001.HEIC", "/r/img_0001.mov"}},
        {{media("/r/a/IMG_0001.HEIC", false), media("/r/b/IMG_0001.MOV", true)}, {}},
        {{media("/r/IMG_1.JPG", false), media("/r/IMG_1.HEIC", false), media("/r/IMG_1.MOV", true)},
         {"/r/IMG_1.JPG", "/r/IMG_1.HEIC", "/r/IMG_1.MOV"}},
        {{media("/r/IMG_1.JPG", false), media("/r/IMG_1.HEIC", false)}, {}},
        {{media("/r/photo.tar.jpg", false), media("/r/photo.tar.mov", true)}, {"/r/photo.tar.jpg", "/r/photo.tar.mov"}},
        {{media("/r/photo.tar.jpg", false), media("/r/photo.mov", true)}, {}},
        {{media("/r.x/a.jpg", false), media("/r.x/b.mov", true)}, {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(FolderMediaScanner::livePairURLs(cases[i].files), cases[i].pairs) << "case " << i;
}

TEST(FolderMediaFile, LocationIsRelativeToTheRootElseHomeAbbreviated) {
    struct Case {
        std::string file;
        std::optional<std::string> root;
        std::string location;
    };
    const std::vector<Case> cases{
        {"/Users/u/Pictures/2020/Trip/a.jpg", "/Users/u/Pictures", "Pictures/2020/Trip"},
        {"/Users/u/Pictures/a.jpg", "/Users/u/Pictures/", "Pictures"},
        {"/Users/u/Downloads/a.jpg", "/Users/u/Pictures", "~/Downloads"},
        {"/Users/u/PicturesX/a.jpg", "/Users/u/Pictures", "~/PicturesX"},
        {"/Volumes/Card/DCIM/a.jpg", "/Users/u/Pictures", "/Volumes/Card/DCIM"},
        {"/Users/u/Pictures/a.jpg", "/", "~/Pictures"},
        {"/Users/u/a.jpg", std::nullopt, "~"},
    };
    for (const auto& c : cases) {
        FolderMediaFile f;
        f.url = c.file;
        EXPECT_EQ(f.location(c.root, "/Users/u"), c.location) << c.file;
    }
}

}  // namespace FolderMediaScannerTest
}  // namespace tessary
