/*
 * Builds updater, POSIX and URL errors and turns a chain of them into one log line.
 */
#include "core/update/UpdateError.h"

#include <utility>

namespace tessary {

UpdateError UpdateError::updater(Code code, std::string message, std::optional<UpdateError> underlying) {
    UpdateError e{std::string(updaterDomain), code, std::nullopt, nullptr, std::move(message)};
    // The cause moves into a shared const object, so copies of an error share one unchanging
    // chain.
    if (underlying) e.underlying = std::make_shared<const UpdateError>(std::move(*underlying));
    return e;
}

UpdateError UpdateError::posix(int errnoValue, std::string message) {
    return UpdateError{std::string(posixDomain), errnoValue, std::nullopt, nullptr, std::move(message)};
}

UpdateError UpdateError::url(std::int64_t code, std::string message) {
    return UpdateError{std::string(urlDomain), code, std::nullopt, nullptr, std::move(message)};
}

std::string UpdateError::describe() const {
    std::string out;
    // Walks from the effect to its cause: updater code 4001 over POSIX 13, without messages, gives
    // "TessaryUpdaterErrorDomain 4001 <- NSPOSIXErrorDomain 13".
    for (const UpdateError* e = this; e != nullptr; e = e->underlying.get()) {
        if (!out.empty()) out += " <- ";
        out += e->domain + " " + std::to_string(e->code);
        if (e->httpStatus) out += " (HTTP " + std::to_string(*e->httpStatus) + ")";
        if (!e->message.empty()) out += ": " + e->message;
    }
    return out;
}

}  // namespace tessary
