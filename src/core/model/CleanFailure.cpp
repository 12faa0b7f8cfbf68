/*
 * Turns an error met during a cleanup into a failure with a reason, and converts failures to and
 * from JSON. The classify overloads differ in the path they report and the error they start from,
 * and end in classifyAt. That function follows the chain of underlying errors from the outside in
 * and puts each link to decide, until one yields a reason.
 */
#include "core/model/CleanFailure.h"

#include "core/support/Json.h"

#include <cerrno>

namespace tessary {
namespace {

// Caps the walk in classifyAt: a permission code on the ninth link is not reached, and the reason
// stays other.
constexpr int kChainLimit = 8;

// Cocoa file-error codes that the classification knows.
constexpr std::int64_t kCocoaNoSuchFile = 4;
constexpr std::int64_t kCocoaReadNoSuchFile = 260;
constexpr std::int64_t kCocoaReadNoPermission = 257;
constexpr std::int64_t kCocoaWriteNoPermission = 513;

// Returns nullopt rather than other for an unknown code, so that classifyAt goes on to the next
// link. Codes count only within their domain: 4 means missing under Cocoa but decides nothing
// under POSIX unless it equals one of the errno constants below.
std::optional<CleanFailure::Reason> decide(const ErrorCause& e) {
    using R = CleanFailure::Reason;
    if (e.domain == ErrorCause::cocoaDomain) {
        if (e.code == kCocoaReadNoPermission || e.code == kCocoaWriteNoPermission) return R::permission;
        if (e.code == kCocoaNoSuchFile || e.code == kCocoaReadNoSuchFile) return R::missing;
    } else if (e.domain == ErrorCause::posixDomain) {
        if (e.code == EPERM || e.code == EACCES) return R::permission;
        if (e.code == ENOENT) return R::missing;
        if (e.code == EBUSY) return R::busy;
    }
    return std::nullopt;
}

CleanFailure classifyAt(const ScanItem& item, std::string path, const ErrorCause& error) {
    CleanFailure f;
    f.name = item.name;
    f.path = std::move(path);
    // The outermost error is recorded even when a deeper link supplies the reason: an unlisted
    // Cocoa code wrapping EACCES gives permission, with the Cocoa domain and code kept.
    f.errorDomain = error.domain;
    f.errorCode = error.code;
    f.reason = CleanFailure::Reason::other;
    const ErrorCause* e = &error;
    for (int examined = 0; e != nullptr && examined < kChainLimit; ++examined) {
        if (auto r = decide(*e)) {
            f.reason = *r;
            break;
        }
        e = e->underlying.get();
    }
    return f;
}

}  // namespace

CleanFailure CleanFailure::make(const ScanItem& item, Reason reason) {
    return CleanFailure{.name = item.name, .path = item.url.path.string(), .reason = reason};
}

CleanFailure CleanFailure::classify(const ScanItem& item, const ErrorCause& error) {
    return classifyAt(item, item.url.path.string(), error);
}

// The wrapper contributes only its path; the recorded domain and code are those of its underlying
// error.
CleanFailure CleanFailure::classify(const ScanItem& item, const PathError& error) {
    return classifyAt(item, error.path, error.underlying);
}

CleanFailure CleanFailure::classify(const ScanItem& item, const Error& error) {
    return classify(item, ErrorCause::fromError(error));
}

std::string messageKey(CleanFailure::Reason r) { return "cleanup.failure." + std::string(rawValue(r)); }

Json::Value toJson(const CleanFailure& f) {
    Json::Value j = Json::Value::object();
    Json::put(j, "name", f.name);
    Json::put(j, "path", f.path);
    Json::put(j, "reason", f.reason);
    Json::putOpt(j, "errorDomain", f.errorDomain);
    Json::putOpt(j, "errorCode", f.errorCode);
    Json::putOpt(j, "detail", f.detail);
    return j;
}

void fromJson(const Json::Value& j, CleanFailure& f) {
    Json::req(j, "name", f.name);
    Json::req(j, "path", f.path);
    Json::req(j, "reason", f.reason);
    Json::opt(j, "errorDomain", f.errorDomain);
    Json::opt(j, "errorCode", f.errorCode);
    Json::opt(j, "detail", f.detail);
}

}  // namespace tessary

std::size_t std::hash<tessary::CleanFailure>::operator()(const tessary::CleanFailure& v) const {
    return tessary::Json::hashOf(v);
}
