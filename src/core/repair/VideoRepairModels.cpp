#include "core/repair/VideoRepairModels.h"

namespace tessary {

std::string_view titleKey(VideoRepairIssue issue) {
    switch (issue) {
        case VideoRepairIssue::damagedVideo:
            return "video.repair.videoDamage";
        case VideoRepairIssue::damagedAudio:
            return "video.repair.audioDamage";
        case VideoRepairIssue::noKnownDamage:
            return "video.repair.noDamage";
        case VideoRepairIssue::damagedNotRepairable:
            return "video.repair.notRepairable";
        case VideoRepairIssue::unavailable:
            break;
    }
    return "video.repair.unavailable";
}

}  // namespace tessary
