/*
 * Checks how a running guard holds back scan items while an app or tool that uses them is running.
 * The first tests hand ScanEngine a fake probe with fixed answers and call counters, so they pin
 * both the result and how often the machine would be asked. runningGuardHit compares a guard with
 * the probe's answers, and applyRunningGuard writes the outcome onto the items as recommend,
 * detail and runningGuard. Later tests take guards from the shipped rules and lay out a process
 * folder in a temporary directory, which liveProcessNames reads as it would the real one.
 */
#include <unistd.h>

#include <atomic>

#include <gtest/gtest.h>

#include "core/apps/RunningGuards.h"
#include "core/i18n/Localization.h"
#include "core/rules/RuleLoader.h"
#include "support/TempDir.h"

namespace tessary {
namespace RunningGuardsTest {

using ScanEngine::GuardHit;

// A fixed answer in place of the machine's, counting the calls.
struct FakeProbe {
    std::map<std::string, std::string> apps;
    // An empty set means a readable list with nothing of interest in it; nullopt means the list
    // could not be read. The two lead to different hits, so a test must pick the right one.
    std::optional<std::set<std::string>> processes = std::set<std::string>{};
    std::atomic<int> appCalls{0};
    std::atomic<int> processCalls{0};

    // Both callbacks capture this, so the probe must not outlive the FakeProbe. They read the
    // fields when called, which lets a test change apps or processes between two calls to get().
    ScanEngine::RunningProbe get() {
        return {.apps =
                    [this] {
                        ++appCalls;
                        return apps;
                    },
                .processes =
                    [this] {
                        ++processCalls;
                        return processes;
                    }};
    }
};

// recommend is not set here; the idle case further down expects it to come out true, so a false
// after applyRunningGuard is the guard's doing.
ScanItem item(std::string detail) {
    return ScanItem{
        .url = FileUrl::directory("/tmp/x"), .name = "x", .detail = std::move(detail), .size = 1, .fileCount = 1};
}

TEST(RunningGuardsTest, HitsListAppsThenProcessesInGuardOrder) {
    FakeProbe probe;
    probe.apps = {{"com.apple.dt.Xcode", "Xcode"}};
    probe.processes = std::set<std::string>{"clang", "xcodebuild", "bash"};
    // bash is running too, but the guard does not name it, so it stays out of the hit.
    EXPECT_EQ(ScanEngine::runningGuardHit(ScanEngine::xcodeGuard(), probe.get()),
              (GuardHit{{"Xcode", "xcodebuild"}, false}));
    // The names follow the guard's order, not the set's: the set would give clang before
    // xcodebuild.
    EXPECT_EQ(ScanEngine::runningGuardHit(ScanEngine::compilerGuard(), probe.get()),
              (GuardHit{{"Xcode", "xcodebuild", "clang"}, false}));
    probe.apps.clear();
    probe.processes = std::set<std::string>{"clang"};
    // clang alone concerns only the compiler guard, so the same answers leave one guard idle and
    // the other active.
    EXPECT_FALSE(ScanEngine::runningGuardHit(ScanEngine::xcodeGuard(), probe.get()).isActive());
    EXPECT_EQ(ScanEngine::runningGuardHit(ScanEngine::compilerGuard(), probe.get()), (GuardHit{{"clang"}, false}));
}

TEST(RunningGuardsTest, UnreadableProcessListIsUnknownOnlyForProcessGuards) {
    FakeProbe probe;
    probe.apps = {{"com.apple.dt.Xcode", "Xcode"}};
    probe.processes = std::nullopt;
    auto hit = ScanEngine::runningGuardHit(ScanEngine::compilerGuard(), probe.get());
    // The second field says the process list was unknown. The app found is still named, so a
    // failed process read does not lose what the app list proved.
    EXPECT_EQ(hit, (GuardHit{{"Xcode"}, true}));
    EXPECT_TRUE(hit.isActive());
    EXPECT_EQ(ScanEngine::runningGuardHit(ScanEngine::simulatorGuard(), probe.get()), (GuardHit{{"Xcode"}, false}));
    EXPECT_EQ(probe.processCalls.load(), 1);  // the simulator guard names no process
}

TEST(RunningGuardsTest, EmptyGuardsAndListsNeverAskTheProbe) {
    FakeProbe probe;
    // A guard whose lists are absent and one whose lists are present but empty must behave alike:
    // no hit, no question asked.
    EXPECT_FALSE(ScanEngine::runningGuardHit(RunningGuard{}, probe.get()).isActive());
    EXPECT_FALSE(
        ScanEngine::runningGuardHit(
            RunningGuard{.apps = std::vector<std::string>{}, .processes = std::vector<std::string>{}}, probe.get())
            .isActive());
    // With no items there is nothing to mark, so even a guard that names apps and processes must
    // not cost a probe.
    EXPECT_TRUE(ScanEngine::applyRunningGuard(ScanEngine::xcodeGuard(), {}, probe.get()).empty());
    auto unchanged = ScanEngine::applyRunningGuard(std::nullopt, {item("d")}, probe.get());
    EXPECT_FALSE(unchanged[0].runningGuard.has_value());
    // Covers all four calls above at once, since they share one probe.
    EXPECT_EQ(probe.appCalls.load() + probe.processCalls.load(), 0);
}

TEST(RunningGuardsTest, ApplyMarksEveryItemOnceWithTheSameNames) {
    FakeProbe probe;
    probe.apps = {{"com.apple.dt.Xcode", "Xcode"}};
    probe.processes = std::set<std::string>{"xcodebuild"};
    auto items = ScanEngine::applyRunningGuard(ScanEngine::xcodeGuard(), {item("a"), item("b")}, probe.get());
    ASSERT_EQ(items.size(), 2u);
    // Two items but one call: the hit is worked out once for the whole batch, so items of one
    // batch cannot disagree about what runs.
    EXPECT_EQ(probe.appCalls.load(), 1);
    // Pairs each index with the detail the item went in with, because the new detail wraps the old
    // text instead of replacing it.
    for (const auto& [i, old] : {std::pair{0, "a"}, std::pair{1, "b"}}) {
        EXPECT_FALSE(items[i].recommend);
        EXPECT_EQ(items[i].runningGuard, ScanEngine::xcodeGuard());
        EXPECT_EQ(items[i].detail, L("item.detail.runningFmt", std::string(old), std::string("Xcode, xcodebuild")));
    }

    // No app is found and the process list is unknown, so there is no name to show. The item is
    // still unticked, with the wording for an unknown state.
    probe.apps.clear();
    probe.processes = std::nullopt;
    auto unknown = ScanEngine::applyRunningGuard(ScanEngine::compilerGuard(), {item("c")}, probe.get());
    EXPECT_FALSE(unknown[0].recommend);
    EXPECT_EQ(unknown[0].detail, L("item.detail.runningUnknownFmt", std::string("c")));

    probe.processes = std::set<std::string>{};
    auto idle = ScanEngine::applyRunningGuard(ScanEngine::compilerGuard(), {item("d")}, probe.get());
    EXPECT_TRUE(idle[0].recommend);
    EXPECT_EQ(idle[0].detail, "d");
    // The guard is stored on the item even when nothing runs; only recommend and detail depend on
    // the hit.
    EXPECT_EQ(idle[0].runningGuard, ScanEngine::compilerGuard());
}

// npm, pip and Maven run as node, python and java: their caches' guards in
// the shipped rules still see them, and the items say which tool runs.
TEST(RunningGuardsTest, AToolRunAsAScriptGuardsItsCache) {
    using namespace std::string_literals;
    test::TempDir proc;
    // Lays out one process as the proc file system shows it: NUL-separated arguments, a short name
    // ending in a newline, and a link to the program. The link comes last because its folder must
    // already exist; its target need not, so node or java need not be installed.
    const auto process = [&](const std::string& pid, const std::string& exe, const std::string& cmdline) {
        proc.write(pid + "/cmdline", cmdline);
        proc.write(pid + "/comm", std::filesystem::path(exe).filename().string() + "\n");
        std::filesystem::create_symlink(exe, proc / pid / "exe");
    };
    // Finds the guard by rule id, passing over an entry that has none. A missing id is recorded as
    // a failure and an empty guard returned, since the ASSERT macros cannot be used in a function
    // that returns a value.
    const auto guardOf = [](std::string_view id) {
        for (const auto& group : RuleLoader::shared().groups) {
            for (const auto& entry : group.entries) {
                if (entry.id == id && entry.runningGuard) return *entry.runningGuard;
            }
        }
        ADD_FAILURE() << id;
        return RunningGuard{};
    };
    // The folder is read anew at each call, so this one probe sees it empty first and filled
    // later.
    const ScanEngine::RunningProbe probe{.apps = {},
                                         .processes = [&] { return ScanEngine::liveProcessNames(proc.path()); }};
    const RunningGuard npm = guardOf("npm-cache");
    EXPECT_FALSE(ScanEngine::runningGuardHit(npm, probe).isActive());

    // The s suffix keeps the whole literal; a plain C string would end at the first NUL and lose
    // the arguments that tell npm from any other node program.
    process("10", "/usr/bin/node", "node\0/usr/bin/npm\0install\0"s);
    process("11", "/usr/bin/python3.11", "python3\0-m\0pip\0install\0"s);
    // Nothing here spells mvn: the launcher class among the arguments is what gives Maven away.
    process("12", "/usr/lib/jvm/java-17/bin/java",
            "java\0-cp\0boot.jar\0org.codehaus.plexus.classworlds.launcher.Launcher\0"s);
    const auto items = ScanEngine::applyRunningGuard(npm, {item("npm")}, probe);
    EXPECT_FALSE(items[0].recommend);
    // node is in the process list as well, but the detail shows only npm, the name the guard
    // matched.
    EXPECT_EQ(items[0].detail, L("item.detail.runningFmt", std::string("npm"), std::string("npm")));
    const auto names = ScanEngine::liveProcessNames(proc.path());
    ASSERT_TRUE(names.has_value());
    // The tool's name is added beside the interpreter's, not in its place. python3.11 comes from
    // the program, as the command line says only python3.
    for (const char* tool : {"npm", "pip", "mvn", "node", "python3.11", "java"}) {
        EXPECT_TRUE(names->contains(tool)) << tool;
    }
}

// Only this user's own programs guard this user's caches: Firefox run by
// another account leaves the Firefox cache recommended; run by this user
// (real uid, whatever the effective one) it unticks the cache.
TEST(RunningGuardsTest, OnlyTheUsersOwnProcessesGuardItsCaches) {
    using namespace std::string_literals;
    const auto guardOf = [](std::string_view id) {
        for (const auto& group : RuleLoader::shared().groups) {
            for (const auto& entry : group.entries) {
                if (entry.id == id && entry.runningGuard) return *entry.runningGuard;
            }
        }
        ADD_FAILURE() << id;
        return RunningGuard{};
    };
    const RunningGuard firefox = guardOf("firefox-cache");
    const uid_t me = ::getuid();
    // Must differ from this user's id, or the rows below would contradict each other. Only the
    // number is written, so no such account has to exist.
    const uid_t other = me == 65534 ? 65533 : 65534;
    struct Row {
        const char* what;
        std::string status;  // empty: no status file, the folder's owner counts
        bool guards;
    };
    // The four numbers are the real, effective, saved and file system ids. With 1000 and 65534 the
    // line reads 1000, 65534, 65534, 65534, so a reader that took any but the first would fail the
    // set-uid rows.
    const auto uidLine = [](uid_t real, uid_t effective) {
        return "Name:\tfirefox-esr\nUid:\t" + std::to_string(real) + "\t" + std::to_string(effective) + "\t" +
               std::to_string(effective) + "\t" + std::to_string(effective) + "\n";
    };
    for (const Row& row :
         {Row{"another account", uidLine(other, other), false}, Row{"this user", uidLine(me, me), true},
          Row{"this user through a set-uid program", uidLine(me, other), true},
          Row{"another account through a set-uid program", uidLine(other, me), false},
          Row{"no status: the folder's owner, this user", "", true}}) {
        SCOPED_TRACE(row.what);
        test::TempDir proc;
        proc.write("20/cmdline", "/usr/lib/firefox-esr/firefox-esr\0"s);
        proc.write("20/comm", "firefox-esr\n");
        if (!row.status.empty()) proc.write("20/status", row.status);
        std::filesystem::create_symlink("/usr/lib/firefox-esr/firefox-esr", proc / "20/exe");
        const ScanEngine::RunningProbe probe{.apps = {},
                                             .processes = [&] { return ScanEngine::liveProcessNames(proc.path()); }};
        const auto items = ScanEngine::applyRunningGuard(firefox, {item("Firefox")}, probe);
        EXPECT_EQ(items[0].recommend, !row.guards);
        EXPECT_EQ(items[0].detail, row.guards
                                       ? L("item.detail.runningFmt", std::string("Firefox"), std::string("firefox-esr"))
                                       : "Firefox");
        // Asks for the other account's processes instead. Each row belongs to exactly one of the
        // two users, so the answer must be the reverse of the guard's.
        const auto forOther = ScanEngine::liveProcessNames(proc.path(), other);
        ASSERT_TRUE(forOther.has_value());
        EXPECT_EQ(forOther->contains("firefox-esr"), !row.guards);
    }
}

// Reads the real process list, so renaming the test program breaks this. The name has 18
// characters, more than the 15 Linux keeps in comm, so it has to come from another source.
TEST(RunningGuardsTest, LiveProcessNamesIncludeThisTest) {
    auto names = ScanEngine::liveProcessNames();
    ASSERT_TRUE(names.has_value());
    EXPECT_TRUE(names->contains("tessary_apps_tests"));
}

}  // namespace RunningGuardsTest
}  // namespace tessary
