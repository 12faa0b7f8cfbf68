/*
 * Gives a compression preset its title key, output short side and target bit rate through separate
 * switches, so a new preset needs a case in all three.
 */
#include "core/model/VideoQuality.h"

namespace tessary {

std::string_view titleKey(VideoQuality q) {
    switch (q) {
        case VideoQuality::hd720:
            return "photo.q720";
        case VideoQuality::sd540:
            return "photo.q540";
        case VideoQuality::low360:
            return "photo.q360";
    }
    return "photo.q720";
}

int shortSide(VideoQuality q) {
    switch (q) {
        case VideoQuality::hd720:
            return 720;
        case VideoQuality::sd540:
            return 540;
        case VideoQuality::low360:
            return 360;
    }
    // Values outside the enumeration get the hd720 figures here, as in the other two functions.
    return 720;
}

std::int64_t targetBitrate(VideoQuality q) {
    switch (q) {
        case VideoQuality::hd720:
            // One minute at this rate takes 2,000,000 * 60 / 8 = 15,000,000 bytes.
            return 2'000'000;
        case VideoQuality::sd540:
            return 1'000'000;
        case VideoQuality::low360:
            return 600'000;
    }
    return 2'000'000;
}

}  // namespace tessary
