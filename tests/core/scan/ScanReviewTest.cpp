// Cross-checks of the fields that decide what a cleanup deletes and whether
// it is preselected, collector by collector.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "ScanFixture.h"
#include "core/apps/RunningGuards.h"
#include "core/i18n/Localization.h"
#include "core/scan/Artifacts.h"
#include "core/scan/DevCaches.h"
#include "core/scan/LanguageFiles.h"
#include "core/scan/RuleItems.h"
#include "core/scan/ScanStages.h"
#include "platform/ProcessRunner.h"

namespace tessary::ScanEngine {
namespace ScanReviewTest {

namespace fs = std::filesystem;
using namespace tessary::test;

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
            auto context = ruleContext(t, pack);
            context.running = {[] { return std::map<std::string, std::string>{}; },
                               [processes = p.processes] { return processes; }};
            const auto items = c.collect(context);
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

void git(const fs::path& repo, std::vector<std::string> args) {
    ProcessRunner::Request r;
    r.executable = "/usr/bin/git";
    r.arguments = {"-C", repo.string(), "-c", "user.name=t", "-c", "user.email=t@example.com"};
    r.arguments.insert(r.arguments.end(), args.begin(), args.end());
    r.setEnvironment = {{"GIT_LITERAL_PATHSPECS", "1"}};
    auto result = ProcessRunner::run(r);
    ASSERT_TRUE(result && result->exitCode == 0) << args.front();
}

// A build folder that git tracks is never offered, whatever characters the
// project's folder name holds; a name git cannot take as a path leaves the
// folder unjudged, offered without preselection.
TEST(ScanReview, TrackedArtefactsStayTrackedWhateverTheFolderName) {
    const struct {
        const char* project;
        bool offered;
        bool recommended;
    } cases[] = {
        {":p", false, false}, {"a[1]", false, false}, {"*", false, false}, {":!x", false, false}, {"plain", true, true},
    };
    TempDir t;
    const fs::path repo = t / "code";
    t.write("code/.gitignore", "/plain/node_modules/\n");
    for (const auto& c : cases) {
        t.write(std::string("code/") + c.project + "/package.json", "{}");
        t.writeSized(std::string("code/") + c.project + "/node_modules/lib/index.js", 8192);
    }
    git(repo, {"init", "-q"});
    git(repo, {"add", "."});
    git(repo, {"commit", "-q", "-m", "x"});
    // Untouched for weeks, so that the age of the work does not decide.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 40);
    for (const auto& e : fs::recursive_directory_iterator(repo)) fs::last_write_time(e.path(), old);
    ScanContext context = ruleContext(t, RulePack{});
    context.env.home = t.path();
    context.env.tools["git"] = "/usr/bin/git";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.project);
        const auto candidates = artifactCandidates(repo / c.project);
        ASSERT_EQ(candidates.size(), 1u);
        const auto items = artifactItems(candidates, repo, std::chrono::system_clock::now(), 1, context);
        ASSERT_EQ(items.size(), c.offered ? 1u : 0u);
        if (c.offered) {
            EXPECT_EQ(items[0].recommend, c.recommended);
        }
    }
    // Judged together, a ":"-named project leaves the whole repository's
    // state known: tracked artefacts stay unoffered, the ignored one keeps
    // its recommendation.
    std::vector<ArtifactCandidate> all;
    for (const auto& c : cases) {
        const auto candidates = artifactCandidates(repo / c.project);
        all.insert(all.end(), candidates.begin(), candidates.end());
    }
    const auto items = artifactItems(all, repo, std::chrono::system_clock::now(), 1, context);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].url.path, repo / "plain/node_modules");
    EXPECT_TRUE(items[0].recommend);
}

// A localization folder in a language the user reads is never offered, also
// when the app names the language by a retired code.
TEST(ScanReview, LanguagesTheUserReadsAreKeptUnderEveryCode) {
    const struct {
        const char* preferred;
        const char* folder;
        bool kept;
    } cases[] = {
        {"nb_NO.UTF-8", "no", true}, {"nb_NO", "Norwegian", true}, {"no", "nb", true},    {"he_IL", "iw", true},
        {"id", "in", true},          {"yi", "ji", true},           {"nb", "nb-NO", true}, {"nb", "da", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.preferred) + " / " + c.folder);
        EXPECT_EQ(keptLanguageCodes({c.preferred}, std::nullopt).contains(languageCode(c.folder)), c.kept);
    }
}

}  // namespace ScanReviewTest
}  // namespace tessary::ScanEngine
