#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessary {

// The first `n` code points of a UTF-8 text: event and crash fields are cut
// at a length the services accept without splitting a character.
inline std::string utf8Prefix(std::string_view s, std::size_t n) {
    std::size_t cps = 0, i = 0;
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (cps == n) break;
            ++cps;
        }
    }
    return std::string(s.substr(0, i));
}

}  // namespace tessary
