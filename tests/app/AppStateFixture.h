#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "QtTestSupport.h"
#include "app/AppState.h"
#include "support/TempDir.h"

namespace tessary {

// Reaches the parts of the AI report that only the report flow sets.
struct AppStateTestAccess {
    static void acceptReport(AppState& state, DeepVerdictKind kind) {
        // These tests configure no AI service: the report request the deep
        // scan started ends failed first, then the report is put in place.
        EXPECT_TRUE(test::processEventsUntil([&] { return !state.deepAnalysisPending(); }));
        EXPECT_TRUE(state.waitForAIWork(std::chrono::seconds(20)));
        QCoreApplication::processEvents();
        state.deepAnalysisFailed_ = false;
        state.deepAnalysisFailure_.reset();
        state.deepSummary_ = InsightsService::DeepSummary{"h", "a", "p", 0, "c"};
        for (const auto& item : state.deepItems()) {
            DeepAnalysisVerdict verdict;
            verdict.kind = kind;
            state.deepVerdicts_[item.id] = verdict;
        }
        if (state.deepSession_) state.deepSession_->summary = InsightsService::DeepSummary{"h", "a", "p", 0, "c"};
    }
    static void markRestored(AppState& state) { state.restoredDeepReport_ = true; }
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

// An AppState over a fixture home, system root and data folders, with an
// isolated report folder and in-memory settings.
class AppStateFixture : public ::testing::Test {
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

    std::unique_ptr<AppState> makeState() {
        AppState::Options options;
        options.environment = env;
        options.isolated = true;
        options.settings = settings;
        auto state = std::make_unique<AppState>(DeepSessionStore(reportFile()), options);
        state->volumeProbe = [] { return AppState::VolumeInfo{"Fixture", 1000, 500}; };
        state->fdaChecker = [] { return true; };
        return state;
    }

    std::filesystem::path reportFile() const { return tmp / "report/deep-report.json"; }
    std::filesystem::path historyFile() const { return env.dataHome / "Tessary/history.json"; }

    TempDir tmp;
    Environment env;
    std::shared_ptr<MemorySettings> settings;
};

}  // namespace test
}  // namespace tessary
