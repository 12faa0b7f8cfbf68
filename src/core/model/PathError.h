#pragma once

#include <string>

#include "core/model/ErrorCause.h"
#include "platform/Error.h"

namespace tessary {

// The file cleaner's failure at one path inside a finding: the path that
// failed and the error that occurred there. The failure classification
// reports this path instead of the finding's.
struct PathError {
    std::string path{};
    ErrorCause underlying{};

    // The platform error's path and errno.
    static PathError fromError(const Error& e) { return {e.path, ErrorCause::fromError(e)}; }

    bool operator==(const PathError&) const = default;
};

}  // namespace tessary
