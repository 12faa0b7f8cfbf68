/*
 * Builds error values with or without an errno and renders them as one line; code 0 means no
 * errno, so describe then leaves out the system's text.
 */
#include "platform/Error.h"

#include <cstring>

namespace tessary {

Error Error::fromErrno(int err, std::string what, std::string path) {
    return Error{err, std::move(what), std::move(path)};
}

Error Error::other(std::string what, std::string path) {
    return Error{0, std::move(what), std::move(path)};
}

std::string Error::describe() const {
    std::string out = message;
    if (!path.empty()) out += ": " + path;
    if (code != 0) {
        out += " (";
        out += std::strerror(code);
        out += ")";
    }
    return out;
}

}  // namespace tessary
