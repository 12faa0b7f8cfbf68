/*
 * Names the usage events and declares the lookups between an enumerator and its text form.
 * AnalyticsTracker::track() takes an enumerator and hands its rawValue() to the platform as the
 * event name, so its callers do not spell that text themselves. eventFromRaw() goes the other way
 * and can come back empty.
 */
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace tessary {

// The usage events the application records; each raw value is the event
// name sent to the analytics service.
enum class AnalyticsEvent {
    appLaunched,
    navSelected,
    scanStarted,
    scanCompleted,
    scanGroupFound,
    confirmRequested,
    confirmStarted,
    confirmProgressJumped,
    decisionAnswered,
    itemSelectionChanged,
    diagnosisGroupToggled,
    revealInFinder,
    planViewed,
    planBackToConfirm,
    cleanRequested,
    cleanStarted,
    cleanCompleted,
    cleanAborted,
    doneDetailsOpened,
    doneHomeClicked,
    aiExplainStarted,
    aiExplainCompleted,
    aiFollowUpRequested,
    aiFollowUpSucceeded,
    aiFollowUpFailed,
    aiFollowUpExhausted,
    photoScanStarted,
    photoScanCompleted,
    photoScanCancelled,
    photoScanFailed,
    photoCleanupRequested,
    photoCleanupStarted,
    photoCleanupCompleted,
    videoRepairCheckStarted,
    videoRepairCheckCompleted,
    videoRepairStarted,
    videoRepairCompleted,
    videoCropScanStarted,
    videoCropScanCompleted,
    videoCropStarted,
    videoCropCompleted,
    folderScanStarted,
    folderScanCompleted,
    folderScanCancelled,
    folderScanFailed,
    folderCleanupRequested,
    folderCleanupStarted,
    folderCleanupCompleted,
    languageChanged,
    historyViewed,
    historyRecordToggled,
    trashOpened,
    uninstallScanStarted,
    uninstallCompleted,
    fdaPromptShown,
    fdaSettingsOpened,
    fdaPromptDismissed,
    fdaGranted,
    updateCheckStarted,
    updateFound,
    updateNotFound,
    updateCheckFailed,
    updateDownloadStarted,
    updateInstalled,
    updateAutoCheckToggled,
};

namespace Telemetry {

// The returned text ends up in the "event" field of the JSON that
// HttpAnalyticsPlatform::logEvent() posts, so a changed spelling arrives at the service as a
// different event.
std::string_view rawValue(AnalyticsEvent event);
// Exactly the raw values of the table.
std::optional<AnalyticsEvent> eventFromRaw(std::string_view raw);
// The span refers to the list without owning it.
std::span<const AnalyticsEvent> allEvents();

}  // namespace Telemetry
}  // namespace tessary
