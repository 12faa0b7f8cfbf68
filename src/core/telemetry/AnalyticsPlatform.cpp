/*
 * Loads the shipped analytics identifiers and posts usage events through a TelemetrySender. An
 * event goes out only once configure() has created a sender and setCollectionEnabled(true) has
 * been called, in either order; until then logEvent() drops it. The configuration, the switch and
 * the sender share one mutex, so each event is built from a consistent set of them.
 */
#include "core/telemetry/AnalyticsPlatform.h"

#include <cerrno>
#include <cstring>

#include "core/support/Json.h"
#include "core/support/SystemLog.h"
#include "core/telemetry/TelemetrySender.h"
#include "nlohmann/json.hpp"
#include "platform/RegularFile.h"

namespace tessary {

std::optional<AnalyticsConfiguration> AnalyticsConfiguration::load(const std::filesystem::path& resources) {
    // Four short texts. A FIFO, a device or a huge file put in the resources
    // folder is refused at once instead of holding up the start.
    constexpr std::size_t kMaxBytes = 64u << 10;
    const auto file = resources / "AnalyticsConfiguration.json";
    const auto text = RegularFile::read(file, kMaxBytes, RegularFile::Links::follow);
    if (!text) {
        // A missing file passes without a log line; other read errors leave one. In both cases the
        // caller gets no configuration.
        if (text.error() != ENOENT)
            SystemLog::sink()(
                LogLevel::error, "Analytics",
                "AnalyticsConfiguration.json is not read: " +
                    std::string(text.error() == EFBIG ? "larger than 64 KiB" : std::strerror(text.error())));
        return std::nullopt;
    }
    const auto parsed = Json::parseText(*text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const nlohmann::json& doc = *parsed;
    AnalyticsConfiguration c;
    for (auto [name, field] : {std::pair{"projectID", &c.projectID}, std::pair{"bundleID", &c.bundleID},
                               std::pair{"appID", &c.appID}, std::pair{"endpoint", &c.endpoint}}) {
        auto it = doc.find(name);
        // The four names must be present as strings, though an empty string is accepted; other
        // keys are ignored. The fields fill a local object, so a failure half way hands out
        // nothing partly filled.
        if (it == doc.end() || !it->is_string()) return std::nullopt;
        *field = it->get<std::string>();
    }
    return c;
}

// The system log, not standard error: a build without an analytics
// configuration is the ordinary case and says so at every start.
void AnalyticsPlatform::log(std::string_view line) { SystemLog::sink()(LogLevel::info, "Analytics", line); }

HttpAnalyticsPlatform::HttpAnalyticsPlatform() = default;
HttpAnalyticsPlatform::~HttpAnalyticsPlatform() = default;

std::optional<AnalyticsConfiguration> HttpAnalyticsPlatform::activeConfiguration() const {
    std::lock_guard lock(mutex_);
    return configuration_;
}

void HttpAnalyticsPlatform::configure(const AnalyticsConfiguration& configuration) {
    std::lock_guard lock(mutex_);
    configuration_ = configuration;
    // Dropped before the check below, so that a new endpoint without https leaves no sender at all
    // rather than the one for the previous endpoint.
    sender_.reset();
    if (configuration.endpoint.starts_with("https://")) {
        sender_ = std::make_unique<TelemetrySender>(configuration.endpoint);
    }
}

void HttpAnalyticsPlatform::setCollectionEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
}

void HttpAnalyticsPlatform::logEvent(std::string_view name, const AnalyticsParameters& parameters) {
    std::lock_guard lock(mutex_);
    if (!enabled_ || !sender_ || !configuration_) return;
    nlohmann::json params = nlohmann::json::object();
    for (const auto& [key, value] : parameters) {
        // Keeps the JSON type of the held alternative: the int 3 is written as 3, the text "3" as
        // "3".
        std::visit([&](const auto& v) { params[key] = v; }, value);
    }
    // Invalid UTF-8 is replaced while dumping; with the library's default handler it would throw
    // out of logEvent().
    sender_->post(nlohmann::json{{"appID", configuration_->appID}, {"event", name}, {"params", params}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace tessary
