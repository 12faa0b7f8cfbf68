/*
 * Checks the steps around the measuring: which roots a home gives, which of the measured folders
 * are kept, how a probe becomes a list item, and how one folder is inspected further. The
 * selection tests mostly use probes made by hand, so sizes of many GiB need no disk space, while
 * the root and inspection tests write real trees into a temporary folder. Root lists are checked
 * by position, so adding or reordering a standard root means updating the indexes and counts here.
 * An inspection that stops early reports itself as incomplete, and what it did find is read-only.
 */
#include "core/scan/DeepScan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <map>
#include <string>

#include "ScanFixture.h"
#include "core/scan/DeepInspection.h"
#include "support/MountNamespace.h"
#include "support/Numbered.h"
#include "support/TempDir.h"

namespace tessary {
namespace DeepScanTest {
namespace fs = std::filesystem;
using test::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
constexpr std::int64_t GiB = 1024LL * 1024 * 1024;

// Nothing has to exist at the path. The evidence stays empty, so selection is tested on path and
// size alone.
DeepDirectoryScanner::Probe probe(const std::string& path, std::int64_t size, std::int64_t files = 1) {
    return {.url = path, .isDirectory = true, .size = size, .fileCount = files, .evidence = {}};
}

using test::numbered;

std::vector<std::string> paths(const std::vector<DeepDirectoryScanner::Probe>& probes) {
    std::vector<std::string> out;
    for (const auto& p : probes) out.push_back(p.url.string());
    return out;
}

TEST(DeepScanSelection, KeepsTheDeepestOfNestedFoldersOnceAndTheLargestFirst) {
    // /h/a goes because /h/a/b lies inside it, and the repeated /h/a/b is kept once. /h/ab stays
    // although its text begins with /h/a, so nesting has to be decided by whole path components.
    auto kept = ScanEngine::selectDeepFolders({probe("/h/a", 2 * GiB), probe("/h/a/b", GiB), probe("/h/a/b", GiB),
                                               probe("/h/c", GiB), probe("/h/ab", 3 * GiB)});
    // Equal sizes: deeper first, then the measurer's order.
    EXPECT_THAT(paths(kept), ElementsAre("/h/ab", "/h/a/b", "/h/c"));

    std::vector<DeepDirectoryScanner::Probe> many;
    // Sizes run from 1 to 40 GiB. The cap of 32 drops the eight smallest, which leaves f139 with
    // 40 GiB down to f108 with 9 GiB.
    for (int i = 0; i < 40; ++i) many.push_back(probe(numbered("/h/f", 100 + i), (i + 1) * GiB));
    auto capped = ScanEngine::selectDeepFolders(many);
    ASSERT_EQ(capped.size(), 32u);
    EXPECT_EQ(capped.front().url, "/h/f139");
    EXPECT_EQ(capped.back().url, "/h/f108");
    EXPECT_THAT(ScanEngine::selectDeepFolders({}), IsEmpty());
}

TEST(DeepScanSelection, ItemsAreNeverSelectedByDefault) {
    TempDir tmp;
    tmp.mkdir("Downloads/big");
    // A probe with 0 files still becomes an item with a count of 1. The section is the parent
    // folder, written relative to the home.
    auto item = ScanEngine::deepItem(probe((tmp / "Downloads/big").string(), GiB, 0), tmp.path());
    EXPECT_EQ(item.fileCount, 1);
    EXPECT_EQ(item.section, "~/Downloads");
    EXPECT_EQ(item.cost, CostTag::needsConfirm);
    EXPECT_TRUE(item.preExcluded);
    EXPECT_FALSE(item.recommend);
    EXPECT_FALSE(item.selectedByDefault());
    EXPECT_TRUE(item.modifiedDate.has_value());
    EXPECT_FALSE(item.detail.empty());

    // The modification date is read from disk, so a folder that is gone gives an item without one.
    auto missing = ScanEngine::deepItem(probe((tmp / "gone").string(), GiB), tmp.path());
    EXPECT_FALSE(missing.modifiedDate.has_value());
}

TEST(DeepScanSelection, AnEmptyHomeGivesNoGroupAndNestedRootsArePassed) {
    TempDir tmp;
    ScanEngine::ScanContext context;
    context.env.home = tmp / "home";
    context.env.systemRoot = tmp / "root";
    tmp.write("home/Downloads/small.txt", "x");
    EXPECT_THAT(ScanEngine::scanDeep(context), IsEmpty());
    auto roots = ScanEngine::deepScanRoots(context);
    // Few of these folders exist in the fixture: the standard roots are listed whether or not they
    // are there, and the scan above still gives no group.
    ASSERT_EQ(roots.size(), 19u);
    EXPECT_EQ(roots[10], tmp / "home/Library/Developer/CoreSimulator");
    EXPECT_EQ(roots[18], tmp / "root/Library/Developer");
}

// A Linux home: toolchain stores and application data are measured, the
// settings and secrets stores are not, and a toolchain is marked as one.
TEST(DeepScanSelection, LinuxHomeRootsAndToolchainMarks) {
    TempDir tmp;
    ScanEngine::ScanContext context;
    context.env.home = tmp / "home";
    context.env.systemRoot = tmp / "root";
    constexpr std::int64_t big = 300LL * 1024 * 1024;
    // The five stores hold the same 300 MiB, so where a store lies, and not its size, decides
    // whether it is reported.
    test::allocate(tmp, "home/.rustup/toolchains/stable/lib/librustc.so", big);
    test::allocate(tmp, "home/.local/share/app/store/blob", big);
    test::allocate(tmp, "home/.local/share/keyrings/store/login.keyring", big);
    test::allocate(tmp, "home/.config/app/profile/data", big);
    test::allocate(tmp, "home/.ssh/keys/id", big);
    tmp.write("home/notes.txt", "x");

    const auto roots = ScanEngine::deepScanRoots(context);
    // The 19 standard roots come first, then the two found in this home. Below .local/share the
    // single application folder becomes a root, and keyrings beside it does not.
    ASSERT_EQ(roots.size(), 21u);
    EXPECT_EQ(roots[19], tmp / "home/.rustup");
    EXPECT_EQ(roots[20], tmp / "home/.local/share/app");

    const auto groups = ScanEngine::scanDeep(context);
    ASSERT_EQ(groups.size(), 1u);
    std::map<std::string, std::vector<std::string>> found;
    for (const auto& item : groups[0].items) found[item.url.path.string()] = item.evidence->markers;
    ASSERT_EQ(found.size(), 2u);
    ASSERT_TRUE(found.contains((tmp / "home/.rustup/toolchains").string()));
    EXPECT_THAT(found[(tmp / "home/.rustup/toolchains").string()], ElementsAre("toolchain:rustup"));
    ASSERT_TRUE(found.contains((tmp / "home/.local/share/app/store").string()));
    EXPECT_THAT(found[(tmp / "home/.local/share/app/store").string()], IsEmpty());
}

// A share mounted at the top of the home (a tmpfs, or a bind mount of a
// folder of the same disk) is not a root: it holds no space of the home's
// file system, and a network share would be walked in full.
TEST(DeepScanSelection, RootsOnAnotherMountAreLeftOut) {
    TempDir tmp;
    ScanEngine::ScanContext context;
    context.env.home = tmp / "home";
    context.env.systemRoot = tmp / "root";
    for (const char* rel : {"home/nas", "home/share", "home/projects/app", "outside"}) tmp.mkdir(rel);
    tmp.write("outside/big.iso", std::string(64 * 1024, 'x'));
    tmp.write("home/projects/app/main.c", std::string(64 * 1024, 'x'));
    // The checks run in a forked child, so they report through return codes: 1 to 4 name the
    // failed check, and 77 has to equal kNoMountNamespace for the skip below to work.
    const int rc = test::inOwnMountNamespace([&] {
        if (::mount("tessary-test", (tmp / "home/nas").c_str(), "tmpfs", 0, nullptr) != 0) return 77;
        if (::mount((tmp / "outside").c_str(), (tmp / "home/share").c_str(), nullptr, MS_BIND, nullptr) != 0) return 77;
        // Written after mounting, so that the file lies on the tmpfs and not in the folder hidden
        // beneath it.
        tmp.write("home/nas/backup.iso", std::string(64 * 1024, 'x'));
        const auto roots = ScanEngine::deepScanRootsWithSkipped(context);
        if (roots.otherFileSystem != std::vector<fs::path>{tmp / "home/nas", tmp / "home/share"}) return 1;
        if (std::find(roots.measured.begin(), roots.measured.end(), tmp / "home/projects") == roots.measured.end())
            return 2;
        for (const auto& root : roots.measured)
            if (root == tmp / "home/nas" || root == tmp / "home/share") return 3;
        // The measuring itself needs the work pool, which a forked child
        // lacks; the developer tool's test runs it over the same layout.
        if (ScanEngine::deepScanRequest(context).roots != roots.measured) return 4;
        return 0;
    });
    if (rc == test::kNoMountNamespace) GTEST_SKIP() << "cannot mount in a namespace of its own";
    EXPECT_EQ(rc, 0);
}

class DeepInspectionTest : public ::testing::Test {
protected:
    TempDir tmp;
    ScanItem itemFor(const fs::path& p) { return ScanItem{.url = FileUrl::directory(p)}; }
};

TEST_F(DeepInspectionTest, MeasuresSubFoldersLargestFirstWithParents) {
    tmp.writeSized("t/a/b/f.bin", 64 * 1024);
    tmp.writeSized("t/a/b/c/d/e/deep.TAR", 8192);
    tmp.write("t/a/package.json", "{}");
    tmp.mkdir("t/a/.git");
    tmp.writeSized("t/z/f", 4096);
    tmp.write("t/empty/zero.txt", "");
    const auto item = itemFor(tmp / "t");
    auto r = ScanEngine::inspectDeepDirectory(item, tmp.path());
    EXPECT_TRUE(r.complete);
    std::vector<std::string> names;
    for (const auto& i : r.items) names.push_back(i.name);
    // a and a/b hold the same bytes: the shorter path first; "empty" has none.
    EXPECT_THAT(names, ElementsAre("a", "b", "c", "z"));  // three levels deep at most
    // Parents are linked by id: a hangs on the inspected item itself, b on a.
    EXPECT_EQ(r.parents.at(r.items[0].id), item.id);
    EXPECT_EQ(r.parents.at(r.items[1].id), r.items[0].id);
    EXPECT_EQ(r.items[0].evidence->markers, (std::vector<std::string>{".git", "package.json"}));
    // deep.TAR lies below the three reported levels, yet it counts for a, under its lower-case
    // extension.
    EXPECT_EQ(r.items[0].evidence->extensions.at(".tar"), 1);
    EXPECT_EQ(r.items[0].evidence->extensions.count(".json"), 1u);
    // Relative to a, hence b and not a/b. At well under 1 MiB it is listed here, while the
    // directory scanner lists descendants from 16 MiB.
    EXPECT_EQ(r.items[0].evidence->descendants.front().path, "b");
    // Just a and z are added up: b and c lie inside a, and adding them would count their bytes
    // twice.
    EXPECT_EQ(r.measuredBytes, r.items[0].size + r.items[3].size);
    for (const auto& i : r.items) {
        EXPECT_FALSE(i.readOnly);
        EXPECT_TRUE(r.identities.contains(i.id));
    }
    auto two = ScanEngine::inspectDeepDirectory(item, tmp.path(), {.limit = 2});
    EXPECT_EQ(two.items.size(), 2u);
    EXPECT_THAT(ScanEngine::inspectDeepDirectory(item, tmp.path(), {.limit = 0}).items, IsEmpty());
}

TEST_F(DeepInspectionTest, BoundsAndProtectionMakeItemsReadOnly) {
    for (int i = 0; i < 6; ++i) tmp.write(numbered("t/d", i) + "/f.txt", "x");
    // The tree has twelve entries, six folders and six files, so a limit of 5 ends the walk early.
    // What was found is still returned, but its sizes may be too small to act on.
    auto limited = ScanEngine::inspectDeepDirectory(itemFor(tmp / "t"), tmp.path(), {.entryLimit = 5});
    EXPECT_FALSE(limited.complete);
    EXPECT_FALSE(limited.items.empty());
    for (const auto& i : limited.items) EXPECT_TRUE(i.readOnly);

    std::stop_source stop;
    stop.request_stop();
    auto cancelled = ScanEngine::inspectDeepDirectory(itemFor(tmp / "t"), tmp.path(), {}, stop.get_token());
    EXPECT_FALSE(cancelled.complete);
    EXPECT_THAT(cancelled.items, IsEmpty());

    // Here the walk finishes, so the items are read-only because they lie inside an application
    // bundle.
    tmp.write("Tool.app/Contents/x/f", "x");
    auto bundle = ScanEngine::inspectDeepDirectory(itemFor(tmp / "Tool.app"), tmp.path());
    EXPECT_TRUE(bundle.complete);
    ASSERT_FALSE(bundle.items.empty());
    for (const auto& i : bundle.items) EXPECT_TRUE(i.readOnly);

    // The link is not followed: t has folders to report, yet inspecting through the link gives
    // none.
    fs::create_directory_symlink(tmp / "t", tmp / "link");
    auto viaLink = ScanEngine::inspectDeepDirectory(itemFor(tmp / "link"), tmp.path());
    EXPECT_THAT(viaLink.items, IsEmpty());
    EXPECT_FALSE(viaLink.complete);
}

}  // namespace DeepScanTest
}  // namespace tessary
