/*
 * Drives UninstallExecution::run through dependencies made of callbacks, and checks which items it
 * reports as removed or failed, which notices it gives and in which order the callbacks run. The
 * app bundle is settled first: when it stays, the leftovers stay too and count as failed. Fakes
 * answers from preset results and logs the calls, so these cases need no real files, rights or
 * launch tool. The later tests call the real helpers on temporary folders, and SwapFixture joins
 * both by running those helpers inside run while folders change beneath them.
 */
#include "core/uninstall/UninstallExecution.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "UninstallFixture.h"
#include "support/TempDir.h"

namespace tessary {
namespace UninstallExecutionTest {

namespace fs = std::filesystem;
using Kind = AdminUninstaller::Status::Kind;
using AdminUninstaller::Status;
using UninstallExecution::BundleRemoval;

// Serves as a plain path value: the fakes record the paths below it without opening them, and
// isDeletablePath gets it as an argument.
const fs::path kHome = "/home/ann";

// The id and the url are the same path. The url has to equal the path of the picked bundle for run
// to treat that item as the app; with another path the bundle is handled like a leftover.
LocalApp app(const fs::path& url = "/Applications/Tool.app") {
    LocalApp a;
    a.id = url;
    a.url = url;
    a.name = "Tool";
    a.bundleID = "com.acme.tool";
    return a;
}

// The count is fixed at 1 for each item, so four removed items add up to a fileCount of 4.
ResidueItem item(const fs::path& url, ResidueKind kind, std::int64_t size = 100, ResidueItem::Options options = {}) {
    return ResidueItem(url, kind, size, 1, "test", std::move(options));
}

// The two flags are independent because run looks at both: needsAdmin alone does not lead to the
// privileged step, there must also be an admin target to hand over.
ResidueItem bundleItem(bool needsAdmin, bool adminTarget = true) {
    ResidueItem::Options o;
    o.needsAdmin = needsAdmin;
    if (adminTarget) o.adminTarget = AdminBundleTarget{"/Applications/Tool.app", "com.acme.tool", "1:2", "1:3"};
    return item("/Applications/Tool.app", ResidueKind::appBundle, 5000, o);
}

// The path is built from the label, so daemon("a") is reported as /Library/LaunchDaemons/a.plist.
// It needs admin and therefore goes through the admin callback, not the item deleter.
ResidueItem daemon(const std::string& name) {
    ResidueItem::Options o;
    o.launchLabel = name;
    o.needsAdmin = true;
    return item("/Library/LaunchDaemons/" + name + ".plist", ResidueKind::systemLaunch, 10, o);
}

// Fakes that record every call.
struct Fakes {
    // Answer of the user-level remover; the second member is the place where a stranded bundle
    // lies, if there is one.
    BundleRemoval bundleResult{BundleRemoval::Kind::removed, std::nullopt};
    // Matched to the steps by position. Left empty, it stands for a privileged run that returned
    // no status, and run then keeps the app.
    std::vector<Status> adminStatuses;
    // Full path strings, compared exactly: an entry for a folder does not cover what is below it.
    std::set<std::string> undeletable;
    bool fda = true;
    // Feeds two things at once: the availability flag in the dependencies and the result of each
    // bootout.
    bool launchctl = true;

    // One entry per callback, a verb followed by its path or app name, in the order run made the
    // calls. Comparing the whole list also proves that nothing else was called.
    std::vector<std::string> calls;
    std::vector<AdminUninstaller::Step> steps;

    // The callbacks hold a pointer to this object, so it must outlive the run. They read the
    // presets when called, but launchctlAvailable is copied here, so launchctl has to be set
    // before deps().
    UninstallExecution::Dependencies deps() {
        UninstallExecution::Dependencies d;
        d.bundleRemover = [this](const fs::path& p) {
            calls.push_back("bundle " + p.string());
            return bundleResult;
        };
        d.itemDeleter = [this](const fs::path& p) {
            calls.push_back("delete " + p.string());
            return !undeletable.contains(p.string());
        };
        d.admin = [this](const std::vector<AdminUninstaller::Step>& s, const std::string& name) {
            calls.push_back("admin " + name);
            // Replaces the steps of an earlier call, so only the last privileged request can be
            // inspected.
            steps = s;
            return adminStatuses;
        };
        d.userAgentBootout = [this](const fs::path& p) {
            calls.push_back("bootout " + p.string());
            return launchctl;
        };
        d.fullDiskAccess = [this] {
            calls.push_back("fda");
            return fda;
        };
        d.launchctlAvailable = launchctl;
        d.home = kHome;
        return d;
    }
};

// A bundle that is gone, whether just removed or already missing, lets the leftovers be deleted.
// Any other outcome ends the uninstall before a leftover is touched, since the app that stays may
// still need its data.
TEST(UninstallExecution, TheBundleDecidesTheFateOfEverything) {
    struct Case {
        BundleRemoval::Kind removal;
        std::optional<UninstallNotice> notice;  // none: the uninstall went on
    };
    const Case cases[] = {
        {BundleRemoval::Kind::removed, std::nullopt},
        {BundleRemoval::Kind::missing, std::nullopt},
        {BundleRemoval::Kind::blocked, UninstallNotice::appManagementBlocked},
        {BundleRemoval::Kind::needsAdmin, UninstallNotice::appKept},
        {BundleRemoval::Kind::failed, UninstallNotice::appKept},
    };
    for (const auto& c : cases) {
        Fakes f;
        f.bundleResult.kind = c.removal;
        const std::vector<ResidueItem> picked = {
            bundleItem(false), item(kHome / "Library/Caches/com.acme.tool", ResidueKind::caches),
            item(kHome / "Library/Preferences/com.acme.tool.plist", ResidueKind::preferences)};
        const auto report = UninstallExecution::run(picked, app(), f.deps());
        if (c.notice) {
            EXPECT_EQ(report.notices, std::vector<UninstallNotice>{*c.notice});
            // The leftovers are listed as failed although nobody tried to delete them; the call
            // log below holds the bundle attempt and nothing more.
            EXPECT_EQ(report.failed, (std::vector<std::string>{"/Applications/Tool.app", picked[1].url().string(),
                                                               picked[2].url().string()}));
            EXPECT_TRUE(report.items.empty());
            EXPECT_EQ(f.calls, std::vector<std::string>{"bundle /Applications/Tool.app"});
        } else {
            EXPECT_TRUE(report.failed.empty());
            // A missing bundle is neither failed nor removed: of three picked items the two
            // leftovers are reported, against three when the bundle itself was removed.
            EXPECT_EQ(report.items.size(), c.removal == BundleRemoval::Kind::removed ? 3u : 2u);
        }
        // The admin callback was never used, so there is no outcome to report, even when the
        // remover says it needs admin.
        EXPECT_EQ(report.adminResult, "none");
    }
}

TEST(UninstallExecution, RemovesInOrderAndCountsWhatWent) {
    Fakes f;
    // The first status belongs to the bundle and the second to the daemon, because the bundle
    // takes the first step although it was picked last.
    f.adminStatuses = {Status::done(4), Status::done(std::nullopt)};
    const auto agent = item(kHome / "Library/LaunchAgents/com.acme.tool.plist", ResidueKind::launchAgents, 7);
    const std::vector<ResidueItem> picked = {item(kHome / "Library/Caches/x", ResidueKind::caches, 30), agent,
                                             daemon("com.acme.a"), bundleItem(false)};
    const auto report = UninstallExecution::run(picked, app(), f.deps());
    // A launch item puts a bundle with an admin target into the privileged step.
    ASSERT_EQ(f.steps.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<AdminBundleTarget>(f.steps[0]));
    // The privileged step comes before the leftovers, as it decides the fate of the bundle. The
    // agent is booted out before its file is deleted. The user-level bundle remover is not called
    // at all.
    EXPECT_EQ(f.calls, (std::vector<std::string>{"admin Tool", "delete " + picked[0].url().string(),
                                                 "bootout " + agent.url().string(), "delete " + agent.url().string()}));
    ASSERT_EQ(report.items.size(), 4u);
    EXPECT_EQ(report.items[0].path, "/Applications/Tool.app");
    // The measure is in units of 1024 bytes: done(4) gives 4096, which replaces the scanned size
    // of 5000.
    EXPECT_EQ(report.items[0].size, 4 * 1024);  // measured by the script
    EXPECT_EQ(report.items[1].size, 10);        // no measure: the scanned size
    EXPECT_EQ(report.items[0].name, "Tool.app");
    EXPECT_EQ(report.items[0].method, "delete");
    // Bundle 4096, daemon 10, cache 30 and agent 7 make 4143, so measured and scanned sizes are
    // mixed in one sum.
    EXPECT_EQ(report.freed, 4096 + 10 + 30 + 7);
    EXPECT_EQ(report.fileCount, 4);
    EXPECT_EQ(report.adminResult, "granted");
    EXPECT_TRUE(report.notices.empty());
}

// The admin result tells how the privileged run as a whole went, not whether the app was removed.
// A changed, stranded or skipped bundle still counts as "granted"; notAuthorized gives "refused",
// and a failed step gives "failed". Kind::refused concerns the single step and so leaves
// "granted".
TEST(UninstallExecution, PrivilegedBundleStatusesAndAdminResult) {
    struct Case {
        Status status;
        std::optional<UninstallNotice> notice;
        std::string adminResult;
    };
    const Case cases[] = {
        {Status::of(Kind::missing), std::nullopt, "granted"},
        {Status::of(Kind::changed), UninstallNotice::appChanged, "granted"},
        {Status::of(Kind::blocked), UninstallNotice::appManagementBlocked, "granted"},
        {Status::of(Kind::notAuthorized), UninstallNotice::notAuthorized, "refused"},
        {Status::of(Kind::stranded), UninstallNotice::appKept, "granted"},
        {Status::of(Kind::skipped), UninstallNotice::appKept, "granted"},
        {Status::of(Kind::refused), UninstallNotice::appKept, "granted"},
        {Status::of(Kind::failed), UninstallNotice::appKept, "failed"},
    };
    for (const auto& c : cases) {
        Fakes f;
        f.adminStatuses = {c.status};
        const auto report =
            UninstallExecution::run({bundleItem(true), item(kHome / "x", ResidueKind::caches)}, app(), f.deps());
        EXPECT_EQ(report.adminResult, c.adminResult);
        if (c.notice) {
            EXPECT_EQ(report.notices, std::vector<UninstallNotice>{*c.notice});
            // Both the bundle and the untouched leftover, as with a bundle kept by the user-level
            // remover.
            EXPECT_EQ(report.failed.size(), 2u);
        } else {
            EXPECT_TRUE(report.failed.empty());
            EXPECT_EQ(report.items.size(), 1u);  // only the leftover
        }
    }
    // No status at all keeps the app.
    Fakes none;
    EXPECT_EQ(UninstallExecution::run({bundleItem(true)}, app(), none.deps()).notices,
              std::vector<UninstallNotice>{UninstallNotice::appKept});
    // "refused" wins over "failed".
    Fakes mixed;
    // The failed status comes first on purpose: the result must follow from rank, not from which
    // status is met first or last.
    mixed.adminStatuses = {Status::of(Kind::failed), Status::of(Kind::notAuthorized)};
    const auto report = UninstallExecution::run({daemon("a"), daemon("b")}, app(), mixed.deps());
    EXPECT_EQ(report.adminResult, "refused");
    // With no bundle picked, the missing authorization is told by the notice for system items
    // instead of the one for the app.
    EXPECT_EQ(report.notices, std::vector<UninstallNotice>{UninstallNotice::systemNotAuthorized});
}

// A stranded bundle gives two notices in a fixed order, that the app was kept and that it lies
// elsewhere, plus the path. The path may come from a privileged status or from the user-level
// remover, and both must reach the same report field.
TEST(UninstallExecution, StrandedBundleSaysWhereItLies) {
    Fakes f;
    Status stranded = Status::of(Kind::stranded);
    stranded.strandedAt = "/var/tmp/morvanta-uninstall-X/b";
    f.adminStatuses = {stranded};
    auto report = UninstallExecution::run({bundleItem(true)}, app(), f.deps());
    EXPECT_EQ(report.notices, (std::vector<UninstallNotice>{UninstallNotice::appKept, UninstallNotice::appStranded}));
    EXPECT_EQ(report.strandedAt, "/var/tmp/morvanta-uninstall-X/b");

    Fakes user;
    // The kind is a plain failure here; it is the path beside it that adds the second notice.
    user.bundleResult = {BundleRemoval::Kind::failed, fs::path("/Applications/.tessary-uninstall-1/Tool.app")};
    report = UninstallExecution::run({bundleItem(false)}, app(), user.deps());
    EXPECT_EQ(report.notices, (std::vector<UninstallNotice>{UninstallNotice::appKept, UninstallNotice::appStranded}));
    EXPECT_EQ(report.strandedAt, "/Applications/.tessary-uninstall-1/Tool.app");
}

TEST(UninstallExecution, LaunchItemsTakeTheirOwnPositions) {
    Fakes f;
    // Only launch items: statuses start at 0; fewer statuses than steps.
    f.adminStatuses = {Status::done(1), Status::of(Kind::missing)};
    // Four steps meet two statuses: a is done and reported, b was already missing and appears in
    // neither list, and c and d have no status and therefore count as failed. An absent status
    // must never pass for success.
    const auto report = UninstallExecution::run({daemon("a"), daemon("b"), daemon("c"), daemon("d")}, app(), f.deps());
    EXPECT_EQ(f.steps.size(), 4u);
    ASSERT_EQ(report.items.size(), 1u);
    EXPECT_EQ(report.items[0].path, "/Library/LaunchDaemons/a.plist");
    EXPECT_EQ(report.failed,
              (std::vector<std::string>{"/Library/LaunchDaemons/c.plist", "/Library/LaunchDaemons/d.plist"}));
}

TEST(UninstallExecution, EdgeCasesOfTheBundleAndTheOthers) {
    {
        // Without a target an app bundle is one of the others.
        Fakes f;
        const auto report = UninstallExecution::run({bundleItem(true)}, std::nullopt, f.deps());
        // The default app() is not passed, so nothing marks this item as the target. It goes to
        // the item deleter even though it needs admin and carries an admin target.
        EXPECT_EQ(f.calls, std::vector<std::string>{"delete /Applications/Tool.app"});
        EXPECT_EQ(report.items.size(), 1u);
    }
    {
        // A bundle of another path is one of the others.
        Fakes f;
        (void)UninstallExecution::run({bundleItem(true)}, app("/Applications/Other.app"), f.deps());
        EXPECT_EQ(f.calls, std::vector<std::string>{"delete /Applications/Tool.app"});
    }
    {
        // No admin target: removed as the user even when it needs admin.
        Fakes f;
        f.bundleResult.kind = BundleRemoval::Kind::needsAdmin;
        const auto report = UninstallExecution::run({bundleItem(true, false)}, app(), f.deps());
        EXPECT_EQ(f.calls, std::vector<std::string>{"bundle /Applications/Tool.app"});
        EXPECT_EQ(report.notices, std::vector<UninstallNotice>{UninstallNotice::appKept});
    }
    {
        // Bootout even when the removal fails; protected leftovers need FDA.
        Fakes f;
        f.fda = false;
        const auto agent = item(kHome / "Library/LaunchAgents/a.plist", ResidueKind::launchAgents);
        const auto container = item(kHome / "Library/Containers/com.acme.tool", ResidueKind::containers);
        f.undeletable = {agent.url().string(), container.url().string()};
        const auto report = UninstallExecution::run({agent, container}, app(), f.deps());
        // The job is stopped before the deletion is tried, so a file that cannot be deleted does
        // not leave its job running.
        EXPECT_EQ(f.calls.front(), "bootout " + agent.url().string());
        EXPECT_EQ(report.notices, std::vector<UninstallNotice>{UninstallNotice::protectedDataKept});
        // Two deletions failed, yet Full Disk Access is asked about once, and the notice also
        // appears once.
        EXPECT_EQ(std::ranges::count(f.calls, std::string("fda")), 1);
    }
    {
        // A failed leftover outside the containers never asks about FDA.
        Fakes f;
        f.fda = false;
        const auto cache = item(kHome / "Library/Caches/x", ResidueKind::caches);
        f.undeletable = {cache.url().string()};
        const auto report = UninstallExecution::run({cache}, app(), f.deps());
        EXPECT_TRUE(report.notices.empty());
        EXPECT_EQ(std::ranges::count(f.calls, std::string("fda")), 0);
    }
    {
        // Without launchctl the jobs are not stopped, and the report says so.
        Fakes f;
        f.launchctl = false;
        f.adminStatuses = {Status::done(1)};
        const auto agent = item(kHome / "Library/LaunchAgents/a.plist", ResidueKind::launchAgents);
        const auto report = UninstallExecution::run({daemon("a"), agent}, app(), f.deps());
        EXPECT_EQ(report.notices, std::vector<UninstallNotice>{UninstallNotice::launchJobsNotStopped});
        // A launch tool that cannot be used does not hold up the removal: the daemon still goes
        // through the admin step and the agent through the item deleter.
        EXPECT_EQ(report.items.size(), 2u);
    }
}

TEST(UninstallExecutionDefaults, TheItemDeleterRefusesWhatNoLeftoverCanBe) {
    struct Case {
        fs::path path;
        bool deletable;
    };
    // A path must be absolute and free of dot components, and must be neither the home nor a
    // folder above it. Names are compared as whole components, so /home/anna is not mistaken for
    // /home/ann. The explicit length 13 keeps the zero byte and the y after it; without it the
    // literal would end at x and look deletable.
    const Case cases[] = {
        {"/home/ann/Library/Caches/x", true},
        {"/Applications/Tool.app", true},
        {"/", false},
        {"/home/ann", false},
        {"/home/ann/", false},
        {"/home", false},
        {"relative/x", false},
        {"/home/ann/Library/../..", false},
        {"/home/ann/./x", false},
        {"", false},
        {std::string("/home/ann/x\0y", 13), false},
        {"/home/anna/x", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UninstallExecution::isDeletablePath(c.path, kHome), c.deletable) << c.path;
    }
    test::TempDir t;
    const fs::path home = t.mkdir("home");
    // From here real folders are used. The first root is the home and the second stands in for the
    // system root, so no path outside the temporary folder is involved.
    const FileCleaner::Roots roots{home, t.mkdir("root")};
    t.write("home/Library/Caches/x/a", "1");
    EXPECT_TRUE(UninstallExecution::deleteItem(home / "Library/Caches/x", roots));
    EXPECT_FALSE(fs::exists(home / "Library/Caches/x"));
    // A root itself is refused, not just what lies outside: the home has to survive with its
    // Library folder.
    EXPECT_FALSE(UninstallExecution::deleteItem(home, roots));
    EXPECT_TRUE(fs::exists(home / "Library"));
    // Below neither root: never removed.
    t.write("elsewhere/x", "1");
    EXPECT_FALSE(UninstallExecution::deleteItem(t / "elsewhere/x", roots));
    EXPECT_TRUE(fs::exists(t / "elsewhere/x"));
}

TEST(UninstallExecutionDefaults, RemovingABundleAsTheUser) {
    test::TempDir t;
    // The temporary folder itself acts as the system root, which puts Applications below it.
    const FileCleaner::Roots roots{t / "home", t.path()};
    for (int i = 0; i < 20; ++i) t.write("Applications/Tool.app/Contents/f" + std::to_string(i), "x");
    const fs::path link = t / "Applications/Link.app";
    fs::create_directory_symlink(t / "Applications/Tool.app", link);
    // A link is removed as the link; what it points to stays.
    EXPECT_EQ(UninstallExecution::removeBundleAsUser(link, roots).kind, BundleRemoval::Kind::removed);
    EXPECT_TRUE(fs::exists(t / "Applications/Tool.app/Contents/f0"));
    EXPECT_EQ(UninstallExecution::removeBundleAsUser(t / "Applications/Tool.app", roots).kind,
              BundleRemoval::Kind::removed);
    // The empty listing shows more than the missing bundle: the private folder in which it waited
    // is gone as well, and so is the link.
    EXPECT_TRUE(test::listTree(t / "Applications").empty());
    // Nothing there: no temporary folder is made.
    EXPECT_EQ(UninstallExecution::removeBundleAsUser(t / "Applications/Tool.app", roots).kind,
              BundleRemoval::Kind::missing);
    EXPECT_TRUE(test::listTree(t / "Applications").empty());
    // The two permission errors are kept apart because they lead to different advice: EPERM is
    // reported as blocked, EACCES as a lack of rights that an administrator has. Other errors such
    // as EIO are plain failures.
    EXPECT_EQ(UninstallExecution::classify(EPERM), BundleRemoval::Kind::blocked);
    EXPECT_EQ(UninstallExecution::classify(EACCES), BundleRemoval::Kind::needsAdmin);
    EXPECT_EQ(UninstallExecution::classify(EIO), BundleRemoval::Kind::failed);
}

// Folders on the way to what an uninstall removes are swapped for links to
// a folder outside the home and the system root between the scan and the
// removal, or while the bundle waits in its private folder: nothing outside
// is removed, and what stayed is reported as failed.
struct SwapFixture {
    // Must stay the first member: the paths below are initialized from it in order of declaration,
    // and it is destroyed after them.
    test::TempDir t;
    fs::path home = t.mkdir("home");
    fs::path root = t.mkdir("root");
    // write returns the path of the file, so three steps up, past MacOS and Contents, give
    // Tool.app.
    fs::path bundle =
        t.write("root/Applications/Tool.app/Contents/MacOS/Tool", "exe").parent_path().parent_path().parent_path();
    fs::path cache = t.write("home/Library/Caches/com.acme.tool/c", "cache").parent_path();
    fs::path outside = t.mkdir("outside");

    // Each folder that gets swapped has a namesake here with the same content path. After the swap
    // the old path of the cache or bundle leads to a real folder with a keep file, so a removal
    // that followed the link would be noticed.
    SwapFixture() {
        t.write("outside/Caches/com.acme.tool/keep", "theirs");
        t.write("outside/Applications/Tool.app/keep", "theirs");
    }

    // The folder swapped for a link to its namesake outside.
    void swap(const fs::path& folder) {
        // The rename has to come first, because a link cannot be created under a name still in
        // use. The original stays reachable with .moved added, where tests can check what became
        // of it.
        fs::rename(folder, folder.string() + ".moved");
        fs::create_directory_symlink(outside / folder.filename(), folder);
    }

    // Each hook runs inside its callback, just before the real removal, which is after run has
    // received its list of items. An empty function means no swap. The callbacks copy the hooks
    // and roots, but a hook that refers to the fixture still needs it alive.
    UninstallExecution::Dependencies deps(std::function<void()> beforeBundle, std::function<void()> beforeItem) {
        const FileCleaner::Roots roots{home, root};
        UninstallExecution::Dependencies d;
        d.bundleRemover = [=](const fs::path& p) {
            if (beforeBundle) beforeBundle();
            return UninstallExecution::removeBundleAsUser(p, roots);
        };
        d.itemDeleter = [=](const fs::path& p) {
            if (beforeItem) beforeItem();
            return UninstallExecution::deleteItem(p, roots);
        };
        d.admin = [](const std::vector<AdminUninstaller::Step>& s, const std::string&) {
            // One refusal per step, so an item sent to the privileged step by mistake would turn
            // up as failed.
            return std::vector<Status>(s.size(), Status::of(Kind::refused));
        };
        d.userAgentBootout = [](const fs::path&) { return true; };
        d.fullDiskAccess = [] { return true; };
        d.home = home;
        return d;
    }

    // Neither item has options: without a need for admin or an admin target, the bundle goes
    // through bundleRemover, where the hook sits.
    std::vector<ResidueItem> picked() const {
        return {item(bundle, ResidueKind::appBundle, 100), item(cache, ResidueKind::caches, 10)};
    }
    LocalApp target() const { return app(bundle); }
};

// Three moments of the swap are covered: before a leftover is deleted, before the bundle is
// removed, and in the middle of the bundle removal. The first two run the whole uninstall, the
// third calls the bundle helper directly.
TEST(UninstallExecutionSwaps, AFolderSwappedForALinkLeadsNowhere) {
    {
        SwapFixture f;
        const auto report =
            UninstallExecution::run(f.picked(), f.target(), f.deps({}, [&] { f.swap(f.home / "Library/Caches"); }));
        EXPECT_EQ(test::readFile(f.outside / "Caches/com.acme.tool/keep"), "theirs");
        // The bundle was already gone when the swap happened, so it stays reported as removed and
        // just the cache fails.
        EXPECT_EQ(report.failed, std::vector<std::string>{f.cache.string()});
        ASSERT_EQ(report.items.size(), 1u);
        EXPECT_EQ(report.items.front().path, f.bundle.string());
        EXPECT_FALSE(fs::exists(f.bundle.string() + "/Contents"));
    }
    {
        SwapFixture f;
        const auto report =
            UninstallExecution::run(f.picked(), f.target(), f.deps([&] { f.swap(f.root / "Applications"); }, {}));
        EXPECT_EQ(test::readFile(f.outside / "Applications/Tool.app/keep"), "theirs");
        // The bundle could not be reached through the link, so the app counts as kept. The cache,
        // whose own folder was never swapped, is left alone and listed as failed too.
        EXPECT_EQ(report.failed, (std::vector<std::string>{f.bundle.string(), f.cache.string()}));
        EXPECT_EQ(report.notices, std::vector<UninstallNotice>{UninstallNotice::appKept});
        EXPECT_TRUE(report.items.empty());
        EXPECT_TRUE(fs::exists(f.root / "Applications.moved/Tool.app/Contents/MacOS/Tool"));
        EXPECT_TRUE(fs::exists(f.cache / "c"));
    }
    {
        // Swapped while the bundle waits in its private folder, with a
        // namesake of that folder outside: the private folder that goes is
        // the one beside the bundle.
        SwapFixture f;
        const FileCleaner::Roots roots{f.home, f.root};
        // The third argument is called after the bundle has been moved into its private folder and
        // before that folder is deleted.
        const auto removal = UninstallExecution::removeBundleAsUser(f.bundle, roots, [&] {
            // The name of the private folder is not known beforehand, so it is read from the
            // directory. This must happen before the swap, after which the same path would list
            // the outside folder.
            for (const auto& e : fs::directory_iterator(f.root / "Applications")) {
                f.t.write("outside/Applications/" + e.path().filename().string() + "/Tool.app/keep", "theirs");
            }
            f.swap(f.root / "Applications");
        });
        EXPECT_EQ(removal.kind, BundleRemoval::Kind::removed);
        // The removal went on in the original folder under its new name, and took both the bundle
        // and the private folder with it.
        EXPECT_TRUE(test::listTree(f.root / "Applications.moved").empty());
        std::size_t kept = 0;
        for (const auto& e : fs::recursive_directory_iterator(f.outside / "Applications"))
            kept += e.path().filename() == "keep";
        // One keep file comes from the fixture and one from the loop above. The sum of 2 also
        // shows that the loop found exactly one entry, so the namesake was really in place.
        EXPECT_EQ(kept, 2u);
    }
}

// The launch tool may talk a lot on standard error; the uninstall must never
// wait for someone to read it.
TEST(UninstallExecutionDefaults, BootoutDrainsTheToolsOutput) {
    test::TempDir t;
    const auto log = t / "args";
    // The script first saves its arguments, then writes 2,000,000 bytes to standard error and as
    // many to standard output. That is far more than a pipe usually holds, so a caller that waits
    // for the exit, or reads standard output to its end first, would hang on an unread pipe.
    const auto tool =
        test::writeScript(t / "launchctl", "echo \"$@\" > '" + log.string() +
                                               "'\nhead -c 2000000 /dev/zero >&2\nhead -c 2000000 /dev/zero");
    EXPECT_TRUE(UninstallExecution::bootoutUserAgent("/home/ann/Library/LaunchAgents/a.plist", tool, 501));
    // The user id 501 passed above becomes the domain gui/501, followed by the path of the agent
    // as a separate argument; echo adds the final newline.
    EXPECT_EQ(test::readFile(log), "bootout gui/501 /home/ann/Library/LaunchAgents/a.plist\n");
    EXPECT_FALSE(UninstallExecution::bootoutUserAgent("/x.plist", "", 501));
}

}  // namespace UninstallExecutionTest
}  // namespace tessary
