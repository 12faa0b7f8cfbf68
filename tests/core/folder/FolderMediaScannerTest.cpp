/*
 * Checks how a folder tree becomes an inventory of photos and videos. The walking tests build real
 * files in a temporary directory and compare the paths found, while live pairing and the displayed
 * location are tested on made-up paths that never touch the disk. A file is taken as media by its
 * name or, failing that, by its first bytes, and the pairs are then worked out from the listed
 * files. Paths are compared as plain bytes throughout.
 */
#include "core/folder/FolderMediaScanner.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <filesystem>
#include <map>
#include <string>

#include "support/TempDir.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace FolderMediaScannerTest {

namespace fs = std::filesystem;

// Sorted so that the tests do not depend on the order in which the walk meets the files; expected
// lists must therefore be written in byte order.
std::vector<std::string> urls(const FolderInventory& inv) {
    std::vector<std::string> out;
    for (const auto& f : inv.files) out.push_back(f.url);
    std::ranges::sort(out);
    return out;
}

// Sets only the path and the video flag, which is all that the pairing cases vary.
FolderMediaFile media(std::string url, bool video) {
    FolderMediaFile f;
    f.url = std::move(url);
    f.isVideo = video;
    return f;
}

TEST(FolderMediaScanner, ListsOnlyVisibleMediaOutsidePackagesAndNeverFollowsLinks) {
    test::TempDir dir;
    // The content is not a real picture, so the type expected below can only come from the
    // extension. Its five bytes are the size checked later.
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
    // Removing the target leaves trip/linked dangling, and the walk has to pass over it without
    // giving up on the rest of the folder.
    fs::remove_all(dir / "elsewhere");
    dir.write("elsewhere2/e.jpg", "seen once");
    // This link leads to a folder that exists. Scanning trip must not list e.jpg through it, and
    // scanning the whole directory must list it once, under its own path.
    fs::create_directory_symlink(dir / "elsewhere2", dir / "trip/linked2");

    const auto inv = FolderMediaScanner::inventory((dir / "trip").string());
    EXPECT_EQ(urls(inv), (std::vector{heic.string(), mov.string()}));
    EXPECT_EQ(inv.livePairURLs, (std::set{heic.string(), mov.string()}));
    // Picks the photo whichever of the two files the inventory lists first.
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
    // The name holds a byte that is not valid UTF-8 and a line break; the path has to come back
    // unchanged, or the file could not be found again.
    const std::string odd = "b\xff\n.jpg";
    const auto weird = dir.write(odd, "3");
    const auto inv = FolderMediaScanner::inventory(dir.path().string());
    // Upper-case letters sort before lower-case ones in byte order, so a.JPG comes first. This
    // needs a file system that tells the two names apart.
    EXPECT_EQ(urls(inv), (std::vector{upper.string(), lower.string(), weird.string()}));
    // The two names agree once lower-cased, but both are stills, and a pair needs a video.
    EXPECT_TRUE(inv.livePairURLs.empty());
}

TEST(FolderMediaScanner, MissingRootOrFileRootGivesTheEmptyInventory) {
    test::TempDir dir;
    EXPECT_EQ(FolderMediaScanner::inventory((dir / "missing").string()), FolderInventory{});
    const auto file = dir.write("a.jpg", "x");
    // A file given as the root yields nothing, although the same file is listed when its folder is
    // scanned.
    EXPECT_EQ(FolderMediaScanner::inventory(file.string()), FolderInventory{});
    EXPECT_EQ(FolderMediaScanner::inventory(dir.path().string()).files.size(), 1u);
}

TEST(FolderMediaScanner, LivePairsFormPerFolderOnTheLowerCasedNameWithoutTheLastExtension) {
    struct Case {
        std::vector<FolderMediaFile> files;
        std::set<std::string> pairs;
    };
    // A pair needs a still and a video with the same key in the same folder. IMG_0001.HEIC and
    // img_0001.mov both give img_0001, while photo.tar.jpg gives photo.tar and so misses
    // photo.mov. Every still that shares the key with a video belongs, hence the set of three. In
    // the last case the dot in the folder name must not cut the key, or a and b would both shrink
    // to /r.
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
    // Inside the root the location starts with the root's own name, with or without a trailing
    // slash. PicturesX begins with the same letters as the root but is another folder, so it falls
    // back to the home form. A root of / has no name to show and falls back as well, and paths
    // outside the home stay absolute.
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
        // The home folder is passed in, so the result does not depend on who runs the test.
        EXPECT_EQ(f.location(c.root, "/Users/u"), c.location) << c.file;
    }
}

// Each common container is a video by its name, and by its first bytes when
// its name does not say (a recorder's own extension, or none at all).
TEST(FolderMediaScanner, MoviesAreKnownByTheirNameOrElseByTheirFirstBytes) {
    test::TempDir dir;
    struct Case {
        const char* ext;
        FolderContentType type;
    };
    const Case cases[] = {
        {"mp4", FolderContentType::mpeg4Movie}, {"mov", FolderContentType::quickTimeMovie},
        {"mkv", FolderContentType::matroska},   {"webm", FolderContentType::webm},
        {"avi", FolderContentType::avi},        {"3gp", FolderContentType::mpeg4Movie},
        {"ts", FolderContentType::mpeg},        {"m2ts", FolderContentType::mpeg},
        {"mpg", FolderContentType::mpeg},
    };
    std::map<std::string, FolderContentType> want;
    for (const auto& c : cases) {
        const fs::path clip = test::testClip(std::string("containers/clip.") + c.ext);
        fs::copy_file(clip, dir / (std::string("clip.") + c.ext));
        want[(dir / (std::string("clip.") + c.ext)).string()] = c.type;
        // The same bytes under names that do not say, made large enough to
        // be worth a look: only the head is read.
        for (const std::string& name : {std::string("recording-") + c.ext, std::string("take-") + c.ext + ".dat"}) {
            fs::copy_file(clip, dir / name);
            // Growing the file pads its end and leaves the head as it was; the maximum keeps a
            // longer clip from being cut.
            fs::resize_file(dir / name, std::max<std::uintmax_t>(fs::file_size(clip), 512 * 1024));
            want[(dir / name).string()] = c.type;
        }
    }
    // Neither a small unknown file nor a large one of other bytes is a movie.
    dir.write("notes", std::string(600 * 1024, 'x'));
    // The literal is split because the f of ftyp would otherwise be read as part of the hex
    // escape, and the length is given because the leading zero byte would end the string at once.
    // It starts like a movie but is too small to be looked into.
    dir.write("tiny", std::string_view("\0\0\0\x18"
                                       "ftypmp42",
                                       12));
    const auto inv = FolderMediaScanner::inventory(dir.path().string());
    std::map<std::string, FolderContentType> got;
    for (const auto& f : inv.files) {
        EXPECT_TRUE(f.isVideo) << f.url;
        // Has to stop the test here, since the next line dereferences the type.
        ASSERT_TRUE(f.contentType) << f.url;
        got[f.url] = *f.contentType;
    }
    // Comparing whole maps also proves that notes and tiny were left out: nine clips under three
    // names each make 27 entries.
    EXPECT_EQ(got, want);
}

}  // namespace FolderMediaScannerTest
}  // namespace tessary
