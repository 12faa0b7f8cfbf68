#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QtTestSupport.h"
#include "SessionFixture.h"
#include "app/AppSession.h"
#include "core/i18n/LocalizationManager.h"
#include "core/insights/InsightsService.h"
#include "core/support/AppConfig.h"
#include "core/support/Json.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

namespace tessary::test {

// A state over a temporary home whose AI service is the local mock: deep
// scans return the folders the test made, and the report, explain and
// follow-up endpoints answer what the test put in the mock.
class ReportTest : public StateTestBase {
protected:
    static constexpr auto kDeepPath = "/api/v1/deep-analysis";
    static constexpr auto kFollowUpPath = "/api/v1/deep-analysis/follow-up";

    void SetUp() override {
        StateTestBase::SetUp();
        LocalizationManager::setCurrentCode("en");
        settings->setValue(AppConfig::kBaseURLKey, server.baseURL());
    }

    void TearDown() override { LocalizationManager::setCurrentCode("en"); }

    std::unique_ptr<AppSession> makeState() { return makeBareState(); }

    // A folder below the home with one file of `size` bytes.
    ScanItem folder(const std::string& relative, std::int64_t size) {
        const auto path = tmp.mkdir("home/" + relative);
        tmp.write("home/" + relative + "/data.bin", std::string(static_cast<std::size_t>(size), 'x'));
        ScanItem i;
        i.url = FileUrl::directory(path);
        i.name = path.filename().string();
        i.size = size;
        i.fileCount = 1;
        return i;
    }

    // Runs a deep scan that finds `items` and waits until its report request
    // has ended.
    void deepScan(AppSession& state, std::vector<ScanItem> items) {
        state.scan().engines.deepScanner = [items](const DiskScanState::ScanProgress&, std::stop_token) {
            return std::vector<ScanGroup>{{GroupKind::deepAnalysis, items}};
        };
        state.scan().startScan("test");
        ASSERT_TRUE(processEventsUntil([&] { return state.navigation().flow().kind() == ScanFlow::Case::diagnosis; }));
        ASSERT_TRUE(settle(state, [&] { return !state.report().deepAnalysisPending(); }));
    }

    // Waits for the condition, then for every AI job still running, and
    // applies what they queued.
    static bool settle(AppSession& state, const std::function<bool()>& done) {
        if (!processEventsUntil(done)) return false;
        const bool idle = state.waitForAIWork(std::chrono::seconds(20));
        QCoreApplication::processEvents();
        return idle && done();
    }

    static InsightsService::ItemVerdict verdict(const ScanItem& item, std::string kind,
                                                std::string identity = "Build output") {
        InsightsService::ItemVerdict v;
        v.id = item.id.text();
        v.identity = std::move(identity);
        v.cost = "Rebuilt on demand";
        v.verdict = std::move(kind);
        return v;
    }

    static InsightsService::DeepSummary summary() {
        return {"Build caches", "Mostly regenerable", "high", 4096, "Check the archive"};
    }

    static std::string deepReply(std::vector<InsightsService::ItemVerdict> verdicts, bool withSummary = true,
                                 bool fallback = false) {
        InsightsService::Response r;
        r.explanations = std::move(verdicts);
        if (withSummary) r.summary = summary();
        if (fallback) r.source = "fallback";
        return Json::dump(Json::write(r));
    }

    void serveReport(std::vector<InsightsService::ItemVerdict> verdicts) {
        server.reply(kDeepPath, LoopbackHttpServer::Reply::with(200, deepReply(std::move(verdicts))));
    }

    static std::string followUpReply(const DeepFollowUpReply& reply) { return Json::dump(Json::write(reply)); }

    LoopbackHttpServer server;
};

}  // namespace tessary::test
