#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

#include "core/media/VideoCompressor.h"
#include "core/model/VideoQuality.h"
#include "core/support/Environment.h"

namespace tessary {

// The one place that runs FFmpeg's command-line tools, for AVI files the
// AVI reader does not accept. Each tool runs as a child process with a fixed
// argument vector (no shell), standard input closed, the file named as an
// absolute "file:" path (so no name can read as an option or a protocol),
// a deadline after which it is ended (and killed when it ignores the end
// request), and the caller's stop token. Stateless; blocks the calling
// thread while a tool runs.
namespace FFmpegAVITranscoder {

struct Probe {
    double duration = 0;      // seconds, above 0
    double videoBitrate = 0;  // bits per second, 0 when unknown
    double audioBitrate = 0;  // all audio together, 0 when unknown
    int shortSide = 0;
    int audioTrackCount = 0;
    bool operator==(const Probe&) const = default;
};

// Where the tools are; from the environment's configured tool paths.
struct Tools {
    std::filesystem::path ffmpeg;
    std::filesystem::path ffprobe;
    // How long the inspector may run before it is ended.
    std::chrono::milliseconds inspectDeadline = std::chrono::seconds(15);
    static Tools from(const Environment& environment);
};

enum class InspectError : std::uint8_t { unavailable, launch, timedOut, cancelled };

// True when both tools are executable regular files.
[[nodiscard]] bool isAvailable(const Tools& tools);

// A whole text in the C library's floating-point syntax, C locale: no
// leading white space, nothing left over, finite.
[[nodiscard]] std::optional<double> numberText(std::string_view text);

// The inspector's JSON: exactly one video stream with a size, a positive
// duration (the container's, else the stream's), bit rates where known.
[[nodiscard]] std::optional<Probe> parseProbe(std::string_view json);

// Runs the inspector (within the tools' inspect deadline). Nothing when it exits with a failure
// or describes no usable file.
[[nodiscard]] std::expected<std::optional<Probe>, InspectError> inspect(const std::filesystem::path& file,
                                                                        const Tools& tools, std::stop_token stop = {});

// For a file ending in .avi (any letter case): its inspection, when the
// first video frame also decodes within 20 s. Never fails; nothing on any
// failure.
[[nodiscard]] std::optional<Probe> probe(const std::filesystem::path& file, const Tools& tools,
                                         std::stop_token stop = {});

// Why a conversion gave no file. A stop request is an outcome of its own.
struct Failure {
    enum class Kind : std::uint8_t { transcodeFailed, unavailable, unreadable, cancelled };
    Kind kind = Kind::transcodeFailed;
    std::optional<VideoCompressor::FailureStage> stage;  // for transcodeFailed
    bool operator==(const Failure&) const = default;
};

// Converts an .avi file into a new H.264/AAC MP4 in `scratchDir` at the
// preset's size and bit rate, validated (non-empty, readable, as many audio
// tracks as the source) before it is handed over; the caller owns the file.
// Every failure after the output was named removes it. `onProgress` gets
// 0.02 before the tool starts and 1.0 after validation.
[[nodiscard]] std::expected<std::filesystem::path, Failure> transcode(
    const std::filesystem::path& source, VideoQuality quality, const std::filesystem::path& scratchDir,
    const Tools& tools, const std::function<void(double)>& onProgress = {}, std::stop_token stop = {});

// The scale filter for a preset: the short side down to the preset's, never
// up, the other side even, frames in NV12.
[[nodiscard]] std::string scaleFilter(VideoQuality quality);

}  // namespace FFmpegAVITranscoder
}  // namespace tessary
