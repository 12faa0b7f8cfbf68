/*
 * Drives the analytics tracker against a platform that only records calls. A setup first passes
 * the gate on build, distribution and launch context, then the check of whose configuration it is;
 * after that, events are completed with common parameters and handed to the platform. The static
 * helpers for gating, sanitizing and bucketing are also tested directly, without a tracker. Helper
 * functions supply a setup that passes, and the tests spoil one part of it at a time.
 */
#include "core/telemetry/AnalyticsTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "core/i18n/LocalizationManager.h"

namespace tessary {
namespace AnalyticsTrackerTest {

// Records what the tracker asks of the platform. The field active is the exception: a test sets it
// before configure to play a platform that already has a configuration. The optionals keep "never
// called" apart from "called with false", which the opt-out test relies on.
class RecordingAnalytics final : public AnalyticsPlatform {
public:
    std::optional<AnalyticsConfiguration> active;
    std::optional<AnalyticsConfiguration> configuredWith;
    std::optional<bool> enabled;
    std::vector<std::pair<std::string, AnalyticsParameters>> events;
    std::vector<std::string> logLines;

    std::optional<AnalyticsConfiguration> activeConfiguration() const override { return active; }
    void configure(const AnalyticsConfiguration& c) override { configuredWith = c; }
    void setCollectionEnabled(bool e) override { enabled = e; }
    void logEvent(std::string_view name, const AnalyticsParameters& p) override {
        events.emplace_back(std::string(name), p);
    }
    void log(std::string_view line) override { logLines.emplace_back(line); }
};

// Project and bundle are the ones the tracker accepts as its own. Tests copy this value and change
// a single field, so a refusal can be traced to that field.
AnalyticsConfiguration ownConfiguration() {
    return {std::string(AnalyticsTracker::kProjectID), TESSARY_BUNDLE_ID, "app-1", "https://events.example/"};
}

// Opens every condition for collection: not a debug build, direct distribution, matching bundle,
// and an empty launch context.
AnalyticsTracker::Setup collectingSetup() {
    AnalyticsTracker::Setup s;
    s.isDebug = false;
    s.distribution = TelemetryDistribution::direct;
    s.configuration = ownConfiguration();
    s.runningBundleID = TESSARY_BUNDLE_ID;
    return s;
}

TEST(AnalyticsTracker, CollectsOnlyInPlainDirectReleaseRuns) {
    auto gate = [](bool debug, TelemetryDistribution d, LaunchContext launch) {
        return AnalyticsTracker::shouldCollect(debug, d, launch);
    };
    const auto direct = TelemetryDistribution::direct;
    EXPECT_TRUE(gate(false, direct, {}));
    EXPECT_FALSE(gate(true, direct, {}));
    EXPECT_FALSE(gate(false, TelemetryDistribution::internalBuild, {}));
    EXPECT_FALSE(gate(false, TelemetryDistribution::unknown, {}));
    // The value is empty, so the mere presence of this variable stops collection. The opt-out
    // variable below goes by its value: "1" stops collection, while "true" and "0" leave it on.
    EXPECT_FALSE(gate(false, direct, {{{"TESSARY_TEST_RUN", ""}}, {}}));
    EXPECT_FALSE(gate(false, direct, {{{"MORVANTA_DISABLE_TELEMETRY", "1"}}, {}}));
    EXPECT_TRUE(gate(false, direct, {{{"MORVANTA_DISABLE_TELEMETRY", "true"}}, {}}));
    EXPECT_TRUE(gate(false, direct, {{{"MORVANTA_DISABLE_TELEMETRY", "0"}}, {}}));
    // The argument is found in second place too, but it is compared whole: "--ui-walk=1" in the
    // next check does not count.
    EXPECT_FALSE(gate(false, direct, {{}, {"--verbose", "--ui-walk"}}));
    EXPECT_TRUE(gate(false, direct, {{}, {"--ui-walk=1"}}));
}

TEST(AnalyticsTracker, DistributionComesFromTheBuildSetting) {
    EXPECT_EQ(Telemetry::resolveDistribution(false, "direct"), TelemetryDistribution::direct);
    EXPECT_EQ(Telemetry::resolveDistribution(false, "internal"), TelemetryDistribution::internalBuild);
    // The build setting cannot select the debug distribution by name. That comes from the debug
    // flag, which also wins over "direct" below.
    EXPECT_EQ(Telemetry::resolveDistribution(false, "debug"), TelemetryDistribution::unknown);
    EXPECT_EQ(Telemetry::resolveDistribution(false, std::nullopt), TelemetryDistribution::unknown);
    EXPECT_EQ(Telemetry::resolveDistribution(true, "direct"), TelemetryDistribution::debug);
    EXPECT_EQ(Telemetry::buildType(TelemetryDistribution::unknown), "release");
    EXPECT_EQ(Telemetry::buildType(TelemetryDistribution::debug), "debug");
    EXPECT_EQ(Telemetry::crashReportEnvironment(TelemetryDistribution::direct), "production");
    EXPECT_EQ(Telemetry::distributionFromRaw("internal"), TelemetryDistribution::internalBuild);
    // Raw names are the external spellings, not the enumerator names: "internal" is known and
    // "internalBuild" is not. The same holds for events, with "scan_started" against
    // "scanStarted".
    EXPECT_EQ(Telemetry::distributionFromRaw("internalBuild"), std::nullopt);
    EXPECT_EQ(Telemetry::eventFromRaw("scan_started"), AnalyticsEvent::scanStarted);
    EXPECT_EQ(Telemetry::eventFromRaw("scanStarted"), std::nullopt);
    // Pins the size of the event list, so adding or removing an event means changing this number
    // as well.
    EXPECT_EQ(Telemetry::allEvents().size(), 65u);
}

TEST(AnalyticsTracker, ConfiguresOnceWithItsOwnConfigurationAndSendsCompletedEvents) {
    auto platform = std::make_shared<RecordingAnalytics>();
    AnalyticsTracker tracker(platform);
    tracker.track(AnalyticsEvent::scanStarted);  // before configure: dropped
    tracker.configure(collectingSetup());
    ASSERT_TRUE(tracker.configured());
    EXPECT_EQ(platform->configuredWith, ownConfiguration());
    EXPECT_EQ(platform->enabled, true);

    tracker.track(AnalyticsEvent::scanCompleted, {{"platform", std::string("other")}, {"groups", 3}});
    // One event, not two: the one tracked before configure was dropped for good and is not
    // replayed later.
    ASSERT_EQ(platform->events.size(), 1u);
    const auto& [name, params] = platform->events[0];
    EXPECT_EQ(name, "scan_completed");
    // The caller passed "other", yet "linux" arrives, so the tracker's own common parameters take
    // precedence over a caller's value under the same key.
    EXPECT_EQ(params.at("platform"), AnalyticsValue(std::string("linux")));
    EXPECT_EQ(params.at("groups"), AnalyticsValue(3));
    for (const char* key : {"edition", "build_type", "distribution", "app_version", "app_build"}) {
        EXPECT_TRUE(params.contains(key)) << key;
    }

    // The language code is shared state, so it is saved and restored around the launch event. The
    // tracker was configured before the change and still reports "pt", which shows that the
    // language is read when the event is sent.
    const std::string previous = LocalizationManager::currentCode();
    LocalizationManager::setCurrentCode("pt");
    tracker.trackAppLaunched();
    LocalizationManager::setCurrentCode(previous);
    EXPECT_EQ(platform->events.back().first, "app_launched");
    EXPECT_EQ(platform->events.back().second.at("language"), AnalyticsValue(std::string("pt")));
}

TEST(AnalyticsTracker, ForeignOrMissingConfigurationsKeepCollectionOff) {
    struct Case {
        const char* name;
        std::optional<AnalyticsConfiguration> resource;
        std::optional<AnalyticsConfiguration> active;
        // Whether the refusal leaves one log line. A missing or foreign resource does; a conflict
        // with the configuration already active is silent.
        bool logs;
    };
    auto foreignProject = ownConfiguration();
    foreignProject.projectID = "someone-else";
    auto foreignBundle = ownConfiguration();
    foreignBundle.bundleID = "com.example.other";
    auto otherApp = ownConfiguration();
    otherApp.appID = "app-2";
    const Case cases[] = {
        {"missing", std::nullopt, std::nullopt, true},
        {"foreign project", foreignProject, std::nullopt, true},
        {"foreign bundle", foreignBundle, std::nullopt, true},
        {"active config of another app", ownConfiguration(), otherApp, false},
        {"active config of a foreign project", ownConfiguration(), foreignProject, false},
    };
    for (const auto& c : cases) {
        auto platform = std::make_shared<RecordingAnalytics>();
        platform->active = c.active;
        AnalyticsTracker tracker(platform);
        auto setup = collectingSetup();
        setup.configuration = c.resource;
        tracker.configure(setup);
        tracker.track(AnalyticsEvent::scanStarted);
        EXPECT_FALSE(tracker.configured()) << c.name;
        EXPECT_TRUE(platform->events.empty()) << c.name;
        EXPECT_EQ(platform->logLines.size(), c.logs ? 1u : 0u) << c.name;
        // A platform already active under another configuration must be told explicitly to stop
        // collecting; leaving it unconfigured would not be enough.
        if (c.active) {
            EXPECT_EQ(platform->enabled, false) << c.name;
        }
    }
    // An active configuration that matches stays in place.
    auto platform = std::make_shared<RecordingAnalytics>();
    platform->active = ownConfiguration();
    AnalyticsTracker tracker(platform);
    tracker.configure(collectingSetup());
    EXPECT_TRUE(tracker.configured());
    // The matching active configuration is adopted, so the platform's configure must not be called
    // a second time.
    EXPECT_FALSE(platform->configuredWith.has_value());

    // Automation and opt-out runs never reach the platform, not even to log.
    auto quiet = std::make_shared<RecordingAnalytics>();
    AnalyticsTracker off(quiet);
    auto setup = collectingSetup();
    setup.launch.environment["MORVANTA_DISABLE_TELEMETRY"] = "1";
    off.configure(setup);
    EXPECT_FALSE(off.configured());
    EXPECT_TRUE(quiet->logLines.empty());
    EXPECT_FALSE(quiet->enabled.has_value());
}

TEST(AnalyticsTracker, SanitizerKeepsPersonalDataOut) {
    AnalyticsTracker::Parameters in;
    for (int i = 0; i < 30; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "k%02d", i);
        in[key] = i;
    }
    // Thirty harmless integers go in and 25 come out, so the number of parameters per event is
    // capped.
    EXPECT_EQ(AnalyticsTracker::sanitized(in).size(), 25u);

    const std::string longKey(45, 'x');
    // Each entry tries one rule. "filePath" carries the harmless text "abc", so it can only fall
    // because of its key, while "FilePathCount" shows that a number under a similar key is kept.
    // The texts of 100 and 101 characters sit on either side of the length limit.
    auto out = AnalyticsTracker::sanitized({
        {longKey, 1},
        {"filePath", std::string("abc")},
        {"FilePathCount", 7},
        {"flag", true},
        {"bytes", std::int64_t{5'000'000'000}},
        {"ratio", 0.5},
        {"lang", std::string("zh-Hans")},
        {"bucket", std::string("<1mb")},
        {"spaced", std::string("a b")},
        {"slashed", std::string("a/b")},
        {"colon", std::string("a:b")},
        {"accent", std::string("café")},
        {"empty", std::string("")},
        {"long", std::string(101, 'a')},
        {"max", std::string(100, 'a')},
    });
    // The key of 45 characters is cut to 40 and its value kept, unlike an overlong text value,
    // which is dropped whole.
    EXPECT_EQ(out.at(std::string(40, 'x')), AnalyticsValue(1));
    EXPECT_FALSE(out.contains("filePath"));
    EXPECT_EQ(out.at("FilePathCount"), AnalyticsValue(7));
    // Booleans leave as integers, so true is compared with 1.
    EXPECT_EQ(out.at("flag"), AnalyticsValue(1));
    // Larger than 32 bits can hold, so a narrowing to int on the way would show here.
    EXPECT_EQ(out.at("bytes"), AnalyticsValue(std::int64_t{5'000'000'000}));
    EXPECT_EQ(out.at("ratio"), AnalyticsValue(0.5));
    EXPECT_EQ(out.at("lang"), AnalyticsValue(std::string("zh-Hans")));
    EXPECT_EQ(out.at("bucket"), AnalyticsValue(std::string("<1mb")));
    EXPECT_EQ(out.at("max"), AnalyticsValue(std::string(100, 'a')));
    for (const char* dropped : {"spaced", "slashed", "colon", "accent", "empty", "long"}) {
        EXPECT_FALSE(out.contains(dropped)) << dropped;
    }
    EXPECT_TRUE(AnalyticsTracker::isSafeStringParameter("version", "1.2.3+4,5=6-7_8"));
    // The value "ok" is acceptable, so the key causes the refusal: a blocked word is found inside
    // a longer key and in upper case.
    EXPECT_FALSE(AnalyticsTracker::isSafeStringParameter("user_QUESTION", "ok"));
}

TEST(AnalyticsTracker, Buckets) {
    // Units are decimal and each lower bound belongs to its bucket: 999,999 is still "<1mb" and
    // 1,000,000 already "1mb_100mb". Negative sizes fall into the lowest bucket, as negative
    // counts do below.
    const std::pair<std::int64_t, const char*> bytes[] = {{-5, "<1mb"},
                                                          {999'999, "<1mb"},
                                                          {1'000'000, "1mb_100mb"},
                                                          {99'999'999, "1mb_100mb"},
                                                          {100'000'000, "100mb_1gb"},
                                                          {9'999'999'999, "1gb_10gb"},
                                                          {10'000'000'000, "10gb_50gb"},
                                                          {50'000'000'000, "50gb_plus"}};
    for (const auto& [n, b] : bytes) EXPECT_EQ(AnalyticsTracker::bytesBucket(n), b) << n;
    const std::pair<std::int64_t, const char*> counts[] = {{-3, "zero"},       {0, "zero"},        {1, "one"},
                                                           {2, "two_to_five"}, {5, "two_to_five"}, {6, "six_plus"}};
    for (const auto& [n, b] : counts) EXPECT_EQ(AnalyticsTracker::countBucket(n), b) << n;
    // Rounds to one decimal. 1.25 is exact in binary, so this is a true tie and must go up to 1.3;
    // rounding half to even would give 1.2. Negative durations and NaN become 0.
    EXPECT_DOUBLE_EQ(AnalyticsTracker::durationSeconds(1.25), 1.3);
    EXPECT_DOUBLE_EQ(AnalyticsTracker::durationSeconds(1.24), 1.2);
    EXPECT_DOUBLE_EQ(AnalyticsTracker::durationSeconds(-0.4), 0.0);
    EXPECT_DOUBLE_EQ(AnalyticsTracker::durationSeconds(std::nan("")), 0.0);
    EXPECT_EQ(AnalyticsTracker::boolValue(true), 1);
    EXPECT_EQ(AnalyticsTracker::boolValue(false), 0);
}

}  // namespace AnalyticsTrackerTest
}  // namespace tessary
