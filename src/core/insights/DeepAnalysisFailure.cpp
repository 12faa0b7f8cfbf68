/*
 * Turns the log entry of a failed request into a small record, writes that record as JSON and
 * reads it back, and picks the text key that explains it. messageKey works the key out from the
 * fields on every call and toJson does not store it, so a changed rule also applies to records
 * saved earlier.
 */
#include "core/insights/DeepAnalysisFailure.h"

namespace tessary {

DeepAnalysisFailure DeepAnalysisFailure::fromEntry(const AIDiagnostics::Entry& entry, bool hasCredential) {
    DeepAnalysisFailure f;
    f.reason = entry.reason.value_or(AIDiagnostics::Reason::network);
    f.status = entry.status;
    f.serverCode = entry.serverCode;
    f.localBackend = entry.localBackend.value_or(false);
    f.hasCredential = hasCredential;
    return f;
}

std::string_view DeepAnalysisFailure::messageKey() const {
    using R = AIDiagnostics::Reason;
    // The status rules look only at the status, whatever the reason; the
    // reason rules come before the server-error rule, so a malformed reply
    // reads as malformed even with a 5xx status.
    if (status == 401) return localBackend ? "deep.failure.localRejected" : "deep.failure.unauthorized";
    // The server code alone is enough, even without a status; with status 401 this line is never
    // reached.
    if (status == 429 || serverCode == AIDiagnostics::ServerCode::aiDailyLimit) return "deep.failure.quota";
    switch (reason) {
        case R::invalidJSON:
        case R::emptyAnswer:
        case R::incompleteReport:
        case R::invalidVerdicts:
            return "deep.failure.invalidResponse";
        case R::network:
        case R::timeout:
        case R::nonHTTPResponse:
            return "deep.failure.network";
        case R::storageFailed:
            return "deep.failure.storage";
        case R::http:
        case R::cancelled:
        case R::encodingFailed:
            break;
    }
    // Only http, cancelled and encodingFailed get here: http with 503 reads as a server error,
    // while http with 404, or no status at all, gets the general text.
    if (status && *status >= 500) return "deep.failure.server";
    return "deep.failedSub";
}

Json::Value toJson(const DeepAnalysisFailure& f) {
    Json::Value j = Json::Value::object();
    Json::put(j, "reason", f.reason);
    Json::putOpt(j, "status", f.status);
    Json::putOpt(j, "serverCode", f.serverCode);
    Json::put(j, "localBackend", f.localBackend);
    Json::put(j, "hasCredential", f.hasCredential);
    return j;
}

void fromJson(const Json::Value& j, DeepAnalysisFailure& f) {
    Json::req(j, "reason", f.reason);
    Json::opt(j, "status", f.status);
    Json::opt(j, "serverCode", f.serverCode);
    Json::req(j, "localBackend", f.localBackend);
    // Cleared first, so that a record without the key cannot keep what f held before the call.
    f.hasCredential = false;
    Json::optOr(j, "hasCredential", f.hasCredential);
}

}  // namespace tessary
