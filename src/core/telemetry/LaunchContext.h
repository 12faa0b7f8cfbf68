#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tessary {

// The process environment and launch arguments that decide whether usage
// events and crash reports may run. Read once at launch; tests build their own.
struct LaunchContext {
    std::map<std::string, std::string, std::less<>> environment;
    std::vector<std::string> arguments;  // without the program name

    // The running process: its environment and /proc/self/cmdline.
    static LaunchContext fromProcess();

    bool hasArgument(std::string_view argument) const;
    const std::string* variable(std::string_view name) const;
};

// The launch arguments of automation runs (screenshots, interface walks and
// previews): no usage events, no crash reports.
inline constexpr std::string_view kAutomationArguments[] = {
    "--screenshot-mode", "--ui-walk", "--deep-report-ui-preview", "--quick-clean-ui-preview", "--deep-analysis-smoke"};
// Set to "1" by a user or an automation run to keep all telemetry off.
inline constexpr std::string_view kDisableTelemetryVariable = "MORVANTA_DISABLE_TELEMETRY";
// Set by the project's test runner for every test process.
inline constexpr std::string_view kTestRunVariable = "TESSARY_TEST_RUN";

}  // namespace tessary
