/*
 * Picks the localization key for a sensitivity level; standard leaves the switch and shares the
 * final return with values outside the enumeration.
 */
#include "core/model/PhotoSensitivity.h"

namespace tessary {

std::string_view labelKey(PhotoSensitivity s) {
    switch (s) {
        case PhotoSensitivity::loose:
            return "photo.settings.level.loose";
        case PhotoSensitivity::strict:
            return "photo.settings.level.strict";
        case PhotoSensitivity::standard:
            break;
    }
    return "photo.settings.level.standard";
}

}  // namespace tessary
