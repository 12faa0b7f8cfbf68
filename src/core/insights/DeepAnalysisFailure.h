#pragma once

#include <optional>
#include <string_view>

#include "core/insights/AIDiagnostics.h"
#include "core/support/Json.h"

namespace tessary {

// Why the last AI analysis or follow-up request failed, kept in the AI report
// so that it survives a restart. messageKey() picks the explanation the
// report screen shows. A plain value.
struct DeepAnalysisFailure {
    AIDiagnostics::Reason reason = AIDiagnostics::Reason::network;
    std::optional<int> status;                            // HTTP status, when a reply with one arrived
    std::optional<AIDiagnostics::ServerCode> serverCode;  // from the service's error body
    bool localBackend = false;                            // the request went to a loopback service
    bool hasCredential = false;                           // the request carried the app's token

    // From the request-log entry of a failed request: an entry without a
    // reason counts as a network failure; the time, id, operation, event,
    // duration and transfer error code are not kept.
    static DeepAnalysisFailure fromEntry(const AIDiagnostics::Entry& entry, bool hasCredential = false);

    // The localization key of the explanation. Total: every value gives one
    // key.
    std::string_view messageKey() const;

    bool operator==(const DeepAnalysisFailure&) const = default;
};

// JSON object with "reason", "status" (left out when absent), "serverCode"
// (left out when absent), "localBackend" and "hasCredential". Reading needs
// "reason" and "localBackend"; "hasCredential" may be missing (records
// written before it existed) and then reads as false.
Json::Value toJson(const DeepAnalysisFailure& failure);
void fromJson(const Json::Value& j, DeepAnalysisFailure& failure);

}  // namespace tessary
