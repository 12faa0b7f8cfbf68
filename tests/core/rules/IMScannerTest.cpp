/*
 * Checks the scan of chat apps' caches, old media and received files, from a rule's globs to the
 * items offered. A rule is first expanded into paths below a temporary home, protected matches are
 * dropped, and what is left is measured and compared with a one-mebibyte floor. The tests write
 * files of known size and age and then look at the items' paths, sizes, cost tags and
 * preselection. Scan and test share one fixed time, so ages at the cut-off are exact.
 */
#include "core/rules/IMScanner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <map>

#include "core/i18n/Localization.h"
#include "core/rules/IMRuleEvaluator.h"
#include "core/rules/RuleLoader.h"
#include "support/TempDir.h"

namespace tessary {
namespace IMScannerTest {

using test::TempDir;
using Clock = std::chrono::system_clock;
constexpr std::int64_t MiB = 1'048'576;

IMAppRule rule(std::string app) {
    IMAppRule r;
    r.app = std::move(app);
    return r;
}

// st_blocks counts units of 512 bytes whatever the file system's block size is. A failed lstat
// gives -1, which no real file can have, so a comparison with it simply fails.
std::int64_t allocated(const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

// Sets access and modification time alike and, with no flag passed, follows a symbolic link to its
// target.
void setMtime(const std::filesystem::path& p, Clock::time_point t) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(ns % 1'000'000'000);
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST(IMRuleEvaluatorTest, CacheGlobsAndLiteralPrefix) {
    IMAppRule r = rule("x");
    r.templateName = "electron";
    r.root = "~/Library/Application Support/X";
    auto globs = IMRuleEvaluator::cacheGlobs(r);
    // The template contributes a fixed set of folders, each placed below the rule's root; the "~"
    // is still unexpanded at this stage.
    ASSERT_EQ(globs.size(), 8u);
    EXPECT_EQ(globs.front(), "~/Library/Application Support/X/Cache");
    EXPECT_EQ(globs[3], "~/Library/Application Support/X/Service Worker/CacheStorage");
    EXPECT_EQ(globs[6], "~/Library/Application Support/X/DawnWebGPUCache");
    EXPECT_EQ(globs.back(), "~/Library/Application Support/X/GPUPersistentCache");

    r.cachePaths = std::vector<std::string>{"/c/1"};
    // A rule's own paths come ahead of the template's.
    EXPECT_EQ(IMRuleEvaluator::cacheGlobs(r).front(), "/c/1");
    r.templateName = "Electron";
    // The template name is matched with its case, so "Electron" adds nothing and the rule's own
    // path is all that remains.
    EXPECT_EQ(IMRuleEvaluator::cacheGlobs(r), std::vector<std::string>{"/c/1"});
    r.templateName = "electron";
    r.root.reset();
    // A template without a root has nowhere to put its folders and is passed over.
    EXPECT_EQ(IMRuleEvaluator::cacheGlobs(r), std::vector<std::string>{"/c/1"});

    EXPECT_EQ(IMRuleEvaluator::literalPrefix("/a/b/*.log"), "/a/b");
    // The cut is made at the last slash before the first wildcard, so the half-written "foo" goes
    // as well and a whole folder is left.
    EXPECT_EQ(IMRuleEvaluator::literalPrefix("/a/b/foo*/x"), "/a/b");
    EXPECT_EQ(IMRuleEvaluator::literalPrefix("/a/b/c"), "/a/b/c");
}

class IMScannerTest : public ::testing::Test {
protected:
    TempDir home_;
    std::vector<std::string> progress_;
    // Fixed once per test and handed to each scan, so a file dated exactly at the cut-off can't
    // drift across it while the test runs.
    Clock::time_point now_ = Clock::now();

    std::string h() const { return home_.path().string(); }
    Environment e() const {
        Environment env;
        env.home = home_.path();
        return env;
    }
    // Progress lines of several scans in one test add up in progress_; nothing clears them in
    // between.
    IMScanner::Result scan(const std::vector<IMAppRule>& rules) {
        return IMScanner::scan(
            rules, e(), [this](const std::string& s) { progress_.push_back(s); }, {}, now_);
    }
};

TEST_F(IMScannerTest, AppsWithoutDataAreSkippedSilently) {
    IMAppRule r = rule("ghost");
    r.templateName = "electron";
    r.root = "~/Library/Application Support/Ghost";
    r.cachePaths = std::vector<std::string>{"~/ghost/*/Cache"};
    r.filePaths = std::vector<std::string>{"~/ghost-files"};
    auto result = scan({r});
    EXPECT_TRUE(progress_.empty());
    EXPECT_TRUE(result.cache.empty() && result.media.empty() && result.files.empty());
    EXPECT_FALSE(IMScanner::isInstalled(r, e()));

    home_.mkdir("ghost");  // the folder above the first wildcard makes it present
    EXPECT_TRUE(IMScanner::isInstalled(r, e()));
    scan({r});
    // The first scan added no line, so this single one belongs to the second.
    ASSERT_EQ(progress_.size(), 1u);
    EXPECT_EQ(progress_[0], L("scan.step.imApp", L("item.app.ghost")));
}

TEST_F(IMScannerTest, CacheFloorIsOneMebibyteOfAllocatedSpace) {
    home_.writeSized("app/exact/blob", MiB);
    // One 4 KiB block below the floor, the smallest step that shows in allocated space on the file
    // systems this test accepts.
    home_.writeSized("app/under/blob", MiB - 4096);
    // The floor is on allocated space, so the test makes sense just where the files take up
    // exactly their nominal size.
    if (allocated(home_ / "app/exact/blob") != MiB || allocated(home_ / "app/under/blob") != MiB - 4096) {
        GTEST_SKIP() << "file system does not allocate in 4 KiB blocks";
    }
    IMAppRule r = rule("chat");
    r.cachePaths = std::vector<std::string>{"~/app/exact", "~/app/under"};
    auto result = scan({r});
    ASSERT_EQ(result.cache.size(), 1u);
    const ScanItem& item = result.cache[0];
    // The item is the folder the glob matched, not the blob inside, while size and count come from
    // its contents.
    EXPECT_EQ(item.url.path, home_ / "app/exact");
    EXPECT_TRUE(item.url.isDirectory);
    EXPECT_EQ(item.name, "exact");
    EXPECT_EQ(item.size, MiB);
    EXPECT_EQ(item.fileCount, 1);
    EXPECT_EQ(item.cost, CostTag::rebuildable);
    EXPECT_TRUE(item.recommend);
    EXPECT_EQ(item.section, L("item.app.chat"));
    EXPECT_EQ(item.detail, L("item.detail.chatUnaffected"));
}

TEST_F(IMScannerTest, MatchesHoldingProtectedDataAreNotOffered) {
    // Measuring a folder whole would delete the message database inside it.
    home_.writeSized("chat/Cache/data_0", 2 * MiB);
    // The cache is over the floor with its 2 MiB, so this small nested file is the one reason for
    // it not being offered.
    home_.writeSized("chat/Cache/nested/messages.db", 4096);
    home_.writeSized("chat/Files/doc.pdf", 2 * MiB);
    IMAppRule r = rule("chat");
    r.cachePaths = std::vector<std::string>{"~/chat/Cache"};
    r.filePaths = std::vector<std::string>{"~/chat/Files"};
    r.neverTouch = {"**/*.db"};
    auto result = scan({r});
    EXPECT_TRUE(result.cache.empty());
    ASSERT_EQ(result.files.size(), 1u);
    EXPECT_EQ(result.files[0].cost, CostTag::needsConfirm);
    // Received files are the user's own, so they are listed for confirmation and left unticked.
    EXPECT_FALSE(result.files[0].recommend);
    EXPECT_EQ(result.files[0].detail, L("item.detail.imFilesRecv"));

    // The match itself being protected prunes it from the expansion.
    r.neverTouch = {"**/Cache"};
    EXPECT_TRUE(IMScanner::expand("~/chat/Cache", e(), r).empty());
    // The wildcard meets both Cache and Files; with Cache protected, one match is left.
    EXPECT_TRUE(IMScanner::expand("~/chat/*", e(), r).size() == 1u);
    // Never-touch globs are matched as written: "~/" protects nothing.
    r.neverTouch = {"~/chat/Cache"};
    EXPECT_EQ(IMScanner::expand("~/chat/Cache", e(), r).size(), 1u);
}

TEST_F(IMScannerTest, SegmentAndWalkExpansion) {
    home_.mkdir("d/a/Cache");
    home_.mkdir("d/b/Cache");
    // The inner Cache lies within another match, which lets the walk below show that it does not
    // enter a folder it has taken.
    home_.mkdir("d/b/deep/x/Cache/inner/Cache");
    IMAppRule r = rule("chat");

    auto seg = IMScanner::expand("~/d/*/Cache", e(), r);
    // Folder listings come in no fixed order, so the matches are sorted before comparing.
    std::sort(seg.begin(), seg.end());
    // A single "*" stands for one level, so the Cache further down below "deep" is not reached.
    EXPECT_EQ(seg, (std::vector<std::string>{(home_ / "d/a/Cache").string(), (home_ / "d/b/Cache").string()}));

    // A wildcard segment that matches nothing ends the expansion.
    EXPECT_TRUE(IMScanner::expand("~/d/nomatch*/a/Cache", e(), r).empty());

    // "**" walks; a matching folder is taken once and not entered.
    auto walked = IMScanner::expand("~/d/**/Cache", e(), r);
    std::sort(walked.begin(), walked.end());
    EXPECT_EQ(walked, (std::vector<std::string>{(home_ / "d/a/Cache").string(), (home_ / "d/b/Cache").string(),
                                                (home_ / "d/b/deep/x/Cache").string()}));
    EXPECT_GT(IMScanner::visitedPaths().count(), 0);
}

TEST_F(IMScannerTest, OldMediaBecomeOneItem) {
    IMAppRule r = rule("chat");
    // With both optional fields left out the limit is 90 days, as the cut-off below and the item's
    // detail text show.
    r.mediaPaths = std::vector<IMMediaRule>{IMMediaRule{"~/media/*", std::nullopt, std::nullopt}};
    const auto cutoff = now_ - std::chrono::hours(24 * 90);
    home_.writeSized("media/a/old1", MiB);
    // The two old files make 1.5 MiB together, enough for the floor; the edge and new files are
    // larger, so counting one by mistake would change the size clearly.
    home_.writeSized("media/b/old2", 512 * 1024);
    home_.writeSized("media/b/edge", 2 * MiB);
    home_.writeSized("media/c/new", 4 * MiB);
    setMtime(home_ / "media/a/old1", cutoff - std::chrono::seconds(1));
    setMtime(home_ / "media/b/old2", cutoff - std::chrono::hours(1));
    setMtime(home_ / "media/b/edge", cutoff);  // exactly at the cut-off: not old
    auto result = scan({r});
    ASSERT_EQ(result.media.size(), 1u);
    const ScanItem& item = result.media[0];
    EXPECT_EQ(item.fileCount, 2);
    // An item has one main path and keeps the others as extras: 2 files make 1 main and 1 extra.
    // Which file becomes the main one is left open, hence the sorting.
    EXPECT_EQ(item.extraURLs.size(), 1u);
    std::vector<std::filesystem::path> all{item.url.path, item.extraURLs[0].path};
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::filesystem::path>{home_ / "media/a/old1", home_ / "media/b/old2"}));
    EXPECT_EQ(item.size, allocated(home_ / "media/a/old1") + allocated(home_ / "media/b/old2"));
    EXPECT_EQ(item.detail, LP("item.detail.imMediaOldFmt", 90));
    EXPECT_EQ(item.name, L("item.name.imMediaFmt", L("item.app.chat")));
    EXPECT_EQ(item.cost, CostTag::irrecoverable);
    EXPECT_FALSE(item.recommend);

    // Under a mebibyte of old files in total: nothing.
    setMtime(home_ / "media/a/old1", now_);
    // With old1 dated to the present just old2 is old, and its 512 KiB fall short of the floor.
    EXPECT_TRUE(scan({r}).media.empty());
}

TEST_F(IMScannerTest, ListsAreSortedBySizeKeepingDiscoveryOrder) {
    home_.writeSized("c/one/f", 2 * MiB);
    home_.writeSized("c/two/f", 2 * MiB);
    home_.writeSized("c/big/f", 3 * MiB);
    IMAppRule r = rule("chat");
    // "big" is listed last and must move to the front; "one" and "two" are equal in size and must
    // keep this order, which takes a stable sort.
    r.cachePaths = std::vector<std::string>{"~/c/one", "~/c/two", "~/c/big"};
    auto result = scan({r});
    ASSERT_EQ(result.cache.size(), 3u);
    EXPECT_EQ(result.cache[0].name, "big");
    EXPECT_EQ(result.cache[1].name, "one");
    EXPECT_EQ(result.cache[2].name, "two");
}

// The pack's Slack rule, with each of its caches: the caches are ticked,
// the web apps' offline data offered unticked as the browsers' is; where
// $XDG_CONFIG_HOME moved the settings folder, they are found there.
TEST_F(IMScannerTest, ChromiumBasedAppsOfflineDataIsNeverPreselected) {
    // The rule pack comes from the real environment, while the scan further down uses the
    // temporary one, so no folder of the machine's user is looked at.
    const auto pack = RuleLoader::load(RuleLoader::resourcePath(Environment::fromMachine()).string());
    ASSERT_TRUE(pack.has_value());
    std::vector<IMAppRule> slack;
    for (const IMAppRule& r : pack->chatApps()) {
        if (r.app == "slack") slack.push_back(r);
    }
    ASSERT_EQ(slack.size(), 1u);
    // Each folder gets 2 MiB, which keeps the size floor from hiding one of them.
    for (const char* dir : {"Cache", "Code Cache", "GPUCache", "Service Worker/CacheStorage"})
        home_.writeSized(std::string("xdg-config/Slack/") + dir + "/data_1", 2 * MiB);
    Environment env = e();
    env.configHome = home_ / "xdg-config";
    // No progress callback is given; the scan accepts an empty one.
    const auto result = IMScanner::scan(slack, env, {}, {}, now_);
    std::map<std::string, bool> ticked;
    for (const ScanItem& item : result.cache) {
        const std::string rel = item.url.path.lexically_relative(home_ / "xdg-config/Slack").string();
        ticked[rel] = item.recommend;
        EXPECT_EQ(item.detail, L(rel == "Service Worker/CacheStorage" ? "rule.detail.serviceWorkerCache"
                                                                      : "item.detail.chatUnaffected"))
            << rel;
    }
    // Comparing the whole map also catches a folder that was offered without being expected, or
    // one that is missing.
    EXPECT_EQ(ticked,
              (std::map<std::string, bool>{
                  {"Cache", true}, {"Code Cache", true}, {"GPUCache", true}, {"Service Worker/CacheStorage", false}}));
}
}  // namespace IMScannerTest
}  // namespace tessary
