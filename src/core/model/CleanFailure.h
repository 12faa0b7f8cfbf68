#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/model/ErrorCause.h"
#include "core/model/ModelEnum.h"
#include "core/model/PathError.h"
#include "core/model/ScanItem.h"
#include "core/support/JsonFwd.h"
#include "platform/Error.h"

namespace tessary {

// One finding that was not cleaned, with the reason. Made by the cleaners,
// persisted in the cleanup history. Its identity is `path`.
//
// JSON: "name", "path", "reason" (raw value) always written and required;
// "errorDomain", "errorCode" and "detail" written only when present.
struct CleanFailure {
    // Raw value = case name ("protected" for protected_, a C++ keyword).
    enum class Reason {
        permission,     // no right to remove
        busy,           // in use, or a guarded application or process runs
        missing,        // no longer there
        changed,        // changed since the scan, left alone
        protected_,     // read-only, or needs the privileged step
        other,          // anything else
        notAuthorized,  // the administrator prompt was refused or failed
    };

    std::string name{};
    std::string path{};
    Reason reason = Reason::other;
    std::optional<std::string> errorDomain{};
    std::optional<std::int64_t> errorCode{};
    // The tool's own words for what went wrong, shown in place of the
    // reason's generic text (a video tool's error, say).
    std::optional<std::string> detail{};

    const std::string& id() const { return path; }

    // The item's name and path with the given reason, no error recorded.
    static CleanFailure make(const ScanItem& item, Reason reason);

    // Classifies an error: permission, missing or busy from the POSIX and
    // Cocoa codes along the chain of underlying errors (at most 8 examined),
    // else other. The examined error's domain and code are always recorded.
    static CleanFailure classify(const ScanItem& item, const ErrorCause& error);
    // As above, examining the underlying error and reporting the path that
    // failed instead of the item's.
    static CleanFailure classify(const ScanItem& item, const PathError& error);
    // A platform error examined as its errno, reported at the item's path.
    static CleanFailure classify(const ScanItem& item, const Error& error);

    bool operator==(const CleanFailure&) const = default;
};

inline constexpr std::array<Json::EnumName<CleanFailure::Reason>, 7> kCleanFailureReasonNames{{
    {CleanFailure::Reason::permission, "permission"},
    {CleanFailure::Reason::busy, "busy"},
    {CleanFailure::Reason::missing, "missing"},
    {CleanFailure::Reason::changed, "changed"},
    {CleanFailure::Reason::protected_, "protected"},
    {CleanFailure::Reason::other, "other"},
    {CleanFailure::Reason::notAuthorized, "notAuthorized"},
}};
constexpr std::span<const Json::EnumName<CleanFailure::Reason>> enumNames(CleanFailure::Reason) {
    return kCleanFailureReasonNames;
}

// "cleanup.failure." + raw value.
std::string messageKey(CleanFailure::Reason r);

Json::Value toJson(const CleanFailure& f);
void fromJson(const Json::Value& j, CleanFailure& f);

}  // namespace tessary

template <>
struct std::hash<tessary::CleanFailure> {
    std::size_t operator()(const tessary::CleanFailure& v) const;
};
