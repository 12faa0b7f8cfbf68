#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/media/VideoCompressor.h"

namespace tessary {

// Why a video export of the folder tools gave no file: the stage at which
// encoding failed, a lack of free space, or a source the converters cannot
// take or recover. A plain value.
struct FolderExportFailure {
    enum class Kind : std::uint8_t {
        encodeFailed,
        outOfSpace,
        unsupportedFormat,
        corruptedStream,
        tooDamagedToRecover
    };

    Kind kind = Kind::unsupportedFormat;
    VideoCompressor::FailureStage stage = VideoCompressor::FailureStage::unknown;  // for encodeFailed
    std::int64_t required = 0;                                                     // bytes, for outOfSpace

    static FolderExportFailure encodeFailed(VideoCompressor::FailureStage s) { return {Kind::encodeFailed, s, 0}; }
    static FolderExportFailure outOfSpace(std::int64_t bytes) {
        return {Kind::outOfSpace, VideoCompressor::FailureStage::unknown, bytes};
    }
    static FolderExportFailure of(Kind k) { return {k, VideoCompressor::FailureStage::unknown, 0}; }

    // The text key of the localized reason ("folder.fail.encodeFailed", ...).
    [[nodiscard]] std::string_view reasonKey() const {
        switch (kind) {
            case Kind::encodeFailed:
                return "folder.fail.encodeFailed";
            case Kind::outOfSpace:
                return "folder.fail.noSpace";
            case Kind::unsupportedFormat:
                return "folder.fail.unsupportedFormat";
            case Kind::corruptedStream:
                return "folder.fail.corruptedStream";
            case Kind::tooDamagedToRecover:
                return "folder.fail.tooDamaged";
        }
        return "folder.fail.encodeFailed";
    }

    // The reason as the user reads it, in the language in force; the size of
    // outOfSpace written as formatBytes writes it.
    [[nodiscard]] std::string localizedReason() const;
    // Labels of a failure report: "encode_failed", "out_of_space", ...; the
    // stage's raw value for encodeFailed, else "not_applicable".
    [[nodiscard]] std::string_view telemetryKind() const;
    [[nodiscard]] std::string_view telemetryStage() const;
    [[nodiscard]] bool isEncodeFailure() const { return kind == Kind::encodeFailed; }
    // Only an encoder failure says something about our code worth a report.
    [[nodiscard]] bool worthReporting() const { return isEncodeFailure(); }

    bool operator==(const FolderExportFailure&) const = default;
};

}  // namespace tessary
