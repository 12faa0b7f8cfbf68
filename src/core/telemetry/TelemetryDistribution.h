#pragma once

#include <optional>
#include <string_view>

namespace tessary {

// Which distribution the running build belongs to; it names the crash-report
// environment and gates usage events (only direct builds send them).
enum class TelemetryDistribution { direct, internalBuild, debug, unknown };

namespace Telemetry {

std::string_view rawValue(TelemetryDistribution d);
// "debug" for debug builds, else "release".
std::string_view buildType(TelemetryDistribution d);
std::string_view crashReportEnvironment(TelemetryDistribution d);
// Exactly the four raw values.
std::optional<TelemetryDistribution> distributionFromRaw(std::string_view raw);

// The distribution named by the build setting TESSARY_DISTRIBUTION: "direct"
// and "internal" name theirs, anything else is unknown.
TelemetryDistribution currentDistribution();
// The general rule: a debug build is debug whatever the setting says; a
// missing setting is unknown; otherwise as currentDistribution reads it.
TelemetryDistribution resolveDistribution(bool isDebug, std::optional<std::string_view> buildValue);

// Whether this binary is a debug build.
bool isDebugBuild();

}  // namespace Telemetry
}  // namespace tessary
