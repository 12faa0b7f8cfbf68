/*
 * Compares the blocked locations before and after each probe and turns the difference into banner
 * state, signals and analytics events. recheckFDABlocked is the one place that replaces the
 * blocked list; the other methods read it or change the two banner flags. The just-granted flag
 * lives in memory, while the dismissed flag is read from and written to the settings, so a
 * dismissal also silences the prompt event of later rechecks.
 */
#include "app/disk/FullDiskAccessState.h"

#include <algorithm>
#include <string>

#include "app/AppContext.h"
#include "app/AppSettings.h"
#include "core/rules/FullDiskAccess.h"
#include "core/rules/RuleLoader.h"
#include "core/support/SystemLog.h"
#include "core/telemetry/AnalyticsTracker.h"

namespace tessary {

FullDiskAccessState::Engines FullDiskAccessState::defaultEngines() {
    Engines e;
    e.fdaChecker = FullDiskAccess::systemProbe();
    // Captures nothing, so the engine stays valid however long it is kept or copied.
    e.fdaSettingsOpener = [] {
        SystemLog::sink()(LogLevel::info, "FullDiskAccess",
                          "This system has no Full Disk Access setting; nothing to open.");
    };
    return e;
}

FullDiskAccessState::FullDiskAccessState(AppContext& context, const SessionPeers& peers, Engines engines,
                                         QObject* parent)
    : QObject(parent), engines(std::move(engines)), context_(context), peers_(peers) {}

bool FullDiskAccessState::fdaBannerDismissed() const {
    return AppSettings::read(context_.settings(), AppSettings::fdaBannerDismissed);
}

// Emits even when the value is unchanged, so slots must tolerate a repeated signal.
void FullDiskAccessState::setFdaBannerDismissed(bool dismissed) {
    AppSettings::write(context_.settings(), AppSettings::fdaBannerDismissed, dismissed);
    emit fdaBannerDismissedChanged();
}

void FullDiskAccessState::clearJustGranted() {
    if (!fdaJustGranted_) return;
    fdaJustGranted_ = false;
    emit fdaJustGrantedChanged();
}

// Only the edges between an empty and a non-empty list count. Going from 3 blocked targets to 0
// raises the just-granted flag and reports 3; going from 3 to 1 only emits fdaBlockedChanged. The
// first call starts from an empty list, so it can never report a grant.
void FullDiskAccessState::recheckFDABlocked() {
    const auto before = fdaBlocked_;
    // Without a probe, access counts as granted here, whereas accessGranted() answers false.
    const bool granted = engines.fdaChecker ? engines.fdaChecker() : true;
    fdaBlocked_ = FDATargets::blocked(granted, RuleLoader::shared(), context_.environment().home.string());
    if (!before.empty() && fdaBlocked_.empty()) {
        fdaJustGranted_ = true;
        emit fdaJustGrantedChanged();
        // The count comes from the old list, as the new one is empty in this branch.
        AnalyticsTracker::shared().track(AnalyticsEvent::fdaGranted,
                                         {{"target_count", static_cast<std::int64_t>(before.size())}});
    } else if (before.empty() && !fdaBlocked_.empty() && !fdaBannerDismissed()) {
        std::vector<std::string> ids;
        for (const auto& t : fdaBlocked_) ids.push_back(t.id);
        // Sorted so that the same set of targets gives the same text whatever order the list has:
        // "b" and "a" become "a,b".
        std::ranges::sort(ids);
        std::string joined;
        for (const auto& id : ids) joined += (joined.empty() ? "" : ",") + id;
        AnalyticsTracker::shared().track(
            AnalyticsEvent::fdaPromptShown,
            {{"targets", joined}, {"target_count", static_cast<std::int64_t>(fdaBlocked_.size())}});
    }
    // Comes last, after the flag is set, so a slot that reads both sees the new list together with
    // the new flag.
    if (before != fdaBlocked_) emit fdaBlockedChanged();
}

void FullDiskAccessState::dismissFDABanner() {
    setFdaBannerDismissed(true);
    clearJustGranted();
    AnalyticsTracker::shared().track(AnalyticsEvent::fdaPromptDismissed,
                                     {{"target_count", static_cast<std::int64_t>(fdaBlocked_.size())}});
}

void FullDiskAccessState::openFDASettings() {
    AnalyticsTracker::shared().track(AnalyticsEvent::fdaSettingsOpened,
                                     {{"target_count", static_cast<std::int64_t>(fdaBlocked_.size())}});
    if (engines.fdaSettingsOpener) engines.fdaSettingsOpener();
}

}  // namespace tessary

#include "moc_FullDiskAccessState.cpp"
