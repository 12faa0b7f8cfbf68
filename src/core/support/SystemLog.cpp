#include "core/support/SystemLog.h"

#include <syslog.h>
#include <string>

namespace tessary::SystemLog {

LogSink sink() {
    return [](LogLevel level, std::string_view category, std::string_view message) {
        std::string line(category);
        line += ": ";
        line += message;
        // The text is passed as an argument, never as the format: it may hold
        // anything a caller put in it.
        ::syslog(LOG_USER | (level == LogLevel::error ? LOG_ERR : LOG_NOTICE), "%s", line.c_str());
    };
}

LogSink discard() {
    return [](LogLevel, std::string_view, std::string_view) {};
}

}  // namespace tessary::SystemLog
