#pragma once

#include <QObject>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/apps/UninstallModels.h"
#include "core/model/CleanRecord.h"
#include "core/model/CleanupReview.h"
#include "core/uninstall/AppQuitter.h"
#include "core/uninstall/RunningAppHandle.h"
#include "core/uninstall/UninstallExecution.h"

namespace tessary {

class AppContext;

// The uninstaller: which of its screens shows, the installed apps, the app
// being uninstalled with its leftovers and the user's choice among them, the
// quit dialogue for a running app, and the outcome of the last uninstall.
//
// Created by the AppSession on the main thread and only touched there. The
// app list, the leftover search, quitting and the uninstall run on the
// context's work pool with values copied when they start; each result comes
// back on the main thread and is applied only while the screen still waits
// for it (the same scan generation and target, the same uninstall, the same
// quit request). Nothing is cancelled: a search the user left is simply
// dropped, an uninstall runs to its end.
class UninstallState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UninstallState)

public:
    enum class QuitPhase {
        idle,          // no request in flight; with a candidate the dialogue offers to quit it
        waiting,       // a quit or forced quit runs
        confirmForce,  // the app did not quit in time; the dialogue offers to force it
        failed,        // the forced quit did not end it
    };

    struct Result {
        std::int64_t freed = 0;
        std::int64_t count = 0;
        std::vector<std::string> failed;
        std::vector<CleanRecordItem> items;

        bool operator==(const Result&) const = default;
    };

    // Records one uninstall in the cleanup history and returns once it is
    // written; any thread.
    using HistoryAppender = std::function<std::expected<void, std::string>(const CleanRecord&)>;

    // Every function is called off the main thread unless noted.
    struct Engines {
        std::function<std::vector<LocalApp>()> installedApps;
        std::function<std::vector<ResidueItem>(const LocalApp&)> scanResidues;
        // Bundle identifiers of the apps running now (main thread, cheap).
        std::function<std::set<std::string>()> runningBundleIDs;
        std::function<bool(const std::filesystem::path&)> itemDeleter;
        HistoryAppender historyAppender;
        std::function<UninstallExecution::BundleRemoval(const std::filesystem::path&)> bundleRemover;
        UninstallExecution::AdminRun adminRunner;
        std::function<bool(const std::filesystem::path&)> userAgentBootout;
        bool launchctlAvailable = false;
        std::function<std::shared_ptr<RunningAppHandle>(const std::string&)> runningHandleFinder;
        // The processes of a desktop app now.
        std::function<std::shared_ptr<RunningAppHandle>(const DesktopApp&)> desktopHandleFinder;
        // A desktop app through its format's tool; its leftovers to the Trash.
        std::function<DesktopAppRemoval::Outcome(const DesktopApp&)> desktopRemover;
        std::function<bool(const ResidueItem&)> itemTrasher;
        // Main thread.
        std::function<bool()> fdaChecker;
        AppQuitter quitter;
        // The home folder whose Library containers are privacy-protected.
        std::filesystem::path home;
        // Shows items in the file manager (main thread, must not block).
        std::function<void(const std::vector<std::filesystem::path>&)> revealer;
        // Starts a file with the desktop's launcher for it (main thread,
        // must not block).
        std::function<void(const std::filesystem::path&)> launcher;
        // Opens the privacy settings a removal needs; none by default, since
        // Linux has no such settings pane.
        std::function<void()> privacySettingsOpener;
    };
    // The real engines over the context's environment: the scanner, /proc,
    // pkexec, launchctl when installed, the context's history file.
    static Engines defaultEngines(AppContext& context);

    UninstallState(AppContext& context, Engines engines, QObject* parent = nullptr);
    ~UninstallState() override;

    Engines engines;

    UninstallFlow flow() const { return flow_; }
    const std::vector<LocalApp>& apps() const { return apps_; }
    bool isLoadingApps() const { return isLoadingApps_; }
    const std::optional<LocalApp>& target() const { return target_; }
    const std::vector<ResidueItem>& residues() const { return residues_; }
    const std::set<Uuid>& selectedIDs() const { return selectedIDs_; }
    const std::optional<Result>& result() const { return result_; }
    const std::vector<UninstallNotice>& notices() const { return notices_; }
    // Where the app bundle lies when it could be neither removed nor put back.
    const std::optional<std::string>& strandedAt() const { return strandedAt_; }
    bool awaitingAuthorization() const { return awaitingAuthorization_; }
    const std::optional<LocalApp>& quitCandidate() const { return quitCandidate_; }
    QuitPhase quitPhase() const { return quitPhase_; }
    bool fdaRequired() const { return fdaRequired_; }
    // Why loading the apps or looking for an app's leftovers stopped by an
    // error ("The scan stopped: …"), until the screen's alert is dismissed.
    const std::optional<std::string>& failure() const { return failure_; }
    void dismissFailure();

    std::vector<ResidueItem> selectedResidues() const;
    std::int64_t selectedSize() const;
    std::vector<CleanupReviewItem> reviewItems() const;
    std::string reviewImpact() const;
    std::string resultTitleKey() const;
    // The result's failed paths inside the protected containers.
    std::vector<std::string> protectedFailures() const;

    void loadApps();
    void select(const LocalApp& app);
    void toggle(const ResidueItem& item);
    bool canUninstall(const CleanupReview& review) const;
    void uninstall(const CleanupReview& review);
    void uninstall();
    void requestQuit();
    void confirmForceQuit();
    void cancelQuit();
    void backToList();
    void recheckFullDiskAccess();
    // Shows the items in the file manager (a vendor's uninstaller, the
    // protected leftovers that stayed).
    void reveal(const std::vector<std::filesystem::path>& paths);
    // Starts a vendor's own uninstaller, as opening it in the file manager
    // would.
    void launchVendorUninstaller(const std::filesystem::path& path);
    void openPrivacySettings();
    // Whether there are privacy settings to open: the screens offer no
    // button that would do nothing.
    bool canOpenPrivacySettings() const { return bool(engines.privacySettingsOpener); }

    // Full Disk Access is missing and a leftover lies in a protected
    // container of `home`.
    static bool requiresFullDiskAccess(const std::vector<ResidueItem>& residues, bool granted,
                                       const std::filesystem::path& home);

signals:
    void flowChanged();
    void appsChanged();
    void targetChanged();
    void residuesChanged();
    void selectionChanged();
    void resultChanged();
    void awaitingAuthorizationChanged();
    void quitChanged();
    void fdaRequiredChanged();
    // An uninstall was written to the cleanup history.
    void historyRecorded();
    void failureChanged();

private:
    void setFlow(UninstallFlow flow);
    void setFailure(std::optional<std::string> failure);
    void setQuit(std::optional<LocalApp> candidate, QuitPhase phase);
    void setAwaitingAuthorization(bool awaiting);
    void startQuit(bool forced);
    void proceedAfterQuit(const LocalApp& app);
    bool isProtected(const std::filesystem::path& path) const;
    std::shared_ptr<RunningAppHandle> runningHandle(const LocalApp& app) const;

    AppContext& context_;
    UninstallFlow flow_ = UninstallFlow::list;
    std::vector<LocalApp> apps_;
    bool isLoadingApps_ = false;
    std::optional<std::string> failure_;
    std::optional<LocalApp> target_;
    std::vector<ResidueItem> residues_;
    std::set<Uuid> selectedIDs_;
    std::optional<Result> result_;
    std::vector<UninstallNotice> notices_;
    std::optional<std::string> strandedAt_;
    bool awaitingAuthorization_ = false;
    bool resumeAfterQuit_ = false;
    std::optional<LocalApp> quitCandidate_;
    QuitPhase quitPhase_ = QuitPhase::idle;
    bool fdaRequired_ = false;
    std::int64_t scanGeneration_ = 0;
    std::int64_t uninstallGeneration_ = 0;
    std::int64_t quitGeneration_ = 0;
};

}  // namespace tessary
