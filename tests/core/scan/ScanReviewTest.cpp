// Cross-checks of the fields that decide what a cleanup deletes and whether
// it is preselected, collector by collector.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "ScanFixture.h"
#include "core/apps/RunningGuards.h"
#include "core/i18n/Localization.h"
#include "core/scan/DevCaches.h"
#include "core/scan/RuleItems.h"
#include "core/scan/ScanStages.h"

namespace tessary::ScanEngine {
namespace {

namespace fs = std::filesystem;
using namespace tessary::test;

ScanContext contextFor(const TempDir& t, RulePack pack) {
    ScanContext c;
    c.env.home = t / "home";
    c.env.systemRoot = t / "root";
    c.env.cacheHome = t / "home/.cache";
    c.pack = std::make_shared<const RulePack>(std::move(pack));
    c.fullDiskAccess = [] { return true; };
    return c;
}

// Puts a fixed answer in place of the machine's process list for one test.
class ProbeScope {
public:
    explicit ProbeScope(std::optional<std::set<std::string>> processes) : saved_(runningProbe()) {
        setRunningProbe({[] { return std::map<std::string, std::string>{}; }, [processes] { return processes; }});
    }
    ~ProbeScope() { setRunningProbe(saved_); }
    ProbeScope(const ProbeScope&) = delete;
    ProbeScope& operator=(const ProbeScope&) = delete;

private:
    RunningProbe saved_;
};

// A rule entry of a collector that reads the non-generic entries of its group:
// the guard the pack gives it must reach the item, so that the item is not
// preselected while the tool runs and the cleaner refuses it as busy.
TEST(ScanReview, RulePackGuardsReachDevBrowserAndAppDataItems) {
    struct Case {
        const char* group;
        std::function<std::vector<ScanItem>(const ScanContext&)> collect;
    };
    const Case cases[] = {
        {"devCache", [](const ScanContext& c) { return devCacheItems(c, {}); }},
        {"browserCache", [](const ScanContext& c) { return browserCacheItems(c, {}); }},
        {"appData", [](const ScanContext& c) { return appDataCacheItems(c); }},
    };
    struct Probe {
        std::optional<std::set<std::string>> processes;
        bool recommended;
        std::string detail;
    };
    const Probe probes[] = {
        {std::set<std::string>{}, true, L("item.detail.xcodeCache")},
        {std::set<std::string>{"toolproc"}, false,
         L("item.detail.runningFmt", L("item.detail.xcodeCache"), "toolproc")},
        {std::nullopt, false, L("item.detail.runningUnknownFmt", L("item.detail.xcodeCache"))},
    };
    const RunningGuard guard{.processes = std::vector<std::string>{"toolproc"}};
    for (const Case& c : cases) {
        for (const Probe& p : probes) {
            SCOPED_TRACE(std::string(c.group) + (p.processes ? " listed" : " unreadable"));
            TempDir t;
            allocate(t, "home/tool/cache/f", 2 * kMiB);
            RuleEntry e;
            e.id = "tool";
            e.path = "~/tool/cache";
            e.nameKey = "item.name.xcodeCache";
            e.detailKey = "item.detail.xcodeCache";
            e.runningGuard = guard;
            RulePack pack;
            pack.groups = {RuleGroup{c.group, {e}}};
            ProbeScope probe(p.processes);
            const auto items = c.collect(contextFor(t, pack));
            ASSERT_EQ(items.size(), 1u);
            EXPECT_EQ(items[0].runningGuard, guard);
            EXPECT_EQ(items[0].recommend, p.recommended);
            EXPECT_EQ(items[0].detail, p.detail);
        }
    }
}

// An agent's build folder stays off the list while the owner record says the
// agent holds it, whatever the size of the expiry number.
TEST(ScanReview, OwnerRecordExpiryHoldsAgentWorkspace) {
    const Date now = std::chrono::system_clock::now();
    const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const struct {
        std::string expiresAtMs;
        bool held;
    } cases[] = {
        {std::to_string(nowMs + 3'600'000), true}, {"1e300", true},   {"9223372036854775807", true},
        {std::to_string(nowMs - 1000), false},     {"-1e300", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expiresAtMs);
        TempDir t;
        t.write("w/locks/filesystem-lifecycle.lock/owner.json", "{\"expiresAtMs\": " + c.expiresAtMs + "}");
        // An old lock folder: only the owner record can hold the workspace.
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(100);
        fs::last_write_time(t / "w/locks/filesystem-lifecycle.lock", old);
        EXPECT_EQ(lifecycleLockHeld(t / "w", now), c.held);
    }
}

}  // namespace
}  // namespace tessary::ScanEngine
