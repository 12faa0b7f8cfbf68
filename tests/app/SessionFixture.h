#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "QtTestSupport.h"
#include "app/AppSession.h"
#include "support/TempDir.h"

namespace tessary {

// Reaches what only a restored AI report sets.
struct DeepReportTestAccess {
    static void markRestored(AppSession& state) { state.report().restoredDeepReport_ = true; }
};

namespace test {

inline ScanItem folderItem(const std::filesystem::path& path, std::int64_t size, bool readOnly = false) {
    ScanItem i;
    i.url = FileUrl::directory(path);
    i.name = path.filename().string();
    i.size = size;
    i.fileCount = 1;
    i.readOnly = readOnly;
    return i;
}

// A folder holding one file of `bytes` bytes.
inline void makeFolder(const std::filesystem::path& folder, std::size_t bytes) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "data.bin") << std::string(bytes, 'x');
}

// Runs a deep scan that finds `items` and waits for its AI report.
inline void deepScan(AppSession& state, const std::vector<ScanItem>& items) {
    state.scan().engines.deepScanner = [items](const DiskScanState::ScanProgress&, std::stop_token) {
        return std::vector<ScanGroup>{{GroupKind::deepAnalysis, items}};
    };
    state.scan().startScan("test");
    ASSERT_TRUE(processEventsUntil([&] { return state.navigation().flow().kind() == ScanFlow::Case::diagnosis; }));
    ASSERT_TRUE(processEventsUntil([&] { return !state.report().deepAnalysisPending(); }));
    ASSERT_TRUE(state.waitForAIWork(std::chrono::seconds(20)));
    QCoreApplication::processEvents();
    ASSERT_FALSE(state.report().deepAnalysisFailed());
}

// Lets everything the session has started run to its end and its results
// reach the state: the pools are waited for, then the main loop applies what
// they queued, for a few rounds, since an applied result may start more work
// (a restored snapshot starts its top-up scan). Nothing here depends on how
// long the work takes; false at the hang guard.
inline bool drainSession(AppSession& state) {
    constexpr int kBound = 20'000;
    for (int round = 0; round < 3; ++round) {
        if (!state.context().writeQueue().waitForDone(kBound) || !state.context().workPool().waitForDone(kBound) ||
            !state.context().aiPool().waitForDone(kBound))
            return false;
        QCoreApplication::processEvents();
    }
    return true;
}

// A session over a fixture home, system root and data folders, with an
// isolated report folder, in-memory settings and fixed volume and access
// probes; every engine else is the real one.
class StateTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        coreApplication();
        env.home = tmp.mkdir("home");
        env.systemRoot = tmp.mkdir("root");
        env.dataHome = tmp.mkdir("data");
        env.cacheHome = tmp.mkdir("cache");
        env.stateHome = tmp.mkdir("state");
        settings = std::make_shared<MemorySettings>();
    }

    std::unique_ptr<AppSession> makeBareState() {
        AppSession::Options options;
        options.environment = env;
        options.isolated = true;
        options.settings = settings;
        auto state = std::make_unique<AppSession>(DeepSessionStore(reportFile()), options);
        state->scan().engines.volumeProbe = [] { return DiskScanState::VolumeInfo{"Fixture", 1000, 500, 500}; };
        state->fda().engines.fdaChecker = [] { return true; };
        // The tests' AI service is a stand-in that is always there.
        state->report().engines.serviceConfigured = [] { return true; };
        // The machine's own desktop never decides what a test sees.
        state->clean().engines.adminPromptAvailable = [] { return true; };
        return state;
    }

    std::filesystem::path reportFile() const { return tmp / "report/deep-report.json"; }

    TempDir tmp;
    Environment env;
    std::shared_ptr<MemorySettings> settings;
};

// The same state with an AI service that answers at once without a network.
class SessionFixture : public StateTestBase {
protected:
    std::unique_ptr<AppSession> makeState() {
        auto state = makeBareState();
        // The AI report finds every folder cleanable.
        state->report().engines.deepInsightsProvider = [](const std::vector<ScanItem>& items, const std::string&,
                                                          const InsightsService::RequestContext&) {
            InsightsService::Outcome outcome;
            for (const auto& item : items) {
                InsightsService::ItemVerdict v;
                v.id = item.id.text();
                v.identity = "Build output";
                v.cost = "Rebuilt on demand";
                v.verdict = "cleanable";
                outcome.verdicts.push_back(std::move(v));
            }
            outcome.summary = InsightsService::DeepSummary{"Build caches", "Regenerable", "high", 0, "None"};
            return std::optional<InsightsService::Outcome>(std::move(outcome));
        };
        state->report().engines.insightsProvider = [](const std::vector<ScanItem>&, const std::string&,
                                                      const InsightsService::RequestContext&) {
            return std::optional<InsightsService::Outcome>();
        };
        return state;
    }

    std::filesystem::path historyFile() const { return env.dataHome / "Tessary/history.json"; }
};

}  // namespace test
}  // namespace tessary
