/*
 * Translates analytics events to their text names and back, and lists them. One constant table
 * drives all three functions: two search it from the top, in opposite directions, and the third
 * copies its event column once and hands out a view of that copy. Nothing changes after that first
 * copy, so the functions can be called from any thread without a lock of their own.
 */
#include "core/telemetry/AnalyticsEvent.h"

#include <array>
#include <utility>

namespace tessary::Telemetry {
namespace {

// The single place where an event and its name are paired. The array takes its length from the
// rows, so the compiler does not notice an enumerator that has no row: such an event gets an empty
// name, cannot be read back and is absent from allEvents(). Keep both columns free of duplicates,
// since each search stops at the first match; if two events shared a name, reading it back would
// always give the upper one.
constexpr std::pair<AnalyticsEvent, std::string_view> kEvents[] = {
    {AnalyticsEvent::appLaunched, "app_launched"},
    {AnalyticsEvent::navSelected, "nav_selected"},
    {AnalyticsEvent::scanStarted, "scan_started"},
    {AnalyticsEvent::scanCompleted, "scan_completed"},
    {AnalyticsEvent::scanGroupFound, "scan_group_found"},
    {AnalyticsEvent::confirmRequested, "confirm_requested"},
    {AnalyticsEvent::confirmStarted, "confirm_started"},
    {AnalyticsEvent::confirmProgressJumped, "confirm_progress_jumped"},
    {AnalyticsEvent::decisionAnswered, "decision_answered"},
    {AnalyticsEvent::itemSelectionChanged, "item_selection_changed"},
    {AnalyticsEvent::diagnosisGroupToggled, "diagnosis_group_toggled"},
    {AnalyticsEvent::revealInFinder, "reveal_in_finder"},
    {AnalyticsEvent::planViewed, "plan_viewed"},
    {AnalyticsEvent::planBackToConfirm, "plan_back_to_confirm"},
    {AnalyticsEvent::cleanRequested, "clean_requested"},
    {AnalyticsEvent::cleanStarted, "clean_started"},
    {AnalyticsEvent::cleanCompleted, "clean_completed"},
    {AnalyticsEvent::cleanAborted, "clean_aborted"},
    {AnalyticsEvent::doneDetailsOpened, "done_details_opened"},
    {AnalyticsEvent::doneHomeClicked, "done_home_clicked"},
    {AnalyticsEvent::aiExplainStarted, "ai_explain_started"},
    {AnalyticsEvent::aiExplainCompleted, "ai_explain_completed"},
    {AnalyticsEvent::aiFollowUpRequested, "ai_follow_up_requested"},
    {AnalyticsEvent::aiFollowUpSucceeded, "ai_follow_up_succeeded"},
    {AnalyticsEvent::aiFollowUpFailed, "ai_follow_up_failed"},
    {AnalyticsEvent::aiFollowUpExhausted, "ai_follow_up_exhausted"},
    {AnalyticsEvent::photoScanStarted, "photo_scan_started"},
    {AnalyticsEvent::photoScanCompleted, "photo_scan_completed"},
    {AnalyticsEvent::photoScanCancelled, "photo_scan_cancelled"},
    {AnalyticsEvent::photoScanFailed, "photo_scan_failed"},
    {AnalyticsEvent::photoCleanupRequested, "photo_cleanup_requested"},
    {AnalyticsEvent::photoCleanupStarted, "photo_cleanup_started"},
    {AnalyticsEvent::photoCleanupCompleted, "photo_cleanup_completed"},
    {AnalyticsEvent::videoRepairCheckStarted, "video_repair_check_started"},
    {AnalyticsEvent::videoRepairCheckCompleted, "video_repair_check_completed"},
    {AnalyticsEvent::videoRepairStarted, "video_repair_started"},
    {AnalyticsEvent::videoRepairCompleted, "video_repair_completed"},
    {AnalyticsEvent::videoCropScanStarted, "video_crop_scan_started"},
    {AnalyticsEvent::videoCropScanCompleted, "video_crop_scan_completed"},
    {AnalyticsEvent::videoCropStarted, "video_crop_started"},
    {AnalyticsEvent::videoCropCompleted, "video_crop_completed"},
    {AnalyticsEvent::folderScanStarted, "folder_scan_started"},
    {AnalyticsEvent::folderScanCompleted, "folder_scan_completed"},
    {AnalyticsEvent::folderScanCancelled, "folder_scan_cancelled"},
    {AnalyticsEvent::folderScanFailed, "folder_scan_failed"},
    {AnalyticsEvent::folderCleanupRequested, "folder_cleanup_requested"},
    {AnalyticsEvent::folderCleanupStarted, "folder_cleanup_started"},
    {AnalyticsEvent::folderCleanupCompleted, "folder_cleanup_completed"},
    {AnalyticsEvent::languageChanged, "language_changed"},
    {AnalyticsEvent::historyViewed, "history_viewed"},
    {AnalyticsEvent::historyRecordToggled, "history_record_toggled"},
    {AnalyticsEvent::trashOpened, "trash_opened"},
    {AnalyticsEvent::uninstallScanStarted, "uninstall_scan_started"},
    {AnalyticsEvent::uninstallCompleted, "uninstall_completed"},
    {AnalyticsEvent::fdaPromptShown, "fda_prompt_shown"},
    {AnalyticsEvent::fdaSettingsOpened, "fda_settings_opened"},
    {AnalyticsEvent::fdaPromptDismissed, "fda_prompt_dismissed"},
    {AnalyticsEvent::fdaGranted, "fda_granted"},
    {AnalyticsEvent::updateCheckStarted, "update_check_started"},
    {AnalyticsEvent::updateFound, "update_found"},
    {AnalyticsEvent::updateNotFound, "update_not_found"},
    {AnalyticsEvent::updateCheckFailed, "update_check_failed"},
    {AnalyticsEvent::updateDownloadStarted, "update_download_started"},
    {AnalyticsEvent::updateInstalled, "update_installed"},
    {AnalyticsEvent::updateAutoCheckToggled, "update_auto_check_toggled"},
};

}  // namespace

// Walks the table until the event matches, so scanStarted gives "scan_started". The view points at
// a string literal and stays valid for the whole run.
std::string_view rawValue(AnalyticsEvent event) {
    for (const auto& [e, raw] : kEvents) {
        if (e == event) return raw;
    }
    // Reached only for a value without a row; callers see an empty name, not an error.
    return {};
}

// The reverse search compares the whole name, case included: "scan_started" gives scanStarted,
// while "Scan_Started" or "scan" gives nothing.
std::optional<AnalyticsEvent> eventFromRaw(std::string_view raw) {
    for (const auto& [e, r] : kEvents) {
        if (r == raw) return e;
    }
    return std::nullopt;
}

// Events come in table order, so moving a row changes the order callers see.
std::span<const AnalyticsEvent> allEvents() {
    // Static because the returned span does not own its elements: a local array would be gone once
    // the function returned. It is built on the first call, and the language makes concurrent
    // first calls wait until it is ready.
    static const auto all = [] {
        // Sized from the table, so a new row is picked up here without further edits.
        std::array<AnalyticsEvent, std::size(kEvents)> out{};
        for (size_t i = 0; i < out.size(); ++i) out[i] = kEvents[i].first;
        return out;
    }();
    return all;
}

}  // namespace tessary::Telemetry
