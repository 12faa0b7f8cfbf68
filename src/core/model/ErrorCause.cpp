/*
 * Builds chains of error causes and compares them link by link.
 */
#include "core/model/ErrorCause.h"

namespace tessary {

ErrorCause ErrorCause::make(std::string_view domain, std::int64_t code, std::optional<ErrorCause> underlying) {
    ErrorCause e;
    e.domain = std::string(domain);
    e.code = code;
    // The cause moves into a shared, constant object, so copies of an ErrorCause share the rest of
    // the chain and cannot alter it through this pointer.
    if (underlying) e.underlying = std::make_shared<const ErrorCause>(std::move(*underlying));
    return e;
}

ErrorCause ErrorCause::posix(int errnoValue) { return make(posixDomain, errnoValue); }

ErrorCause ErrorCause::fromError(const Error& e) { return e.code != 0 ? posix(e.code) : make(tessaryDomain, 0); }

bool ErrorCause::operator==(const ErrorCause& other) const {
    const ErrorCause* a = this;
    const ErrorCause* b = &other;
    while (a != nullptr && b != nullptr) {
        // Both chains have reached the same object, so everything below it is equal too.
        if (a == b) return true;
        if (a->domain != b->domain || a->code != b->code) return false;
        a = a->underlying.get();
        b = b->underlying.get();
    }
    // At least one pointer is null here, so this is true only if both chains ended together. A
    // chain of two links never equals one of three.
    return a == b;
}

}  // namespace tessary
