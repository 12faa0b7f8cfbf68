/*
 * Checks the words that telemetry uses for the app's model values: the names AnalyticsTracker
 * gives to enum values, and the phase, surface and tags that CrashReporter derives from the state
 * of the main window. The first two tests call static functions and compare text. The last one
 * starts a reporter on a TagRecorder, which keeps the tags in memory, so that both the resulting
 * values and the number of writes can be checked.
 */
#include <gtest/gtest.h>

#include "core/telemetry/AnalyticsTracker.h"
#include "core/telemetry/CrashReporter.h"

namespace tessary {
namespace TelemetryModelNamesTest {

class TagRecorder final : public CrashPlatform {
public:
    std::map<std::string, std::string, std::less<>> tags;
    // Counts sets and removals alike, even the removal of a tag that is not there, so a needless
    // call shows up although the tags stay the same.
    int writes = 0;
    void start(const CrashOptions&) override {}
    void setTag(std::string_view k, std::string_view v) override {
        ++writes;
        tags.insert_or_assign(std::string(k), std::string(v));
    }
    void removeTag(std::string_view k) override {
        ++writes;
        if (auto it = tags.find(k); it != tags.end()) tags.erase(it);
    }
    std::string capture(const CrashEvent&) override { return "id"; }
    std::shared_ptr<CrashSpan> startTransaction(std::string_view, std::string_view) override { return nullptr; }
    bool flush(std::chrono::milliseconds) override { return true; }
};

TEST(TelemetryModelNames, AnalyticsNamesOfModelValues) {
    EXPECT_EQ(AnalyticsTracker::riskName(RiskTag::caution), "caution");
    EXPECT_EQ(AnalyticsTracker::costName(CostTag::needsConfirm), "needs_confirm");
    EXPECT_EQ(AnalyticsTracker::costName(std::nullopt), "none");
    EXPECT_EQ(AnalyticsTracker::navSectionName(NavSection::smartScan), "smart_scan");
    EXPECT_EQ(AnalyticsTracker::groupKindName(GroupKind::imMedia), "im_media");
    EXPECT_EQ(AnalyticsTracker::groupKindName(GroupKind::deepAnalysis), "deep_analysis");
    // Every name passes the sanitizer as a text parameter.
    for (GroupKind k : allCases<GroupKind>()) {
        EXPECT_TRUE(AnalyticsTracker::isSafeStringParameter("kind", AnalyticsTracker::groupKindName(k)));
    }
}

TEST(TelemetryModelNames, PhaseAndDiskSurfaceOfTheMainWindow) {
    const auto smart = NavSection::smartScan;
    // The section is looked at before the flow: the same plan flow gives "idle" in settings and
    // "plan" in smart scan.
    EXPECT_EQ(CrashReporter::uiPhase(NavSection::settings, ScanFlow::plan()), "idle");
    EXPECT_EQ(CrashReporter::uiPhase(smart, ScanFlow::scanning("x")), "scanning");
    EXPECT_EQ(CrashReporter::diskSurface(NavSection::settings, ScanFlow::plan(), CleanMode::quick, true, false),
              std::nullopt);
    EXPECT_EQ(CrashReporter::diskSurface(smart, ScanFlow::plan(), CleanMode::quick, true, false), "overview");
    EXPECT_EQ(CrashReporter::uiPhase(smart, ScanFlow::plan()), "plan");
    // The analysis flag counts in deep mode: a diagnosis with the flag set is "quick_results" in
    // quick mode but "deep_analysis" in deep mode.
    const struct {
        ScanFlow flow;
        CleanMode mode;
        bool analysis;
        const char* surface;
    } cases[] = {
        {ScanFlow::idle(), CleanMode::deep, false, "overview"},
        {ScanFlow::scanning(""), CleanMode::deep, false, "deep_scan"},
        {ScanFlow::scanning(""), CleanMode::quick, false, "quick_scan"},
        {ScanFlow::cleaning(""), CleanMode::quick, false, "cleaning"},
        {ScanFlow::diagnosis(), CleanMode::quick, true, "quick_results"},
        {ScanFlow::diagnosis(), CleanMode::deep, false, "deep_report"},
        {ScanFlow::diagnosis(), CleanMode::deep, true, "deep_analysis"},
        {ScanFlow::confirm(), CleanMode::deep, false, "confirm"},
        {ScanFlow::done(), CleanMode::deep, false, "done"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CrashReporter::diskSurface(smart, c.flow, c.mode, false, c.analysis), c.surface) << c.surface;
    }
}

TEST(TelemetryModelNames, SetUIContextTagsTheScreenOnce) {
    auto platform = std::make_shared<TagRecorder>();
    CrashReporter reporter(platform);
    CrashReporter::Setup setup;
    setup.endpoint = "https://crash.example/";
    reporter.start(setup);
    // Starting the reporter may write tags too, so the count begins again here and covers
    // setUIContext alone.
    platform->writes = 0;

    reporter.setUIContext(NavSection::smartScan, ScanFlow::diagnosis(), CleanMode::deep, false, false);
    reporter.setUIContext(NavSection::smartScan, ScanFlow::diagnosis(), CleanMode::deep, false, false);
    // Two identical calls come to three writes, one each for navigation, phase and disk surface,
    // so the repeat has to write nothing.
    EXPECT_EQ(platform->writes, 3);
    // The tag spells the section differently from the analytics name, which is "smart_scan".
    EXPECT_EQ(platform->tags.at("ui.navigation"), "smartScan");
    EXPECT_EQ(platform->tags.at("ui.disk_surface"), "deep_report");
    reporter.setUIContext(NavSection::smartScan, ScanFlow::diagnosis(), CleanMode::deep, false, true);
    EXPECT_EQ(platform->tags.at("ui.disk_surface"), "deep_analysis");
    reporter.setUIContext(NavSection::settings, ScanFlow::diagnosis(), CleanMode::deep, false, true);
    EXPECT_EQ(platform->tags.at("ui.phase"), "idle");
    // Settings has no disk surface, so the old tag must be removed or it would describe a screen
    // that is gone.
    EXPECT_FALSE(platform->tags.contains("ui.disk_surface"));
}

}  // namespace TelemetryModelNamesTest
}  // namespace tessary
