/*
 * Puts single scan items through DiskCleanWorker::clean and checks whether each ends as a record
 * or as a failure with the right reason. Most tests take CleanServices whose callbacks answer from
 * the fields of FakeServices, while real files in a temporary folder show whether a refusal left
 * the item in place. Call counts and recorded arguments tell how far the chain of checks got. The
 * last test uses the standard services unchanged, so the launch item check reads real property
 * lists.
 */
#include "core/clean/DiskCleanWorker.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace tessary {
namespace DiskCleanWorkerTest {
namespace fs = std::filesystem;
using Reason = CleanFailure::Reason;
using test::TempDir;

// Services that answer from fields and count how often they were asked.
struct FakeServices {
    // With these defaults each answer lets the item through, so a test flips just the one it is
    // about.
    bool guardActive = false;
    bool launchBroken = true;
    bool leftoverValid = true;
    bool simctlSucceeds = true;
    int guardAsked = 0, launchAsked = 0, leftoverAsked = 0;
    std::vector<std::vector<std::string>> simctlRuns;

    // The callbacks capture this, so the fake has to outlive the returned services and stay where
    // it is. In return, a field changed after make is seen by the next clean call. Callbacks not
    // replaced here stay as the standard services set them.
    CleanServices make(const fs::path& home) {
        Environment env;
        env.home = home;
        env.systemRoot = home.parent_path();
        CleanServices s = CleanServices::standard(env);
        s.guardActive = [this](const RunningGuard&) { return ++guardAsked, guardActive; };
        s.launchItemBroken = [this](const std::string&) { return ++launchAsked, launchBroken; };
        s.leftoverStillValid = [this](const ScanItem&) { return ++leftoverAsked, leftoverValid; };
        s.runSimctl = [this](const std::vector<std::string>& args) {
            simctlRuns.push_back(args);
            return simctlSucceeds;
        };
        return s;
    }
};

std::optional<Reason> reasonOf(const DiskCleanOutcome& o) {
    // Exactly one of record and failure may be set. That is what lets callers read nullopt as a
    // completed clean.
    EXPECT_NE(o.record.has_value(), o.failure.has_value());
    return o.failure ? std::optional<Reason>(o.failure->reason) : std::nullopt;
}

TEST(DiskCleanWorker, ChecksRunInOrderAndTheFirstThatAppliesDecides) {
    TempDir t;
    t.write("item/f", "x");
    FakeServices fake;
    auto services = fake.make(t / "home");
    ScanItem item{.url = FileUrl::directory(t / "item"), .name = "item"};
    // The copies below inherit this guard, so a count of zero further down means an earlier check
    // decided, not that there was nothing to ask.
    item.runningGuard = RunningGuard{.processes = std::vector<std::string>{"tool"}};

    ScanItem readOnly = item;
    readOnly.readOnly = true;
    EXPECT_EQ(reasonOf(DiskCleanWorker::clean(readOnly, services)), Reason::protected_);
    ScanItem adminItem = item;
    adminItem.adminCleanup = AdminCleanupAction::removeContents;
    EXPECT_EQ(reasonOf(DiskCleanWorker::clean(adminItem, services)), Reason::protected_);
    EXPECT_EQ(fake.guardAsked, 0);

    // The guard comes before the simulator tool: a busy runtime is refused with no simctl call
    // made.
    fake.guardActive = true;
    ScanItem sim = item;
    sim.runtimeID = "com.apple.runtime.1";
    EXPECT_EQ(reasonOf(DiskCleanWorker::clean(sim, services)), Reason::busy);
    EXPECT_TRUE(fake.simctlRuns.empty());

    // The guard has to let go first, or it would answer busy before the launch item check is
    // reached.
    fake.guardActive = false;
    fake.launchBroken = false;
    ScanItem launch = item;
    launch.launchItemCheck = true;
    EXPECT_EQ(reasonOf(DiskCleanWorker::clean(launch, services)), Reason::changed);

    fake.leftoverValid = false;
    ScanItem leftover = item;
    leftover.leftoverEvidence = AppResidualEvidence{};
    EXPECT_EQ(reasonOf(DiskCleanWorker::clean(leftover, services)), Reason::changed);
    leftover.deviceID = "DEV-1";  // a simulator item goes to the tool, never to the leftover check
    EXPECT_EQ(reasonOf(DiskCleanWorker::clean(leftover, services)), std::nullopt);
    // The one question came from the first leftover. With a device ID the same item still holds
    // its evidence, and leftoverValid is still false, yet it passes because the tool takes it.
    EXPECT_EQ(fake.leftoverAsked, 1);
    EXPECT_TRUE(fs::exists(t / "item/f"));
}

TEST(DiskCleanWorker, MissingChecksRefuseRatherThanDelete) {
    TempDir t;
    t.write("item/f", "x");
    // Just the environment is filled in and no callback is assigned. An item that needs one is
    // refused with the reason that check would give: busy for the guard, changed for the leftover,
    // other for the simulator tool.
    CleanServices bare;
    bare.environment.home = t / "home";
    bare.environment.systemRoot = t.path();
    ScanItem item{.url = FileUrl::directory(t / "item"), .name = "item"};
    ScanItem guarded = item;
    guarded.runningGuard = RunningGuard{.apps = std::vector<std::string>{"com.example"}};
    EXPECT_EQ(reasonOf(DiskCleanWorker::clean(guarded, bare)), Reason::busy);
    ScanItem leftover = item;
    leftover.leftoverEvidence = AppResidualEvidence{};
    EXPECT_EQ(reasonOf(DiskCleanWorker::clean(leftover, bare)), Reason::changed);
    ScanItem runtime = item;
    runtime.runtimeID = "rt";
    EXPECT_EQ(reasonOf(DiskCleanWorker::clean(runtime, bare)), Reason::other);
    EXPECT_TRUE(fs::exists(t / "item/f"));
}

// A removed desktop app's data goes to the Trash, never through the
// permanent removal: whatever the Trash answers, the folder is never deleted
// here, and the cleaner's floor holds for it too.
TEST(DiskCleanWorker, ADesktopAppsLeftoverGoesToTheTrashOrStays) {
    using Kind = DesktopAppTrash::Outcome::Kind;
    TempDir t;
    t.write("home/.config/tool/f", "x");
    FakeServices fake;
    auto services = fake.make(t / "home");
    ScanItem item{.url = FileUrl::directory(t / "home/.config/tool"), .name = "tool", .size = 4096, .fileCount = 1};
    item.leftoverEvidence = AppResidualEvidence{.bundleIDs = {"tool"}, .desktopAppKind = "debianPackage"};
    std::vector<fs::path> handed;
    Kind answer = Kind::trashed;
    // Captures by reference, so each row's answer takes effect without building new services. It
    // moves nothing: if the folder vanished, even after the trashed answer, the worker itself
    // would have deleted it.
    services.trashLeftover = [&](const ScanItem& i) {
        handed.push_back(i.url.path);
        return DesktopAppTrash::Outcome{answer, 0};
    };
    struct Row {
        Kind answer;
        std::optional<Reason> reason;
    };
    for (const Row& row :
         {Row{Kind::trashed, std::nullopt}, Row{Kind::changed, Reason::changed}, Row{Kind::failed, Reason::other}}) {
        answer = row.answer;
        const auto outcome = DiskCleanWorker::clean(item, services);
        EXPECT_EQ(reasonOf(outcome), row.reason);
        if (outcome.record) {
            EXPECT_EQ(outcome.record->method, "trash");
            EXPECT_EQ(outcome.record->size, 4096);
        }
        EXPECT_TRUE(fs::exists(t / "home/.config/tool/f"));
    }
    EXPECT_EQ(handed.size(), 3u);

    // The home folder is refused before the callback runs, which is why the number of paths handed
    // over is still 3 at the end.
    ScanItem home = item;
    home.url = FileUrl::directory(t / "home");
    EXPECT_EQ(reasonOf(DiskCleanWorker::clean(home, services)), Reason::protected_);
    // Without a Trash callback the clean fails; it does not fall back to deleting the folder.
    services.trashLeftover = nullptr;
    EXPECT_EQ(reasonOf(DiskCleanWorker::clean(item, services)), Reason::other);
    EXPECT_EQ(handed.size(), 3u);
    EXPECT_TRUE(fs::exists(t / "home/.config/tool/f"));
}

TEST(DiskCleanWorker, SimulatorItemsGoThroughTheTool) {
    ScanItem base{.url = FileUrl::directory("/sims/previews"), .name = "sim", .size = 4096, .fileCount = 7};
    struct Case {
        std::optional<std::string> runtime, device;
        std::optional<DiskCleanWorker::SimctlCommand> expected;
    };
    // The first row sets both IDs and the runtime wins. The device ID "previews" stands for a
    // whole device set, so the item's own folder becomes the --set path. With neither ID there is
    // no command.
    const std::vector<Case> cases = {
        {"RT-1", "DEV-9", DiskCleanWorker::SimctlCommand{{"runtime", "delete", "RT-1"}, "simctl runtime RT-1"}},
        {std::nullopt, "previews",
         DiskCleanWorker::SimctlCommand{{"--set", "/sims/previews", "delete", "all"},
                                        "simctl --set previews delete all"}},
        {std::nullopt, "unavailable",
         DiskCleanWorker::SimctlCommand{{"delete", "unavailable"}, "simctl delete unavailable"}},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        ScanItem item = base;
        item.runtimeID = c.runtime;
        item.deviceID = c.device;
        EXPECT_EQ(DiskCleanWorker::simctlCommand(item), c.expected);
    }

    TempDir t;
    FakeServices fake;
    auto services = fake.make(t / "home");
    ScanItem device = base;
    device.deviceID = "DEV-1";
    auto ok = DiskCleanWorker::clean(device, services);
    ASSERT_TRUE(ok.record);
    // The path field holds the command's label, and the size and count are the scan's 4096 and 7.
    // A device is recorded under the method "runtime" as well.
    EXPECT_EQ(*ok.record, (CleanRecordItem{"sim", "simctl delete DEV-1", 4096, "runtime", 7}));
    fake.simctlSucceeds = false;
    ScanItem runtime = base;
    runtime.runtimeID = "RT-2";
    EXPECT_EQ(reasonOf(DiskCleanWorker::clean(runtime, services)), Reason::other);
    EXPECT_EQ(fake.simctlRuns.back(), (std::vector<std::string>{"runtime", "delete", "RT-2"}));
}

TEST(DiskCleanWorker, ADuplicateIsRemovedOnlyWhileItsKeptCopyIsStillIdentical) {
    TempDir t;
    FakeServices fake;
    auto services = fake.make(t / "home");
    // Writes both files anew on each call, so a case does not depend on what the previous one
    // removed.
    auto makeDuplicate = [&](std::string_view copyContent, std::string_view keptContent) {
        auto copy = t.write("Downloads/movie (1).mp4", copyContent);
        auto kept = t.write("Documents/movie.mp4", keptContent);
        ScanItem item{.url = FileUrl::file(copy), .name = "movie (1).mp4", .size = 6, .fileCount = 1};
        item.keptURL = FileUrl::file(kept);
        return item;
    };

    // Both contents are six bytes long and differ in the last one, so comparing sizes would not
    // notice the change.
    auto changed = makeDuplicate("frames", "framez");
    EXPECT_EQ(reasonOf(DiskCleanWorker::clean(changed, services)), Reason::changed);
    EXPECT_TRUE(fs::exists(changed.url.path));

    auto gone = makeDuplicate("frames", "frames");
    fs::remove(gone.keptURL->path);
    EXPECT_EQ(reasonOf(DiskCleanWorker::clean(gone, services)), Reason::changed);

    auto self = makeDuplicate("frames", "frames");
    // The kept copy is the duplicate itself, spelled through "..". Its content is bound to match,
    // so a check of content alone would delete the very file that was to be kept.
    self.keptURL = FileUrl::file(t / "Downloads/../Downloads/movie (1).mp4");
    EXPECT_EQ(reasonOf(DiskCleanWorker::clean(self, services)), Reason::changed);
    EXPECT_TRUE(fs::exists(self.url.path));

    auto same = makeDuplicate("frames", "frames");
    auto removed = DiskCleanWorker::clean(same, services);
    ASSERT_TRUE(removed.record);
    EXPECT_FALSE(fs::exists(same.url.path));
    EXPECT_EQ(test::readFile(same.keptURL->path), "frames");
}

TEST(DiskCleanWorker, RemovalFailuresAreClassified) {
    TempDir t;
    FakeServices fake;
    auto services = fake.make(t / "home");
    ScanItem item{.url = FileUrl::directory(t / "gone"), .name = "gone"};
    auto missing = DiskCleanWorker::clean(item, services);
    ASSERT_TRUE(missing.failure);
    EXPECT_EQ(missing.failure->reason, Reason::missing);
    EXPECT_EQ(missing.failure->path, (t / "gone").string());
    EXPECT_EQ(missing.failure->errorDomain, "NSPOSIXErrorDomain");

    struct stat here {};
    // Taken before the clean, since the file is gone afterwards. st_blocks counts units of 512
    // bytes: a file holding one 4096-byte block has 8 of them, and 8 * 512 = 4096 is recorded, not
    // the item's 10.
    ASSERT_EQ(::lstat(t.write("here/f", "x").c_str(), &here), 0);
    ScanItem present{.url = FileUrl::directory(t / "here"), .name = "here", .size = 10, .fileCount = 1};
    auto ok = DiskCleanWorker::clean(present, services);
    ASSERT_TRUE(ok.record);
    // The file that went, not the size the scan gave the item.
    EXPECT_EQ(*ok.record, (CleanRecordItem{"here", (t / "here").string(), here.st_blocks * 512, "delete", 1}));
}

}  // namespace DiskCleanWorkerTest
}  // namespace tessary

namespace tessary {
namespace DiskCleanWorkerTest {

TEST(DiskCleanWorkerStandardServices, ALaunchItemIsRemovedOnlyWhileItIsStillBroken) {
    test::TempDir t;
    auto plist = [&](std::string_view name, std::string_view program) {
        return t.write("home/Library/LaunchAgents/" + std::string(name),
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                       "<key>Label</key><string>x</string><key>Program</key><string>" +
                           std::string(program) + "</string></dict></plist>\n");
    };
    auto broken = plist("com.gone.plist", "/opt/gone/bin/agent");
    auto healthy = plist("com.here.plist", "/opt/here/bin/agent");
    // Program paths in the plists are looked up below systemRoot, so /opt/here/bin/agent is found
    // at root/opt/here/bin/agent. Nothing is written for /opt/gone, which leaves that agent
    // broken.
    t.write("root/opt/here/bin/agent", "#!/bin/sh\n");
    Environment env;
    env.home = t / "home";
    env.systemRoot = t / "root";
    auto services = CleanServices::standard(env);
    auto launchItem = [](const fs::path& p) {
        ScanItem item{.url = FileUrl::file(p), .name = p.filename().string()};
        item.launchItemCheck = true;
        return item;
    };
    EXPECT_TRUE(DiskCleanWorker::clean(launchItem(broken), services).record);
    EXPECT_FALSE(fs::exists(broken));
    // The item claims to be a broken launch item but its program exists at the time of the clean,
    // so the answer is changed and the plist stays.
    auto kept = DiskCleanWorker::clean(launchItem(healthy), services);
    ASSERT_TRUE(kept.failure);
    EXPECT_EQ(kept.failure->reason, CleanFailure::Reason::changed);
    EXPECT_TRUE(fs::exists(healthy));
}

}  // namespace DiskCleanWorkerTest
}  // namespace tessary
