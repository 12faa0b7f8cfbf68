/*
 * Drives the crash reporter against a platform that records starts, tags and events. A reporter
 * must be started with an https endpoint before captures, tags or spans reach the platform; until
 * then those calls do nothing. Once started, it filters the tags of each failure, mirrors running
 * activities and visible screens as scope tags, and skips repeated writes of unchanged screen
 * values. The self-test writes its outcome to a file on the desktop of the given home.
 */
#include "core/telemetry/CrashReporter.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace tessary {
namespace CrashReporterTest {

// Ignores everything, since the tests only ask whether a span was handed out at all.
class RecordingSpan final : public CrashSpan {
public:
    void setTag(std::string_view, std::string_view) override {}
    void finish() override {}
};

// Keeps both the resulting tags and the number of tag writes. The map alone could not show a
// redundant write, because writing the same value again leaves it unchanged; tagWrites therefore
// counts sets and removals alike. A test sets flushResult to choose what flush reports.
class RecordingCrash final : public CrashPlatform {
public:
    int starts = 0;
    CrashOptions options;
    std::map<std::string, std::string, std::less<>> tags;
    int tagWrites = 0;
    std::vector<CrashEvent> events;
    bool flushResult = true;

    void start(const CrashOptions& o) override {
        ++starts;
        options = o;
    }
    void setTag(std::string_view k, std::string_view v) override {
        ++tagWrites;
        tags.insert_or_assign(std::string(k), std::string(v));
    }
    void removeTag(std::string_view k) override {
        ++tagWrites;
        // The transparent comparator std::less<> lets find take the string_view without building a
        // string. Erasing then goes through the iterator, and an absent key is simply ignored.
        if (auto it = tags.find(k); it != tags.end()) tags.erase(it);
    }
    std::string capture(const CrashEvent& e) override {
        events.push_back(e);
        // Ids follow the number of events captured, from EVENT-1 on, so the self-test can predict
        // the id in its report.
        return "EVENT-" + std::to_string(events.size());
    }
    std::shared_ptr<CrashSpan> startTransaction(std::string_view, std::string_view) override {
        return std::make_shared<RecordingSpan>();
    }
    bool flush(std::chrono::milliseconds) override { return flushResult; }
};

// Leaves the build number unset on purpose of the tag check: app_build is then expected as
// "unknown".
CrashReporter::Setup liveSetup() {
    CrashReporter::Setup s;
    s.endpoint = "https://crash.example/api";
    s.distribution = TelemetryDistribution::direct;
    s.version = "1.2";
    return s;
}

TEST(CrashReporter, AutomationRunsAreRecognised) {
    using L = LaunchContext;
    EXPECT_FALSE(CrashReporter::isAutomationRun(L{}));
    EXPECT_TRUE(CrashReporter::isAutomationRun(L{{{"MORVANTA_DISABLE_TELEMETRY", "1"}}, {}}));
    // As with analytics, "1" switches reporting off while "true" and "0" do not.
    EXPECT_FALSE(CrashReporter::isAutomationRun(L{{{"MORVANTA_DISABLE_TELEMETRY", "true"}}, {}}));
    EXPECT_FALSE(CrashReporter::isAutomationRun(L{{{"MORVANTA_DISABLE_TELEMETRY", "0"}}, {}}));
    EXPECT_TRUE(CrashReporter::isAutomationRun(L{{{"TESSARY_TEST_RUN", "1"}}, {}}));
    EXPECT_TRUE(CrashReporter::isAutomationRun(L{{}, {"--deep-analysis-smoke"}}));
    // Arguments are compared whole, so a form with "=1" appended is not recognised as automation.
    EXPECT_FALSE(CrashReporter::isAutomationRun(L{{}, {"--screenshot-mode=1"}}));
}

TEST(CrashReporter, StartsOnceWithBuildTagsAndOnlyForAnHttpsEndpoint) {
    auto platform = std::make_shared<RecordingCrash>();
    CrashReporter reporter(platform);
    reporter.start(liveSetup());
    // The second start must be a no-op, which the count of 1 below proves.
    reporter.start(liveSetup());
    EXPECT_EQ(platform->starts, 1);
    EXPECT_TRUE(reporter.configured());
    EXPECT_EQ(platform->options.environment, "production");
    EXPECT_DOUBLE_EQ(platform->options.tracesSampleRate, 0.2);
    EXPECT_FALSE(platform->options.sendDefaultPersonalData);
    EXPECT_EQ(
        platform->tags,
        (CrashReporter::Tags{
            {"app_build", "unknown"}, {"app_version", "1.2"}, {"build_type", "release"}, {"distribution", "direct"}}));

    // Plain http, empty and absent endpoints must all leave the reporter idle. Each reporting call
    // is then made once, to show that none of them reaches the platform without a successful
    // start.
    for (std::optional<std::string> endpoint : {std::optional<std::string>("http://crash.example/api"),
                                                std::optional<std::string>(""), std::optional<std::string>()}) {
        auto off = std::make_shared<RecordingCrash>();
        CrashReporter idle(off);
        auto setup = liveSetup();
        setup.endpoint = endpoint;
        idle.start(setup);
        idle.capture("scan", "boom");
        idle.capture("scan", Error::fromErrno(13, "open", "/home/someone/secret"));
        idle.setActivity(CrashReporter::Activity::folderScan, true);
        idle.setUIContext("home", "idle", std::nullopt);
        idle.setMediaSurface("grid");
        EXPECT_EQ(idle.beginSpan("scan", "folder scan"), nullptr);
        EXPECT_EQ(off->starts, 0);
        EXPECT_EQ(off->tagWrites, 0);
        EXPECT_TRUE(off->events.empty());
    }
}

TEST(CrashReporter, CapturesFailuresWithWhitelistedTagsOnly) {
    auto platform = std::make_shared<RecordingCrash>();
    CrashReporter reporter(platform);
    reporter.start(liveSetup());
    reporter.capture("video_compress", "encoder_failed",
                     {{"stage", std::string(45, 's')}, {"volume", "internal"}, {"path", "/home/me/x.mov"}});
    ASSERT_EQ(platform->events.size(), 1u);
    const auto& e = platform->events[0];
    EXPECT_EQ(e.level, CrashEvent::Level::warning);
    EXPECT_EQ(e.message, "video_compress failed: encoder_failed");
    // "path" is not on the list of permitted keys and vanishes, whereas "stage" is permitted but
    // cut from 45 to 40 characters. The map is compared whole, so an additional tag would fail
    // too.
    EXPECT_EQ(e.tags, (CrashReporter::Tags{{"action", "video_compress"},
                                           {"reason", "encoder_failed"},
                                           {"stage", std::string(40, 's')},
                                           {"volume", "internal"}}));

    // The error carries a file path with a user's folder in it. Domain, code and action may be
    // reported, but the path must not appear in the message.
    reporter.capture("trash", Error::fromErrno(13, "open", "/home/someone/secret"));
    const auto& err = platform->events.back();
    EXPECT_EQ(err.errorDomain, "NSPOSIXErrorDomain");
    EXPECT_EQ(err.errorCode, 13);
    EXPECT_EQ(err.tags.at("action"), "trash");
    EXPECT_EQ(err.message.find("someone"), std::string::npos);
}

TEST(CrashReporter, ActivitiesAndScreensBecomeScopeTags) {
    auto platform = std::make_shared<RecordingCrash>();
    CrashReporter reporter(platform);
    reporter.start(liveSetup());
    // Removes the build tags written by start, so the whole-map comparison below sees activities
    // alone.
    platform->tags.clear();

    reporter.setActivity(CrashReporter::Activity::folderScan, true);
    reporter.setActivity(CrashReporter::Activity::photoScan, true);
    reporter.setActivity(CrashReporter::Activity::folderScan, false);
    // Ending an activity removes its tag instead of storing an inactive value, and leaves other
    // running activities untouched.
    EXPECT_EQ(platform->tags, (CrashReporter::Tags{{"active.photo_scan", "active"}}));

    platform->tagWrites = 0;
    reporter.setUIContext("smartScan", "diagnosis", "deep_report");
    reporter.setUIContext("smartScan", "diagnosis", "deep_report");
    // One write for each of the three values; the identical second call adds none.
    EXPECT_EQ(platform->tagWrites, 3);
    reporter.setUIContext("settings", "idle", std::nullopt);
    // An absent surface removes the tag of the earlier screen, which would otherwise describe a
    // place the user has left.
    EXPECT_FALSE(platform->tags.contains("ui.disk_surface"));
    EXPECT_EQ(platform->tags.at("ui.navigation"), "settings");

    platform->tagWrites = 0;
    reporter.setMediaSurface(std::nullopt);  // first value, even absent, is sent
    reporter.setMediaSurface("grid");
    reporter.setMediaSurface("grid");
    // The absent value and the first "grid" are the two writes; the repeated "grid" is skipped.
    // "Nothing sent yet" must therefore stay distinct from "sent as absent".
    EXPECT_EQ(platform->tagWrites, 2);
    EXPECT_EQ(platform->tags.at("ui.media_surface"), "grid");

    EXPECT_NE(reporter.beginSpan("folder.scan", "Folder scan"), nullptr);
}

TEST(CrashReporter, MediaSurfaceAndBuckets) {
    // The flags overlap, so their order of precedence matters: crop beats repair, repair beats
    // folder, and the flow decides only when all three are false.
    EXPECT_EQ(CrashReporter::mediaSurface(PhotoFlow::results, true, true, true), "video_crop");
    EXPECT_EQ(CrashReporter::mediaSurface(PhotoFlow::results, true, false, true), "video_repair");
    EXPECT_EQ(CrashReporter::mediaSurface(PhotoFlow::results, true, false, false), "folder");
    EXPECT_EQ(CrashReporter::mediaSurface(PhotoFlow::videoAccess, false, false, false), "video_access");
    EXPECT_EQ(CrashReporter::mediaSurface(PhotoFlow::videoSlim, false, false, false), "video_slim");
    EXPECT_EQ(CrashReporter::mediaSurface(PhotoFlow::slim, false, false, false), "slim");

    // Each lower bound belongs to its bucket: 9 is "<10" and 10 is already "10_100". Negative
    // counts join the lowest one.
    const std::pair<std::int64_t, const char*> counts[] = {{-4, "<10"},      {9, "<10"},       {10, "10_100"},
                                                           {99, "10_100"},   {100, "100_1k"},  {999, "100_1k"},
                                                           {1000, "1k_10k"}, {9999, "1k_10k"}, {10000, ">10k"}};
    for (const auto& [n, b] : counts) EXPECT_EQ(CrashReporter::countBucket(n), b) << n;

    const auto kind = [](std::optional<bool> internal, std::optional<bool> removable, std::optional<bool> local) {
        return CrashReporter::volumeKind(CrashReporter::VolumeFlags{internal, removable, local});
    };
    // Flags are judged in order: internal wins even when removable is set and local is false, then
    // removable, then not local as "network". Being local alone says too little and stays
    // "unknown", as do absent flags.
    EXPECT_EQ(kind(true, true, false), "internal");
    EXPECT_EQ(kind(false, true, true), "removable");
    EXPECT_EQ(kind(std::nullopt, std::nullopt, false), "network");
    EXPECT_EQ(kind(std::nullopt, std::nullopt, true), "unknown");
    EXPECT_EQ(kind(std::nullopt, std::nullopt, std::nullopt), "unknown");
    EXPECT_EQ(CrashReporter::volumeKind(std::optional<CrashReporter::VolumeFlags>()), "unknown");
    test::TempDir dir;
    EXPECT_EQ(CrashReporter::volumeKind(dir / "missing"), "unknown");

    EXPECT_EQ(CrashReporter::rawValue(CrashReporter::Activity::updateCycle), "active.update_cycle");
    EXPECT_EQ(CrashReporter::activityFromRaw("active.photo_clean"), CrashReporter::Activity::photoClean);
    // Only the dotted external name converts back; the enumerator's own name does not.
    EXPECT_EQ(CrashReporter::activityFromRaw("photoClean"), std::nullopt);
}

TEST(CrashReporter, SelfTestReportsTheRealFlushResult) {
    test::TempDir home;
    home.mkdir("Desktop");
    const auto report = home / "Desktop" / std::string(CrashReporter::kSelfTestReportName);
    auto setup = liveSetup();
    setup.home = home.path();

    // Not asked for: nothing written.
    auto platform = std::make_shared<RecordingCrash>();
    CrashReporter reporter(platform);
    reporter.start(setup);
    reporter.sendTestEventIfRequested(setup);
    EXPECT_FALSE(std::filesystem::exists(report));

    // The request is added after start and still takes effect, so the self-test goes by the setup
    // passed to it and not by the one the reporter was started with.
    setup.launch.arguments = {std::string(CrashReporter::kSelfTestArgument)};
    setup.launch.environment["TESSARY_CRASH_ENVIRONMENT"] = "staging";
    reporter.sendTestEventIfRequested(setup);
    std::string text = test::readFile(report);
    // Only the beginning is compared, because the time that follows differs on each run.
    EXPECT_TRUE(text.starts_with("eventId: EVENT-1\nflush: 成功\n环境: staging\n时间: ")) << text;

    platform->flushResult = false;
    setup.launch.environment.erase("TESSARY_CRASH_ENVIRONMENT");
    reporter.sendTestEventIfRequested(setup);
    text = test::readFile(report);
    // The file now begins with the second event, so a new report replaces the old one instead of
    // being appended. A false flush result reads 超时 (timed out), and without the environment
    // variable the line says 默认 (default).
    EXPECT_TRUE(text.starts_with("eventId: EVENT-2\nflush: 超时\n环境: 默认\n")) << text;

    // Never started: the failure line.
    CrashReporter idle(std::make_shared<RecordingCrash>());
    idle.sendTestEventIfRequested(setup);
    text = test::readFile(report);
    EXPECT_TRUE(text.starts_with("Crash reporting is not enabled")) << text;
    EXPECT_TRUE(text.ends_with("\n"));
}

}  // namespace CrashReporterTest
}  // namespace tessary
