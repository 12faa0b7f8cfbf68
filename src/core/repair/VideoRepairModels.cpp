/*
 * Turns the stored verdicts and reasons of video checks into words: a title key that is still to
 * be looked up, or a finished text in the language in force.
 */
#include "core/repair/VideoRepairModels.h"

#include "core/i18n/Localization.h"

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
        // Leaving the switch instead of returning gives a value outside the enum the same title,
        // and having no default label lets compilers warn when a new issue is not handled.
        case VideoRepairIssue::unavailable:
            break;
    }
    return "video.repair.unavailable";
}

std::string VideoRepairReason::text() const {
    switch (kind) {
        case Kind::none:
            break;
        case Kind::unreadable:
            return L("video.repair.reason.unreadable");
        case Kind::tracks:
            return L("video.repair.reason.tracks");
        case Kind::unsupported:
            return L("video.repair.reason.unsupported");
        case Kind::cutBeforeIndex:
            return L("video.repair.cutBeforeIndex");
        case Kind::stopped:
            return L("task.stopped", detail);
    }
    return {};
}

}  // namespace tessary
