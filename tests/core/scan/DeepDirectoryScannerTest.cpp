/*
 * Builds real directory trees in a temporary folder, runs DeepDirectoryScanner::scan over them and
 * compares the probes it returns with sizes read back from the same files. Some tests also pass a
 * visit callback to see which entries the walk touches, and two put their tree through
 * ScanEngine::inspectDeepDirectory, since both measurers have to agree on hard links and mounts.
 * Expected sizes come from allocated blocks and not from written lengths, so they follow the block
 * size of the file system. Callbacks can run on pool threads, so what they count or collect is
 * atomic or behind a mutex.
 */
#include "core/scan/DeepDirectoryScanner.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

#include "core/scan/DeepInspection.h"
#include "support/MountNamespace.h"
#include "support/TempDir.h"

namespace tessary {
namespace DeepDirectoryScannerTest {
namespace fs = std::filesystem;
using test::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Uses lstat, so a symbolic link is measured itself and not its target. st_blocks counts 512-byte
// units whatever the block size of the file system: a 100-byte file in one 4096-byte block has 8
// of them and gives 4096. A failed lstat gives 0.
std::int64_t allocated(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_blocks) * 512 : 0;
}

// The markers stand in the order a probe has to report them, which DescribesFilesAndFolders relies
// on. concurrent keeps its default here, so tests that need a single thread switch it off
// afterwards.
DeepDirectoryScanner::Request request(std::vector<fs::path> roots, std::int64_t minimum, const fs::path& home = {}) {
    DeepDirectoryScanner::Request r;
    r.roots = std::move(roots);
    r.minimum = minimum;
    r.protectedExtensions = {"photoslibrary", "musiclibrary"};
    r.projectMarkers = {".git", "package.json", "go.mod"};
    r.home = home;
    return r;
}

// Text followed by a number.
std::string num(std::string text, int n) {
    text += std::to_string(n);
    return text;
}

// Keeps the order of the probes, so ElementsAre on the result checks the sort order too. Folders
// of the same name under different parents look alike here; compare url to tell them apart.
std::vector<std::string> names(const std::vector<DeepDirectoryScanner::Probe>& probes) {
    std::vector<std::string> out;
    for (const auto& p : probes) out.push_back(p.url.filename().string());
    return out;
}

class DeepDirectoryScannerTest : public ::testing::Test {
protected:
    TempDir tmp;
    // Probes carry resolved paths, while the temporary folder may itself be reached through a
    // link. fs::canonical throws when the path does not exist, so call this after the fixture is
    // written.
    fs::path real(const fs::path& p) { return fs::canonical(p); }
};

// Names start at 10 so that each number has two digits and path order equals numeric order. c10
// holds 8192 bytes and c21 holds 98304; all twelve reach the floor, and the cap of eight drops the
// smallest, c10 to c13.
TEST_F(DeepDirectoryScannerTest, ReportsLargestChildrenOrTheRootItself) {
    // Twelve children of growing size: only the eight largest, in path order.
    for (int i = 0; i < 12; ++i) tmp.writeSized(num("many/c", 10 + i) + "/f.bin", 8192 * (i + 1));
    // Every child below the floor, but the root reaches it: the root itself.
    for (int i = 0; i < 4; ++i) tmp.writeSized(num("small/d", i) + "/f.bin", 8192);
    const auto floor = allocated(tmp / "many/c10/f.bin");
    // Each of the four children holds a quarter of this floor, and together they reach it exactly.
    const auto smallFloor = 4 * allocated(tmp / "small/d0/f.bin");

    auto many = DeepDirectoryScanner::scan(request({tmp / "many"}, floor));
    EXPECT_THAT(names(many), ElementsAre("c14", "c15", "c16", "c17", "c18", "c19", "c20", "c21"));
    EXPECT_EQ(many[0].fileCount, 1);
    EXPECT_EQ(many[0].size, allocated(tmp / "many/c14/f.bin"));

    auto small = DeepDirectoryScanner::scan(request({tmp / "small"}, smallFloor));
    ASSERT_EQ(small.size(), 1u);
    EXPECT_EQ(small[0].url, real(tmp / "small"));
    EXPECT_EQ(small[0].fileCount, 4);
    EXPECT_EQ(small[0].evidence.topChildren.size(), 4u);

    // One byte above the total. The floor is inclusive, so the scan above reports the root and
    // this one nothing.
    EXPECT_THAT(DeepDirectoryScanner::scan(request({tmp / "small"}, smallFloor + 1)), IsEmpty());
}

TEST_F(DeepDirectoryScannerTest, SymlinkedRootsAreMeasuredOnceAndLinkRootsSkipped) {
    tmp.writeSized("data/big/f.bin", 8192);
    fs::create_directories(tmp / "via");
    fs::create_directory_symlink(tmp / "data", tmp / "via/link");  // a link inside the path
    fs::create_directory_symlink(tmp / "data", tmp / "rootlink");  // the root itself is a link

    auto both = DeepDirectoryScanner::scan(request({tmp / "data", tmp / "via/link/../link/."}, 1));
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both[0].url, real(tmp / "data/big"));
    EXPECT_THAT(DeepDirectoryScanner::scan(request({tmp / "rootlink"}, 1)), IsEmpty());
    EXPECT_THAT(DeepDirectoryScanner::scan(request({tmp / "missing", tmp / "data/big/f.bin"}, 1)), IsEmpty());
}

// The inner root is requested before the outer one, so the result must not depend on that order.
TEST_F(DeepDirectoryScannerTest, NestedRootIsMeasuredInsideTheOuterWalk) {
    tmp.writeSized("A/B/x/f.bin", 64 * 1024);
    tmp.writeSized("A/B/y/f.bin", 8192);
    tmp.writeSized("A/z/f.bin", 8192);
    // The callback may run on several pool threads at once, and the vector cannot take that
    // unlocked.
    std::mutex m;
    std::vector<std::string> visited;
    auto probes = DeepDirectoryScanner::scan(request({tmp / "A/B", tmp / "A"}, 1), {}, [&](const fs::path& p) {
        std::lock_guard lock(m);
        visited.push_back(p.string());
    });
    // A reports B and z; B, a root too, reports x and y.
    EXPECT_THAT(names(probes), ElementsAre("B", "x", "y", "z"));
    EXPECT_EQ(probes[0].size, allocated(tmp / "A/B/x/f.bin") + allocated(tmp / "A/B/y/f.bin"));
    // One walk: every entry is visited exactly once.
    std::sort(visited.begin(), visited.end());
    EXPECT_EQ(std::adjacent_find(visited.begin(), visited.end()), visited.end());
    // The entries below A are B, x, y, z and three files, which makes seven. A second walk for the
    // root B would visit x, y and their two files again and give eleven.
    EXPECT_EQ(visited.size(), 7u);
}

// A file and a hard link to it hold the data once: the measurer and the
// inspection count it once.
TEST_F(DeepDirectoryScannerTest, AFileAndItsHardLinkCountOnce) {
    const auto file = tmp.writeSized("R/pair/file.bin", 256 * 1024);
    fs::create_hard_link(file, tmp / "R/pair/link.bin");
    tmp.writeSized("R/pair/sub/other.bin", 8192);
    // A link in a subfolder as well, so duplicates have to be recognised across folders and not
    // just within one listing.
    fs::create_hard_link(file, tmp / "R/pair/sub/link2.bin");
    const auto expected = allocated(file) + allocated(tmp / "R/pair/sub/other.bin");

    const auto probes = DeepDirectoryScanner::scan(request({tmp / "R"}, 1));
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].size, expected);
    // Four names but two files: file.bin with its two links, and other.bin.
    EXPECT_EQ(probes[0].fileCount, 2);

    const auto inspection =
        ScanEngine::inspectDeepDirectory(ScanItem{.url = FileUrl::directory(tmp / "R")}, tmp.path());
    EXPECT_TRUE(inspection.complete);
    EXPECT_EQ(inspection.measuredBytes, expected);
}

// Another file system mounted inside a root, a bind mount of the same disk
// included, is neither measured nor inspected; a root that is itself a mount
// point inside another root is measured on its own.
TEST_F(DeepDirectoryScannerTest, OtherMountedFileSystemsAreNeverMeasured) {
    const auto own = tmp.writeSized("R/own/f.bin", 64 * 1024);
    for (const char* rel : {"R/tm", "R/bound", "R/nest", "outside/big"}) tmp.mkdir(rel);
    // The body runs in a child process, whose failed expectations would not reach this test's
    // result. Each check therefore returns its own code: 1 to 4 tell which one failed, and 77
    // means that mounting was refused.
    const int rc = test::inOwnMountNamespace([&] {
        for (const char* at : {"R/tm", "R/nest"}) {
            if (::mount("tessary-test", (tmp / at).c_str(), "tmpfs", 0, nullptr) != 0) return 77;
        }
        // A bind mount of the same disk keeps the device number of its source, so comparing st_dev
        // alone would not reveal it.
        if (::mount((tmp / "outside").c_str(), (tmp / "R/bound").c_str(), nullptr, MS_BIND, nullptr) != 0) return 77;
        // Written after mounting, so that the files land on the mounted file systems; files put
        // into R/tm or R/nest earlier would be hidden by the mounts. outside/big/f.bin appears as
        // R/bound/big/f.bin.
        for (const char* rel : {"R/tm/f.bin", "outside/big/f.bin", "R/nest/inner/f.bin"}) {
            tmp.writeSized(rel, 1024 * 1024);
        }
        auto req = request({tmp / "R", tmp / "R/nest"}, 1);
        req.concurrent = false;  // the child process has no pool threads
        const auto probes = DeepDirectoryScanner::scan(req);
        if (probes.size() != 2) return 1;
        if (probes[0].url != real(tmp / "R/own") || probes[1].url != real(tmp / "R/nest/inner")) return 2;
        if (probes[0].size != allocated(own)) return 3;
        const auto inspection =
            ScanEngine::inspectDeepDirectory(ScanItem{.url = FileUrl::directory(tmp / "R")}, tmp.path());
        if (inspection.measuredBytes != allocated(own)) return 4;
        return 0;
    });
    if (rc == 77) GTEST_SKIP() << "cannot mount in a namespace of its own";
    EXPECT_EQ(rc, 0);
}

TEST_F(DeepDirectoryScannerTest, ProtectedPackagesDirectlyInARootAreNeverEntered) {
    tmp.writeSized("root/Photos.photoslibrary/a/f.jpg", 64 * 1024);
    tmp.writeSized("root/other/f.bin", 8192);
    tmp.writeSized("root/deep/Old.photoslibrary/f.jpg", 8192);
    std::atomic<int> insideLibrary = 0;
    auto probes = DeepDirectoryScanner::scan(request({tmp / "root"}, 1), {}, [&](const fs::path& p) {
        // The trailing slash matters: the walk may show the package itself, and just the entries
        // inside it are counted here.
        if (p.string().find("Photos.photoslibrary/") != std::string::npos) ++insideLibrary;
    });
    EXPECT_EQ(insideLibrary, 0);
    EXPECT_THAT(names(probes), ElementsAre("deep", "other"));
    EXPECT_EQ(probes[0].fileCount, 1);  // deeper down it is measured like any folder

    // With only the library, neither it nor the root is reported.
    tmp.writeSized("solo/Photos.photoslibrary/f.jpg", 64 * 1024);
    EXPECT_THAT(DeepDirectoryScanner::scan(request({tmp / "solo"}, 1)), IsEmpty());
}

TEST_F(DeepDirectoryScannerTest, DescribesFilesAndFolders) {
    tmp.writeSized("root/archive.ZIP", 8192);
    tmp.writeSized("root/README", 8192);
    tmp.mkdir("root/empty");
    tmp.write("root/proj/package.json", "{}");
    tmp.mkdir("root/proj/.git");
    tmp.write("root/proj/Makefile", "all:");
    tmp.write("root/proj/src/main.c", "int main;");
    tmp.write("root/proj/src/util.C", "x");
    auto req = request({tmp / "root"}, 0);
    auto probes = DeepDirectoryScanner::scan(req);
    ASSERT_THAT(names(probes), ElementsAre("README", "archive.ZIP", "empty", "proj"));

    const auto& readme = probes[0];
    EXPECT_EQ(readme.fileCount, 1);
    // A probe that is itself a file without an extension uses the key ".", while such a file
    // inside a folder, like Makefile below, is counted under another key.
    EXPECT_EQ(readme.evidence.extensions, (std::map<std::string, std::int64_t>{{".", 1}}));
    EXPECT_EQ(readme.evidence.namingPattern, "human");
    EXPECT_THAT(readme.evidence.topChildren, IsEmpty());
    // Extensions are folded to lower case; for the same reason main.c and util.C together give 2
    // for .c below.
    EXPECT_EQ(probes[1].evidence.extensions, (std::map<std::string, std::int64_t>{{".zip", 1}}));
    EXPECT_EQ(probes[2].evidence.namingPattern, "unknown");
    EXPECT_EQ(probes[2].fileCount, 0);

    const auto& proj = probes[3].evidence;
    EXPECT_THAT(proj.markers, ElementsAre(".git", "package.json"));  // marker order, not listing order
    EXPECT_EQ(proj.extensions, (std::map<std::string, std::int64_t>{{".c", 2}, {".json", 1}, {".无扩展名", 1}}));
    EXPECT_THAT(proj.topChildren, UnorderedElementsAre("package.json", ".git", "Makefile", "src"));
    EXPECT_EQ(proj.namingPattern, "human");
}

// Each case writes its files into sub, the single child of the root, so one probe carries the
// pattern. Of 30 names, 15 hashes are enough for hash and 14 are not. One bundle name against one
// plain name gives bundle-id, so plain names lose a tie as well.
TEST_F(DeepDirectoryScannerTest, NamingPatternFromTheSampledNames) {
    struct Case {
        int hashes, bundles, humans;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {15, 0, 15, "hash"},  // a tie goes to hash
        {14, 0, 16, "human"}, {14, 16, 0, "bundle-id"}, {3, 0, 0, "hash"}, {0, 1, 1, "bundle-id"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string dir = num("case", n++);
        // Fifteen letters alone are one short of a hash; the dash and three digits take the name
        // past 16 characters and keep it unique.
        for (int i = 0; i < c.hashes; ++i)
            tmp.write(dir + "/sub/" + std::string(15, 'a') + num("-", 100 + i) + ".cache");
        for (int i = 0; i < c.bundles; ++i) tmp.write(dir + num("/sub/com.example.app", i) + ".plist");
        for (int i = 0; i < c.humans; ++i) tmp.write(dir + num("/sub/notes", i) + ".txt");
        auto probes = DeepDirectoryScanner::scan(request({tmp / dir}, 0));
        ASSERT_EQ(probes.size(), 1u) << dir;
        EXPECT_EQ(probes[0].evidence.namingPattern, c.expected) << dir;
    }
    EXPECT_TRUE(DeepDirectoryScanner::looksLikeHash("0123456789abcdef"));
    EXPECT_TRUE(DeepDirectoryScanner::looksLikeHash("01234567-89AB-CDEF.tmp"));
    EXPECT_FALSE(DeepDirectoryScanner::looksLikeHash("0123456789abcde"));  // 15 characters
    // Long enough at 17 characters, so it fails for the g, which is no hexadecimal digit.
    EXPECT_FALSE(DeepDirectoryScanner::looksLikeHash("0123456789abcdefg"));
}

TEST_F(DeepDirectoryScannerTest, HiddenFoldersCountButAreDescribedOnlyByThemselves) {
    tmp.write("root/.hidden/a.log", "x");
    tmp.write("root/.hidden/b.log", "x");
    tmp.write("root/visible/c.txt", "x");
    auto probes = DeepDirectoryScanner::scan(request({tmp / "root"}, 0));
    ASSERT_THAT(names(probes), ElementsAre(".hidden", "visible"));
    EXPECT_EQ(probes[0].evidence.extensions, (std::map<std::string, std::int64_t>{{".log", 2}}));
    EXPECT_EQ(probes[0].fileCount, 2);

    // A folder holding a hidden folder counts its files but describes only
    // the visible one.
    tmp.writeSized("outer/root2/.h/big.bin", 8192);
    tmp.write("outer/root2/v/c.txt", "x");
    auto outer = DeepDirectoryScanner::scan(request({tmp / "outer"}, 0));
    ASSERT_EQ(outer.size(), 1u);
    EXPECT_EQ(outer[0].fileCount, 2);
    EXPECT_EQ(outer[0].evidence.extensions, (std::map<std::string, std::int64_t>{{".txt", 1}}));
}

TEST_F(DeepDirectoryScannerTest, ContainerMetadataFileIsSkippedOnlyInAContainerRoot) {
    const std::string meta = ".com.apple.containermanagerd.metadata.plist";
    tmp.write("home/Library/Containers/com.x/" + meta, "m");
    tmp.write("home/Library/Containers/com.x/Data/a.txt", "x");
    tmp.write("home/Other/box/" + meta, "m");
    auto req = request({tmp / "home/Library/Containers", tmp / "home/Other"}, 0, tmp / "home");
    auto probes = DeepDirectoryScanner::scan(req);
    ASSERT_THAT(names(probes), ElementsAre("com.x", "box"));
    // com.x holds two files, and just Data/a.txt is counted; the same metadata name in box counts
    // like any file.
    EXPECT_EQ(probes[0].fileCount, 1);
    EXPECT_THAT(probes[0].evidence.topChildren, ElementsAre("Data"));
    EXPECT_EQ(probes[1].fileCount, 1);
    EXPECT_THAT(probes[1].evidence.topChildren, ElementsAre(meta));
}

TEST_F(DeepDirectoryScannerTest, DescendantTotalsFromSixteenMebibytes) {
    tmp.writeSized("root/top/a/b/c/d/big.bin", 16 * 1024 * 1024);
    tmp.writeSized("root/top/small/f.bin", 8192);
    // Allocated size can differ from the written length, for example under compression, and the
    // exact totals below would then not apply.
    if (allocated(tmp / "root/top/a/b/c/d/big.bin") != 16 * 1024 * 1024) GTEST_SKIP() << "file system rounds sizes";
    auto probes = DeepDirectoryScanner::scan(request({tmp / "root"}, 0));
    ASSERT_EQ(probes.size(), 1u);
    const auto& d = probes[0].evidence.descendants;
    ASSERT_EQ(d.size(), 3u);  // three levels only; "small" is below the floor
    // Paths are relative to the probe top, not to the root. The fourth level, a/b/c/d, is left out
    // although it holds the same 16 MiB.
    EXPECT_EQ(d[0].path, "a");
    EXPECT_EQ(d[1].path, "a/b");
    EXPECT_EQ(d[2].path, "a/b/c");
    EXPECT_EQ(d[2].sizeBytes, 16 * 1024 * 1024);
    EXPECT_EQ(d[2].fileCount, 1);
}

// Below the top two levels a root is measured by several walks side by side;
// merged, they must give exactly what one walk gives: sizes, descendant
// totals, the capped extension sample in walk order, names, hidden folders,
// nested roots at and below the split, protected packages and links.
TEST_F(DeepDirectoryScannerTest, SplitWalksMeasureWhatOneWalkMeasures) {
    for (int i = 0; i < 90; ++i) tmp.writeSized(num("R/a/f", i) + ".txt", 512);
    // Odd numbers get .jpg and even ones no extension, so the mix in a capped sample depends on
    // the order in which files are met.
    for (int i = 0; i < 150; ++i) tmp.writeSized(num("R/a/b/g", i) + (i % 2 ? ".jpg" : ""), 1024);
    tmp.writeSized("R/a/b/c/d/e/deep.png", 20 * 1024 * 1024);
    for (int i = 0; i < 40; ++i) tmp.writeSized(num("R/a/m/h", i) + ".log", 2048);
    tmp.writeSized("R/a/.hidden/inner/x.bin", 4096);
    tmp.writeSized("R/a/.hidden/y.dat", 4096);
    tmp.writeSized("R/a/z-last.txt", 100);
    tmp.writeSized("R/top.bin", 8192);
    tmp.writeSized("R/nested/one/package.json", 10);
    tmp.writeSized("R/nested/one/src/main.js", 3000);
    tmp.writeSized("R/nested/two/com.example.tool/data", 5000);
    tmp.writeSized("R/x/y/inner/k/f.bin", 7000);
    tmp.writeSized("R/x/y/inner/l.bin", 7000);
    tmp.writeSized("R/Music.musiclibrary/db/song.mp3", 9000);
    const auto linked = tmp.writeSized("R/a/b/linked.bin", 64 * 1024);
    // The two names lie in different folders, which separate walks may reach, so the merge has to
    // drop the duplicate.
    fs::create_hard_link(linked, tmp / "R/a/b/c/linked-again.bin");
    // Following this link would measure R/a a second time under R/x.
    fs::create_directory_symlink(tmp / "R/a", tmp / "R/x/loop");

    auto req = request({tmp / "R", tmp / "R/nested", tmp / "R/x/y/inner"}, 0);
    const auto split = DeepDirectoryScanner::scan(req);
    req.concurrent = false;
    const auto whole = DeepDirectoryScanner::scan(req);
    EXPECT_EQ(split, whole);
    // Two empty results would be equal too, so equality alone proves nothing.
    ASSERT_FALSE(whole.empty());
    const auto a = std::find_if(whole.begin(), whole.end(), [&](const auto& p) { return p.url == real(tmp / "R/a"); });
    ASSERT_NE(a, whole.end());
    // In order: f*.txt, g*, deep.png, h*.log, the two files under .hidden, z-last.txt, and
    // linked.bin with its second name left out. That makes 285.
    EXPECT_EQ(a->fileCount, 90 + 150 + 1 + 40 + 2 + 1 + 1);
    int sampled = 0;
    for (const auto& [key, count] : a->evidence.extensions) sampled += count;
    // Even without the two hidden files there are 283 to describe, so the sample stops at its cap.
    EXPECT_EQ(sampled, 200);
}

TEST_F(DeepDirectoryScannerTest, SequentialAndConcurrentAgreeAndCancellationReportsNothing) {
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 3; ++c) tmp.writeSized(num("r", r) + num("/c", c) + "/f", 4096 * (c + 1));
    }
    std::vector<fs::path> roots;
    // Added from r5 down to r0, so finding r0/c0 first shows that the result is sorted and does
    // not follow the request.
    for (int r = 5; r >= 0; --r) roots.push_back(tmp / (num("r", r)));
    auto req = request(roots, 0);
    std::atomic<int> progressCalls = 0;
    auto concurrent = DeepDirectoryScanner::scan(req, [&](const fs::path&) { ++progressCalls; });
    req.concurrent = false;
    EXPECT_EQ(DeepDirectoryScanner::scan(req), concurrent);
    ASSERT_EQ(concurrent.size(), 18u);
    EXPECT_EQ(concurrent.front().url, real(tmp / "r0/c0"));
    EXPECT_GE(progressCalls, 1);

    std::stop_source stop;
    std::atomic<int> visits = 0;
    // req is still sequential here, which makes the count exact: the second visit asks for a stop
    // and no third may follow. With several threads, other visits could already be under way.
    auto cancelled = DeepDirectoryScanner::scan(
        req, {},
        [&](const fs::path&) {
            if (++visits == 2) stop.request_stop();
        },
        stop.get_token());
    EXPECT_THAT(cancelled, IsEmpty());
    EXPECT_EQ(visits, 2);  // the walk stops at the next entry
}

}  // namespace DeepDirectoryScannerTest
}  // namespace tessary
