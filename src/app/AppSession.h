#pragma once

#include <chrono>
#include <string>

#include "app/AppContext.h"
#include "app/SessionPeers.h"
#include "app/crop/VideoCropBatchSession.h"
#include "app/disk/CleanState.h"
#include "app/disk/DiskHistoryState.h"
#include "app/disk/DiskScanState.h"
#include "app/disk/FullDiskAccessState.h"
#include "app/disk/QuickSelectionState.h"
#include "app/disk/ReviewState.h"
#include "app/insights/DeepReportState.h"
#include "app/insights/FollowUpState.h"
#include "app/photos/PhotoCleanupState.h"
#include "app/settings/SettingsState.h"
#include "app/shell/NavigationState.h"
#include "app/uninstall/UninstallState.h"

namespace tessary {

// One run of the application's state: the shared AppContext and the feature
// states built on it, each with its real engines, wired to one another where
// a feature's step crosses into another's (a deep clean locks the cleaned
// folders in the review and saves the report; a language change relocalizes
// the result and asks the AI again, and puts the Photos progress text into
// the new language; a new video preset in the settings reaches the Photos
// estimates).
//
// Created by the application entry (or a test, or the developer tool) on the
// main thread and destroyed there. Destroying it quits like prepareForQuit,
// then stops the AI work and waits for every pool before the feature states
// go, so no background task outlives what it reports to.
class AppSession final {
public:
    using Options = AppSessionOptions;

    // The settings state speaks for `localization` (the process's shared
    // manager by default).
    explicit AppSession(DeepSessionStore deepSessionStore, Options options = {},
                        LocalizationManager* localization = nullptr);
    ~AppSession();
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    AppContext& context() { return context_; }
    NavigationState& navigation() { return navigation_; }
    DiskScanState& scan() { return scan_; }
    ReviewState& review() { return review_; }
    QuickSelectionState& quickSelection() { return quickSelection_; }
    CleanState& clean() { return clean_; }
    DiskHistoryState& history() { return history_; }
    FullDiskAccessState& fda() { return fda_; }
    DeepReportState& report() { return report_; }
    FollowUpState& followUp() { return followUp_; }
    SettingsState& settings() { return settings_; }
    UninstallState& uninstall() { return uninstall_; }
    PhotoCleanupState& photos() { return photos_; }
    // The folder crop tool, which the Photos section opens.
    VideoCropBatchSession& videoCrop() { return videoCrop_; }
    const AppContext& context() const { return context_; }
    const NavigationState& navigation() const { return navigation_; }
    const DiskScanState& scan() const { return scan_; }
    const ReviewState& review() const { return review_; }
    const QuickSelectionState& quickSelection() const { return quickSelection_; }
    const CleanState& clean() const { return clean_; }
    const DiskHistoryState& history() const { return history_; }
    const FullDiskAccessState& fda() const { return fda_; }
    const DeepReportState& report() const { return report_; }
    const FollowUpState& followUp() const { return followUp_; }
    const SettingsState& settings() const { return settings_; }
    const PhotoCleanupState& photos() const { return photos_; }
    const VideoCropBatchSession& videoCrop() const { return videoCrop_; }

    // Re-renders the stored result texts in the new interface language and
    // asks for the AI texts again in it.
    void relocalizeScanContent(const std::string& from, const std::string& to);

    // Quit: stops the running scan, lets a running clean finish its current
    // step (no further wave starts), records what it did, then waits for
    // every queued write. Blocks the calling (main) thread for at most
    // `timeout`; false when something was still running at the bound (a
    // record of what had finished by then is written all the same).
    bool prepareForQuit(std::chrono::milliseconds timeout);

    bool waitForPendingWrites(std::chrono::milliseconds timeout) { return context_.waitForPendingWrites(timeout); }
    bool waitForAIWork(std::chrono::milliseconds timeout) { return context_.waitForAIWork(timeout); }

private:
    // Declared first: built before and destroyed after every feature state.
    AppContext context_;
    SessionPeers peers_;
    NavigationState navigation_;
    DiskScanState scan_;
    ReviewState review_;
    QuickSelectionState quickSelection_;
    CleanState clean_;
    DiskHistoryState history_;
    FullDiskAccessState fda_;
    DeepReportState report_;
    FollowUpState followUp_;
    SettingsState settings_;
    UninstallState uninstall_;
    PhotoCleanupState photos_;
    VideoCropBatchSession videoCrop_;
};

}  // namespace tessary
