/*
 * Turns a failure into a localized sentence for the user and fixed labels for reports, reading
 * `required` and `stage` only for the kinds they belong to.
 */
#include "core/media/FolderExportFailure.h"

#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"
#include "core/support/JsonFwd.h"

namespace tessary {

std::string FolderExportFailure::localizedReason() const {
    if (kind == Kind::outOfSpace) return L(reasonKey(), formatBytes(required));
    return L(reasonKey());
}

std::string_view FolderExportFailure::telemetryKind() const {
    switch (kind) {
        case Kind::encodeFailed:
            return "encode_failed";
        case Kind::outOfSpace:
            return "out_of_space";
        case Kind::unsupportedFormat:
            return "unsupported_format";
        case Kind::corruptedStream:
            return "corrupted_stream";
        case Kind::tooDamagedToRecover:
            return "too_damaged";
    }
    // Reached only by a value outside the enum. Without a default case, compilers can warn when a
    // new kind is not handled.
    return "encode_failed";
}

std::string_view FolderExportFailure::telemetryStage() const {
    if (kind != Kind::encodeFailed) return "not_applicable";
    return Json::enumText(stage);
}

}  // namespace tessary
