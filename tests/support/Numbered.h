#pragma once

#include <string>

namespace tessary::test {

// "<prefix><n>", built without operator+ on a literal (which g++ 12 warns
// about spuriously).
template <class N>
std::string numbered(std::string prefix, N n) {
    prefix += std::to_string(n);
    return prefix;
}

}  // namespace tessary::test
