#pragma once

#include <cstdint>
#include <string>

namespace tessary {

// A byte count as every text shows it, in the language in force: decimal
// units without grouping, "1.5 GB" from 1,000,000,000 bytes up, whole
// megabytes from 1,000,000, whole kilobytes below (0 for zero and negative
// counts). The unit is chosen on the exact quotient; an exact half rounds to
// the even neighbour; the decimal separator is the language's. Safe on any
// thread.
std::string formatBytes(std::int64_t bytes);

}  // namespace tessary
