/*
 * Tests AdminCleaner, which removes system files through one generated shell script that an
 * AdminScriptRunner runs. An item passes isAllowed, becomes a line of the script, and comes back
 * as a status line that parse reads and outcome turns into a record, a failure or both. The early
 * tests take these steps one at a time and pin the script's exact text. The later ones call clean
 * on fixture folders, with a shell runner that really deletes or a FixedRunner that only answers,
 * and the last one mixes admin and ordinary items in DiskCleanExecution.
 */
#include "core/clean/AdminCleaner.h"

#include <gtest/gtest.h>

#include <limits>

#include <sys/stat.h>

#include "core/clean/DiskCleanExecution.h"
#include "core/support/Json.h"
#include "support/TempDir.h"

namespace tessary {
namespace AdminCleanerTest {
using AdminCleaner::Status;

TEST(AdminCleanerPaths, SanePathsAreAbsoluteWithoutEmptyOrDotComponents) {
    EXPECT_TRUE(AdminCleaner::isSanePath("/Library/Caches/Foo"));
    EXPECT_TRUE(AdminCleaner::isSanePath("/Library/Caches/it's here"));
    // Dots are refused only as whole components, so ..b and c. pass as ordinary names.
    EXPECT_TRUE(AdminCleaner::isSanePath("/a/..b/c."));
    // The last entry states its length, 6, because a view made from the bare literal would end at
    // the null byte after four characters and become /a/b, which is a sane path.
    for (std::string_view bad :
         std::initializer_list<std::string_view>{"", "/", "relative/path", "/a/", "/a//b", "/a/./b", "/a/../b", "/a/..",
                                                 "/a/.", "/a/b\nc", "/a/b\rc", std::string_view("/a/b\0c", 6)}) {
        EXPECT_FALSE(AdminCleaner::isSanePath(bad)) << bad;
    }
}

TEST(AdminCleanerPaths, QuoteWrapsInSingleQuotesAndEscapesThem) {
    EXPECT_EQ(AdminCleaner::quote("/Library/Caches/Foo"), "'/Library/Caches/Foo'");
    // A single quote cannot be escaped inside single quotes, so the text is closed, an escaped
    // quote is added and the text is opened again. Inside the quotes the shell expands nothing,
    // which keeps the command substitution in the next check as plain characters.
    EXPECT_EQ(AdminCleaner::quote("it's"), "'it'\\''s'");
    EXPECT_EQ(AdminCleaner::quote("$(rm -rf /) `x` \"y\""), "'$(rm -rf /) `x` \"y\"'");
    EXPECT_EQ(AdminCleaner::quote(""), "''");
}

TEST(AdminCleanerParse, LastValidLinePerIndexCounts) {
    // A done line needs exactly five pieces: the word, the index, the exit status and the sizes
    // before and after. Index and exit status must be numbers or the line is ignored, whereas a
    // size that is not a number, such as -, becomes an empty value.
    auto statuses = AdminCleaner::parse(
        "done 0 0 120 4\n"
        "  missing   1  \n"
        "changed 2\n"
        "done 3 1 - -\n"
        "noise line here\n"
        "done 4 0 10 2 extra\n"  // six pieces: ignored
        "done 5 0 10\n"          // four pieces: ignored
        "done x 0 1 1\n"         // index not a number
        "done 6 big 1 1\n"       // exit status not a number
        "done 7 0 1 1\n"
        "missing 7\n"  // a later line replaces the earlier one
        "done +8 -1 5 notanumber\n"
        "missing\n");
    // Index 7 has two valid lines and the later one, missing, counts. Signs are accepted: done +8
    // -1 5 notanumber gives key 8 with exit status -1, size 5 before and none after.
    std::map<std::int64_t, Status> expected = {
        {0, Status::done(0, 120, 4)}, {1, Status::missing()}, {2, Status::changed()},
        {3, Status::done(1, {}, {})}, {7, Status::missing()}, {8, Status::done(-1, 5, {})},
    };
    EXPECT_EQ(statuses, expected);
    EXPECT_TRUE(AdminCleaner::parse("").empty());
}

TEST(AdminCleanerParse, ExitStatusMustFitThirtyTwoBits) {
    // 4,294,967,296 is 2 to the power of 32; cut down to 32 bits it would become 0, a success, so
    // the line has to be dropped. The size 99,999,999,999 does not fit 32 bits either, but sizes
    // are 64 bits wide and it is kept.
    auto statuses = AdminCleaner::parse("done 1 4294967296 1 1\ndone 2 0 99999999999 1\n");
    EXPECT_FALSE(statuses.contains(1));
    ASSERT_TRUE(statuses.contains(2));
    EXPECT_EQ(statuses.at(2), Status::done(0, 99999999999, 1));
}

ScanItem adminItem(std::string path, AdminCleanupAction action, std::int64_t size = 0) {
    ScanItem item{.url = FileUrl::directory(path), .name = "item", .size = size, .fileCount = 3};
    item.adminCleanup = action;
    return item;
}

TEST(AdminCleanerScript, GoldenTextForEveryAction) {
    AdminCleaner::Roots roots;
    roots.eraseUnifiedLogCommand = {"/usr/bin/log", "erase", "--all"};
    // The numbers are the indexes that come back in the status lines. Starting at 3 shows that
    // they are carried through and not counted anew. Item 9 has no action and gets no line in the
    // script.
    std::vector<AdminCleaner::WorkItem> work = {
        {3, adminItem("/Library/Caches/Foo", AdminCleanupAction::removeContents)},
        {4, adminItem("/Library/Caches/it's", AdminCleanupAction::removeContents)},
        {5, adminItem("/Library/Logs", AdminCleanupAction::removeFiles)},
        {6, adminItem("/private/var/log", AdminCleanupAction::removeLogFiles)},
        {7, adminItem("/Library/LaunchAgents/com.x.plist", AdminCleanupAction::removeItem)},
        {8, adminItem("/private/var/db/diagnostics", AdminCleanupAction::eraseUnifiedLog)},
        {9, ScanItem{.url = FileUrl::directory("/Library/Caches/NoAction")}},
    };
    // The shell function run measures the path with du before and after the command. It stores the
    // exit status in rc at once, as the second du would overwrite it, and prints an empty
    // measurement as -, which parse reads as unknown. present also tests for a link, because -e is
    // false when a link's target is gone.
    const std::string expected =
        "PATH=/usr/bin:/bin:/usr/sbin:/sbin; export PATH\n"
        "exec 2>/dev/null\n"
        "kb() { /usr/bin/du -sk \"$1\" | /usr/bin/cut -f1; }\n"
        "present() { [ -e \"$1\" ] || [ -L \"$1\" ]; }\n"
        "realdir() { [ -d \"$1\" ] && [ ! -L \"$1\" ]; }\n"
        "run() { i=$1; p=$2; shift 2; b=$(kb \"$p\"); \"$@\"; rc=$?; a=$(kb \"$p\"); echo \"done $i $rc ${b:--} "
        "${a:--}\"; }\n"
        "if ! present '/Library/Caches/Foo'; then echo \"missing 3\"; elif ! realdir '/Library/Caches/Foo'; then echo "
        "\"changed 3\"; else run 3 '/Library/Caches/Foo' /usr/bin/find '/Library/Caches/Foo' -xdev -mindepth 1 "
        "-maxdepth 1 -exec /bin/rm -rf --one-file-system --preserve-root=all {} +; fi\n"
        "if ! present '/Library/Caches/it'\\''s'; then echo \"missing 4\"; elif ! realdir '/Library/Caches/it'\\''s'; "
        "then echo \"changed 4\"; else run 4 '/Library/Caches/it'\\''s' /usr/bin/find '/Library/Caches/it'\\''s' "
        "-xdev -mindepth 1 -maxdepth 1 -exec /bin/rm -rf --one-file-system --preserve-root=all {} +; fi\n"
        "if ! present '/Library/Logs'; then echo \"missing 5\"; elif ! realdir '/Library/Logs'; then echo \"changed "
        "5\"; else run 5 '/Library/Logs' /usr/bin/find '/Library/Logs' -xdev -type f -delete; fi\n"
        "if ! present '/private/var/log'; then echo \"missing 6\"; elif ! realdir '/private/var/log'; then echo "
        "\"changed 6\"; else run 6 '/private/var/log' /usr/bin/find '/private/var/log' -xdev -type f '(' -name '*.log' "
        "-o "
        "-name '*.log.*' -o -name '*.out' -o -name '*.asl' -o -name '*_log' -o -name '*_log.*' ')' -delete; fi\n"
        "if ! present '/Library/LaunchAgents/com.x.plist'; then echo \"missing 7\"; elif realdir "
        "'/Library/LaunchAgents/com.x.plist'; then echo \"changed 7\"; else run 7 '/Library/LaunchAgents/com.x.plist' "
        "/bin/rm -f '/Library/LaunchAgents/com.x.plist'; fi\n"
        "run 8 '/private/var/db/diagnostics' '/usr/bin/log' 'erase' '--all'\n"
        "exit 0";
    // Two lines differ in shape. For removeItem the folder test is turned round: a real folder in
    // that place means changed. The log erase runs without a look at the path first. The closing
    // exit 0 keeps the last command's status out of the script's own, as results travel in the
    // status lines.
    EXPECT_EQ(AdminCleaner::script(work, roots), expected);
}

TEST(AdminCleanerAllowList, OnlyTheLocationsOfEachActionPass) {
    using A = AdminCleanupAction;
    AdminCleaner::Roots roots;
    roots.eraseUnifiedLogCommand = {"/usr/bin/true"};
    struct Case {
        std::string path;
        A action;
        bool allowed;
    };
    // For removeContents the path has to be a direct child of Caches: the folder itself and a path
    // two levels down are refused. The two log actions are the reverse and take their own folder
    // only. A launch item must lie directly in LaunchAgents or LaunchDaemons and end in lower-case
    // .plist.
    const std::vector<Case> cases = {
        {"/Library/Caches/com.example", A::removeContents, true},
        {"/Library/Caches", A::removeContents, false},
        {"/Library/Caches/a/b", A::removeContents, false},
        {"/Library/Caches/../../etc", A::removeContents, false},
        {"/Library/Caches/x/", A::removeContents, false},
        {"/Library/Caches/x\ny", A::removeContents, false},
        {"/Library/Logs", A::removeFiles, true},
        {"/Library/Logs/sub", A::removeFiles, false},
        {"/private/var/log", A::removeLogFiles, true},
        {"/Library/Logs", A::removeLogFiles, false},
        {"/Library/LaunchAgents/com.x.plist", A::removeItem, true},
        {"/Library/LaunchDaemons/com.x.plist", A::removeItem, true},
        {"/Library/LaunchDaemons/com.x.PLIST", A::removeItem, false},
        {"/Library/LaunchDaemons/sub/com.x.plist", A::removeItem, false},
        {"/Library/LaunchAgents/com.x", A::removeItem, false},
        {"/private/var/db/diagnostics", A::eraseUnifiedLog, true},
        {"/etc", A::removeContents, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AdminCleaner::isAllowed(adminItem(c.path, c.action), roots), c.allowed) << c.path;
    }
    EXPECT_FALSE(AdminCleaner::isAllowed(adminItem("/private/var/db/diagnostics", A::eraseUnifiedLog),
                                         AdminCleaner::Roots::system()));
    // The extra path has the same form as the accepted one, but the script lines name one path per
    // item, so an item that carries a second one is refused as a whole.
    ScanItem withExtra = adminItem("/Library/Caches/a", A::removeContents);
    withExtra.extraURLs.push_back(FileUrl::directory("/Library/Caches/b"));
    EXPECT_FALSE(AdminCleaner::isAllowed(withExtra, roots));
    ScanItem noAction = adminItem("/Library/Caches/a", A::removeContents);
    noAction.adminCleanup.reset();
    EXPECT_FALSE(AdminCleaner::isAllowed(noAction, roots));
}

TEST(AdminCleanerAllowList, ItemsReadFromAStoredFileMeetTheSameChecks) {
    auto doc = Json::Value::parse(R"({"url": "file:///etc/", "name": "etc", "detail": "", "size": 1, "fileCount": 1,
        "extraURLs": [], "preExcluded": false, "recommend": true, "readOnly": false, "permanentDelete": false,
        "adminCleanup": "removeContents"})");
    ScanItem item;
    fromJson(doc, item);
    int runs = 0;
    struct CountingRunner final : AdminScriptRunner {
        int* runs;
        explicit CountingRunner(int* r) : runs(r) {}
        AdminRunResult run(std::string_view, std::string_view) const override {
            ++*runs;
            return AdminRunResult::output("");
        }
    } runner(&runs);
    // The refusal has to come before the runner is called, so the outcome is protected_ and the
    // count stays at 0.
    auto outcomes = AdminCleaner::clean(std::vector<ScanItem>{item}, AdminCleaner::Roots::system(), runner, {});
    ASSERT_EQ(outcomes.size(), 1u);
    ASSERT_TRUE(outcomes[0].failure);
    EXPECT_EQ(outcomes[0].failure->reason, CleanFailure::Reason::protected_);
    EXPECT_EQ(runs, 0);
}

TEST(AdminCleanerScript, GoldenTextForTheLinuxLocations) {
    AdminCleaner::Roots roots;
    roots.journalTool = "/usr/bin/journalctl";
    std::vector<AdminCleaner::WorkItem> work = {
        {0, adminItem("/var/cache/apt/archives", AdminCleanupAction::removePackageDownloads)},
        {1, adminItem("/var/log", AdminCleanupAction::removeRotatedLogs)},
        {2, adminItem("/var/log/journal", AdminCleanupAction::vacuumJournal)},
        {3, adminItem("/var/lib/systemd/coredump", AdminCleanupAction::removeCoreDumps)},
    };
    const std::string script = AdminCleaner::script(work, roots);
    // Cuts off the PATH line and the helper functions, which the other golden test pins. The
    // search finds the first line that begins with if, and the added 1 skips the newline in front
    // of it.
    const std::string lines = script.substr(script.find("\nif ") + 1);
    // Package downloads are searched two levels deep, which reaches the partial folder, and core
    // dumps one level. Rotated logs have no depth limit and are recognized by name: a one-digit
    // suffix, a packed or .old ending, or a dash with eight digits, as in kern.log-20240101.
    EXPECT_EQ(
        lines,
        "if ! present '/var/cache/apt/archives'; then echo \"missing 0\"; elif ! realdir "
        "'/var/cache/apt/archives'; then echo \"changed 0\"; else run 0 '/var/cache/apt/archives' /usr/bin/find "
        "'/var/cache/apt/archives' -xdev -maxdepth 2 -type f -name '*.deb' -delete; fi\n"
        "if ! present '/var/log'; then echo \"missing 1\"; elif ! realdir '/var/log'; then echo \"changed 1\"; "
        "else run 1 '/var/log' /usr/bin/find '/var/log' -xdev -type f '(' -name '*.[0-9]' -o -name '*.gz' -o -name "
        "'*.old' -o -name '*.xz' -o -name '*.bz2' -o -name '*.zst' -o -name "
        "'*-[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]' ')' -delete; fi\n"
        "if ! present '/var/log/journal'; then echo \"missing 2\"; elif ! realdir '/var/log/journal'; then echo "
        "\"changed 2\"; else run 2 '/var/log/journal' '/usr/bin/journalctl' '--directory=/var/log/journal' "
        "'--vacuum-time=1s'; fi\n"
        "if ! present '/var/lib/systemd/coredump'; then echo \"missing 3\"; elif ! realdir "
        "'/var/lib/systemd/coredump'; then echo \"changed 3\"; else run 3 '/var/lib/systemd/coredump' /usr/bin/find "
        "'/var/lib/systemd/coredump' -xdev -maxdepth 1 -type f -name 'core.*' -delete; fi\n"
        "exit 0");
}

TEST(AdminCleanerAllowList, TheLinuxLocationsAreAllowedExactly) {
    using A = AdminCleanupAction;
    AdminCleaner::Roots roots;
    roots.journalTool = "/usr/bin/journalctl";
    const struct {
        const char* path;
        A action;
        bool allowed;
    } cases[] = {
        {"/var/cache/apt/archives", A::removePackageDownloads, true},
        {"/var/cache/apt/archives/partial", A::removePackageDownloads, false},
        {"/var/cache/apt", A::removePackageDownloads, false},
        {"/var/log", A::removeRotatedLogs, true},
        {"/var/log/apt", A::removeRotatedLogs, false},
        {"/var/log", A::removeContents, false},
        {"/var/log/journal", A::vacuumJournal, true},
        {"/var/log", A::vacuumJournal, false},
        {"/var/log/journal", A::removeRotatedLogs, false},
        {"/var/lib/systemd/coredump", A::removeCoreDumps, true},
        {"/var/lib/systemd", A::removeCoreDumps, false},
        {"/var/lib/systemd/coredump", A::removeContents, false},
        {"/var/log", A::removeCoreDumps, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AdminCleaner::isAllowed(adminItem(c.path, c.action), roots), c.allowed) << c.path;
    // Without the journal tool the journal is protected.
    EXPECT_FALSE(AdminCleaner::isAllowed(adminItem("/var/log/journal", A::vacuumJournal), AdminCleaner::Roots{}));
}

TEST(AdminCleanerOutcome, StatusLinesBecomeRecordsOrFailures) {
    using R = CleanFailure::Reason;
    auto item = adminItem("/Library/Caches/Foo", AdminCleanupAction::removeContents, 5000);
    struct Case {
        std::optional<Status> status;
        std::optional<std::int64_t> freed;
        std::optional<R> reason;
    };
    // Sizes are in units of 1,024 bytes: 100 before and 40 after free 60 * 1,024 = 61,440 bytes.
    // Growth from 10 to 40 counts as 0. The largest 64-bit value times 1,024 would overflow, so
    // the result stays at the maximum. When a size is missing, a success reports the planned 5,000
    // bytes, while a failure has no record, just as it has none when nothing was freed.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, R::other},
        {Status::missing(), std::nullopt, R::missing},
        {Status::changed(), std::nullopt, R::changed},
        {Status::done(0, 100, 40), 60 * 1024, std::nullopt},
        {Status::done(0, 10, 40), 0, std::nullopt},
        // A command that failed is a failure; what it did free is recorded beside it.
        {Status::done(1, 100, 40), 60 * 1024, R::permission},
        {Status::done(0, std::numeric_limits<std::int64_t>::max(), 0), std::numeric_limits<std::int64_t>::max(),
         std::nullopt},
        {Status::done(0, -5, 10), 0, std::nullopt},
        {Status::done(1, 100, 100), std::nullopt, R::permission},
        {Status::done(0, std::nullopt, std::nullopt), 5000, std::nullopt},
        {Status::done(0, 100, std::nullopt), 5000, std::nullopt},
        {Status::done(2, std::nullopt, 3), std::nullopt, R::permission},
    };
    for (const auto& c : cases) {
        auto o = AdminCleaner::outcome(item, c.status);
        // Both checks stop the test before the optionals are read below, which must not happen
        // when they are empty. A case can hold both parts, like the failed command that still
        // freed 61,440 bytes.
        ASSERT_EQ(o.failure.has_value(), c.reason.has_value());
        ASSERT_EQ(o.record.has_value(), c.freed.has_value());
        if (c.reason) {
            EXPECT_EQ(o.failure->reason, *c.reason);
            EXPECT_EQ(o.failure->path, "/Library/Caches/Foo");
        }
        if (c.freed) {
            // A partial removal claims no files: which of them went is not known.
            const std::int64_t files = c.reason ? 0 : 3;
            EXPECT_EQ(*o.record, (CleanRecordItem{"item", "/Library/Caches/Foo", *c.freed, "delete", files}));
        }
    }
}

// A runner that answers without running anything.
struct FixedRunner final : AdminScriptRunner {
    AdminRunResult result;
    mutable int runs = 0;
    explicit FixedRunner(AdminRunResult r) : result(std::move(r)) {}
    AdminRunResult run(std::string_view, std::string_view) const override {
        ++runs;
        return result;
    }
};

// Fixture system roots with one item of each action that Linux runs.
struct SystemFixture {
    test::TempDir t;
    // Built from t, so t must stay declared above it: members are initialised in the order of
    // their declaration.
    AdminCleaner::Roots roots = AdminCleaner::Roots::under(t.path() / "root");
    CleanServices services;

    SystemFixture() {
        t.writeSized("root/Library/Caches/com.example.cache/blob", 64 * 1024);
        t.write("root/Library/Caches/com.example.cache/sub/inner", "x");
        t.write("root/Library/Caches/it's mine/data", "y");
        t.write("outside/precious", "keep");
        // A link inside the cache that points out of the root. Cleaning must delete the link
        // itself and leave outside/precious alone.
        std::filesystem::create_symlink(t / "outside", t / "root/Library/Caches/com.example.cache/link-out");
        t.write("root/Library/Logs/Diag/report.txt", "r");
        t.mkdir("root/Library/Logs/Keep");
        t.write("root/private/var/log/system.log", "l");
        t.write("root/private/var/log/daemon.out", "o");
        t.write("root/private/var/log/notes.txt", "n");
        t.write("root/Library/LaunchDaemons/com.gone.plist", "<plist/>");
        // now-a-link stands where the plan expects a folder. The script's realdir test fails for
        // it and reports changed, and the folder it points to must remain.
        t.mkdir("root/Library/Caches/became-link-target");
        std::filesystem::create_symlink(t / "root/Library/Caches/became-link-target",
                                        t / "root/Library/Caches/now-a-link");
        services.guardActive = [](const RunningGuard&) { return false; };
        services.launchItemBroken = [](const std::string&) { return true; };
    }
    // The planned size is 1,000 bytes for each item, far from the 65,536 of the blob, so a
    // record's size tells whether it was measured or taken from the plan.
    ScanItem item(std::string_view rel, AdminCleanupAction action) const {
        return adminItem((t.path() / "root" / rel).string(), action, 1000);
    }
    std::vector<ScanItem> items() const {
        // The tests address these by position, so changing the order breaks them. Items 0 to 4 can
        // be cleaned, 5 does not exist, 6 is a link, and 7 is the Caches folder itself, which is
        // not allowed.
        std::vector<ScanItem> out = {
            item("Library/Caches/com.example.cache", AdminCleanupAction::removeContents),
            item("Library/Caches/it's mine", AdminCleanupAction::removeContents),
            item("Library/Logs", AdminCleanupAction::removeFiles),
            item("private/var/log", AdminCleanupAction::removeLogFiles),
            item("Library/LaunchDaemons/com.gone.plist", AdminCleanupAction::removeItem),
            item("Library/Caches/vanished", AdminCleanupAction::removeContents),
            item("Library/Caches/now-a-link", AdminCleanupAction::removeContents),
            item("Library/Caches", AdminCleanupAction::removeContents),
        };
        out[4].launchItemCheck = true;
        return out;
    }
};

TEST(AdminCleanerEndToEnd, TheScriptCleansFixtureSystemRootsWithTheShellRunner) {
    using R = CleanFailure::Reason;
    SystemFixture f;
    UnprivilegedShellRunner runner;
    auto outcomes = AdminCleaner::clean(f.items(), f.roots, runner, f.services);
    ASSERT_EQ(outcomes.size(), 8u);
    for (std::size_t i : {0u, 1u, 2u, 3u, 4u}) {
        EXPECT_TRUE(outcomes[i].record) << i;
    }
    EXPECT_GE(outcomes[0].record->size, 64 * 1024);
    EXPECT_EQ(outcomes[0].record->method, "delete");
    EXPECT_EQ(outcomes[5].failure->reason, R::missing);
    EXPECT_EQ(outcomes[6].failure->reason, R::changed);
    EXPECT_EQ(outcomes[7].failure->reason, R::protected_);

    const auto& t = f.t;
    EXPECT_TRUE(std::filesystem::is_empty(t / "root/Library/Caches/com.example.cache"));
    EXPECT_EQ(test::readFile(t / "outside/precious"), "keep");
    EXPECT_TRUE(std::filesystem::is_empty(t / "root/Library/Caches/it's mine"));
    EXPECT_FALSE(std::filesystem::exists(t / "root/Library/Logs/Diag/report.txt"));
    EXPECT_TRUE(std::filesystem::exists(t / "root/Library/Logs/Keep"));
    EXPECT_FALSE(std::filesystem::exists(t / "root/private/var/log/system.log"));
    EXPECT_FALSE(std::filesystem::exists(t / "root/private/var/log/daemon.out"));
    EXPECT_TRUE(std::filesystem::exists(t / "root/private/var/log/notes.txt"));
    EXPECT_FALSE(std::filesystem::exists(t / "root/Library/LaunchDaemons/com.gone.plist"));
    EXPECT_TRUE(std::filesystem::exists(t / "root/Library/Caches/became-link-target"));
}

// A stand-in for the journal tool: vacuums the archived files of the folder
// it is given, as the real tool does with a one-second age.
std::filesystem::path fakeJournalTool(const test::TempDir& t) {
    const auto tool =
        t.write("bin/journalctl",
                "#!/bin/sh\n"
                "dir=\n"
                "for a in \"$@\"; do case \"$a\" in --directory=*) dir=\"${a#--directory=}\";; esac; done\n"
                "[ -n \"$dir\" ] || exit 1\n"
                "find \"$dir\" -type f '(' -name '*@*.journal' -o -name '*@*.journal~' ')' -delete\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    return tool;
}

TEST(AdminCleanerEndToEnd, TheLinuxLocationsAreCleanedWithTheShellRunner) {
    test::TempDir t;
    t.writeSized("root/var/cache/apt/archives/a_1.0_amd64.deb", 8192);
    t.writeSized("root/var/cache/apt/archives/partial/b_2.0_amd64.deb", 8192);
    t.write("root/var/cache/apt/archives/lock");
    t.writeSized("root/var/log/syslog.2.gz", 8192);
    // Lies in a subfolder, which the search of /var/log enters. The plain syslog written next has
    // no rotated ending and must stay.
    t.writeSized("root/var/log/apt/history.log.1", 8192);
    t.write("root/var/log/syslog", "current");
    t.writeSized("root/var/log/journal/mid/system@0001.journal", 8192);
    t.write("root/var/log/journal/mid/system.journal", "current");
    t.writeSized("root/var/log/kern.log-20240101", 8192);
    t.writeSized("root/var/log/syslog.3.zst", 8192);
    t.writeSized("root/var/lib/systemd/coredump/core.tool.1000.b1.42.1700000000000000.zst", 8192);
    t.write("root/var/lib/systemd/coredump/.keep");
    Environment env;
    env.systemRoot = t / "root";
    // Has to be set before Roots::of(env), which takes the tool and the system root from this
    // Environment.
    env.tools["journalctl"] = fakeJournalTool(t);
    const auto roots = AdminCleaner::Roots::of(env);
    EXPECT_EQ(roots.journal, (t / "root/var/log/journal").string());
    std::vector<ScanItem> items = {
        adminItem(roots.packageDownloads, AdminCleanupAction::removePackageDownloads, 1000),
        adminItem(roots.rotatedLogs, AdminCleanupAction::removeRotatedLogs, 1000),
        adminItem(roots.journal, AdminCleanupAction::vacuumJournal, 1000),
        adminItem(roots.coreDumps, AdminCleanupAction::removeCoreDumps, 1000),
    };
    UnprivilegedShellRunner runner;
    CleanServices services;
    const auto outcomes = AdminCleaner::clean(items, roots, runner, services);
    ASSERT_EQ(outcomes.size(), 4u);
    for (const auto& o : outcomes) EXPECT_TRUE(o.record) << (o.failure ? o.failure->path : "");
    const struct {
        const char* rel;
        bool kept;
    } after[] = {
        {"var/cache/apt/archives/a_1.0_amd64.deb", false},
        {"var/cache/apt/archives/partial/b_2.0_amd64.deb", false},
        {"var/cache/apt/archives/lock", true},
        {"var/log/syslog.2.gz", false},
        {"var/log/apt/history.log.1", false},
        {"var/log/syslog", true},
        {"var/log/journal/mid/system@0001.journal", false},
        {"var/log/journal/mid/system.journal", true},
        {"var/log/kern.log-20240101", false},
        {"var/log/syslog.3.zst", false},
        {"var/lib/systemd/coredump/core.tool.1000.b1.42.1700000000000000.zst", false},
        {"var/lib/systemd/coredump/.keep", true},
    };
    for (const auto& a : after) EXPECT_EQ(std::filesystem::exists(t / "root" / a.rel), a.kept) << a.rel;
}

TEST(AdminCleanerEndToEnd, RefusalsBeforeTheScriptAndARefusingRunner) {
    using R = CleanFailure::Reason;
    SystemFixture f;
    auto items = f.items();
    // guardActive is about to answer true to everything, but only item 1 carries a guard, so only
    // that one becomes busy. Item 4 is the one with a launch item check, and it becomes changed
    // once launchItemBroken answers false.
    items[1].runningGuard = RunningGuard{.processes = std::vector<std::string>{"busy-tool"}};
    f.services.guardActive = [](const RunningGuard&) { return true; };
    f.services.launchItemBroken = [](const std::string&) { return false; };

    FixedRunner refusing(AdminRunResult::notAuthorized());
    auto outcomes = AdminCleaner::clean(items, f.roots, refusing, f.services);
    EXPECT_EQ(refusing.runs, 1);
    // Items 5 and 6 are missing and changed when the script runs; here they are notAuthorized,
    // because the script that tells these cases apart did not run. Items 1, 4 and 7 keep their own
    // reasons, which are found before the runner is called.
    const std::vector<R> expected = {R::notAuthorized, R::busy,          R::notAuthorized, R::notAuthorized,
                                     R::changed,       R::notAuthorized, R::notAuthorized, R::protected_};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(outcomes[i].failure->reason, expected[i]) << i;
    EXPECT_TRUE(std::filesystem::exists(f.t / "root/private/var/log/system.log"));

    FixedRunner failing(AdminRunResult::failed("boom"));
    outcomes = AdminCleaner::clean(items, f.roots, failing, f.services);
    EXPECT_EQ(outcomes[0].failure->reason, R::other);
    EXPECT_EQ(outcomes[7].failure->reason, R::protected_);

    FixedRunner never(AdminRunResult::output(""));
    // With nothing left to run, the runner must not be called at all, so the user is not prompted
    // for nothing.
    std::vector<ScanItem> allRefused = {items[1], items[4], items[7]};
    outcomes = AdminCleaner::clean(allRefused, f.roots, never, f.services);
    EXPECT_EQ(never.runs, 0);
    EXPECT_TRUE(AdminCleaner::clean(std::vector<ScanItem>{}, f.roots, never, f.services).empty());
}

TEST(DiskCleanExecution, ARefusedPromptLeavesAdminItemsWhileTheOthersAreCleaned) {
    using R = CleanFailure::Reason;
    SystemFixture f;
    struct stat zip {};
    struct stat cache {};
    // Disk use has to be read before the clean, since the files are gone afterwards. st_blocks
    // counts units of 512 bytes: a one-byte file that takes up 8 of them counts as 4,096 bytes
    // freed.
    ASSERT_EQ(::lstat(f.t.write("home/Downloads/old.zip", "z").c_str(), &zip), 0);
    ASSERT_EQ(::lstat(f.t.write("home/Library/Caches/app/c", "c").c_str(), &cache), 0);
    std::vector<ScanItem> items = f.items();
    // Keeps four admin items, then puts an ordinary file at position 1 and an ordinary folder at
    // the end. The admin items end up at 0, 2, 3 and 4, so outcomes must follow the order of the
    // input although two ways of cleaning are involved.
    items.resize(4);
    items.insert(items.begin() + 1,
                 ScanItem{.url = FileUrl::file(f.t / "home/Downloads/old.zip"), .name = "old.zip", .size = 1});
    items.push_back(ScanItem{.url = FileUrl::directory(f.t / "home/Library/Caches/app"), .name = "app", .size = 2});
    f.services.environment.home = f.t / "home";

    FixedRunner refusing(AdminRunResult::notAuthorized());
    std::vector<DiskCleanExecution::Progress> seen;
    auto outcomes = DiskCleanExecution::run(items, f.roots, refusing, f.services,
                                            [&](const DiskCleanExecution::Progress& p) { seen.push_back(p); });
    ASSERT_EQ(outcomes.size(), 6u);
    for (std::size_t i : {0u, 2u, 3u, 4u}) EXPECT_EQ(outcomes[i].failure->reason, R::notAuthorized) << i;
    EXPECT_TRUE(outcomes[1].record);
    EXPECT_TRUE(outcomes[5].record);
    EXPECT_FALSE(std::filesystem::exists(f.t / "home/Downloads/old.zip"));
    EXPECT_FALSE(std::filesystem::exists(f.t / "home/Library/Caches/app"));
    // One report per item, refused ones included, so completed reaches 6 although only two items
    // were cleaned.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen.back().completed, 6u);
    // What the two files held on disk, not the sizes the plan gave them.
    EXPECT_EQ(seen.back().freedBytes, (zip.st_blocks + cache.st_blocks) * 512);
    EXPECT_TRUE(seen.back().running.empty());
}

}  // namespace AdminCleanerTest
}  // namespace tessary
