#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tessary {

// total + more for sizes and counts read back from files a user can write:
// a negative amount adds nothing, and the sum stops at the largest value
// instead of wrapping round to a negative one.
[[nodiscard]] constexpr std::int64_t clampedSum(std::int64_t total, std::int64_t more) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(total, std::max<std::int64_t>(more, 0), &sum)) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return sum;
}

}  // namespace tessary
