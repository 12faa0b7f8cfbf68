// Attempts to make the deletion road remove something the user did not
// choose: paths that lead out of their item, a kept copy that vanishes
// beside its duplicate, a partial removal passed off as done, and privileged
// paths that try to leave the allow-list.

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "core/clean/AdminCleaner.h"
#include "core/clean/CleanExecutionPlan.h"
#include "core/clean/DiskCleanExecution.h"
#include "core/clean/DiskCleanWorker.h"
#include "core/clean/FileCleaner.h"
#include "support/MountNamespace.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace tessary {
namespace {
namespace fs = std::filesystem;
using Reason = CleanFailure::Reason;
using test::inOwnMountNamespace;
using test::TempDir;

constexpr std::string_view kMetadata = ".com.apple.containermanagerd.metadata.plist";

CleanServices servicesFor(const fs::path& home) {
    Environment env;
    env.home = home;
    return CleanServices::standard(env);
}

ScanItem itemAt(const fs::path& path, std::vector<fs::path> extra = {}) {
    ScanItem item{.url = FileUrl::directory(path), .name = path.filename().string(), .size = 1, .fileCount = 1};
    for (auto& e : extra) item.extraURLs.push_back(FileUrl::directory(e));
    return item;
}

TEST(CleanSafety, PathsThatLeadOutOfTheItemAreRefusedBeforeAnythingIsRemoved) {
    struct Case {
        const char* what;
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
        ASSERT_TRUE(outcome.failure) << c.what;
        EXPECT_FALSE(outcome.record) << c.what;
        EXPECT_EQ(outcome.failure->reason, Reason::other) << c.what;
        EXPECT_EQ(test::readFile(t / "outside/precious/data"), "keep") << c.what;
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

    const auto outcome = DiskCleanWorker::clean(item, servicesFor(home));
    ASSERT_TRUE(outcome.record);
    EXPECT_EQ(outcome.record->method, "containerContents");
    EXPECT_EQ(outcome.record->size, 1);  // with extra paths the item's own figures stay
    EXPECT_TRUE(fs::exists(container / kMetadata));
    EXPECT_FALSE(fs::exists(container / "Data"));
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

    const int rc = test::runUnprivileged(t / "item/own", [&] {
        CleanServices services;
        services.environment.home = home;
        const auto outcome = DiskCleanWorker::clean(item, services);
        if (outcome.record) return 1;
        if (!outcome.failure || outcome.failure->reason != Reason::permission) return 2;
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(fs::exists(t / "item/foreign/f"));
}

TEST(CleanSafety, AnotherFileSystemMountedInsideTheItemIsNeverEntered) {
    TempDir t;
    t.write("item/own/f", "x");
    t.mkdir("item/mnt");
    t.mkdir("whole");
    const int rc = inOwnMountNamespace([&] {
        for (const char* at : {"item/mnt", "whole"}) {
            if (::mount("tessary-test", (t / at).c_str(), "tmpfs", 0, nullptr) != 0) return 77;
        }
        std::ofstream(t / "item/mnt/other-disk") << "keep";
        std::ofstream(t / "whole/other-disk") << "keep";
        // Making own read-only folders writable stays on the item's file system.
        const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec;
        for (const char* rel : {"item/own/ro", "item/mnt/ro"}) {
            fs::create_directories(t / rel);
            fs::permissions(t / rel, readOnly);
        }
        if (FileCleaner::makeOwnDirectoriesWritable(t / "item") != 1) return 3;
        if (fs::status(t / "item/mnt/ro").permissions() != readOnly) return 4;
        CleanServices services;
        services.environment.home = t / "home";
        // A mount below the item, and an item that is itself a mount point.
        for (const char* rel : {"item", "whole"}) {
            const auto outcome = DiskCleanWorker::clean(itemAt(t / rel), services);
            if (outcome.record || !outcome.failure || outcome.failure->reason != Reason::busy) return 1;
        }
        if (!fs::exists(t / "item/mnt/other-disk") || !fs::exists(t / "whole/other-disk")) return 2;
        return 0;
    });
    if (rc == 77) GTEST_SKIP() << "cannot mount in a namespace of its own";
    EXPECT_EQ(rc, 0);
}

ScanItem duplicateOf(const fs::path& copy, const fs::path& kept) {
    ScanItem item{.url = FileUrl::file(copy), .name = copy.filename().string(), .size = 6, .fileCount = 1};
    item.keptURL = FileUrl::file(kept);
    return item;
}

TEST(CleanSafety, AWaveNeverRemovesTheKeptCopyOfAnotherMember) {
    using Waves = std::vector<CleanExecutionPlan::Wave>;
    const ScanItem dup = duplicateOf("/h/Downloads/a (1).iso", "/h/Documents/a.iso");
    const ScanItem dup2 = duplicateOf("/h/Desktop/a.iso", "/h/Documents/a.iso");
    struct Case {
        const char* what;
        std::vector<ScanItem> items;
        Waves expected;
    };
    const std::vector<Case> cases = {
        {"kept copy first", {itemAt("/h/Documents/a.iso"), dup}, {{0}, {1}}},
        {"kept copy after", {dup, itemAt("/h/Documents/a.iso")}, {{0}, {1}}},
        {"folder holding the kept copy", {itemAt("/h/Documents"), dup}, {{0}, {1}}},
        {"two copies of one kept file", {dup, dup2}, {{0, 1}}},
        {"unrelated neighbour", {dup, itemAt("/h/Documents/b.iso")}, {{0, 1}}},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanExecutionPlan::waves(c.items), c.expected) << c.what;

    // Run for real: the kept copy goes first, so the duplicate is kept.
    TempDir t;
    const auto kept = t.write("home/Documents/a.iso", "frames");
    const auto copy = t.write("home/Downloads/a (1).iso", "frames");
    std::vector<ScanItem> items{itemAt(kept), duplicateOf(copy, kept)};
    items[0].url = FileUrl::file(kept);
    struct NoRunner final : AdminScriptRunner {
        AdminRunResult run(std::string_view, std::string_view) const override {
            return AdminRunResult::failed("unexpected");
        }
    } runner;
    const auto outcomes =
        DiskCleanExecution::run(items, AdminCleaner::Roots::system(), runner, servicesFor(t / "home"));
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_TRUE(outcomes[0].record);
    ASSERT_TRUE(outcomes[1].failure);
    EXPECT_EQ(outcomes[1].failure->reason, Reason::changed);
    EXPECT_EQ(test::readFile(copy), "frames");
}

TEST(CleanSafety, ADuplicateWhoseCopiesNowShareOneFileIsKept) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& copy, const fs::path& kept)> change;
    };
    const std::vector<Case> cases = {
        {"copy became a link to the kept copy",
         [](const fs::path& copy, const fs::path& kept) {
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
        EXPECT_EQ(outcome.failure->reason, Reason::changed) << c.what;
        EXPECT_EQ(test::readFile(copy), "frames") << c.what;
        EXPECT_EQ(test::readFile(kept), "frames") << c.what;
    }
}

TEST(CleanSafety, PrivilegedPathsNextToTheAllowedRootsAreRefused) {
    using A = AdminCleanupAction;
    AdminCleaner::Roots roots;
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
    const std::string shellName = "x$(touch pwned)`touch pwned2`;touch pwned3";
    t.write("root/Library/Caches/" + shellName + "/c", "c");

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
    services.launchItemBroken = [](const std::string&) { return true; };
    UnprivilegedShellRunner runner;
    const fs::path cwd = fs::current_path();
    fs::current_path(t.path());
    const auto outcomes = AdminCleaner::clean(items, roots, runner, services);
    fs::current_path(cwd);

    for (std::size_t i = 0; i < outcomes.size(); ++i) EXPECT_TRUE(outcomes[i].record) << i;
    EXPECT_FALSE(fs::exists(fs::symlink_status(t / "root/Library/LaunchAgents/com.gone.plist")));
    EXPECT_FALSE(fs::exists(t / "root/Library/Logs/own.log"));
    EXPECT_FALSE(fs::exists(t / "root/private/var/log/system.log"));
    EXPECT_TRUE(fs::is_empty(t / "root/Library/Caches" / shellName));
    EXPECT_EQ(test::readFile(t / "outside/precious.log"), "keep");
    EXPECT_EQ(test::readFile(t / "outside/dir/inner.log"), "keep");
    for (const char* marker : {"pwned", "pwned2", "pwned3"}) EXPECT_FALSE(fs::exists(t / marker)) << marker;
}

}  // namespace
}  // namespace tessary
