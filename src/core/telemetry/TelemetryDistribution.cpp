/*
 * Settles which distribution a build belongs to and turns that value into fixed strings and back.
 * The raw name and the crash-report environment differ in one case only: direct is "direct" in the
 * first and "production" in the second. No state is kept, so the calls may come in any order.
 */
#include "core/telemetry/TelemetryDistribution.h"

namespace tessary::Telemetry {

std::string_view rawValue(TelemetryDistribution d) {
    switch (d) {
        case TelemetryDistribution::direct:
            return "direct";
        case TelemetryDistribution::internalBuild:
            return "internal";
        case TelemetryDistribution::debug:
            return "debug";
        case TelemetryDistribution::unknown:
            return "unknown";
    }
    return "unknown";
}

std::string_view buildType(TelemetryDistribution d) { return d == TelemetryDistribution::debug ? "debug" : "release"; }

std::string_view crashReportEnvironment(TelemetryDistribution d) {
    switch (d) {
        case TelemetryDistribution::direct:
            return "production";
        case TelemetryDistribution::internalBuild:
            return "internal";
        case TelemetryDistribution::debug:
            return "debug";
        case TelemetryDistribution::unknown:
            return "unknown";
    }
    return "unknown";
}

// Compares against rawValue itself, so both directions stay in step, but a new enumerator must
// also join this list to be read back. The match is exact: "Direct" gives none.
std::optional<TelemetryDistribution> distributionFromRaw(std::string_view raw) {
    for (auto d : {TelemetryDistribution::direct, TelemetryDistribution::internalBuild, TelemetryDistribution::debug,
                   TelemetryDistribution::unknown}) {
        if (rawValue(d) == raw) return d;
    }
    return std::nullopt;
}

TelemetryDistribution resolveDistribution(bool isDebug, std::optional<std::string_view> buildValue) {
    if (isDebug) return TelemetryDistribution::debug;
    if (!buildValue) return TelemetryDistribution::unknown;
    if (*buildValue == "direct") return TelemetryDistribution::direct;
    if (*buildValue == "internal") return TelemetryDistribution::internalBuild;
    return TelemetryDistribution::unknown;
}

TelemetryDistribution currentDistribution() {
    // Passing false keeps NDEBUG out of it: the result is never debug, and a setting of "debug"
    // comes out as unknown.
    return resolveDistribution(false, std::string_view(TESSARY_DISTRIBUTION));
}

bool isDebugBuild() {
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

}  // namespace tessary::Telemetry
