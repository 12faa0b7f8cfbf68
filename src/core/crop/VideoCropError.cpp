/*
 * Maps a failure's kind to a text key, a displayed message and a stored name. message() first
 * settles the kinds for which key() is empty and looks up the rest through key(), so a new kind
 * needs a decision in all three methods.
 */
#include "core/crop/VideoCropError.h"

#include <cerrno>

#include "core/i18n/Localization.h"
#include "core/media/VideoFileErrors.h"

namespace tessary {

std::string_view VideoCropError::key() const {
    switch (kind) {
        case Kind::unsupported:
            // The refusal is read for this kind alone; unsupported without one gets the general
            // text.
            if (refusal == Refusal::pixelAspect) return "video.crop.unsupportedPixelAspect";
            if (refusal == Refusal::cleanAperture) return "video.crop.unsupportedCleanAperture";
            return "video.crop.unsupported";
        case Kind::validation:
            return "video.crop.validationFailed";
        case Kind::destinationExists:
            return "video.crop.destinationExists";
        case Kind::sourceChanged:
            return "video.crop.sourceChanged";
        case Kind::cancelled:
        case Kind::failed:
        case Kind::interrupted:
            break;
    }
    return {};
}

std::string VideoCropError::message() const {
    if (kind == Kind::cancelled) return {};
    // A failure that carries no error is worded as an EIO, so the user still sees a reason.
    if (kind == Kind::failed) return VideoFileErrors::message(error.value_or(Error::fromErrno(EIO, {})));
    if (kind == Kind::interrupted) return L("task.stopped", error ? error->message : std::string());
    return L(key());
}

// Failed also serves as the fallback after the switch, so the name is never empty.
std::string_view VideoCropError::name() const {
    switch (kind) {
        case Kind::unsupported:
            return "unsupported";
        case Kind::validation:
            return "validation";
        case Kind::destinationExists:
            return "destinationExists";
        case Kind::sourceChanged:
            return "sourceChanged";
        case Kind::cancelled:
            return "cancelled";
        case Kind::interrupted:
            return "interrupted";
        case Kind::failed:
            break;
    }
    return "failed";
}

}  // namespace tessary
