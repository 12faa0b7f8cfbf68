#pragma once

#include <string>

namespace tessary {

// A video found inside a longer one: the clip's picture at clip time t is
// the parent's picture at parent time t + offset (seconds, never below
// -0.1).
struct VideoSegmentMatch {
    std::string clipID;
    std::string parentID;
    double offset = 0;

    bool operator==(const VideoSegmentMatch&) const = default;
};

}  // namespace tessary
