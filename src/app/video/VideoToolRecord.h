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
// tool, as the files are after it: each video the run made at the path it
// now has (its original's, when it took the original's place) with the
// original it replaced and that the original went to the Trash, each video
// that failed with its name and the tool's reason, and how the run changed
// the space in use. Every copy takes its own size; an original it replaced
// lies in the Trash, so its bytes count as trashed, never as freed. None
// when the run neither made nor failed a video.
namespace VideoToolRecord {

struct File {
    std::filesystem::path path;
    std::optional<std::int64_t> size;
    // Set when the file took its original's place (the original went to
    // the Trash): the original's size and where it was.
    std::optional<std::int64_t> originalSize;
    std::optional<std::filesystem::path> originalPath{};
};

struct Failure {
    std::filesystem::path source;
    std::string reason;  // the tool's own words, shown as they are
};

struct Run {
    Uuid id = Uuid::random();  // a later record under the same id replaces the first
    std::string tool;          // "videoCrop", "videoRepair"
    std::string method;        // the items' method: "crop", "repair"
    std::vector<File> files;
    std::vector<Failure> failures;
    std::chrono::steady_clock::duration took{};
    Date at{};
};

[[nodiscard]] std::optional<CleanRecord> make(const Run& run);

}  // namespace VideoToolRecord
}  // namespace tessary
