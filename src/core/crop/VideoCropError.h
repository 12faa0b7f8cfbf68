#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Error.h"

namespace tessary {

// Why a crop analysis or export gave no result. The first four are the
// crop's own failures with their texts; a stop request is an outcome of its
// own (it shows no text); `failed` carries a media or file-system error as
// it came, shown in VideoFileErrors' words.
struct VideoCropError {
    enum class Kind : std::uint8_t {
        unsupported,        // the video, its tracks or the crop cannot be processed
        validation,         // the written copy failed its check
        destinationExists,  // the destination is the source itself or already exists
        sourceChanged,      // the source changed while it was being processed
        cancelled,
        failed,
        interrupted,  // the work stopped by an error; its reason is `error->message`
    };
    // Why a track is not cropped, told beside `unsupported`: its pixels are
    // not square or it marks a clean aperture, both of which the shown
    // picture depends on and a cropped copy would lose.
    enum class Refusal : std::uint8_t {
        pixelAspect,
        cleanAperture,
    };
    Kind kind = Kind::unsupported;
    std::optional<Error> error;
    std::optional<Refusal> refusal;

    static VideoCropError of(Kind kind) { return {kind, std::nullopt, std::nullopt}; }
    static VideoCropError refused(Refusal why) { return {Kind::unsupported, std::nullopt, why}; }
    static VideoCropError failure(Error error) { return {Kind::failed, std::move(error), std::nullopt}; }
    static VideoCropError interruption(std::string reason) {
        return {Kind::interrupted, Error::other(std::move(reason)), std::nullopt};
    }

    bool isCancelled() const { return kind == Kind::cancelled; }
    // The text key of the crop's own failures (of a refused track, the one
    // that says why); empty for the others.
    [[nodiscard]] std::string_view key() const;
    // The text shown to the user; empty for a stop request.
    [[nodiscard]] std::string message() const;
    // The stored name of the kind ("unsupported", "destinationExists", ...).
    [[nodiscard]] std::string_view name() const;

    bool operator==(const VideoCropError&) const = default;
};

}  // namespace tessary
