#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/SystemLog.h"
#include "platform/media/MediaInput.h"

#include "support/TempDir.h"

namespace tessary::test {

// A generated clip by name ("h264-aac.mp4"). The clips are made by the
// ctest fixture step "MediaClips.Make" into the build's test-media folder
// (or the folder TESSARY_TEST_MEDIA names); a missing clip fails the
// calling test.
std::filesystem::path testClip(std::string_view name);

// The number a fixture step wrote into a clip's side file ("NAME.frames").
std::int64_t clipNumber(std::string_view name);

// A private copy of a clip in `dir`, for tests that damage or rewrite it.
std::filesystem::path copyClip(const TempDir& dir, std::string_view name);

// What a converter wrote, as the demuxer sees it.
struct WrittenClip {
    std::string format;  // the demuxer's name
    std::optional<double> duration;
    std::vector<MediaStreamInfo> streams;
    // Per stream: whether the packets' time stamps rise in file order (no
    // picture reordering), and how many packets it has.
    std::vector<bool> inOrder;
    std::vector<int> packets;
    std::optional<double> firstAudioSeconds;

    // The first stream of a kind, pointing into this record: a temporary's
    // (`inspect(path).first(kind)`) would dangle by the next statement, so
    // that form does not compile; keep the record in a variable.
    const MediaStreamInfo* first(MediaKind kind) const&;
    const MediaStreamInfo* first(MediaKind kind) const&& = delete;
};
// Fails the calling test when the file cannot be opened.
WrittenClip inspect(const std::filesystem::path& file);

// Records the diagnostic lines an engine writes, as "<category>: <text>".
struct LogLines {
    std::mutex lock;
    std::vector<std::string> lines;
    LogSink sink();
};

// The regular files directly inside `dir`.
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& dir);

}  // namespace tessary::test
