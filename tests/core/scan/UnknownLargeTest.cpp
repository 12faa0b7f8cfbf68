/*
 * Checks how large files and folders of unknown origin are found, split into parts, capped and
 * described. The tests fill a temporary home with sized files and call either the whole search,
 * unknownAndRepoItems, or a narrower function such as refineUnknown for one folder or
 * candidateItems for one root. Which paths are offered matters more here than exact sizes, and
 * floors are given in units of one 4 KiB block.
 */
#include "core/scan/UnknownLarge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/scan/ItemHelpers.h"
#include "support/TempDir.h"

namespace tessary::ScanEngine {
namespace UnknownLargeTest {

namespace fs = std::filesystem;
using test::TempDir;

// One 4 KiB block, not 1000 or 1024 bytes: 64 * kB is 256 KiB. Whole blocks keep written and
// allocated size equal on a file system with blocks of that size.
constexpr std::int64_t kB = 4096;

ScanContext contextFor(const TempDir& t) {
    ScanContext c;
    c.env.home = t / "home";
    c.env.systemRoot = t / "root";
    fs::create_directories(c.env.home);
    return c;
}

TEST(UnknownLarge, RefineSplitsOnlyWhenLargeChildrenHoldHalf) {
    TempDir t;
    const auto c = contextFor(t);
    t.writeSized("home/big/one/a", 40 * kB);
    t.writeSized("home/big/two/b", 40 * kB);
    for (int i = 0; i < 5; ++i) t.writeSized("home/big/small" + std::to_string(i), 4 * kB);
    const Measure m = directorySize(t / "home/big");
    // The two children above the floor of 32 units hold 80 of the 100 units written, more than
    // half, so the folder is split into two items and the five small files go unreported.
    auto items = refineUnknown(t / "home/big", m.bytes, m.files, 32 * kB, c);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0].preExcluded);
    EXPECT_FALSE(items[0].recommend);
    EXPECT_EQ(items[0].section, "~/big");

    fs::remove_all(t / "home/big/two");
    for (int i = 0; i < 15; ++i) t.writeSized("home/big/more" + std::to_string(i), 4 * kB);
    const Measure m2 = directorySize(t / "home/big");
    // Now the one large child holds 40 of 40 + 20 + 60 = 120 units, a third, so the folder is
    // offered whole. It had to be measured again because refineUnknown takes the totals from its
    // caller.
    items = refineUnknown(t / "home/big", m2.bytes, m2.files, 32 * kB, c);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].url.path, t / "home/big");
    EXPECT_EQ(items[0].section, "~");
}

TEST(UnknownLarge, RootsProjectsAndTheCap) {
    TempDir t;
    const auto c = contextFor(t);
    // 25 plain folders: only the 20 largest stay, largest first.
    for (int i = 0; i < 25; ++i) t.writeSized("home/f" + std::to_string(i) + "/x", (4 + i) * kB);
    // A root that is itself a project gives artefacts, never an unknown item.
    t.write("home/myapp/package.json", "{}");
    t.writeSized("home/myapp/node_modules/m/x.js", 64 * kB);
    // Known top-level folders are no roots; Movies' files are.
    t.writeSized("home/Library/big", 64 * kB);
    t.writeSized("home/Movies/film.mov", 64 * kB);
    t.writeSized("home/film.mov", 64 * kB);

    // With a floor of 4 units even f0 qualifies, so it is the cap, not the floor, that shortens
    // the list.
    const auto result = unknownAndRepoItems(c, 4 * kB, {});
    ASSERT_EQ(result.unknown.size(), kUnknownCap);
    for (std::size_t i = 1; i < result.unknown.size(); ++i)
        EXPECT_GE(result.unknown[i - 1].size, result.unknown[i].size);
    EXPECT_EQ(result.unknown.front().url.path, t / "home/Movies/film.mov");
    EXPECT_EQ(result.unknown.front().fileCount, 1);
    for (const auto& item : result.unknown) EXPECT_NE(item.url.path, t / "home/myapp");
    // The artefact is below the 50 MiB floor of the stage: no repo item.
    EXPECT_TRUE(result.repo.empty());
}

// A home whose desktop took another language keeps its English folders:
// a film left in ~/Videos is looked into beside ~/Vidéos and ~/Movies, and
// the folders themselves are never offered whole.
TEST(UnknownLarge, TheEnglishFoldersBesideLocalisedOnesAreLookedInto) {
    TempDir t;
    auto c = contextFor(t);
    c.env.configHome = c.env.home / ".config";
    t.write("home/.config/user-dirs.dirs",
            "XDG_VIDEOS_DIR=\"$HOME/Vidéos\"\nXDG_PICTURES_DIR=\"$HOME/Images\"\n"
            "XDG_MUSIC_DIR=\"$HOME/Musique\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
    for (const char* file : {"Videos/old.mkv", "Vidéos/new.mkv", "Movies/clip.mov", "Pictures/scan.tiff",
                             "Images/photo.raw", "Music/album.flac", "Musique/live.flac"})
        t.writeSized(std::string("home/") + file, 64 * kB);

    const auto result = unknownAndRepoItems(c, 32 * kB, {});
    std::vector<fs::path> offered;
    for (const auto& item : result.unknown) offered.push_back(item.url.path.lexically_relative(t / "home"));
    // All seven files are equally large, so their order by size says nothing and the paths are
    // sorted. The expected list is in byte order, where Videos precedes Vidéos because é starts
    // with a byte above e.
    std::ranges::sort(offered);
    const std::vector<fs::path> expected = {"Images/photo.raw",  "Movies/clip.mov",    "Music/album.flac",
                                            "Musique/live.flac", "Pictures/scan.tiff", "Videos/old.mkv",
                                            "Vidéos/new.mkv"};
    EXPECT_EQ(offered, expected);
}

TEST(UnknownLarge, LinuxSettingsAndSecretsStoresAreNeverOffered) {
    TempDir t;
    const auto c = contextFor(t);
    // Each store is well above the floor; only the plain folder is offered.
    for (const char* store : {".config/app/data", ".local/share/keyrings/login.keyring", ".var/app/org.x/data",
                              ".mozilla/firefox/p/places.sqlite", ".thunderbird/p/Inbox", ".ssh/id_rsa",
                              ".gnupg/pubring.kbx", ".pki/nssdb/cert9.db", "snap/app/common/data"})
        t.writeSized(std::string("home/") + store, 64 * kB);
    // As large as each store above, so size is not what sets it apart. snap is the one store
    // without a leading dot, so a rule for hidden names would not cover it.
    t.writeSized("home/plain/data", 64 * kB);

    const auto result = unknownAndRepoItems(c, 32 * kB, {});
    ASSERT_EQ(result.unknown.size(), 1u);
    EXPECT_EQ(result.unknown[0].url.path, t / "home/plain");
}

TEST(UnknownLarge, FolderWithProjectsReportsOnlyProjectFreeChildren) {
    TempDir t;
    const auto c = contextFor(t);
    t.write("home/work/a/go.mod");
    t.write("home/work/b/Cargo.toml");
    t.writeSized("home/work/videos/v.mp4", 64 * kB);
    t.writeSized("home/work/a/data.bin", 64 * kB);
    int projectLines = 0;
    // go.mod and Cargo.toml make a and b projects, so data.bin inside a is not offered although it
    // is as large as v.mp4.
    const auto r = candidateItems(t / "home/work", 32 * kB, c, [&](const std::string&) { ++projectLines; });
    ASSERT_EQ(r.unknown.size(), 1u);
    EXPECT_EQ(r.unknown[0].url.path, t / "home/work/videos");
    EXPECT_EQ(projectLines, 3);  // the root, then each project
    EXPECT_TRUE(candidateItems(t / "home/work", 1 << 30, c, {}).unknown.empty());
}

TEST(UnknownLarge, PayloadFoldersBesideApplications) {
    TempDir t;
    t.mkdir("root/Applications/Vendor/Tool.app/Contents");
    t.mkdir("root/Applications/Vendor/Data/inner");
    t.mkdir("root/Applications/Vendor/.hidden");
    t.mkdir("root/Applications/Direct.app");
    t.mkdir("root/Applications/Deep/a/b/Other.app");
    t.mkdir("root/Applications/Deep/a/b/Payload");
    // A folder is listed when it lies beside an app bundle below the root: Data beside Tool.app,
    // Payload beside Other.app. Data's inner folder, the hidden one and the neighbours of
    // Direct.app in the root itself are not. Limit 6 reaches Other.app four levels down, while
    // limit 2 finds just Vendor's folder.
    const auto found = applicationPayloadCandidates({t / "root/Applications"}, 6);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], t / "root/Applications/Vendor/Data");
    EXPECT_EQ(found[1], t / "root/Applications/Deep/a/b/Payload");
    EXPECT_TRUE(applicationPayloadCandidates({t / "root/Applications"}, 2).size() == 1u);
}

TEST(UnknownLarge, Evidence) {
    TempDir t;
    t.write("f.ZIP");
    auto ev = collectEvidence(t / "f.ZIP");
    EXPECT_EQ(ev.extensions, (std::map<std::string, std::int64_t>{{".zip", 1}}));
    EXPECT_EQ(ev.namingPattern, "human");
    t.mkdir("empty");
    EXPECT_EQ(collectEvidence(t / "empty"), DirEvidence{});

    // Each name repeats one letter from a to f 16 times, all hex digits, and adds the number: i =
    // 7 gives sixteen b and a 7. With the .txt files, sub and .git the folder has 32 children, of
    // which topChildren keeps 8.
    for (int i = 0; i < 15; ++i) t.write("hash/" + std::string(16, 'a' + static_cast<char>(i % 6)) + std::to_string(i));
    for (int i = 0; i < 15; ++i) t.write("hash/name" + std::to_string(i) + ".txt");
    t.write("hash/sub/a/b/c/d/deep.bin");
    t.write("hash/.git/x");
    ev = collectEvidence(t / "hash");
    EXPECT_EQ(ev.topChildren.size(), 8u);
    EXPECT_EQ(ev.markers, (std::vector<std::string>{".git"}));
    EXPECT_EQ(ev.extensions[".txt"], 15);
    EXPECT_EQ(ev.extensions[".bin"], 1);
    // Still 15, so the extensionless x inside .git was not counted.
    EXPECT_EQ(ev.extensions[".无扩展名"], 15);
    // Sixteen hex digits at the front are enough for the hash pattern, even with a dash and a
    // number behind them.
    for (int i = 0; i < 4; ++i) t.write("ids/0123456789abcdef-" + std::to_string(i));
    EXPECT_EQ(collectEvidence(t / "ids").namingPattern, "hash");
}

}  // namespace UnknownLargeTest
}  // namespace tessary::ScanEngine
