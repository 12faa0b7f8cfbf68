#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/SessionPeers.h"
#include "core/model/CleanMode.h"
#include "core/model/NavSection.h"
#include "core/model/ScanFlow.h"
#include "platform/FileManager.h"

namespace tessary {

class AppContext;

// Where the window is: the section, the disk flow's step, the cleanup mode,
// whether the disk overview or the AI analysis page is up, and the file
// manager calls with the error they leave for the window to show.
//
// Created by the AppSession on the main thread and only touched there. It
// runs no background work of its own besides handing desktop calls to the
// session's work pool, so it keeps no generation counter or stop source.
class NavigationState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NavigationState)

public:
    struct Engines {
        // Shows the given items in the file manager. Main thread; must not block.
        std::function<void(const std::vector<std::filesystem::path>&)> deepRevealProvider;
        // Opens one folder in the file manager; false when that failed.
        std::function<bool(const std::filesystem::path&)> finderOpenDirectoryProvider;
        std::function<bool(const std::filesystem::path&)> finderURLIsReachable;
        // Shows items in the file manager and says how far that got.
        // Blocking: run on the work pool, and only where no
        // deepRevealProvider is set.
        std::function<FileManager::RevealOutcome(const std::vector<std::filesystem::path>&)> revealer;
    };
    // The file manager over D-Bus, else the desktop's folder opener, on the
    // context's work pool.
    static Engines defaultEngines(AppContext& context);
    // A reveal for other states: started on the work pool, its outcome only
    // logged.
    static std::function<void(const std::vector<std::filesystem::path>&)> backgroundRevealer(AppContext& context);
    // The same for screens that live without a context (the repair and crop
    // tools' sheets): started on the global pool.
    static void revealDetached(const std::vector<std::filesystem::path>& urls);

    NavigationState(AppContext& context, const SessionPeers& peers, Engines engines, QObject* parent = nullptr);

    Engines engines;

    NavSection nav() const { return nav_; }
    const ScanFlow& flow() const { return flow_; }
    CleanMode cleanMode() const { return cleanMode_; }
    bool diskOverviewVisible() const { return diskOverviewVisible_; }
    bool deepShowingAnalysis() const { return deepShowingAnalysis_; }
    const std::optional<std::string>& finderRevealError() const { return finderRevealError_; }

    // Scanning, cleaning, or AI work on the result is under way: nothing may
    // scan or clean the same files until it has ended.
    bool diskWorkInProgress() const;
    bool canResumeDiskWork() const;
    std::string diskWorkTitle() const;
    std::string toolbarSubtitle() const;

    void selectNav(NavSection section);
    void showDiskOverview();
    void resumeDiskWork();
    void syncUIContext();

    // Steps the other disk features take.
    void setFlow(ScanFlow flow);
    void setNav(NavSection nav);
    void setCleanMode(CleanMode mode);
    void setDiskOverviewVisible(bool visible);
    void setDeepShowingAnalysis(bool showing);

    bool revealInFinder(const std::vector<std::filesystem::path>& urls);
    bool openDirectoryInFinder(const std::filesystem::path& url);
    void clearFinderRevealError();
    // Shows the items in the file manager without checking them first and
    // without an error to show: the rows of things a cleanup left in place,
    // whose paths may be gone by now.
    void revealQuietly(const std::vector<std::filesystem::path>& urls);
    // Opens the user's Trash folder in the file manager; a failure is only
    // logged.
    void openTrash();

signals:
    void navChanged();
    void flowChanged();
    void cleanModeChanged();
    void diskOverviewVisibleChanged();
    void deepShowingAnalysisChanged();
    void finderRevealErrorChanged();
    // diskWorkInProgress or canResumeDiskWork may have changed: the flow
    // moved, or the session saw a clean or AI work start or end.
    void diskWorkChanged();

private:
    void reveal(const std::vector<std::filesystem::path>& urls, bool reportFailure);
    AppContext& context_;
    const SessionPeers& peers_;
    NavSection nav_ = NavSection::home;
    ScanFlow flow_ = ScanFlow::idle();
    CleanMode cleanMode_ = CleanMode::deep;
    bool diskOverviewVisible_ = false;
    bool deepShowingAnalysis_ = false;
    std::optional<std::string> finderRevealError_;
};

}  // namespace tessary
