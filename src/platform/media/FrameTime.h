#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

namespace tessary {

// A decoded frame's presentation time in its stream's time base: the
// decoder's best guess where the container gave none.
inline std::int64_t frameTime(const AVFrame* f) {
    return f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
}

}  // namespace tessary
