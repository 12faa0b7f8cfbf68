/*
 * Keeps which section, flow step and clean mode the window shows, and has files and folders shown
 * by the desktop's file manager. Each setter stores its value, hands the whole set to the crash
 * reporter and only then signals, so listeners and crash context agree. Page changes combine these
 * setters with calls on the report and scan peers. Reveals check the paths on the calling thread
 * and do the slow part on the work pool; a failure comes back through finderRevealError_ and its
 * signal.
 */
#include "app/shell/NavigationState.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <set>
#include <system_error>

#include "app/AppContext.h"
#include "app/QueuedContinuation.h"
#include "app/disk/CleanState.h"
#include "app/disk/DiskScanState.h"
#include "app/insights/DeepReportState.h"
#include "app/insights/FollowUpState.h"
#include "core/i18n/Localization.h"
#include "core/i18n/TildePath.h"
#include "core/support/SystemLog.h"
#include "core/telemetry/AnalyticsTracker.h"
#include "core/telemetry/CrashReporter.h"

namespace tessary {

namespace {

constexpr std::string_view kLogCategory = "Finder";

// Opening a folder may wait for the file manager it starts, so it runs off
// the main thread.
void openFolder(const std::filesystem::path& target) {
    // An empty URI counts as a failure and never reaches the desktop. The failure is only logged,
    // because the caller was already told the folder is opening.
    const auto uri = FileManager::fileURI(target);
    if (uri.empty() || !FileManager::systemDesktop().openFolder(uri)) {
        SystemLog::sink()(LogLevel::error, kLogCategory, "The file manager could not be opened.");
    }
}

// Logs a failure and still returns the outcome, so callers that drop the result leave a trace as
// well.
FileManager::RevealOutcome revealLogged(const std::vector<std::filesystem::path>& urls) {
    const auto outcome = FileManager::reveal(urls);
    if (outcome == FileManager::RevealOutcome::nothing) {
        SystemLog::sink()(LogLevel::error, kLogCategory, "No file manager could show the items.");
    }
    return outcome;
}

}  // namespace

NavigationState::Engines NavigationState::defaultEngines(AppContext& context) {
    Engines e;
    // The closure below keeps this raw pointer, so the pool must outlive the engines.
    QThreadPool* pool = &context.workPool();
    e.revealer = revealLogged;
    e.finderOpenDirectoryProvider = [pool](const std::filesystem::path& url) {
        (void)QtConcurrent::run(pool, [url] { openFolder(url); });
        // True means queued, not opened: the file manager may still fail later, and that shows up
        // in the log alone.
        return true;
    };
    e.finderURLIsReachable = [](const std::filesystem::path& url) {
        std::error_code ec;
        // The link itself is examined, not its target, so a dangling symlink still counts as
        // reachable and can be shown. A relative path is refused before the disk is asked.
        return url.is_absolute() && std::filesystem::exists(std::filesystem::symlink_status(url, ec)) && !ec;
    };
    return e;
}

std::function<void(const std::vector<std::filesystem::path>&)> NavigationState::backgroundRevealer(
    AppContext& context) {
    // The outcome is dropped, so unlike reveal() this never sets an error for the window.
    return [pool = &context.workPool()](const std::vector<std::filesystem::path>& urls) {
        (void)QtConcurrent::run(pool, [urls] { (void)revealLogged(urls); });
    };
}

// Needs no context, as the work goes to Qt's global pool; a failure appears in the log only.
void NavigationState::revealDetached(const std::vector<std::filesystem::path>& urls) {
    (void)QtConcurrent::run(QThreadPool::globalInstance(), [urls] { (void)revealLogged(urls); });
}

NavigationState::NavigationState(AppContext& context, const SessionPeers& peers, Engines engines, QObject* parent)
    : QObject(parent), engines(std::move(engines)), context_(context), peers_(peers) {}

// The visible step is only part of the answer. With the flow at diagnosis, for instance, a pending
// deep analysis or follow-up still counts as work in progress.
bool NavigationState::diskWorkInProgress() const {
    const auto k = flow_.kind();
    // A clean whose page was left still runs: nothing may scan or clean the
    // same files until its end has been applied.
    return k == ScanFlow::Case::scanning || k == ScanFlow::Case::cleaning || peers_.clean->cleanRunning() ||
           peers_.report->deepAnalysisPending() || peers_.followUp->deepFollowUpPending() ||
           peers_.followUp->deepInspectionPending();
}

bool NavigationState::canResumeDiskWork() const {
    // Scanning, diagnosis, plan, confirm and cleaning can all be returned to; idle has nothing to
    // show yet and done has nothing left to do.
    return flow_.kind() != ScanFlow::Case::idle && flow_.kind() != ScanFlow::Case::done;
}

std::string NavigationState::diskWorkTitle() const {
    return L(cleanMode_ == CleanMode::quick ? "quick.title" : "deep.title");
}

std::string NavigationState::toolbarSubtitle() const {
    // The checks go from the outside in: another section wins over the overview, and the overview
    // wins over the flow, which may be running behind it.
    if (nav_ != NavSection::smartScan) return L(titleKey(nav_));
    if (diskOverviewVisible_) return L("nav.smartScan");
    switch (flow_.kind()) {
        case ScanFlow::Case::scanning:
            return L("toolbar.scanning");
        case ScanFlow::Case::cleaning:
            return L("toolbar.cleaning");
        case ScanFlow::Case::idle:
            return L("toolbar.overview");
        case ScanFlow::Case::diagnosis:
            return L("toolbar.diagnosis");
        case ScanFlow::Case::confirm:
        case ScanFlow::Case::plan:
            return L("toolbar.confirm");
        case ScanFlow::Case::done:
            // Leaves the switch for the shared return below, which also covers a value outside the
            // listed cases.
            break;
    }
    return L("toolbar.done");
}

void NavigationState::syncUIContext() {
    // The reporter takes all five values at once, so a change to one of them has to send the
    // others along.
    CrashReporter::shared().setUIContext(nav_, flow_, cleanMode_, diskOverviewVisible_, deepShowingAnalysis_);
}

void NavigationState::setFlow(ScanFlow flow) {
    flow_ = std::move(flow);
    syncUIContext();
    emit flowChanged();
    // The answers of diskWorkInProgress() and canResumeDiskWork() derive from the flow, hence a
    // second signal for those who watch them.
    emit diskWorkChanged();
}

void NavigationState::setNav(NavSection nav) {
    nav_ = nav;
    syncUIContext();
    emit navChanged();
}

void NavigationState::setCleanMode(CleanMode mode) {
    cleanMode_ = mode;
    syncUIContext();
    emit cleanModeChanged();
}

void NavigationState::setDiskOverviewVisible(bool visible) {
    diskOverviewVisible_ = visible;
    syncUIContext();
    emit diskOverviewVisibleChanged();
}

void NavigationState::setDeepShowingAnalysis(bool showing) {
    deepShowingAnalysis_ = showing;
    syncUIContext();
    emit deepShowingAnalysisChanged();
}

void NavigationState::showDiskOverview() {
    peers_.report->persistDeepSessionLater();
    // Set before the section, so a listener to navChanged already finds the overview on. The other
    // way round, toolbarSubtitle() would briefly name the flow step.
    setDiskOverviewVisible(true);
    setNav(NavSection::smartScan);
    peers_.scan->refreshDiskInfo();
}

void NavigationState::resumeDiskWork() {
    // With nothing to resume, the overview stays as it is.
    if (!canResumeDiskWork()) return;
    setDiskOverviewVisible(false);
    setNav(NavSection::smartScan);
}

void NavigationState::selectNav(NavSection section) {
    // Kept for the event, which needs the section being left.
    const NavSection previous = nav_;
    setNav(section);
    // Choosing this section lands on the overview even while a flow is under way; resumeDiskWork()
    // leads back to the flow.
    if (section == NavSection::smartScan) showDiskOverview();
    AnalyticsTracker::shared().track(AnalyticsEvent::navSelected,
                                     {{"from", std::string(AnalyticsTracker::navSectionName(previous))},
                                      {"to", std::string(AnalyticsTracker::navSectionName(section))},
                                      {"flow", std::string(flow_.caseName())}});
}

void NavigationState::clearFinderRevealError() {
    // Without an error there is nothing to clear, so listeners are not woken.
    if (!finderRevealError_) return;
    finderRevealError_.reset();
    emit finderRevealErrorChanged();
}

bool NavigationState::revealInFinder(const std::vector<std::filesystem::path>& urls) {
    // An error from an earlier attempt must not outlive a new one, even one with no paths.
    clearFinderRevealError();
    if (urls.empty()) return false;
    std::string missing;
    for (const auto& url : urls) {
        // Without a reachability check, every path counts as missing.
        if (engines.finderURLIsReachable && engines.finderURLIsReachable(url)) continue;
        if (!missing.empty()) missing += '\n';
        missing += tildePath(url, context_.environment().home);
    }
    // All or nothing: if two of three paths are gone, none is shown and the message lists those
    // two, one to a line.
    if (missing.empty()) {
        reveal(urls, true);
        // True means the paths were handed over. If no file manager answers, the error is set
        // later, from reveal().
        return true;
    }
    finderRevealError_ = L("finder.unavailableBody", missing);
    emit finderRevealErrorChanged();
    return false;
}

bool NavigationState::openDirectoryInFinder(const std::filesystem::path& url) {
    clearFinderRevealError();
    std::error_code ec;
    // This follows symlinks, so a link to a folder passes while a dangling one fails here.
    const bool folder = std::filesystem::is_directory(url, ec) && !ec;
    // The provider stands last because calling it starts the opening; whichever condition fails,
    // the same message follows.
    if (engines.finderURLIsReachable && engines.finderURLIsReachable(url) && folder &&
        engines.finderOpenDirectoryProvider && engines.finderOpenDirectoryProvider(url)) {
        return true;
    }
    finderRevealError_ = L("finder.unavailableBody", tildePath(url, context_.environment().home));
    emit finderRevealErrorChanged();
    return false;
}

void NavigationState::revealQuietly(const std::vector<std::filesystem::path>& urls) {
    if (!urls.empty()) reveal(urls, false);
}

void NavigationState::reveal(const std::vector<std::filesystem::path>& urls, bool reportFailure) {
    // When set, this provider takes over completely: no outcome comes back, so reportFailure has
    // no effect.
    if (engines.deepRevealProvider) {
        engines.deepRevealProvider(urls);
        return;
    }
    if (!engines.revealer) return;
    // The revealer and the paths are copied for the pool thread. A failure of the work itself is
    // mapped to the same outcome as a desktop that did not answer, so both reach the user alike.
    runQueued(
        &context_.workPool(), this, [revealer = engines.revealer, urls] { return revealer(urls); },
        [this, reportFailure](FileManager::RevealOutcome outcome) {
            if (outcome != FileManager::RevealOutcome::nothing || !reportFailure) return;
            // Nothing on this desktop answered: said, not silently dropped.
            finderRevealError_ = L("finder.noFileManager");
            emit finderRevealErrorChanged();
        },
        [](const std::string&) { return FileManager::RevealOutcome::nothing; });
}

void NavigationState::openTrash() {
    // The freedesktop Trash the cleaners move items into.
    const auto trash = context_.environment().dataHome / "Trash" / "files";
    // The result is ignored and no reachability check is made, so a missing folder sets no error
    // here. With a data home of /home/u/.local/share, the folder opened is
    // /home/u/.local/share/Trash/files.
    if (engines.finderOpenDirectoryProvider) (void)engines.finderOpenDirectoryProvider(trash);
}

}  // namespace tessary

#include "moc_NavigationState.cpp"
