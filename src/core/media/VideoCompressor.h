#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>

#include "core/media/EncoderLane.h"
#include "core/media/MediaTime.h"
#include "core/model/ModelEnum.h"
#include "core/model/VideoQuality.h"
#include "core/support/SystemLog.h"

namespace tessary {

// The video export engine: re-encodes the shown video track of a file to
// HEVC (libx265, tagged hvc1, no B-frames) at a quality preset's size and
// bit rate, never enlarging, and its first audio track to stereo AAC at
// 44.1 kHz, keeping the container's tags (capture time, place), into a new
// file in a scratch folder. Also the values every converter shares: the
// step at which a conversion failed and the 1 % progress throttle.
//
// Stateless; an export blocks the calling thread, reads the source in one
// pass and owns everything it opens. Any number may run at once, each with
// its EncoderLane's share of the cores. Once started an export runs to its
// end unless its stop token is raised (polled per packet read, which ends it
// as a failure at the reading step), and on every failure the new file is
// removed.
namespace VideoCompressor {

enum class FailureStage : std::uint8_t {
    tracks,
    readerSetup,
    writerSetup,
    videoOutputSetup,
    videoInputSetup,
    readerStart,
    writerStart,
    appendVideo,
    appendAudio,
    readerFinish,
    writerFinish,
    aviTranscode,
    aviMJPEG,
    aviAudioValidation,
    aviHelperLaunch,
    aviHelperEncode,
    aviHelperValidation,
    tolerantSetup,
    tolerantStart,
    tolerantFinish,
    unknown,
};

inline constexpr std::array<Json::EnumName<FailureStage>, 21> kFailureStageNames{{
    {FailureStage::tracks, "tracks"},
    {FailureStage::readerSetup, "reader_setup"},
    {FailureStage::writerSetup, "writer_setup"},
    {FailureStage::videoOutputSetup, "video_output_setup"},
    {FailureStage::videoInputSetup, "video_input_setup"},
    {FailureStage::readerStart, "reader_start"},
    {FailureStage::writerStart, "writer_start"},
    {FailureStage::appendVideo, "append_video"},
    {FailureStage::appendAudio, "append_audio"},
    {FailureStage::readerFinish, "reader_finish"},
    {FailureStage::writerFinish, "writer_finish"},
    {FailureStage::aviTranscode, "avi_transcode"},
    {FailureStage::aviMJPEG, "avi_mjpeg"},
    {FailureStage::aviAudioValidation, "avi_audio_validation"},
    {FailureStage::aviHelperLaunch, "avi_helper_launch"},
    {FailureStage::aviHelperEncode, "avi_helper_encode"},
    {FailureStage::aviHelperValidation, "avi_helper_validation"},
    {FailureStage::tolerantSetup, "tolerant_setup"},
    {FailureStage::tolerantStart, "tolerant_start"},
    {FailureStage::tolerantFinish, "tolerant_finish"},
    {FailureStage::unknown, "unknown"},
}};
constexpr std::span<const Json::EnumName<FailureStage>> enumNames(FailureStage) { return kFailureStageNames; }

struct ExportError {
    FailureStage stage = FailureStage::unknown;
    bool operator==(const ExportError&) const = default;
};

// The container a new file is written in.
enum class FileType : std::uint8_t { quickTimeMovie, mpeg4 };

// MPEG-4 for the extensions mp4, m4v and avi (any letter case), QuickTime
// movie for every other extension or none.
[[nodiscard]] FileType videoFileType(const std::filesystem::path& source);
// ".mp4" for MPEG-4, ".mov" otherwise.
[[nodiscard]] const char* fileExtension(FileType type);

// Passes progress on in steps of at least 0.01: a time becomes a fraction
// of totalSeconds clamped to 0...1, and goes to the callback only when it
// lies at least 0.01 above the last one passed on (the first always does).
// Nothing is reported when totalSeconds is not above 0. No final 1.0 is
// forced. Used by one thread at a time.
class ProgressReporter {
public:
    ProgressReporter(double totalSeconds, std::function<void(double)> onProgress)
        : totalSeconds_(totalSeconds), onProgress_(std::move(onProgress)) {}
    void report(const MediaTime& time);
    void report(double seconds);

private:
    double totalSeconds_;
    std::function<void(double)> onProgress_;
    double lastReported_ = -1.0;
};

struct ExportOptions {
    FileType fileType = FileType::quickTimeMovie;
    // Where the new file goes; the user's temporary folder when none.
    std::optional<std::filesystem::path> scratchDir;
    std::function<void(double)> onProgress;
    // Raised: the export ends at the next packet and leaves no file.
    std::stop_token stop;
    EncoderLane lane = EncoderLane::share(1);
    // Receives the "VideoExport" diagnostic lines.
    LogSink log = SystemLog::sink();
};

// The output picture size for a source of width x height (before rotation)
// at `quality`: the short side down to the preset's, never up, each side
// rounded, made even and at least 2; a zero side gives the preset's short
// side for both.
[[nodiscard]] std::pair<int, int> outputSize(int width, int height, VideoQuality quality);

// Exports `source` (an absolute path). On success the new file belongs to
// the caller; on failure none is left and the stage names the failed step.
[[nodiscard]] std::expected<std::filesystem::path, ExportError> exportResult(const std::filesystem::path& source,
                                                                             VideoQuality quality,
                                                                             const ExportOptions& options = {});
// The same, reduced to the file or nothing.
[[nodiscard]] std::optional<std::filesystem::path> exportFile(const std::filesystem::path& source, VideoQuality quality,
                                                              const ExportOptions& options = {});

}  // namespace VideoCompressor
}  // namespace tessary
