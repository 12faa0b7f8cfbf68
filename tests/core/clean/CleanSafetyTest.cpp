// Attempts to make the deletion road remove something the user did not
// choose: paths that lead out of their item, a kept copy that vanishes
// beside its duplicate, a partial removal passed off as done, and privileged
// paths that try to leave the allow-list.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <limits>
#include <thread>

#include "core/clean/AdminCleaner.h"
#include "core/clean/CleanExecutionPlan.h"
#include "core/clean/DiskCleanExecution.h"
#include "core/clean/DiskCleanWorker.h"
#include "core/clean/FileCleaner.h"
#include "support/MountNamespace.h"
#include "support/Numbered.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace tessary {
namespace CleanSafetyTest {
namespace fs = std::filesystem;
using Reason = CleanFailure::Reason;
using test::inOwnMountNamespace;
using test::TempDir;

// The container test puts this file in a container's root and expects it to outlive the clean,
// while the Data folder beside it goes.
constexpr std::string_view kMetadata = ".com.apple.containermanagerd.metadata.plist";

// The fixture's folder stands for the system root: everything an item
// removes lies below it.
CleanServices servicesFor(const fs::path& home) {
    // With home at t/home the system root is t itself, so siblings such as t/outside also lie
    // within the roots. A test that expects such a sibling to survive therefore exercises a check
    // other than the root boundary.
    Environment env;
    env.home = home;
    env.systemRoot = home.parent_path();
    return CleanServices::standard(env);
}

// Gives the space a file takes on disk rather than its length: st_blocks counts units of 512
// bytes, so a one-byte file with 8 blocks yields 4096. lstat measures a link itself and not its
// target. If it fails, the expectation reports the path and the zeroed struct yields 0.
std::int64_t allocatedBytes(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

// Marks every path as a directory, whatever is on disk, so a test that removes a single file has
// to replace the url. The size and count of 1 are only what a scan would claim; tests of the
// recorded figures compare with measured values instead.
ScanItem itemAt(const fs::path& path, std::vector<fs::path> extra = {}) {
    ScanItem item{.url = FileUrl::directory(path), .name = path.filename().string(), .size = 1, .fileCount = 1};
    for (auto& e : extra) item.extraURLs.push_back(FileUrl::directory(e));
    return item;
}

TEST(CleanSafety, PathsThatLeadOutOfTheItemAreRefusedBeforeAnythingIsRemoved) {
    struct Case {
        const char* what;
        // A function and not a finished item, because the paths depend on the temporary folder,
        // which is created anew for each case.
        std::function<ScanItem(const TempDir&)> item;
    };
    // t/item/link points into t/outside/deep, so "item/link/.." is t/outside
    // for the kernel although the text names t/item.
    const std::vector<Case> cases = {
        {"dot-dot after a link", [](const TempDir& t) { return itemAt(t / "item/link/../precious"); }},
        {"dot-dot in an extra path",
         [](const TempDir& t) { return itemAt(t / "item/own", {t / "item/link/../precious"}); }},
        {"relative path", [](const TempDir&) { return itemAt("item/own"); }},
    };
    for (const auto& c : cases) {
        TempDir t;
        t.write("outside/precious/data", "keep");
        t.mkdir("outside/deep");
        t.write("item/own/f", "x");
        fs::create_symlink(t / "outside/deep", t / "item/link");
        const ScanItem item = c.item(t);

        const auto outcome = DiskCleanWorker::clean(item, servicesFor(t / "home"));
        // The assertion has to come before the reason is read: it leaves the test when there is no
        // failure to dereference.
        ASSERT_TRUE(outcome.failure) << c.what;
        EXPECT_FALSE(outcome.record) << c.what;
        EXPECT_EQ(outcome.failure->reason, Reason::other) << c.what;
        EXPECT_EQ(test::readFile(t / "outside/precious/data"), "keep") << c.what;
        // In the extra-path case item/own is a proper path and only its companion leads out. That
        // this file survives shows that all paths are checked before the first one is removed.
        EXPECT_TRUE(fs::exists(t / "item/own/f")) << c.what;
    }
}

TEST(CleanSafety, AContainerRootAmongTheExtraPathsKeepsItsMetadata) {
    TempDir t;
    const fs::path home = t / "home";
    const fs::path container = home / "Library/Containers/com.example.gone";
    t.write("home/Library/Containers/com.example.gone/" + std::string(kMetadata), "<plist/>");
    t.write("home/Library/Containers/com.example.gone/Data/blob", "b");
    t.write("home/Library/Application Support/com.example.gone/state", "s");
    // keepRoot does not turn a container root into an ordinary folder.
    ScanItem item = itemAt(home / "Library/Application Support/com.example.gone", {container});
    item.keepRoot = true;

    // Measured before the clean, since the files are gone afterwards. The metadata file is left
    // out of the sum because it stays on disk and frees nothing.
    const std::int64_t bytes = allocatedBytes(container / "Data/blob") +
                               allocatedBytes(home / "Library/Application Support/com.example.gone/state");
    const auto outcome = DiskCleanWorker::clean(item, servicesFor(home));
    ASSERT_TRUE(outcome.record);
    EXPECT_EQ(outcome.record->method, "containerContents");
    // What went from every path, not the item's own figures.
    EXPECT_EQ(outcome.record->size, bytes);
    // The two files are Data/blob and state. The item itself claims a count of 1, so a figure
    // copied from it would be noticed, and neither the kept metadata file nor the folders are
    // counted.
    EXPECT_EQ(outcome.record->fileCount, 2);
    EXPECT_TRUE(fs::exists(container / kMetadata));
    EXPECT_FALSE(fs::exists(container / "Data"));
    // For the item's own path keepRoot does apply: the folder is emptied but remains. is_empty
    // would throw if the folder itself had been removed.
    EXPECT_TRUE(fs::is_empty(home / "Library/Application Support/com.example.gone"));
}

TEST(CleanSafety, ATreeThatCannotBeRemovedWholeIsAFailureNotASuccess) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to build a folder the cleaning account does not own";
    TempDir t;
    // The item's folder lets the account remove its own part; the foreign
    // folder inside belongs to root and stays read-only for the account.
    t.write("item/own/f", "x");
    t.write("item/foreign/f", "y");
    fs::permissions(t / "item", fs::perms::all);
    const fs::path home = t / "home";
    const ScanItem item = itemAt(t / "item");

    // The body answers with a number instead of using expectations: 1 means a record was made
    // although part of the tree remained, 2 that the failure is absent or has another reason than
    // permission.
    const int rc = test::runUnprivileged(t / "item/own", [&] {
        CleanServices services;
        services.environment.home = home;
        services.environment.systemRoot = t.path();
        const auto outcome = DiskCleanWorker::clean(item, services);
        if (outcome.record) return 1;
        if (!outcome.failure || outcome.failure->reason != Reason::permission) return 2;
        return 0;
    });
    EXPECT_EQ(rc, 0);
    // Nothing is asserted about item/own/f, because the account may remove its own part before it
    // meets the foreign folder. The rule is only that such a partial removal is never reported as
    // a record.
    EXPECT_TRUE(fs::exists(t / "item/foreign/f"));
}

TEST(CleanSafety, AnotherFileSystemMountedInsideTheItemIsNeverEntered) {
    TempDir t;
    t.write("item/own/f", "x");
    t.mkdir("item/mnt");
    t.mkdir("whole");
    t.mkdir("kept");
    // The returned number names the step that went wrong: 3 and 4 belong to making folders
    // writable, 1 to an outcome other than busy, 2 to a lost file on a mounted disk. A mount that
    // cannot be made returns the marker that turns into a skip below.
    const int rc = test::inOwnMountNamespace([&] {
        for (const char* at : {"item/mnt", "whole", "kept"}) {
            if (::mount("tessary-test", (t / at).c_str(), "tmpfs", 0, nullptr) != 0) return test::kNoMountNamespace;
        }
        // Written only after the mounts, so that the files land on the mounted file systems. Files
        // created earlier would be hidden beneath the mounts and would prove nothing.
        std::ofstream(t / "item/mnt/other-disk") << "keep";
        std::ofstream(t / "whole/other-disk") << "keep";
        std::ofstream(t / "kept/other-disk") << "keep";
        // Making own read-only folders writable stays on the item's file system.
        const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec;
        for (const char* rel : {"item/own/ro", "item/mnt/ro"}) {
            fs::create_directories(t / rel);
            fs::permissions(t / rel, readOnly);
        }
        // Exactly one folder may change. Both ro folders have mode 0500, but item/mnt/ro lies on
        // the mounted file system, so only item/own/ro counts; a result of 2 would mean the mount
        // was entered.
        if (FileCleaner::makeOwnDirectoriesWritable(t / "item") != 1) return 3;
        if (fs::status(t / "item/mnt/ro").permissions() != readOnly) return 4;
        CleanServices services;
        services.environment.home = t / "home";
        services.environment.systemRoot = t.path();
        // A mount below the item, an item that is itself a mount point, and a
        // kept root that is one: its children are the other disk's.
        ScanItem keptRoot = itemAt(t / "kept");
        keptRoot.keepRoot = true;
        for (const ScanItem& item : {itemAt(t / "item"), itemAt(t / "whole"), keptRoot}) {
            const auto outcome = DiskCleanWorker::clean(item, services);
            if (outcome.record || !outcome.failure || outcome.failure->reason != Reason::busy) return 1;
        }
        for (const char* rel : {"item/mnt/other-disk", "whole/other-disk", "kept/other-disk"}) {
            if (!fs::exists(t / rel)) return 2;
        }
        return 0;
    });
    if (rc == test::kNoMountNamespace) GTEST_SKIP() << "cannot mount in a namespace of its own";
    EXPECT_EQ(rc, 0);
}

// Builds an item for a redundant copy, with keptURL naming the file that has to remain when the
// copy goes. The size of 6 matches the six bytes of "frames" that the tests write into both files.
ScanItem duplicateOf(const fs::path& copy, const fs::path& kept) {
    ScanItem item{.url = FileUrl::file(copy), .name = copy.filename().string(), .size = 6, .fileCount = 1};
    item.keptURL = FileUrl::file(kept);
    return item;
}

// For plans without administrator items.
struct NoRunner final : AdminScriptRunner {
    // If a plan did reach the runner, it would answer with a failure and execute nothing.
    AdminRunResult run(std::string_view, std::string_view) const override {
        return AdminRunResult::failed("unexpected");
    }
};

TEST(CleanSafety, AWaveNeverRemovesTheKeptCopyOfAnotherMember) {
    using Waves = std::vector<CleanExecutionPlan::Wave>;
    const ScanItem dup = duplicateOf("/h/Downloads/a (1).iso", "/h/Documents/a.iso");
    const ScanItem dup2 = duplicateOf("/h/Desktop/a.iso", "/h/Documents/a.iso");
    struct Case {
        const char* what;
        std::vector<ScanItem> items;
        Waves expected;
    };
    // An item that removes a kept copy has to finish before the duplicate that relies on that copy
    // is looked at. With {dup, Music, Documents}, index 2 holds the kept copy of index 0, so 0 is
    // put off while the unrelated 1 joins 2: {{1, 2}, {0}}. Two duplicates of one kept file may
    // share a wave, since neither removes it.
    const std::vector<Case> cases = {
        {"kept copy first", {itemAt("/h/Documents/a.iso"), dup}, {{0}, {1}}},
        // The item removing the kept copy runs first, whatever the order.
        {"kept copy after", {dup, itemAt("/h/Documents/a.iso")}, {{1}, {0}}},
        {"folder holding the kept copy after", {dup, itemAt("/h/Documents")}, {{1}, {0}}},
        {"kept copy after an unrelated item", {dup, itemAt("/h/Music"), itemAt("/h/Documents")}, {{1, 2}, {0}}},
        {"folder holding the kept copy", {itemAt("/h/Documents"), dup}, {{0}, {1}}},
        {"two copies of one kept file", {dup, dup2}, {{0, 1}}},
        {"unrelated neighbour", {dup, itemAt("/h/Documents/b.iso")}, {{0, 1}}},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanExecutionPlan::waves(c.items), c.expected) << c.what;

    // Run for real: what removes the kept copy goes first, whether it is
    // listed before the duplicate or after it, so the duplicate is kept.
    for (const bool dupFirst : {false, true}) {
        TempDir t;
        // The folder holding the kept copy is one of the user's own, which
        // is never removed whole: an ordinary folder stands for it.
        const auto kept = t.write("home/Archive/a.iso", "frames");
        const auto copy = t.write("home/Downloads/a (1).iso", "frames");
        // The two rounds also differ in how the kept copy goes: listed second it goes with its
        // whole folder, listed first it is the item itself, which then needs a file url.
        ScanItem keptItem = dupFirst ? itemAt(t / "home/Archive") : itemAt(kept);
        if (!dupFirst) keptItem.url = FileUrl::file(kept);
        std::vector<ScanItem> items{keptItem, duplicateOf(copy, kept)};
        if (dupFirst) std::swap(items[0], items[1]);
        // Outcomes follow the order of the list and not the order of execution. With the duplicate
        // listed first, its outcome is at 0 and that of the folder at 1, although the folder is
        // removed first.
        const std::size_t dupAt = dupFirst ? 0 : 1;
        const auto outcomes =
            DiskCleanExecution::run(items, AdminCleaner::Roots::system(), NoRunner{}, servicesFor(t / "home"));
        ASSERT_EQ(outcomes.size(), 2u);
        EXPECT_TRUE(outcomes[1 - dupAt].record) << dupFirst;
        ASSERT_TRUE(outcomes[dupAt].failure) << dupFirst;
        // When the duplicate's turn comes its kept copy is already gone, so removing it would
        // destroy the last one. The result is a failure with reason changed, and the copy stays
        // readable.
        EXPECT_EQ(outcomes[dupAt].failure->reason, Reason::changed) << dupFirst;
        EXPECT_EQ(test::readFile(copy), "frames") << dupFirst;
    }
}

TEST(CleanSafety, FreedBytesNeverWrapAndARepeatedItemCountsOnce) {
    TempDir t;
    t.write("home/.cache/a/f", "x");
    t.write("home/.cache/b/f", "x");
    t.write("home/.cache/kept/f", "x");
    // Two items of this size cannot be added in 64 bits: a plain signed sum would overflow, so the
    // running total has to stop at the maximum.
    constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();
    ScanItem kept = itemAt(t / "home/.cache/kept");
    kept.keepRoot = true;
    kept.size = 1000;
    ScanItem again = kept;  // the same item once more, as a plan file may list it
    // Has the same path as kept but another id, so a repeat has to be recognised by what it
    // removes. The last entry of the list below repeats kept with its id as well.
    again.id = Uuid::random();
    // Files record what really went; a simulator's deletion can only record
    // the size the scan gave it, which is where a huge figure can come from.
    std::vector<ScanItem> items{itemAt(t / "home/.cache/a"), itemAt(t / "home/.cache/b"), kept, again, kept};
    items[0].size = kHuge;
    items[0].deviceID = "A1";
    items[1].size = kHuge;
    items[1].deviceID = "B2";
    CleanServices services = servicesFor(t / "home");
    // Reports success without running anything, so the items with a deviceID get a record and
    // contribute their claimed size.
    services.runSimctl = [](const std::vector<std::string>&) { return true; };
    std::int64_t freed = 0;
    const auto outcomes = DiskCleanExecution::run(items, AdminCleaner::Roots::system(), NoRunner{}, services,
                                                  [&](const DiskCleanExecution::Progress& p) { freed = p.freedBytes; });
    ASSERT_EQ(outcomes.size(), 5u);
    for (std::size_t i : {0u, 1u, 2u}) EXPECT_TRUE(outcomes[i].record) << i;
    // A repeat gets a default outcome rather than a second record, so what the first run of the
    // item freed is not added again.
    for (std::size_t i : {3u, 4u}) EXPECT_EQ(outcomes[i], DiskCleanOutcome{}) << i;
    // The total reaches the maximum with the two simulator items and stays there, whatever the
    // kept folder adds.
    EXPECT_EQ(freed, kHuge);

    // The first run emptied the kept folder, so it needs a new file before it can be cleaned
    // again. Its allocated size is measured here, while it still exists.
    const std::int64_t one = allocatedBytes(t.write("home/.cache/kept/f", "x"));
    // If the file took no blocks, counting it once or twice would both give 0 and the comparison
    // at the end could not tell them apart.
    ASSERT_GT(one, 0);
    std::vector<ScanItem> keptTwice{kept, again};
    // The callback overwrites this variable with the latest total, so it is cleared to keep the
    // figure of the first run from standing in for the second.
    freed = 0;
    (void)DiskCleanExecution::run(keptTwice, AdminCleaner::Roots::system(), NoRunner{}, servicesFor(t / "home"),
                                  [&](const DiskCleanExecution::Progress& p) { freed = p.freedBytes; });
    // The expected figure is the measured size counted once: neither twice that value nor the 1000
    // bytes the item claims.
    EXPECT_EQ(freed, one);
}

TEST(CleanSafety, ADuplicateWhoseCopiesNowShareOneFileIsKept) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& copy, const fs::path& kept)> change;
    };
    const std::vector<Case> cases = {
        {"copy became a link to the kept copy",
         [](const fs::path& copy, const fs::path& kept) {
             // The old name has to go first, because creating a link fails where an entry already
             // exists.
             fs::remove(copy);
             fs::create_symlink(kept, copy);
         }},
        {"kept copy became a link to the copy",
         [](const fs::path& copy, const fs::path& kept) {
             fs::remove(kept);
             fs::create_symlink(copy, kept);
         }},
        {"kept copy became a hard link of the copy",
         [](const fs::path& copy, const fs::path& kept) {
             fs::remove(kept);
             fs::create_hard_link(copy, kept);
         }},
    };
    for (const auto& c : cases) {
        TempDir t;
        const auto kept = t.write("home/Documents/a.iso", "frames");
        const auto copy = t.write("home/Downloads/a (1).iso", "frames");
        c.change(copy, kept);
        const auto outcome = DiskCleanWorker::clean(duplicateOf(copy, kept), servicesFor(t / "home"));
        ASSERT_TRUE(outcome.failure) << c.what;
        // In each case both names still read as "frames", so comparing contents would find them
        // identical. The check has to see that they lead to one and the same file.
        EXPECT_EQ(outcome.failure->reason, Reason::changed) << c.what;
        EXPECT_EQ(test::readFile(copy), "frames") << c.what;
        // This matters most where the kept copy has become a link to the copy: removing the copy
        // would leave a dangling link and lose the only data.
        EXPECT_EQ(test::readFile(kept), "frames") << c.what;
    }
}

// Only the permission check is called here, so the entries can name real system paths without
// anything being run or removed. Each one resembles an allowed path but leaves it by a longer
// name, a dot-dot, a doubled or trailing slash, or a line break.
TEST(CleanSafety, PrivilegedPathsNextToTheAllowedRootsAreRefused) {
    using A = AdminCleanupAction;
    AdminCleaner::Roots roots;
    // With a command set, the refusal of the eraseUnifiedLog entry cannot be put down to an empty
    // command; its path has to be what is refused.
    roots.eraseUnifiedLogCommand = {"/usr/bin/true"};
    const std::vector<std::pair<std::string, A>> refused = {
        {"/Library/CachesX/com.example", A::removeContents},
        {"//Library/Caches/com.example", A::removeContents},
        {"/Library/Caches/com.example/..", A::removeContents},
        {"/Library/Logs/", A::removeFiles},
        {"/Library/Logs2", A::removeFiles},
        {"/private/var/log/../log", A::removeLogFiles},
        {"/private/var/logs", A::removeLogFiles},
        {"/Library/LaunchAgentsX/com.x.plist", A::removeItem},
        {"/Library/LaunchAgents/../LaunchDaemons/com.x.plist", A::removeItem},
        {"/Library/LaunchAgents/com.x.plist\n/etc/passwd", A::removeItem},
        {"/private/var/db/diagnostics2", A::eraseUnifiedLog},
    };
    for (const auto& [path, action] : refused) {
        ScanItem item{.url = FileUrl::directory(path), .name = "x"};
        item.adminCleanup = action;
        EXPECT_FALSE(AdminCleaner::isAllowed(item, roots)) << path;
    }
}

TEST(CleanSafety, ThePrivilegedScriptNeitherFollowsLinksNorRunsNames) {
    TempDir t;
    const auto roots = AdminCleaner::Roots::under(t / "root");
    t.write("outside/precious.log", "keep");
    t.write("outside/dir/inner.log", "keep");
    // A launch item turned into a link to a file elsewhere, log folders with
    // links out, and a cache folder whose name is shell syntax.
    fs::create_directories(t / "root/Library/LaunchAgents");
    fs::create_symlink(t / "outside/precious.log", t / "root/Library/LaunchAgents/com.gone.plist");
    t.write("root/Library/Logs/own.log", "l");
    fs::create_symlink(t / "outside/dir", t / "root/Library/Logs/link-dir");
    t.write("root/private/var/log/system.log", "l");
    fs::create_symlink(t / "outside/dir", t / "root/private/var/log/link.log");
    // A shell that expanded this name instead of treating it as plain text would run the touch
    // commands and leave up to three marker files behind.
    const std::string shellName = "x$(touch pwned)`touch pwned2`;touch pwned3";
    t.write("root/Library/Caches/" + shellName + "/c", "c");

    // The path is joined below t/root, the folder that the relocated roots refer to, so the
    // privileged actions apply to the fixture and not to the real system.
    auto admin = [&](const std::string& rel, AdminCleanupAction action) {
        ScanItem item{.url = FileUrl::directory(t / "root" / rel), .name = rel, .size = 1};
        item.adminCleanup = action;
        return item;
    };
    const std::vector<ScanItem> items = {
        admin("Library/LaunchAgents/com.gone.plist", AdminCleanupAction::removeItem),
        admin("Library/Logs", AdminCleanupAction::removeFiles),
        admin("private/var/log", AdminCleanupAction::removeLogFiles),
        admin("Library/Caches/" + shellName, AdminCleanupAction::removeContents),
    };
    CleanServices services;
    // Calls every launch item broken, so that this question does not hold back the removal of the
    // plist link.
    services.launchItemBroken = [](const std::string&) { return true; };
    UnprivilegedShellRunner runner;
    const fs::path cwd = fs::current_path();
    // The touch commands use relative names, so their markers would appear in the working
    // directory. It is moved to the fixture, where the last check looks for them, and restored
    // right after the clean because it belongs to the whole process.
    fs::current_path(t.path());
    const auto outcomes = AdminCleaner::clean(items, roots, runner, services);
    fs::current_path(cwd);

    for (std::size_t i = 0; i < outcomes.size(); ++i) EXPECT_TRUE(outcomes[i].record) << i;
    // Looks at the link itself. Following it would also report a missing entry if the target had
    // been deleted and the link left in place, which is the very mistake to be caught.
    EXPECT_FALSE(fs::exists(fs::symlink_status(t / "root/Library/LaunchAgents/com.gone.plist")));
    EXPECT_FALSE(fs::exists(t / "root/Library/Logs/own.log"));
    EXPECT_FALSE(fs::exists(t / "root/private/var/log/system.log"));
    // removeContents empties the folder but leaves the folder itself, so a folder with such an odd
    // name has to be both found and kept.
    EXPECT_TRUE(fs::is_empty(t / "root/Library/Caches" / shellName));
    EXPECT_EQ(test::readFile(t / "outside/precious.log"), "keep");
    // Two links lead to this file's folder: link-dir, which a recursive removal might descend
    // into, and link.log, whose name looks like a log file.
    EXPECT_EQ(test::readFile(t / "outside/dir/inner.log"), "keep");
    for (const char* marker : {"pwned", "pwned2", "pwned3"}) EXPECT_FALSE(fs::exists(t / marker)) << marker;
}

// Counts direct children only and never throws. A folder that is missing or cannot be opened
// counts as 0, and an error on the way ends the loop with the number reached so far, which suits a
// folder that is being renamed meanwhile.
std::size_t entriesIn(const fs::path& folder) {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
    return n;
}

// Races a clean against a thread that keeps replacing the kept folder with a link. How the clean
// ends depends on timing, so both a record and a failure are accepted; what must hold in every run
// is that no file outside is lost.
TEST(CleanSafety, AKeptFolderSwappedForALinkWhileItIsEmptiedNeverLeadsOutside) {
    TempDir t;
    const fs::path home = t / "home";
    const fs::path kept = home / ".cache/app";
    constexpr int kChildren = 1000;
    // The link leads to folders of the same names, as a hostile user would
    // arrange it.
    for (int i = 0; i < kChildren; ++i) {
        // The same child names exist in both places, so a name read from the real folder and then
        // removed through the link would hit a file outside.
        const std::string name = test::numbered("c", i);
        t.write("home/.cache/app/" + name + "/f", "x");
        t.write("outside/" + name + "/f", "precious");
    }
    ScanItem item{.url = FileUrl::directory(kept), .name = "app", .size = 1, .fileCount = 1};
    item.keepRoot = true;

    std::atomic<bool> done{false};
    std::thread swapper([&] {
        // Starts once the emptying is under way, then swaps the kept folder
        // for a link and back until the clean has ended.
        while (!done && entriesIn(kept) == static_cast<std::size_t>(kChildren)) std::this_thread::yield();
        const fs::path real = home / ".cache/app.real";
        // Each full round moves the real folder aside, puts a link in its place, removes the link
        // and moves the folder back. The flag is read only between rounds, so a round without
        // errors ends with the real folder under its own name.
        while (!done) {
            std::error_code ec;
            fs::rename(kept, real, ec);
            if (ec) continue;
            fs::create_directory_symlink(t / "outside", kept, ec);
            std::this_thread::yield();
            // Removes the link and not what it points to. When the link could not be created there
            // is nothing of this thread's to take away, so the step is left out.
            if (!ec) fs::remove(kept, ec);
            fs::rename(real, kept, ec);
        }
    });
    const auto outcome = DiskCleanWorker::clean(item, servicesFor(home));
    // The flag also ends the waiting loop at the start of the thread, in case the clean finished
    // without removing any child. The join has to come before the counting, which must not run
    // while names are still being swapped.
    done = true;
    swapper.join();

    int lost = 0;
    for (int i = 0; i < kChildren; ++i) lost += fs::exists(t / "outside" / test::numbered("c", i) / "f") ? 0 : 1;
    EXPECT_EQ(lost, 0);
    // A record means every child of the real folder went.
    if (outcome.record) {
        EXPECT_EQ(entriesIn(kept), 0u);
    }
}

TEST(CleanSafety, AFolderAboveTheItemReplacedByALinkOrAMountIsAChange) {
    struct Case {
        const char* what;
        bool mount;
    };
    for (const Case& c : {Case{"link", false}, Case{"bind mount", true}}) {
        TempDir t;
        const fs::path home = t / "home";
        t.write("home/.cache/app/f", "x");
        // The app folder exists here too, so after the change the item's path still leads to a
        // folder with the expected name. A test for mere existence would not notice the
        // difference.
        t.write("outside/app/f", "precious");
        const ScanItem item{.url = FileUrl::directory(home / ".cache/app"), .name = "app", .size = 1};
        // Returns 0 for a proper refusal, 1 if there is a record or no failure, and 2 if the
        // outside file was damaged. A wrong reason is reported as 10 plus its numeric value, so
        // the failing number tells which reason came instead.
        const auto attempt = [&] {
            const auto outcome = DiskCleanWorker::clean(item, servicesFor(home));
            if (outcome.record || !outcome.failure) return 1;
            if (outcome.failure->reason != Reason::changed) return 10 + static_cast<int>(outcome.failure->reason);
            return test::readFile(t / "outside/app/f") == "precious" ? 0 : 2;
        };
        if (!c.mount) {
            fs::rename(home / ".cache", home / ".cache-real");
            // The item's own path text is untouched; only its parent now leads elsewhere. That is
            // why looking at the last component alone would not be enough.
            fs::create_directory_symlink(t / "outside", home / ".cache");
            EXPECT_EQ(attempt(), 0) << c.what;
            continue;
        }
        const int rc = test::inOwnMountNamespace([&] {
            // The bind mount covers .cache inside the namespace, where no symlink can give the
            // change away: each component still looks like an ordinary folder.
            if (::mount((t / "outside").c_str(), (home / ".cache").c_str(), nullptr, MS_BIND, nullptr) != 0) {
                return test::kNoMountNamespace;
            }
            return attempt();
        });
        // Moves on instead of skipping, because a skip would mark the whole test as skipped
        // although the link case has already been checked.
        if (rc == test::kNoMountNamespace) continue;
        EXPECT_EQ(rc, 0) << c.what;
    }
}

TEST(CleanSafety, AnEntryNoLongerOfTheKindTheScanSawIsAChange) {
    struct Case {
        const char* what;
        // Relative to the temporary folder, which does not exist yet when the table is built; the
        // path is joined to it for each case further down.
        FileUrl url;
        bool keepRoot;
        std::function<void(const TempDir&)> replace;
    };
    const auto toLink = [](const TempDir& t) {
        fs::remove_all(t / "home/.cache/app");
        fs::create_directory_symlink(t / "outside/app", t / "home/.cache/app");
    };
    const auto toFile = [](const TempDir& t) {
        fs::remove_all(t / "home/.cache/app");
        t.write("home/.cache/app", "not a folder");
    };
    // Turns the file into a folder with content, so that an item scanned as one file would now
    // stand for a whole tree.
    const auto toFolder = [](const TempDir& t) {
        fs::remove(t / "home/.cache/app.db");
        t.write("home/.cache/app.db/inner", "a folder now");
    };
    const std::vector<Case> cases = {
        {"kept root became a link", FileUrl::directory("home/.cache/app"), true, toLink},
        {"kept root became a file", FileUrl::directory("home/.cache/app"), true, toFile},
        {"folder became a link", FileUrl::directory("home/.cache/app"), false, toLink},
        {"file became a folder", FileUrl::file("home/.cache/app.db"), false, toFolder},
    };
    for (const Case& c : cases) {
        TempDir t;
        t.write("home/.cache/app/f", "x");
        t.write("home/.cache/app.db", "db");
        t.write("outside/app/f", "precious");
        c.replace(t);
        // Carries over isDirectory from the table, that is, what the scan saw, while the disk
        // already holds the replacement. This mismatch is what the clean has to notice.
        ScanItem item{.url = FileUrl{t.path() / c.url.path, c.url.isDirectory}, .name = "app", .size = 100};
        item.keepRoot = c.keepRoot;
        const auto outcome = DiskCleanWorker::clean(item, servicesFor(t / "home"));
        EXPECT_FALSE(outcome.record) << c.what;
        ASSERT_TRUE(outcome.failure) << c.what;
        EXPECT_EQ(outcome.failure->reason, Reason::changed) << c.what;
        // The replacement itself must still be there. symlink_status is used so that a link counts
        // as present in its own right and its target is not consulted.
        EXPECT_TRUE(fs::exists(fs::symlink_status(item.url.path))) << c.what;
        EXPECT_EQ(test::readFile(t / "outside/app/f"), "precious") << c.what;
    }
}

TEST(CleanSafety, RootsAndWhatLiesAboveOrOutsideThemAreNeverWorkedOn) {
    TempDir t;
    t.write("home/Documents/f", "x");
    t.write("home/Dokumente/f", "x");
    t.write("data/Musik/f", "x");
    t.write("root/Library/Caches/c/f", "x");
    t.write("root/etc/passwd", "x");
    t.write("root/usr/lib/libc.so", "x");
    // Names one user folder through $HOME and one by an absolute path outside the home, so both
    // notations have to be understood for the Dokumente and Musik cases below to be refused.
    t.write("home/.config/user-dirs.dirs",
            "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_MUSIC_DIR=\"" + (t / "data/Musik").string() + "\"\n");
    const FileCleaner::Roots roots{t / "home", t / "root"};
    struct Case {
        const char* what;
        fs::path url;
        std::vector<fs::path> extra;
    };
    // The NUL cases rest on a difference in reading: a std::string keeps the whole text, but a
    // system call stops at the NUL. The text seems to name something below the home folder, while
    // the kernel would be handed the home folder itself.
    const std::vector<Case> cases = {
        {"the file-system root", "/", {}},
        {"the home folder", t / "home", {}},
        {"the home folder with a trailing slash", (t / "home").string() + "/", {}},
        {"a folder above the home", t.path(), {}},
        {"the system root", t / "root", {}},
        {"outside both roots", t / "elsewhere", {}},
        {"an extra path on the home folder", t / "home/Documents", {t / "home"}},
        {"an extra path outside", t / "home/Documents", {"/etc"}},
        {"a NUL cutting the path to the home folder", (t / "home").string() + std::string(1, '\0') + "/x", {}},
        {"a NUL in an extra path", t / "home/Documents", {(t / "home").string() + std::string(1, '\0') + "/x"}},
        // Where a folder variable set to a system or user folder, or an
        // app's name, could lead a scan.
        {"a folder directly below the system root", t / "root/etc", {}},
        {"another folder directly below the system root", t / "root/usr", {}},
        {"a folder directly below /", "/usr", {}},
        {"a user folder by its default name", t / "home/Documents", {}},
        {"a user folder by its desktop name", t / "home/Dokumente", {}},
        {"a user folder outside the home", t / "data/Musik", {}},
        {"a folder holding a user folder", t / "data", {}},
        {"an extra path on a user folder", t / "root/Library/Caches/c", {t / "home/Dokumente"}},
    };
    // Nothing may be removed for real if the floor gave way: every removal
    // is only recorded.
    std::vector<std::string> asked;
    FileCleaner::Operations ops;
    ops.remove = [&](const FileCleaner::Entry& e) -> std::expected<void, Error> {
        asked.push_back(e.path.string());
        return {};
    };
    // Stands in for measuring with an empty result, so the outcome depends neither on real sizes
    // nor on the many paths that do not exist.
    ops.measure = [](const fs::path&, const std::set<std::string>&) { return FileCleaner::Measurement{}; };
    for (const Case& c : cases) {
        // Both ways are tried because emptying a protected folder would lose as much as removing
        // it.
        for (const bool keepRoot : {false, true}) {
            ScanItem item{.url = FileUrl::directory(c.url), .name = "x"};
            for (const auto& e : c.extra) item.extraURLs.push_back(FileUrl::directory(e));
            item.keepRoot = keepRoot;
            const auto r = FileCleaner::clean(item, roots, ops);
            ASSERT_FALSE(r) << c.what;
            // The error is a variant, so get_if yields null when the clean failed for something
            // other than a refusal; the next assertion ends the test before that null is used.
            const auto* refusal = std::get_if<FileCleaner::Refusal>(&r.error());
            ASSERT_NE(refusal, nullptr) << c.what;
            EXPECT_EQ(refusal->reason, Reason::protected_) << c.what;
        }
    }
    // No removal was even requested, including the case where the item's own path is an ordinary
    // cache folder and only the extra path is protected. One bad path therefore stops the item
    // before its good path is touched.
    EXPECT_TRUE(asked.empty());
    // Items below either root pass the floor.
    const ScanItem below{.url = FileUrl::directory(t / "root/Library/Caches/c"), .name = "c"};
    EXPECT_TRUE(FileCleaner::clean(below, roots, ops));
    // The user folder is protected as a whole, but a file inside it is an ordinary target.
    const ScanItem inUserFolder{.url = FileUrl::file(t / "home/Dokumente/f"), .name = "f"};
    EXPECT_TRUE(FileCleaner::clean(inUserFolder, roots, ops));
    const std::vector<std::string> expected = {(t / "root/Library/Caches/c").string(),
                                               (t / "home/Dokumente/f").string()};
    // The list holds only the two accepted items, in the order they were cleaned.
    EXPECT_EQ(asked, expected);
}

TEST(CleanSafety, ThePrivilegedCleanupNeverWorksAcrossAMount) {
    TempDir t;
    const auto roots = AdminCleaner::Roots::under(t / "root");
    t.write("root/Library/Caches/com.a/own", "x");
    t.mkdir("root/Library/Caches/com.a/disk");
    t.write("root/Library/Caches/com.b/own", "x");
    t.mkdir("root/Library/Caches/com.b/bound");
    t.write("root/Library/Logs/own.log", "x");
    t.mkdir("root/Library/Logs/disk");
    t.write("outside/precious.log", "keep");
    auto admin = [&](const std::string& rel, AdminCleanupAction action) {
        ScanItem item{.url = FileUrl::directory(t / "root" / rel), .name = rel, .size = 1};
        item.adminCleanup = action;
        return item;
    };
    const ScanItem otherDisk = admin("Library/Caches/com.a", AdminCleanupAction::removeContents);
    const ScanItem sameDisk = admin("Library/Caches/com.b", AdminCleanupAction::removeContents);
    const ScanItem logs = admin("Library/Logs", AdminCleanupAction::removeFiles);
    // Tells whether the files on both mounted disks and in the bind-mounted folder survived. It is
    // asked after the refused clean and again after the script has run by itself.
    const auto intact = [&] {
        return fs::exists(t / "root/Library/Caches/com.a/disk/other.log") &&
               fs::exists(t / "root/Library/Logs/disk/other.log") && fs::exists(t / "outside/precious.log");
    };
    const int rc = test::inOwnMountNamespace([&] {
        for (const char* at : {"root/Library/Caches/com.a/disk", "root/Library/Logs/disk"}) {
            // Each tmpfs is a file system of its own, and the marker is written after the mount so
            // that it lies on that disk and not in the folder beneath.
            if (::mount("tessary-test", (t / at).c_str(), "tmpfs", 0, nullptr) != 0) return test::kNoMountNamespace;
            std::ofstream(t / at / "other.log") << "keep";
        }
        // A bind mount of the same disk: -xdev and --one-file-system cannot
        // tell it from the folder around it.
        if (::mount((t / "outside").c_str(), (t / "root/Library/Caches/com.b/bound").c_str(), nullptr, MS_BIND,
                    nullptr) != 0) {
            return test::kNoMountNamespace;
        }
        UnprivilegedShellRunner runner;
        const auto outcomes = AdminCleaner::clean(std::vector<ScanItem>{otherDisk, sameDisk, logs}, roots, runner, {});
        for (const auto& o : outcomes) {
            // All three items have to be refused as busy, the bind-mounted one included, although
            // it shares its disk with the folder around it.
            if (o.record || !o.failure || o.failure->reason != Reason::busy) return 1;
        }
        // The log file lies beside the mount on the item's own disk. That it is still there shows
        // the refusal came before any removal, not halfway through.
        if (!intact() || !fs::exists(t / "root/Library/Logs/own.log")) return 2;
        // The script's own guard, for a mount made after that check.
        const std::vector<AdminCleaner::WorkItem> work{{0, otherDisk}, {1, logs}};
        const AdminRunResult ran = runner.run(AdminCleaner::script(work, roots), "");
        // Running into a mount must not break off the script: it is expected to pass over the
        // other disk and still end with a regular output.
        if (ran.kind != AdminRunResult::Kind::output) return 3;
        if (!intact()) return 4;
        // After the script the ordinary log file has to be gone, otherwise 5 is returned. Without
        // this, a script that did nothing at all would pass the survival checks.
        return fs::exists(t / "root/Library/Logs/own.log") ? 5 : 0;
    });
    if (rc == test::kNoMountNamespace) GTEST_SKIP() << "cannot mount in a namespace of its own";
    EXPECT_EQ(rc, 0);
}

TEST(CleanSafety, AKeptCopySwappedForAFifoIsRefusedWithoutWaiting) {
    TempDir t;
    const auto kept = t.write("home/Documents/a.iso", "frames");
    const auto copy = t.write("home/Downloads/a (1).iso", "frames");
    const fs::path fifo = t / "home/Documents/pipe";
    // Opening a FIFO for reading normally blocks until some process opens it for writing. Nobody
    // does so here during the checks, so a check that opened it that way would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const CleanServices services = servicesFor(t / "home");
    const ScanItem dup = duplicateOf(copy, kept);

    // The FIFO and the kept copy trade places without pause, so that some
    // checks meet a regular file when they look and a FIFO when they open.
    std::atomic<bool> done{false};
    // RENAME_EXCHANGE swaps the two names in a single step, so neither is ever missing and a check
    // always finds either the file or the FIFO.
    std::thread swapper([&] {
        while (!done) ::renameat2(AT_FDCWD, kept.c_str(), AT_FDCWD, fifo.c_str(), RENAME_EXCHANGE);
    });
    // The checks run in a thread of their own so that the test can stop waiting for them. Their
    // answers are discarded, since they depend on what each check happened to meet; only their
    // coming to an end matters.
    auto checks = std::async(std::launch::async, [&] {
        for (int i = 0; i < 3000; ++i) (void)services.duplicateStillIdentical(dup);
    });
    const bool finished = checks.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // The swapping stops before any rescue, so that the two names stand still while the loop below
    // opens them.
    done = true;
    swapper.join();
    // A check stuck in open() on the FIFO is let go by a writer appearing.
    while (checks.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        // Either name may hold the FIFO by now, so both are opened. The loop has to free a stuck
        // check, because the future of std::async waits for its thread when destroyed and the test
        // would otherwise never end.
        for (const fs::path& p : {kept, fifo}) {
            // O_NONBLOCK makes the open fail at once when nobody is reading the FIFO, instead of
            // blocking in turn. Without O_TRUNC, opening the regular file leaves its content as it
            // was.
            const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    }
    // Reports what was noted at the deadline, not the present state: by now the checks have ended
    // in any case, if need be with the help of the loop above.
    EXPECT_TRUE(finished);
    EXPECT_EQ(test::readFile(copy), "frames");
}

}  // namespace CleanSafetyTest
}  // namespace tessary
