/*
 * Carries a video repair from a folder or file list to finished copies as a chain on the main
 * thread, where the continuation of one pool task starts the next. Both entry points clear the old
 * state and fill inspections_ and selected_, and those two decide which files a later repair
 * takes. The checking and repairing loops handle one file per call and look at stopRequested_
 * before each, so a stop takes effect between files. Progress from the pool comes through the
 * relay with a work id, and a changed activeWorkID_ makes late reports fall away.
 */
#include "app/repair/VideoRepairSession.h"

#include <unistd.h>

#include <QFuture>
#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cerrno>
#include <mutex>

#include "app/QueuedContinuation.h"
#include "app/video/VideoToolDiscovery.h"
#include "core/telemetry/AnalyticsTracker.h"
#include "platform/Paths.h"
#include "platform/Trash.h"

namespace tessary {
namespace fs = std::filesystem;

namespace {

// The path is standardized before its parent is taken, because callers compare the results as path
// text and two spellings of one folder must not look different.
fs::path folderOf(const fs::path& file) { return fs::path(Paths::parent(Paths::standardize(file.string()))); }

// Shared by the end of a run and the decision on the originals, so both events carry the same
// three keys.
AnalyticsParameters counts(std::int64_t items, std::int64_t failed, std::string result) {
    return {{"item_count", items}, {"failed_count", failed}, {"result", std::move(result)}};
}

}  // namespace

// Both paths are made absolute first, so a relative one can match. A source /v/a.mov with its copy
// at /v/b.mov gives true, with the copy at /out/b.mov false. A missing snapshot gives false
// wherever the copy lies.
bool VideoRepairResult::besideOriginal() const {
    if (!output || !sourceSnapshot || !outputSnapshot) return false;
    return folderOf(fs::absolute(output->url)) == folderOf(fs::absolute(source));
}

std::optional<fs::path> VideoRepairResult::outputURL() const {
    if (!output) return std::nullopt;
    return output->url;
}

std::optional<std::string> VideoRepairResult::reason() const {
    if (!error) return std::nullopt;
    return error->message();
}

// The tools are looked up once, here, and captured by the repairer, so later repairs reuse that
// result. The history appender stays empty like the pickers and is for the owner to set.
VideoRepairSession::Engines VideoRepairSession::defaultEngines(const Environment& environment) {
    Engines e;
    e.inspector = [](const fs::path& file) { return VideoRepairEngine::inspect(file); };
    e.discoverer = [](const fs::path& folder, const VideoRepairEngine::DiscoveryProgress& progress,
                      std::stop_token stop) { return VideoRepairEngine::videos(folder, progress, std::move(stop)); };
    e.repairer = [tools = VideoRepairEngine::Tools::from(environment)](const fs::path& source, const fs::path& folder,
                                                                       const VideoRepairEngine::Progress& progress) {
        return VideoRepairEngine::repair(source, folder, tools, progress);
    };
    // Creating a file in a folder takes both write and search permission on it. A folder that does
    // not exist fails the call too and so counts as not writable.
    e.writableFolder = [](const fs::path& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; };
    e.trasher = [](const fs::path& file) { return Trash::moveToTrash(file); };
    e.track = [](AnalyticsEvent event, AnalyticsParameters parameters) {
        AnalyticsTracker::shared().track(event, std::move(parameters));
    };
    return e;
}

VideoRepairSession::VideoRepairSession(QThreadPool& pool, Engines engines, QObject* parent)
    : QObject(parent),
      VideoToolOriginals("videoRepair", "repair"),
      engines(std::move(engines)),
      pool_(pool),
      relay_(std::make_shared<Relay>(this)) {}

// Pool tasks share ownership of the relay and can outlive the session, so the relay is detached
// before the members go. Only the walk listens to the stop token; a check or repair under way is
// not interrupted.
VideoRepairSession::~VideoRepairSession() {
    relay_->detach();
    findStop_.request_stop();
}

std::optional<std::string> VideoRepairSession::scanError() const {
    if (!scanError_) return std::nullopt;
    return scanError_->message();
}

// Guards the entry points: a new folder or list is taken only in idle, review or done, so two
// chains never run over the same members.
bool VideoRepairSession::isBusy() const {
    return phase_ == Phase::finding || phase_ == Phase::checking || phase_ == Phase::repairing;
}

bool VideoRepairSession::canRepair() const { return phase_ == Phase::review && !selectedFiles().empty(); }

std::vector<fs::path> VideoRepairSession::selectedFiles() const {
    std::vector<fs::path> files;
    for (const auto& inspection : inspections_) {
        // Both tests are needed, as setSelected takes any path, even one that was not inspected or
        // cannot be repaired.
        if (tessary::canRepair(inspection.issue) && selected_.contains(inspection.url)) files.push_back(inspection.url);
    }
    return files;
}

bool VideoRepairSession::chooseFolder() {
    if (isBusy() || !engines.folderPicker) return false;
    const auto folder = engines.folderPicker();
    if (!folder) return false;
    inspectFolder(*folder);
    return true;
}

// Signals go out only after every field is cleared, so a slot never reads a half-reset session.
// The phase and the work id are left alone; the callers move them on.
void VideoRepairSession::resetInspection() {
    inspections_.clear();
    selected_.clear();
    results_.clear();
    removals_.clear();
    destination_.reset();
    sourceDirectory_.reset();
    scanError_.reset();
    originalsDecided_ = false;
    stopRequested_ = false;
    completed_ = 0;
    total_ = 0;
    fraction_ = 0;
    unreadableLocations_ = 0;
    discoveredCount_ = 0;
    currentName_.clear();
    discoveryProgress_ = {};
    emit inspectionsChanged();
    emit selectedChanged();
    emit resultsChanged();
    emit removalsChanged();
    emit folderChanged();
    emit originalsDecidedChanged();
    emit progressChanged();
    emit discoveryProgressChanged();
}

void VideoRepairSession::inspectFolder(const fs::path& folder) {
    if (isBusy()) return;
    resetInspection();
    sourceDirectory_ = folder;
    discoveryProgress_ = VideoDiscoveryProgress{0, 0, folder};
    // Renewed before the walk starts, so that reports still queued from an earlier walk no longer
    // match.
    activeWorkID_ = Uuid::random();
    const Uuid work = activeWorkID_;
    // A stop source that was asked to stop stays so for good, hence a fresh one for each walk.
    findStop_ = std::stop_source();
    const std::stop_token stop = findStop_.get_token();
    emit folderChanged();
    emit discoveryProgressChanged();
    setPhase(Phase::finding);

    // Each way out of the walk leaves the finding phase, otherwise the session would stay busy. A
    // cancelled walk ends in review with no error and no inspections; another failure also sets
    // scanError_. Only an unstopped walk goes on to the checks.
    auto walked = [this, stop](VideoToolDiscovery::Found found) {
        if (!found) {
            if (found.error().kind != VideoRepairEngine::DiscoveryFailure::Kind::cancelled) {
                scanError_ = std::move(found.error());
                emit folderChanged();
            }
            setPhase(Phase::review);
            return;
        }
        if (stop.stop_requested()) {
            setPhase(Phase::review);
            return;
        }
        unreadableLocations_ = found->unreadableLocations;
        emit folderChanged();
        if (stopRequested_) {
            setPhase(Phase::review);
            return;
        }
        check(std::move(found->files));
    };
    VideoToolDiscovery::walk(pool_, this, relay_, engines.discoverer, folder, work,
                             &VideoRepairSession::applyDiscoveryProgress, stop, std::move(walked));
}

void VideoRepairSession::applyDiscoveryProgress(const Uuid& work, const VideoDiscoveryProgress& progress) {
    // A stop request also freezes the shown counts while the walk winds down.
    if (phase_ != Phase::finding || activeWorkID_ != work || stopRequested_) return;
    discoveryProgress_ = progress;
    emit discoveryProgressChanged();
}

void VideoRepairSession::inspect(const std::vector<fs::path>& files) {
    if (isBusy() || files.empty()) return;
    std::vector<fs::path> distinct;
    for (const auto& file : files) {
        // With /v as the current folder, a.mov and /v/a.mov both become /v/a.mov and are checked
        // once. The first occurrence keeps its place in the order.
        const fs::path standardized(Paths::standardize(fs::absolute(file).string()));
        if (std::ranges::find(distinct, standardized) == distinct.end()) distinct.push_back(standardized);
    }
    resetInspection();
    check(std::move(distinct));
}

// Expects completed_ to be zero already, from the reset. An empty list, as from a folder without
// videos, is allowed: the first checkNext then finishes at once, with both events sent for zero
// items.
void VideoRepairSession::check(std::vector<fs::path> files) {
    total_ = static_cast<std::int64_t>(files.size());
    discoveredCount_ = total_;
    emit folderChanged();
    emit progressChanged();
    setPhase(Phase::checking);
    track(AnalyticsEvent::videoRepairCheckStarted, {{"item_count", total_}});
    checkNext(std::make_shared<const std::vector<fs::path>>(std::move(files)), 0);
}

void VideoRepairSession::checkNext(const FileList& files, std::size_t index) {
    if (stopRequested_ || index >= files->size()) {
        finishCheck();
        return;
    }
    const fs::path file = (*files)[index];
    currentName_ = file.filename().string();
    emit progressChanged();
    // The task takes its own copies of the inspector and the path, so the pool thread reads no
    // member of the session. The list itself is shared and constant, and passes from step to step
    // without being copied.
    runQueued(
        &pool_, this,
        [inspector = engines.inspector, file] {
            return inspector ? inspector(file)
                             : VideoRepairInspection{file, VideoRepairIssue::unavailable, std::nullopt, {}};
        },
        [this, files, index](VideoRepairInspection inspection) {
            // Worked out before the inspection is moved into the list, since it is needed again
            // for the signal. Repairable videos start out ticked.
            const bool repairable = tessary::canRepair(inspection.issue);
            if (repairable) selected_.insert(inspection.url);
            inspections_.push_back(std::move(inspection));
            ++completed_;
            emit inspectionsChanged();
            if (repairable) emit selectedChanged();
            emit progressChanged();
            checkNext(files, index + 1);
        },
        // A file whose check stopped by an error is one that cannot be
        // checked, with the reason; the others are checked still.
        [file](const std::string& reason) {
            return VideoRepairInspection{
                file, VideoRepairIssue::unavailable, std::nullopt, {VideoRepairReason::Kind::stopped, reason}};
        });
}

// The event counts the inspections made, not total_: a check of ten files stopped after the third
// sends 3 and "stopped".
void VideoRepairSession::finishCheck() {
    setPhase(Phase::review);
    currentName_.clear();
    emit progressChanged();
    track(AnalyticsEvent::videoRepairCheckCompleted,
          {{"item_count", static_cast<std::int64_t>(inspections_.size())},
           {"result", std::string(stopRequested_ ? "stopped" : "complete")}});
}

// During checks and repairs the flag alone is enough, as the loops read it before the next file.
// The walk is one long task, so it is told through its token as well.
void VideoRepairSession::stopAfterCurrent() {
    if (!isBusy()) return;
    stopRequested_ = true;
    emit progressChanged();
    if (phase_ == Phase::finding) findStop_.request_stop();
}

void VideoRepairSession::setSelected(const fs::path& file, bool isSelected) {
    // The set's own answer tells whether anything changed, so ticking a ticked file sends no
    // signal.
    const bool changed = isSelected ? selected_.insert(file).second : selected_.erase(file) > 0;
    if (changed) emit selectedChanged();
}

// The first selected file in an unwritable folder brings up the question and ends the loop, so one
// answer serves the whole run. With files in /a (writable), /b and /c (not), the picker opens
// once, at /b. Giving no folder leaves the session in review with its ticks intact.
void VideoRepairSession::repairSelected() {
    if (!canRepair()) return;
    std::optional<fs::path> elsewhere;
    for (const auto& file : selectedFiles()) {
        if (engines.writableFolder && engines.writableFolder(folderOf(file))) continue;
        elsewhere = engines.destinationPicker ? engines.destinationPicker() : std::nullopt;
        if (!elsewhere) return;
        break;
    }
    startRepair(std::move(elsewhere));
}

void VideoRepairSession::startRepair(std::optional<fs::path> elsewhere) {
    // Tested again because the picker ran in between and the state may have changed meanwhile.
    if (!canRepair()) return;
    // The selection is fixed here; ticks changed during the run do not alter it.
    auto files = std::make_shared<const std::vector<fs::path>>(selectedFiles());
    destination_ = std::move(elsewhere);
    clearRun();
    // May still be set from a stopped check; left so, repairNext would end the run before its
    // first file.
    stopRequested_ = false;
    completed_ = 0;
    total_ = static_cast<std::int64_t>(files->size());
    fraction_ = 0;
    emit folderChanged();
    emit resultsChanged();
    emit removalsChanged();
    emit originalsDecidedChanged();
    emit progressChanged();
    setPhase(Phase::repairing);
    track(AnalyticsEvent::videoRepairStarted, {{"item_count", total_}});
    repairNext(files, 0);
}

void VideoRepairSession::repairNext(const FileList& files, std::size_t index) {
    if (stopRequested_ || index >= files->size()) {
        finishRun();
        return;
    }
    const fs::path source = (*files)[index];
    currentName_ = source.filename().string();
    fraction_ = 0;
    // Each file has its own id, so a late report from the one before cannot move this file's
    // fraction.
    activeWorkID_ = Uuid::random();
    const Uuid work = activeWorkID_;
    emit progressChanged();

    const fs::path ownFolder = folderOf(source);
    std::optional<fs::path> target;
    // The file's own folder wins even when a destination was picked, so only files that cannot be
    // saved beside their source go elsewhere. Access is asked again here, as it can change during
    // a long run.
    if (engines.writableFolder && engines.writableFolder(ownFolder)) {
        target = ownFolder;
    } else if (destination_) {
        target = destination_;
    }
    if (!target) {
        // The folder was writable when the run was planned and is not now.
        const VideoRepairEngine::RepairFailure denied{
            VideoRepairEngine::RepairFailure::Kind::fileSystem, std::nullopt,
            Error::fromErrno(EACCES, "folder not writable", ownFolder.string())};
        // No pool task is started: the failure is recorded directly and the run goes on with the
        // next file.
        Result failed;
        failed.source = source;
        failed.error = denied;
        finishRepairOf(files, index, std::move(failed));
        return;
    }
    // Taken before the repair starts, so it describes the source as it was when the copy was
    // begun.
    const auto snapshot = VideoFileSnapshot::capture(source);
    runQueued(
        &pool_, this,
        [repairer = engines.repairer, source, folder = *target, relay = relay_, work] {
            // Called on the pool thread, so it holds the relay and the work id, not the session,
            // and leaves the update to the main thread.
            const VideoRepairEngine::Progress progress = [relay, work](double value) {
                relay->post([work, value](VideoRepairSession& s) { s.applyRepairProgress(work, value); });
            };
            if (!repairer) {
                return std::expected<VideoRepairOutput, VideoRepairEngine::RepairFailure>(
                    std::unexpected(VideoRepairEngine::RepairFailure{
                        VideoRepairEngine::RepairFailure::Kind::transcode,
                        FolderExportFailure::encodeFailed(VideoCompressor::FailureStage::unknown), std::nullopt}));
            }
            return repairer(source, folder, progress);
        },
        [this, files, index, source,
         snapshot](std::expected<VideoRepairOutput, VideoRepairEngine::RepairFailure> repaired) {
            Result result;
            result.source = source;
            if (repaired) {
                // The copy's path is read here, before the next line moves the output away.
                result.outputSnapshot = VideoFileSnapshot::capture(repaired->url);
                result.output = std::move(*repaired);
                result.sourceSnapshot = snapshot;
            } else {
                result.error = std::move(repaired.error());
            }
            finishRepairOf(files, index, std::move(result));
        },
        [](std::string reason) {
            using Failure = VideoRepairEngine::RepairFailure;
            // An error that escapes the repairer becomes this file's failure, so the run still
            // reaches the remaining files.
            return std::expected<VideoRepairOutput, Failure>(
                std::unexpected(Failure{Failure::Kind::interrupted, std::nullopt, Error::other(std::move(reason))}));
        });
}

// Successes and failures both end here, so completed_ counts files dealt with, not copies made.
// The source goes into removals_ before the result is moved into the list. Only copies beside
// their originals enter that set.
void VideoRepairSession::finishRepairOf(const FileList& files, std::size_t index, Result result) {
    if (result.besideOriginal()) {
        removals_.insert(result.source);
        emit removalsChanged();
    }
    results_.push_back(std::move(result));
    emit resultsChanged();
    // The file is done but its reports may still be queued; a new id keeps them from raising the
    // fraction that is reset below.
    activeWorkID_ = Uuid::random();
    ++completed_;
    fraction_ = 0;
    emit progressChanged();
    repairNext(files, index + 1);
}

void VideoRepairSession::applyRepairProgress(const Uuid& work, double value) {
    // Caps the value so that a report such as 1.02 shows as a full bar.
    advance(Phase::repairing, work, std::min(value, 1.0));
}

// Reached both at the end of the list and after a stop, so a stopped run is recorded too, with the
// results it has.
void VideoRepairSession::finishRun() {
    setPhase(Phase::done);
    currentName_.clear();
    emit progressChanged();
    track(AnalyticsEvent::videoRepairCompleted,
          counts(countOutputs(), countFailures(), stopRequested_ ? "stopped" : "complete"));
    recordEndedRun();
}

// Sends the same event as the end of a run; the result text tells the two apart, and item_count
// here is the number of originals trashed.
void VideoRepairSession::trackOriginals(std::int64_t trashed, std::int64_t failed, bool removed) {
    track(AnalyticsEvent::videoRepairCompleted,
          counts(trashed, failed, removed ? "originals_removed" : "originals_kept"));
}

// Unticks only videos that got a copy. Of five ticked, with three repaired, one failed and one not
// reached after a stop, the last two stay ticked for another run. The inspections are kept, so
// nothing is checked again.
void VideoRepairSession::backToReview() {
    if (phase_ != Phase::done) return;
    for (const Result& r : results_) {
        if (r.output) selected_.erase(r.source);
    }
    emit selectedChanged();
    setPhase(Phase::review);
}

}  // namespace tessary

#include "moc_VideoRepairSession.cpp"
