#pragma once

#include <plist/plist.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace tessary {

// The one way property lists from files reach libplist. libplist builds its
// tree recursively and copies an object once for every reference to it, so
// a deep nesting overflows the stack and a small binary list whose objects
// share references grows without bound. The data is examined first, without
// recursion, and handed over only when its nesting and its expanded size are
// within limits. Stateless; any thread.
namespace PlistGuard {

struct Limits {
    // Nested elements of an XML list, nested arrays and dictionaries of a
    // binary one.
    std::size_t maxDepth = 128;
    // Objects of a binary list once every reference is expanded.
    std::uint64_t maxObjects = 200'000;
    // Bytes of strings and data once every reference is expanded.
    std::uint64_t maxPayloadBytes = 32u << 20;
};

struct Deleter {
    void operator()(plist_t p) const { plist_free(p); }
};
using Ptr = std::unique_ptr<void, Deleter>;

// Whether libplist may be given `data`: a well-formed binary list (every
// offset and reference inside the file, no cycle) or an XML one whose
// markup nests within the limits.
[[nodiscard]] bool acceptable(std::string_view data, const Limits& limits = {});

// The parsed list when `data` is acceptable and parses; null otherwise.
[[nodiscard]] Ptr parse(std::string_view data, const Limits& limits = {});

}  // namespace PlistGuard
}  // namespace tessary
