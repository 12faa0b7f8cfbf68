/*
 * Runs the built command-line tool once and hands back its exit status and both output streams.
 */
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/ProcessRunner.h"

namespace tessary::test {

// One run of the built developer tool.
struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline CliRun runCli(std::vector<std::string> arguments) {
    ProcessRunner::Request request;
    request.executable = TESSARY_CLI;
    request.arguments = std::move(arguments);
    request.timeout = std::chrono::seconds(120);
    auto result = ProcessRunner::run(request);
    // Without a result the status stays at -1, so a test expecting 0, 1 or 2 fails.
    if (!result) return {};
    return {result->exitCode, result->standardOutput, result->standardError};
}

}  // namespace tessary::test
