#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tessary {

class TelemetrySender;

// The identifiers of the analytics configuration the application ships
// ("AnalyticsConfiguration.json" in the resource folder; absent in builds
// that collect nothing) and where events go.
struct AnalyticsConfiguration {
    std::string projectID;
    std::string bundleID;
    std::string appID;
    std::string endpoint;

    // Reads the resource; none when it is missing, unreadable or lacks a
    // text field.
    static std::optional<AnalyticsConfiguration> load(const std::filesystem::path& resources);
    bool operator==(const AnalyticsConfiguration&) const = default;
};

using AnalyticsValue = std::variant<std::string, int, std::int64_t, double, bool>;
using AnalyticsParameters = std::map<std::string, AnalyticsValue, std::less<>>;

// The analytics service as the tracker sees it. The real one posts JSON;
// tests use a recording fake.
class AnalyticsPlatform {
public:
    virtual ~AnalyticsPlatform() = default;
    virtual std::optional<AnalyticsConfiguration> activeConfiguration() const = 0;
    virtual void configure(const AnalyticsConfiguration& configuration) = 0;
    virtual void setCollectionEnabled(bool enabled) = 0;
    virtual void logEvent(std::string_view name, const AnalyticsParameters& parameters) = 0;
    // One line for the process log (the system log by default).
    virtual void log(std::string_view line);
};

// Posts each event as {"appID", "event", "params"} to the configured https
// endpoint, from a background thread; sends nothing while collection is
// disabled or when the endpoint is not https.
class HttpAnalyticsPlatform final : public AnalyticsPlatform {
public:
    HttpAnalyticsPlatform();
    ~HttpAnalyticsPlatform() override;

    std::optional<AnalyticsConfiguration> activeConfiguration() const override;
    void configure(const AnalyticsConfiguration& configuration) override;
    void setCollectionEnabled(bool enabled) override;
    void logEvent(std::string_view name, const AnalyticsParameters& parameters) override;

private:
    mutable std::mutex mutex_;
    std::optional<AnalyticsConfiguration> configuration_;
    bool enabled_ = false;
    std::unique_ptr<TelemetrySender> sender_;
};

}  // namespace tessary
