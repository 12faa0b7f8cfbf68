/*
 * Checks the helpers that measure folders, find files, word dates, paths and names, compare
 * versions and run outside tools. Tests that need a disk build a TempDir where links, hidden files
 * or missing paths stand beside ordinary ones; the others pass plain values. For the measuring
 * helpers a missing path is no error: it gives zero, or no date.
 */
#include "core/scan/ItemHelpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/i18n/Localization.h"
#include "support/TempDir.h"

namespace tessary::ScanEngine {
namespace ItemHelpersTest {

namespace fs = std::filesystem;
using test::TempDir;
using namespace std::chrono_literals;

constexpr std::int64_t kBlock = 4096;

// 3 + 1 + 2 = 6 blocks in 3 files. The hard link shares a.bin's data and is counted once, else it
// would be 9 blocks in 4 files; the symbolic link adds nothing.
TEST(ItemHelpers, DirectorySizeCountsAllocatedBytesOfRegularFilesOnly) {
    TempDir t;
    t.writeSized("c/a.bin", 3 * kBlock);
    t.writeSized("c/.hidden", kBlock);
    t.writeSized("c/sub/deep/b.bin", 2 * kBlock - 100);  // rounds up to two blocks
    t.mkdir("c/empty");
    fs::create_symlink(t / "c/a.bin", t / "c/link");
    fs::create_hard_link(t / "c/a.bin", t / "c/sub/hard");
    EXPECT_EQ(directorySize(t / "c"), (Measure{6 * kBlock, 3}));
    EXPECT_EQ(directorySize(t / "c/a.bin"), (Measure{0, 0}));
    EXPECT_EQ(directorySize(t / "missing"), (Measure{0, 0}));
    EXPECT_EQ(directorySize(t / "c/link"), (Measure{0, 0}));
    EXPECT_EQ(fileSize(t / "c/a.bin"), 3 * kBlock);
    EXPECT_EQ(fileSize(t / "missing"), 0);

    t.mkdir("only/links");
    // The link leads to a folder of 6 blocks, so a zero shows that it is not followed.
    fs::create_symlink(t / "c", t / "only/links/l");
    EXPECT_EQ(directorySize(t / "only"), (Measure{0, 0}));
}

// Names are matched with case: system.log, install.log.0 and wifi_log count, system.LOG does not.
TEST(ItemHelpers, LogFilesSizeAndThreshold) {
    TempDir t;
    t.writeSized("log/system.log", kBlock);
    t.writeSized("log/install.log.0", kBlock);
    t.writeSized("log/x/wifi_log", kBlock);
    t.writeSized("log/big.bin", 10 * kBlock);
    t.writeSized("log/system.LOG", kBlock);
    EXPECT_EQ(logFilesSize(t / "log"), (Measure{3 * kBlock, 3}));
    // Here every file counts, log or not: 1 + 1 + 1 + 10 + 1 = 14 blocks, and reaching the
    // threshold exactly is enough.
    EXPECT_TRUE(reachesThreshold(t / "log", 14 * kBlock));
    EXPECT_FALSE(reachesThreshold(t / "log", 14 * kBlock + 1));
    EXPECT_TRUE(reachesThreshold(t / "missing", 0));
    EXPECT_FALSE(reachesThreshold(t / "missing", 1));
}

TEST(ItemHelpers, DirectoryUsageKeepsTheNewestDate) {
    TempDir t;
    t.writeSized("u/a", kBlock);
    t.writeSized("u/d/b", kBlock);
    // Dates are set after all writes, because creating an entry renews its folder's date.
    const auto old = fs::file_time_type::clock::now() - 100h;
    fs::last_write_time(t / "u/a", old);
    fs::last_write_time(t / "u/d/b", old);
    fs::last_write_time(t / "u/d", old);
    fs::last_write_time(t / "u", old - 1h);
    auto u = directoryUsage(t / "u");
    EXPECT_EQ(u.size, 2 * kBlock);
    EXPECT_EQ(u.count, 2);
    ASSERT_TRUE(u.newest);
    EXPECT_NEAR(std::chrono::duration_cast<std::chrono::hours>(std::chrono::system_clock::now() - *u.newest).count(),
                100, 1);
    EXPECT_FALSE(directoryUsage(t / "missing").newest);
}

// The folder logs.log matches by its own name, so it is returned once and inner.log is not listed
// beside it. A hidden folder is not entered.
TEST(ItemHelpers, MatchesSkipsHiddenAndTakesMatchingFoldersWhole) {
    TempDir t;
    t.write("r/a.log");
    t.write("r/.h.log");
    t.write("r/.hid/in.log");
    t.write("r/logs.log/inner.log");
    t.write("r/sub/b.log");
    t.write("r/sub/c.txt");
    auto found = matches(t / "r", Regex::compile("^.*\\.log$").value());
    ASSERT_TRUE(found.has_value());
    std::set<std::string> names;
    for (const auto& p : *found) names.insert(p.lexically_relative(t.path() / "r").string());
    EXPECT_EQ(names, (std::set<std::string>{"a.log", "logs.log", "sub/b.log"}));
    // Without a pattern the call still succeeds, with an empty list.
    EXPECT_TRUE(matches(t / "r", std::nullopt).value().empty());
}

TEST(ItemHelpers, SkipMarkersSeeLinksAsThemselves) {
    TempDir t;
    t.mkdir("r");
    // The target does not exist. containsSkipMarker sees the link's own name, while pathExists
    // follows the link and says false.
    fs::create_symlink(t / "nowhere", t / "r/dangling");
    EXPECT_TRUE(containsSkipMarker(t / "r", std::vector<std::string>{"x", "dangling"}));
    EXPECT_FALSE(containsSkipMarker(t / "r", std::vector<std::string>{"x"}));
    EXPECT_FALSE(containsSkipMarker(t / "r", std::nullopt));
    EXPECT_FALSE(pathExists(t / "r/dangling"));
    EXPECT_TRUE(isRealDirectory(t / "r"));
    EXPECT_FALSE(isRealDirectory(t / "r/dangling"));
    EXPECT_FALSE(isSystemProtected(t / "r"));
    EXPECT_FALSE(isSystemProtected(t / "missing"));
}

// Ages are cut down to whole days, and from 30 days on to whole months of 30 days: 2,591,999 s is
// one second short and gives 29 days, 61 days give 2 months. A date an hour ahead counts as today.
TEST(ItemHelpers, ModifiedTextBoundaries) {
    const Date now = std::chrono::system_clock::now();
    struct Case {
        std::chrono::seconds age;
        std::string expected;
    } cases[] = {
        {86'399s, L("time.today")},
        {-3600s, L("time.today")},
        {86'400s, LP("time.daysAgo", 1)},
        {2'591'999s, LP("time.daysAgo", 29)},
        {2'592'000s, LP("time.monthsAgo", 1)},
        {59 * 86'400s, LP("time.monthsAgo", 1)},
        {61 * 86'400s, LP("time.monthsAgo", 2)},
    };
    for (const auto& c : cases) EXPECT_EQ(modifiedText(now - c.age, now), c.expected) << c.age.count();
    EXPECT_EQ(modifiedText(std::nullopt, now), L("time.unknown"));
}

// The last non-empty part between dots is used, so a.b. gives b; with no such part the whole name
// stays. Known names are matched with case, so Typescript is left as it is.
TEST(ItemHelpers, HumanizeAndRecognisedNames) {
    EXPECT_EQ(humanize("com.example.app"), L("item.name.cacheSuffix", "app"));
    EXPECT_EQ(humanize("ms-playwright"), L("item.name.browserCacheSuffix", "Playwright"));
    EXPECT_EQ(humanize("typescript"), L("item.name.cacheSuffix", "TypeScript"));
    EXPECT_EQ(humanize("Typescript"), L("item.name.cacheSuffix", "Typescript"));
    EXPECT_EQ(humanize("..."), L("item.name.cacheSuffix", "..."));
    EXPECT_EQ(humanize("a.b."), L("item.name.cacheSuffix", "b"));
    for (const char* yes : {"CocoaPods", "node-gyp", "com.example.app", "com.example", "a-b.c_d", "1.x"}) {
        EXPECT_TRUE(isRecognisedLibraryCache(yes)) << yes;
    }
    // Being dotless is not enough to fail, as CocoaPods shows, but MyTool is not a recognised
    // name. com. ends in an empty part, and in com._x a part begins with an underscore.
    for (const char* no : {"Google", "my cache", ".hidden.name", "com.", "MyTool", "a_b.c", "com._x"}) {
        EXPECT_FALSE(isRecognisedLibraryCache(no)) << no;
    }
}

TEST(ItemHelpers, PathsShownAndRelative) {
    EXPECT_EQ(displayPath("/home/ann/Library", "/home/ann"), "~/Library");
    EXPECT_EQ(displayPath("/home/ann", "/home/ann/"), "~");
    // ann2 merely begins with the same letters; home must match whole path components.
    EXPECT_EQ(displayPath("/home/ann2/x", "/home/ann"), "/home/ann2/x");
    EXPECT_EQ(displayPath("/Applications", "/home/ann"), "/Applications");
    EXPECT_EQ(relativePath("/a/b/c/d", "/a/b"), "c/d");
    EXPECT_EQ(relativePath("/a/b//c/", "/a/b/"), "c");
    // A path outside the base, like the base itself, gives its last component.
    EXPECT_EQ(relativePath("/a/bc/d", "/a/b"), "d");
    EXPECT_EQ(relativePath("/a/b", "/a/b"), "b");
}

// Runs of digits compare as numbers, so 10 beats 9 and 02 equals 2. When one text is the start of
// the other, the shorter is smaller.
TEST(ItemHelpers, NumericComparison) {
    EXPECT_GT(compareNumeric("17.10", "17.9"), 0);
    EXPECT_GT(compareNumeric("10.0", "9.3"), 0);
    EXPECT_LT(compareNumeric("17.2", "17.2.1"), 0);
    EXPECT_EQ(compareNumeric("17.02", "17.2"), 0);
    EXPECT_GT(compareNumeric("21C62", "21C52"), 0);
    EXPECT_LT(compareNumeric("", "21C62"), 0);
}

TEST(ItemHelpers, RunToolJudgesByStatusAndDeadline) {
    TempDir t;
    auto script = t.write("tool.sh",
                          "#!/bin/sh\n"
                          "case \"$1\" in\n"
                          "  ok) echo \"out:$X\"; echo err >&2; exit 0 ;;\n"
                          "  one) echo one; exit 1 ;;\n"
                          "  echo) cat ;;\n"
                          "  hang) exec sleep 30 ;;\n"
                          "esac\n");
    fs::permissions(script, fs::perms::owner_all);
    // Standard output alone is returned, without the err line, and X comes from the environment
    // passed in.
    EXPECT_EQ(runTool(script, {"ok"}, {0}, {{"X", "y"}}), "out:y\n");
    EXPECT_EQ(runTool(script, {"one"}), std::nullopt);
    // Status 1 is a failure until the caller lists it as accepted.
    EXPECT_EQ(runTool(script, {"one"}, {0, 1}), "one\n");
    // The explicit length keeps the NUL byte, which must survive both input and output.
    EXPECT_EQ(runTool(script, {"echo"}, {0}, {}, std::string("a\0b", 3)), std::string("a\0b", 3));
    // The script would sleep for 30 seconds; the 200 ms deadline gives no value instead. Its
    // `exec` turns the shell itself into the sleep, so there is no separate child to outlive it.
    EXPECT_EQ(runTool(script, {"hang"}, {0}, {}, std::nullopt, 200ms), std::nullopt);
    EXPECT_EQ(runTool(t / "missing", {}), std::nullopt);
    EXPECT_EQ(runTool({}, {}), std::nullopt);
}

}  // namespace ItemHelpersTest
}  // namespace tessary::ScanEngine
