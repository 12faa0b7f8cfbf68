#pragma once

#include <string>

namespace tessary {

// The failure of one operating-system or library call: what was attempted,
// where, and the errno (or 0 when the failure has no errno). Engines turn it
// into their own reasons; it never crosses a layer as an exception.
struct Error {
    int code = 0;
    std::string message;
    std::string path;

    static Error fromErrno(int err, std::string what, std::string path = {});
    static Error other(std::string what, std::string path = {});

    // One line for logs and the developer tool, never shown to users as is.
    std::string describe() const;

    bool operator==(const Error&) const = default;
};

}  // namespace tessary
