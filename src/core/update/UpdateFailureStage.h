#pragma once

#include <string_view>

#include "core/update/UpdateError.h"

namespace tessary {

// Where an update cycle failed; the raw value (the case name) is the "stage"
// of the "update_check_failed" usage event.
enum class UpdateFailureStage { network, http, xml, signature, permission, other };

namespace UpdateFailures {

std::string_view rawValue(UpdateFailureStage stage);

// The stage of a failure, read from the error and the errors it was caused by
// (at most six in all, outermost first). The stages are tried in a fixed
// order, each against the whole chain, so the first stage that matches any
// error of the chain decides, however deep that error sits.
UpdateFailureStage failureStage(const UpdateError& error);

// Whether a failure is worth a usage event: every error outside the updater's
// domain is; of the updater's own, "nothing newer" and the two ways a user or
// a quit ends a cycle are not. Only the outermost error is looked at.
bool shouldReportFailure(const UpdateError& error);

}  // namespace UpdateFailures
}  // namespace tessary
