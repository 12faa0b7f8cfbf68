#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/model/CleanMode.h"
#include "core/model/NavSection.h"
#include "core/model/ScanFlow.h"
#include "core/support/PhotoFlow.h"
#include "core/telemetry/CrashPlatform.h"
#include "core/telemetry/LaunchContext.h"
#include "core/telemetry/TelemetryDistribution.h"
#include "platform/Error.h"

namespace tessary {

// The only way to the crash-and-error report service. Started once at
// launch unless the run is an automation run or no https endpoint is
// configured; until then (and for good, if it declines) every call that
// would reach the service does nothing. It tags reports with the build, the
// screen the user is on and the long operations under way, captures handled
// failures with a small whitelist of tags, and opens performance spans.
// The process has one, shared(). start() and the self-test run on the main
// thread at launch; setUIContext and setMediaSurface on the main thread;
// capture, setActivity and beginSpan from any thread.
class CrashReporter {
public:
    enum class Activity { folderScan, folderClean, photoScan, photoClean, updateCycle };
    using Tags = std::map<std::string, std::string, std::less<>>;

    // The launch argument that sends one test event and writes a report of
    // it to the user's Desktop folder.
    static constexpr std::string_view kSelfTestArgument = "--crash-report-self-test";
    static constexpr std::string_view kSelfTestReportName = "Tessary crash report test.txt";
    // The environment variable naming the service environment, as read back
    // by the self-test report.
    static constexpr std::string_view kEnvironmentVariable = "TESSARY_CRASH_ENVIRONMENT";

    // What start() and the self-test decide on, read from the process by default.
    struct Setup {
        LaunchContext launch;
        // The build setting TESSARY_CRASH_ENDPOINT (or the variable of that name).
        std::optional<std::string> endpoint;
        TelemetryDistribution distribution = TelemetryDistribution::unknown;
        std::optional<std::string> version;
        std::optional<std::string> build;
        std::filesystem::path home;

        static Setup fromProcess();
    };

    explicit CrashReporter(std::shared_ptr<CrashPlatform> platform);
    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    static CrashReporter& shared();

    void start(const Setup& setup);
    void start();
    bool configured() const { return configured_.load(std::memory_order_acquire); }

    static bool isAutomationRun(const LaunchContext& launch);

    void sendTestEventIfRequested(const Setup& setup);
    void sendTestEventIfRequested();

    // A failed operation: only the error's domain and code go out, never its
    // message, which may name the user's files.
    void capture(std::string_view action, std::string_view errorDomain, std::int64_t errorCode);
    void capture(std::string_view action, const Error& error);
    void capture(std::string_view action, std::string_view reason, const Tags& tags = {});
    static Tags safeFailureTags(const Tags& tags);

    void setActivity(Activity activity, bool active);

    // The screen of the main window: navigation section, phase, and the
    // disk-cleanup surface (none outside the disk tool). Equal consecutive
    // values reach the service once.
    void setUIContext(std::string navigation, std::string phase, std::optional<std::string> diskSurface);
    // The same from the main window's state.
    void setUIContext(NavSection navigation, const ScanFlow& flow, CleanMode cleanMode, bool diskOverviewVisible,
                      bool deepShowingAnalysis);
    static std::string_view uiPhase(NavSection navigation, const ScanFlow& flow);
    static std::optional<std::string_view> diskSurface(NavSection navigation, const ScanFlow& flow, CleanMode cleanMode,
                                                       bool overviewVisible, bool analysisVisible);

    static std::string_view mediaSurface(PhotoFlow photoFlow, bool folderActive, bool cropVisible, bool repairVisible);
    void setMediaSurface(std::optional<std::string> surface);

    std::shared_ptr<CrashSpan> beginSpan(std::string_view operation, std::string_view description);

    static std::string_view countBucket(std::int64_t count);

    struct VolumeFlags {
        std::optional<bool> internal;
        std::optional<bool> removable;
        std::optional<bool> local;
    };
    // What the system says about the volume of a path; none when it cannot
    // be read.
    static std::optional<VolumeFlags> volumeFlags(const std::filesystem::path& path);
    static std::string_view volumeKind(const std::optional<VolumeFlags>& flags);
    static std::string_view volumeKind(const std::filesystem::path& path);

    static std::string_view rawValue(Activity activity);
    static std::optional<Activity> activityFromRaw(std::string_view raw);
    static std::span<const Activity> allActivities();

private:
    std::shared_ptr<CrashPlatform> platform_;
    std::atomic<bool> configured_{false};
    std::mutex startMutex_;
    std::mutex uiMutex_;
    struct UIContext {
        std::string navigation;
        std::string phase;
        std::optional<std::string> diskSurface;
        bool operator==(const UIContext&) const = default;
    };
    std::optional<UIContext> lastUIContext_;
    std::optional<std::optional<std::string>> lastMediaSurface_;
};

}  // namespace tessary
