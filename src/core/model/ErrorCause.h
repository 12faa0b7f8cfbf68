#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Error.h"

namespace tessary {

// An error as the cleanup failure classification sees it: a domain text, an
// integer code and the error it was caused by, if any. The domains keep the
// Mac's texts, because they are stored in the cleanup history and compared
// exactly: operating-system errors are in the POSIX domain with their errno.
struct ErrorCause {
    static constexpr std::string_view posixDomain = "NSPOSIXErrorDomain";
    static constexpr std::string_view cocoaDomain = "NSCocoaErrorDomain";
    // Failures of our own that carry no errno.
    static constexpr std::string_view tessaryDomain = "TessaryErrorDomain";

    std::string domain{};
    std::int64_t code = 0;
    std::shared_ptr<const ErrorCause> underlying{};  // the next error in the chain

    static ErrorCause make(std::string_view domain, std::int64_t code,
                           std::optional<ErrorCause> underlying = std::nullopt);
    static ErrorCause posix(int errnoValue);
    // The POSIX error of the platform error's errno, or a Tessary-domain
    // error with code 0 when it has none.
    static ErrorCause fromError(const Error& e);

    // Compares the whole chain.
    bool operator==(const ErrorCause& other) const;
};

}  // namespace tessary
