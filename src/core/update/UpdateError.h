#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessary {

// A failure of the updater in the form the failure classification reads: a
// domain, an integer code, the HTTP status of the answer that caused it (if
// any) and the error it was caused by. The URL-loading, POSIX and file-system
// domains keep the Mac's texts and codes, so that failures of every origin
// classify alike; the updater's own failures are in its own domain.
struct UpdateError {
    static constexpr std::string_view updaterDomain = "TessaryUpdaterErrorDomain";
    static constexpr std::string_view urlDomain = "NSURLErrorDomain";
    static constexpr std::string_view cocoaDomain = "NSCocoaErrorDomain";
    static constexpr std::string_view posixDomain = "NSPOSIXErrorDomain";

    // Codes of the updater's domain.
    enum Code : std::int64_t {
        signatureError = 1,              // the archive's signature does not verify
        authenticationFailure = 2,       // no usable public key
        feedParseError = 1000,           // the feed is not a readable document
        noUpdate = 1001,                 // nothing newer than the running version
        feedError = 1002,                // the feed holds an unusable entry
        readOnlyInstallation = 1003,     // the installation folder cannot be written
        downloadError = 2001,            // the feed or the archive could not be fetched
        validationFailed = 3001,         // the archive is not what the feed announced
        missingSignature = 3002,         // the feed gives no signature for the archive
        installationFailed = 4000,       // the archive could not be unpacked or holds unusable entries
        fileCopyFailure = 4001,          // the new files could not be written into place
        installationUnsupported = 4005,  // this copy does not run from an installation folder
        cycleCancelled = 4007,           // the cycle was stopped (quit)
    };

    std::string domain;
    std::int64_t code = 0;
    std::optional<int> httpStatus;
    std::shared_ptr<const UpdateError> underlying;
    // For the log only; never sent anywhere.
    std::string message;

    static UpdateError updater(Code code, std::string message = {},
                               std::optional<UpdateError> underlying = std::nullopt);
    static UpdateError posix(int errnoValue, std::string message = {});
    static UpdateError url(std::int64_t code, std::string message = {});

    // "domain code" of every error of the chain, outermost first, for logs.
    std::string describe() const;
};

}  // namespace tessary
