#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/model/ScanItem.h"

namespace tessary {

// Small value helpers the feature states share.
namespace StateSupport {

inline std::int64_t sizeOf(const std::vector<ScanItem>& items) {
    std::int64_t total = 0;
    for (const auto& item : items) total += item.size;
    return total;
}

// The item's path without trailing slashes (the root stays "/").
inline std::string trimmedPath(const FileUrl& url) {
    std::string p = url.path.string();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

inline double secondsSince1970(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace StateSupport
}  // namespace tessary
