#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/CostTag.h"
#include "core/model/GroupKind.h"
#include "core/model/NavSection.h"
#include "core/model/RiskTag.h"
#include "core/telemetry/AnalyticsEvent.h"
#include "core/telemetry/AnalyticsPlatform.h"
#include "core/telemetry/LaunchContext.h"
#include "core/telemetry/TelemetryDistribution.h"

namespace tessary {

// The only way to the analytics service. Decides once at launch whether
// usage events may be collected at all (never in debug builds, test and
// automation runs, with the opt-out variable, or outside the direct
// distribution), then turns each track() into one event whose parameters are
// completed with the standard ones and screened so that no personal data
// leaves the machine. The process has one, shared(); configure() runs on the
// main thread at launch, track() may be called from any thread and never
// blocks.
class AnalyticsTracker {
public:
    using Value = AnalyticsValue;
    using Parameters = AnalyticsParameters;

    static constexpr std::string_view kProjectID = "morvanta-macos";

    // Everything configure() decides on, read from the process by default.
    struct Setup {
        bool isDebug = false;
        TelemetryDistribution distribution = TelemetryDistribution::unknown;
        LaunchContext launch;
        std::optional<AnalyticsConfiguration> configuration;
        std::string runningBundleID;

        static Setup fromProcess(const std::filesystem::path& resources);
    };

    explicit AnalyticsTracker(std::shared_ptr<AnalyticsPlatform> platform);
    AnalyticsTracker(const AnalyticsTracker&) = delete;
    AnalyticsTracker& operator=(const AnalyticsTracker&) = delete;

    static AnalyticsTracker& shared();

    void configure(const Setup& setup);
    // configure() with the process's own setup.
    void configure();
    bool configured() const { return configured_.load(std::memory_order_acquire); }

    void track(AnalyticsEvent event, Parameters parameters = {});
    // "app_launched" with the language in force.
    void trackAppLaunched();

    static bool shouldCollect(bool isDebug, TelemetryDistribution distribution, const LaunchContext& launch);
    static bool acceptsConfiguration(const std::optional<std::string>& projectID,
                                     const std::optional<std::string>& bundleID,
                                     const std::optional<std::string>& runningBundleID);
    static Parameters standardParameters();
    static Parameters sanitized(const Parameters& parameters);
    static bool isSafeStringParameter(std::string_view key, std::string_view value);

    // Coarse values that stand in for exact ones.
    static std::string_view bytesBucket(std::int64_t bytes);
    static std::string_view countBucket(std::int64_t count);
    static double durationSeconds(double seconds);
    static int boolValue(bool value) { return value ? 1 : 0; }
    static std::string_view riskName(RiskTag risk);
    static std::string_view costName(std::optional<CostTag> cost);
    static std::string_view navSectionName(NavSection section);
    static std::string_view groupKindName(GroupKind kind);

private:
    std::shared_ptr<AnalyticsPlatform> platform_;
    std::atomic<bool> configured_{false};
};

}  // namespace tessary
