#pragma once

#include <functional>
#include <string_view>

namespace tessary {

// Where the engines leave diagnostic lines that are not meant for the user:
// the machine's system log (syslog, which journald keeps). The stores take a
// sink so that tests can record the lines instead.
enum class LogLevel { info, error };

// Receives one line: its level, the category that names its source (for
// example "AIRequests") and the text. Called from any thread.
using LogSink = std::function<void(LogLevel level, std::string_view category, std::string_view message)>;

namespace SystemLog {

// The real sink: one syslog line "<category>: <message>" with the user
// facility, at error or notice priority.
LogSink sink();

// A sink that drops every line.
LogSink discard();

}  // namespace SystemLog

}  // namespace tessary
