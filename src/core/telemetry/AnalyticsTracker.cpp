/*
 * Decides whether usage events may be collected, then screens and forwards them to an
 * AnalyticsPlatform. configure() runs the process facts through shouldCollect() and
 * acceptsConfiguration(), prepares the platform and sets configured_ last. track() adds the
 * standard parameters, passes the result through sanitized() and forwards it only when configured_
 * is set. The bucket functions turn exact sizes, counts and times into coarse values that callers
 * can send instead.
 */
#include "core/telemetry/AnalyticsTracker.h"

#include <array>
#include <cctype>
#include <cmath>

#include "core/i18n/AppEdition.h"
#include "core/i18n/LocalizationManager.h"
#include "core/support/Environment.h"
#include "core/telemetry/TelemetryText.h"

namespace tessary {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes of non-ASCII text can be where char is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

AnalyticsTracker::Setup AnalyticsTracker::Setup::fromProcess(const std::filesystem::path& resources) {
    Setup s;
    s.isDebug = Telemetry::isDebugBuild();
    s.distribution = Telemetry::currentDistribution();
    s.launch = LaunchContext::fromProcess();
    s.configuration = AnalyticsConfiguration::load(resources);
    // Compiled in, so with this setup the running identifier matches the constant in
    // acceptsConfiguration() and the check really tests the values from the file.
    s.runningBundleID = TESSARY_BUNDLE_ID;
    return s;
}

// A null platform is replaced by the real one, so platform_ can be used without a check.
AnalyticsTracker::AnalyticsTracker(std::shared_ptr<AnalyticsPlatform> platform)
    : platform_(platform ? std::move(platform) : std::make_shared<HttpAnalyticsPlatform>()) {}

AnalyticsTracker& AnalyticsTracker::shared() {
    static AnalyticsTracker instance(std::make_shared<HttpAnalyticsPlatform>());
    return instance;
}

void AnalyticsTracker::configure() { configure(Setup::fromProcess(Environment::fromMachine().resources)); }

// A refused call leaves configured_ unset, so a later call with another setup is judged afresh;
// after a success, further calls do nothing.
void AnalyticsTracker::configure(const Setup& setup) {
    if (configured()) return;
    if (!shouldCollect(setup.isDebug, setup.distribution, setup.launch)) return;
    const auto& config = setup.configuration;
    if (!config || !acceptsConfiguration(config->projectID, config->bundleID, setup.runningBundleID)) {
        platform_->log("analytics configuration missing or mismatched; usage events are disabled");
        return;
    }
    // A platform that already holds a configuration keeps it if it names the same appID and passes
    // the same checks. Otherwise collection is switched off instead of sending events under
    // foreign identifiers.
    if (auto active = platform_->activeConfiguration()) {
        if (active->appID != config->appID ||
            !acceptsConfiguration(active->projectID, active->bundleID, setup.runningBundleID)) {
            platform_->setCollectionEnabled(false);
            return;
        }
    } else {
        platform_->configure(*config);
    }
    platform_->setCollectionEnabled(true);
    // Stored after the platform is ready: a track() on another thread that sees the flag also
    // finds the platform configured and enabled.
    configured_.store(true, std::memory_order_release);
}

bool AnalyticsTracker::shouldCollect(bool isDebug, TelemetryDistribution distribution, const LaunchContext& launch) {
    if (isDebug) return false;
    // The project's test runner marks every test process.
    if (launch.variable(kTestRunVariable) != nullptr) return false;
    // Only the exact value "1" opts out here, while the test variable above counts whatever it
    // holds.
    if (const std::string* v = launch.variable(kDisableTelemetryVariable); v != nullptr && *v == "1") return false;
    if (distribution != TelemetryDistribution::direct) return false;
    for (std::string_view a : kAutomationArguments) {
        if (launch.hasArgument(a)) return false;
    }
    return true;
}

bool AnalyticsTracker::acceptsConfiguration(const std::optional<std::string>& projectID,
                                            const std::optional<std::string>& bundleID,
                                            const std::optional<std::string>& runningBundleID) {
    if (!projectID || !bundleID || !runningBundleID) return false;
    return *projectID == kProjectID && *bundleID == TESSARY_BUNDLE_ID && *runningBundleID == *bundleID;
}

void AnalyticsTracker::track(AnalyticsEvent event, Parameters parameters) {
    // Standard values overwrite the caller's on the same key, so a caller cannot send its own
    // "platform" or "app_version".
    for (auto& [key, value] : standardParameters()) parameters.insert_or_assign(key, std::move(value));
    Parameters clean = sanitized(parameters);
    if (!configured()) return;
    platform_->logEvent(Telemetry::rawValue(event), clean);
}

void AnalyticsTracker::trackAppLaunched() {
    track(AnalyticsEvent::appLaunched, {{"language", LocalizationManager::currentCode()}});
}

AnalyticsTracker::Parameters AnalyticsTracker::standardParameters() {
    const TelemetryDistribution d = Telemetry::currentDistribution();
    const std::string version = AppEdition::version();
    return {
        {"platform", std::string("linux")},
        {"edition", std::string("full")},
        {"build_type", std::string(Telemetry::buildType(d))},
        {"distribution", std::string(Telemetry::rawValue(d))},
        {"app_version", version},
        {"app_build", version},
    };
}

// Builds a new map in key order. Text that fails the check is left out, bools become 0 or 1, and
// numbers keep their type.
AnalyticsTracker::Parameters AnalyticsTracker::sanitized(const Parameters& parameters) {
    Parameters out;
    size_t taken = 0;
    for (const auto& [rawKey, value] : parameters) {
        // Rejected entries count too: of 26 parameters, the one that sorts last is not looked at.
        if (taken++ == 25) break;
        std::string key = utf8Prefix(rawKey, 40);
        std::optional<Value> kept;
        if (const auto* s = std::get_if<std::string>(&value)) {
            if (isSafeStringParameter(key, *s)) kept = utf8Prefix(*s, 100);
        } else if (const auto* b = std::get_if<bool>(&value)) {
            kept = boolValue(*b);
        } else {
            kept = value;
        }
        // Two long keys may become equal once cut to 40; the one later in key order then wins.
        if (kept) out.insert_or_assign(std::move(key), std::move(*kept));
    }
    return out;
}

// The key is refused if it contains a listed word anywhere, in any case: "filePath" becomes
// "filepath" and matches "path". The value must be 1 to 100 bytes from a small ASCII set, so
// "zh-Hans" and "<1mb" pass, while "/home" fails on the slash and "a b" on the space.
bool AnalyticsTracker::isSafeStringParameter(std::string_view key, std::string_view value) {
    static constexpr std::string_view kPersonal[] = {
        "path",   "filename", "file_name", "question",         "answer",
        "prompt", "email",    "photo_id",  "local_identifier", "user_content"};
    const std::string k = lower(key);
    for (std::string_view word : kPersonal) {
        if (k.find(word) != std::string::npos) return false;
    }
    if (value.empty() || value.size() > 100) return false;
    for (char c : value) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        std::string_view("._<>=+,-").find(c) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

// Decimal units with inclusive lower bounds: 999,999 gives "<1mb" and 1,000,000 gives "1mb_100mb".
// Negative sizes fall into the first bucket.
std::string_view AnalyticsTracker::bytesBucket(std::int64_t bytes) {
    if (bytes < 1'000'000) return "<1mb";
    if (bytes < 100'000'000) return "1mb_100mb";
    if (bytes < 1'000'000'000) return "100mb_1gb";
    if (bytes < 10'000'000'000) return "1gb_10gb";
    if (bytes < 50'000'000'000) return "10gb_50gb";
    return "50gb_plus";
}

std::string_view AnalyticsTracker::countBucket(std::int64_t count) {
    if (count <= 0) return "zero";
    if (count == 1) return "one";
    if (count <= 5) return "two_to_five";
    return "six_plus";
}

// Rounds to tenths, so 1.26 becomes 12.6, then 13, then 1.3. NaN and infinities give 0, as do
// negative values; the last line also turns a rounded -0.0 into plain 0.0.
double AnalyticsTracker::durationSeconds(double seconds) {
    if (!std::isfinite(seconds)) return 0;
    const double rounded = std::round(seconds * 10.0) / 10.0;
    return rounded > 0 ? rounded : 0.0;
}

}  // namespace tessary
