#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/model/ModelEnum.h"

namespace tessary {

// The video export engine's shared values. For now: the step at which a
// video conversion failed, carried by every converter's failure and written
// to logs and crash-report tags by its raw value.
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

}  // namespace VideoCompressor
}  // namespace tessary
