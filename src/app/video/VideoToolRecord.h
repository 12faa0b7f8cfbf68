#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/model/CleanRecord.h"

namespace tessary {

// The cleanup-history record of a finished run of the repair or the crop
// tool: the copies it saved (each with its size when known), how many videos
// failed, how long the run took. Nothing is freed by a run: the copies lie
// beside their originals. None when the run neither saved nor failed a video.
namespace VideoToolRecord {

struct Copy {
    std::filesystem::path path;
    std::optional<std::int64_t> size;
};

[[nodiscard]] std::optional<CleanRecord> make(const std::vector<Copy>& copies, std::int64_t failed,
                                              std::chrono::steady_clock::duration took, const std::string& method,
                                              Date at);

}  // namespace VideoToolRecord
}  // namespace tessary
