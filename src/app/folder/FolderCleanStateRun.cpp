// The cleanup run, its progress and its record in the history.

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <future>
#include <limits>
#include <memory>

#include "app/QueuedContinuation.h"
#include "app/folder/FolderCleanState.h"
#include "core/folder/FolderTrashing.h"
#include "core/i18n/Localization.h"
#include "core/telemetry/AnalyticsTracker.h"
#include "platform/Paths.h"

namespace tessary {

namespace {

using Flow = FolderCleanFlow;

// The damaged videos the scan set apart join those the run sets aside,
// unless the run trashes them as copies.
std::vector<FolderMediaFile> damagedKept(const FolderScanResult& result, const std::vector<FolderMediaFile>& trash) {
    // Collected into a set so that each damaged video costs one lookup. With damaged videos a and
    // b, and b among the files to trash, only a is returned.
    std::set<std::string> trashed;
    for (const auto& f : trash) trashed.insert(f.url);
    std::vector<FolderMediaFile> out;
    for (const auto& d : result.damagedVideos)
        if (!trashed.contains(d.file.url)) out.push_back(d.file);
    return out;
}

// Adds by path and skips those already listed, so a video that both the scan and the run set aside
// appears once.
void addDamaged(FolderCleanOutcome& outcome, const std::vector<FolderMediaFile>& damaged) {
    for (const auto& file : damaged)
        if (std::ranges::find(outcome.corruptedVideos, file.url, &FolderMediaFile::url) ==
            outcome.corruptedVideos.end())
            outcome.corruptedVideos.push_back(file);
}

}  // namespace

// A run whose work stopped by an error: which of its files were done is not
// known, so it reports the error against the folder instead of a success.
FolderCleanOutcome FolderCleanState::stoppedRun(const std::string& root, const std::string& reason) {
    // Returned in place of the work's own outcome, so the normal completion handles an error as it
    // does any other run with a failure.
    FolderCleanOutcome outcome;
    outcome.recordFailure(Paths::lastComponent(root), L("task.stopped", reason), root);
    return outcome;
}

double FolderCleanState::secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The cleanup run.

void FolderCleanState::execute(const CleanupReview& review) {
    if (canExecute(review)) runCleanup(true);
}

// The path without a confirmed review. runCleanup then refuses to start when videos are to be
// re-encoded and their originals deleted for good.
void FolderCleanState::execute() { runCleanup(false); }

void FolderCleanState::resetWork(std::int64_t total) {
    workDone_ = 0;
    workTotal_ = total;
    workCurrentName_.reset();
    emit workChanged();
}

// Checks the flow, the policy and the engines before it changes any state, so a refused run leaves
// the results as they were. After that it sets up the progress, hands the work to one worker and
// lets finishCleanup publish the outcome.
void FolderCleanState::runCleanup(bool reviewed) {
    if (flow_ != Flow::results || !result()) return;
    const auto items = reviewItems();
    if (items.empty()) return;
    const FolderVideoOriginalPolicy policy =
        engines.videoOriginalPolicy ? engines.videoOriginalPolicy() : FolderVideoOriginalPolicy::trash;
    auto lists = runLists();
    // Originals deleted for good need the user's confirmed review.
    if (!reviewed && policy == FolderVideoOriginalPolicy::deleteAfterValidation && !lists.videos.empty()) return;
    // A step without its engine would pass its files over and report the
    // run as done: nothing starts then.
    if ((!lists.trash.empty() && !engines.trasher) || (!lists.photos.empty() && !engines.photoCompressor) ||
        (!lists.videos.empty() && !engines.videoCompressor))
        return;

    // Taken from the selection as it stands now and used for both the requested and the started
    // event, so that the two agree.
    const std::string bucket(AnalyticsTracker::bytesBucket(selectedSavedBytes()));
    track(AnalyticsEvent::folderCleanupRequested,
          {{"item_count", static_cast<std::int64_t>(items.size())}, {"bytes_bucket", bucket}});
    setFlow(Flow::working);
    // The total counts files over all three lists: 3 copies, 5 photos and 2 videos make 10, and
    // each itemFinished or videoFinished takes one step.
    resetWork(static_cast<std::int64_t>(lists.trash.size() + lists.photos.size() + lists.videos.size()));
    completedVideoURLs_.clear();
    if (!videoProgressItems_.empty()) {
        videoProgressItems_.clear();
        emit videoProgressItemsChanged();
    }
    std::vector<std::string> videoURLs;
    // Maps each video to its place in the run so that progress rows keep that order. It is shared
    // by pointer because every progress report carries it, and it must not change once the worker
    // has started.
    auto positions = std::make_shared<std::map<std::string, std::size_t>>();
    for (const auto& v : lists.videos) {
        positions->emplace(v.url, videoURLs.size());
        videoURLs.push_back(v.url);
    }
    const auto started = now();
    // Copies and photos go to the meter as one plain count, while videos are named with their
    // durations so that it can follow each one's fraction.
    beginProgress(FolderWorkMeter(videoURLs, result()->videoDurations,
                                  static_cast<std::int64_t>(lists.trash.size() + lists.photos.size()),
                                  policy == FolderVideoOriginalPolicy::deleteAfterValidation),
                  started);
    track(AnalyticsEvent::folderCleanupStarted, {{"item_count", workTotal_}, {"bytes_bucket", bucket}});
    // The epoch is read and not raised, unlike in the inspection of damaged videos: the run
    // belongs to the scan on show and lapses when scanEpoch_ changes.
    const std::int64_t epoch = scanEpoch_;
    setActivity(CrashReporter::Activity::folderClean, true);
    runStop_ = std::stop_source();
    // Has to come before lists is moved into the worker below, as it reads the files to trash.
    std::vector<FolderMediaFile> damaged = damagedKept(*result(), lists.trash);

    const QPointer<FolderCleanState> guard(this);
    // These three callbacks run on worker threads, so each copies what it needs into a posted call
    // and leaves the state's own fields alone.
    ItemDone itemDone = [guard, epoch](const std::string& name) {
        post(guard, epoch, [name](FolderCleanState& s) { s.itemFinished(name); });
    };
    VideoDone videoDone = [guard, epoch](const FolderMediaFile& file) {
        post(guard, epoch, [file](FolderCleanState& s) { s.videoFinished(file); });
    };
    VideoWorkProgress videoProgress = [guard, epoch, positions](const FolderMediaFile& file, FolderVideoWorkPhase phase,
                                                                double fraction) {
        post(guard, epoch, [file, phase, fraction, positions](FolderCleanState& s) {
            s.videoProgressed(file, phase, fraction, *positions);
        });
    };
    runQueued(
        &pool_, this,
        [e = engines, lists = std::move(lists), quality = result()->videoQuality, policy,
         itemDone = std::move(itemDone), videoDone = std::move(videoDone), videoProgress = std::move(videoProgress),
         stop = runStop_.get_token()] {
            FolderCleanOutcome outcome =
                e.trasher ? e.trasher(lists.trash, lists.keepers, itemDone) : FolderCleanOutcome{};
            // Photos and videos at the same time, once the copies are gone.
            auto photos = std::async(std::launch::async, [&] {
                // Uses itemDone, lists and the engines by reference from another thread. They
                // outlive it even if the video step throws, because the future of std::async waits
                // for its task when destroyed.
                return e.photoCompressor ? e.photoCompressor(lists.photos, itemDone) : FolderCleanOutcome{};
            });
            const FolderCleanOutcome videos =
                e.videoCompressor ? e.videoCompressor(lists.videos, quality, policy, videoDone, videoProgress, stop)
                                  : FolderCleanOutcome{};
            // Waits for the photos and rethrows an error from them here, on the worker, so that it
            // ends the run like an error of any other step.
            outcome.merge(photos.get());
            outcome.merge(videos);
            return outcome;
        },
        [this, started, epoch, damaged = std::move(damaged)](FolderCleanOutcome merged) {
            addDamaged(merged, damaged);
            finishCleanup(std::move(merged), started, epoch);
        },
        [root = rootURL_.value_or(std::string())](const std::string& reason) { return stoppedRun(root, reason); });
}

// Publishes the run's outcome on the state, but only if the epoch is still the one it started
// under. The record, the outcome and the flow are set in that order before filesChanged is
// emitted, so listeners find the finished state.
void FolderCleanState::finishCleanup(FolderCleanOutcome merged, Clock::time_point started, std::int64_t epoch) {
    if (scanEpoch_ != epoch) return;
    if (flow_ == Flow::working) {
        if (!videoProgressItems_.empty()) {
            videoProgressItems_.clear();
            emit videoProgressItemsChanged();
        }
        const double seconds = secondsBetween(started, now());
        // Only a run that freed something is recorded, whereas a re-encoding of damaged videos is
        // recorded as soon as it processed a file.
        if (merged.freedBytes > 0) appendHistory(merged, seconds);
        // "nothing": the run changed no file and no file failed, which is not
        // a success to report.
        const std::string result = !merged.failed.empty() ? (merged.processed > 0 ? "partial" : "failed")
                                   : merged.processed > 0 ? "success"
                                                          : "nothing";
        // Built before the outcome is moved away below. With 3 files processed and 1 failed the
        // result is "partial"; with 0 and 1 it is "failed".
        const AnalyticsParameters parameters{
            {"result", result},
            {"item_count", merged.processed},
            {"failed_count", static_cast<std::int64_t>(merged.failed.size())},
            {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(merged.freedBytes))},
            {"duration", AnalyticsTracker::durationSeconds(seconds)}};
        setOutcome(std::move(merged));
        setFlow(Flow::done);
        track(AnalyticsEvent::folderCleanupCompleted, parameters);
        if (rootURL_) emit filesChanged(*rootURL_);
    }
    setActivity(CrashReporter::Activity::folderClean, false);
}

void FolderCleanState::appendHistory(const FolderCleanOutcome& outcome, double seconds) {
    if (!engines.historyAppender) return;
    CleanRecord record;
    record.date = now();
    // Freed is what left the disk; what went to the Trash is told apart.
    record.freedBytes = outcome.diskFreedBytes;
    record.trashedBytes = outcome.trashedBytes;
    record.fileCount = outcome.processed;
    // Clamped because the difference of two clock readings is negative if the clock was set back
    // during the run.
    record.duration = std::max(seconds, 0.0);
    record.kind = CleanRecordKind::folder;
    record.itemCount = outcome.processed;
    record.failedCount = static_cast<std::int64_t>(outcome.failed.size());
    // Each file as it is after the run: a trashed one under the path it had,
    // a replaced one as its smaller copy, with the original's size, where
    // the original was and where it went.
    for (const auto& changed : outcome.changedFiles) {
        CleanRecordItem item;
        item.name = Paths::lastComponent(changed.path);
        item.path = changed.path;
        item.size = changed.size;
        // Whether an original size is present tells the two cases apart: a replaced file has one
        // and a trashed file does not.
        item.method = changed.originalSize ? "compress" : "trash";
        item.originalSize = changed.originalSize;
        if (!changed.originalSize) {
            item.went = "trash";
        } else if (changed.originalPath) {
            // Where the original went is noted only when its path is known; otherwise both fields
            // stay unset.
            item.originalPath = changed.originalPath;
            item.originalWent = changed.originalDeleted ? "deleted" : "trash";
        }
        record.items.push_back(std::move(item));
    }
    if (!outcome.failed.empty()) {
        std::vector<CleanFailure> failures;
        // The names, paths and reasons are matched by index, and the last two lists may be
        // shorter. A failure without a path shows its name in that place, and one without a reason
        // gets no detail.
        for (std::size_t i = 0; i < outcome.failed.size(); ++i) {
            CleanFailure failure;
            failure.name = outcome.failed[i];
            const std::string path = i < outcome.failedPaths.size() ? outcome.failedPaths[i] : std::string();
            failure.path = path.empty() ? outcome.failed[i] : path;
            if (i < outcome.failureReasons.size() && !outcome.failureReasons[i].empty())
                failure.detail = outcome.failureReasons[i];
            failures.push_back(std::move(failure));
        }
        record.failures = std::move(failures);
    }
    engines.historyAppender(record);
    emit historyRecorded();
}

// Progress.

void FolderCleanState::beginProgress(FolderWorkMeter meter, Clock::time_point at) {
    meter_ = std::move(meter);
    // The first reading gives later estimates their starting point.
    meter_.record(at);
    overallFraction_ = 0;
    remainingSeconds_.reset();
    // Counts as an estimate made now, so the first real one waits a full estimateInterval.
    lastEstimateAt_ = at;
    emit overallProgressChanged();
}

// The fraction is refreshed on each call, but the remaining time at most once per
// estimateInterval, so many small files finishing quickly do not make it jump about.
void FolderCleanState::publishProgress(Clock::time_point at) {
    overallFraction_ = meter_.fraction();
    const auto last = lastEstimateAt_.value_or(Clock::time_point::min());
    if (at >= last && at - last >= estimateInterval) {
        lastEstimateAt_ = at;
        meter_.record(at);
        remainingSeconds_ = meter_.remainingSeconds(at);
    }
    emit overallProgressChanged();
}

// Counts one finished file the meter does not know by name: a copy or a photo in a cleanup, or a
// damaged video being inspected or re-encoded.
void FolderCleanState::itemFinished(const std::string& name) {
    ++workDone_;
    workCurrentName_ = name;
    emit workChanged();
    meter_.completeOther();
    publishProgress(now());
}

void FolderCleanState::videoFinished(const FolderMediaFile& file) {
    ++workDone_;
    workCurrentName_ = Paths::lastComponent(file.url);
    emit workChanged();
    // Remembered so that a progress report arriving after the end cannot bring the row back;
    // videoProgressed checks this set first.
    completedVideoURLs_.insert(file.url);
    if (std::erase_if(videoProgressItems_, [&](const FolderVideoWorkProgress& p) { return p.id == file.url; }) > 0)
        emit videoProgressItemsChanged();
    meter_.completeVideo(file.url);
    publishProgress(now());
}

void FolderCleanState::videoProgressed(const FolderMediaFile& file, FolderVideoWorkPhase phase, double fraction,
                                       const std::map<std::string, std::size_t>& positions) {
    if (flow_ != Flow::working || completedVideoURLs_.contains(file.url)) return;
    // Brought into 0 to 1: 1.2 becomes 1 and -0.1 becomes 0. A value that is not a number fails
    // the comparison and becomes 0 as well.
    const double f = fraction > 0 ? std::min(fraction, 1.0) : 0.0;
    FolderVideoWorkProgress entry{file.url, Paths::lastComponent(file.url), phase, f};
    const auto it = std::ranges::find(videoProgressItems_, file.url, &FolderVideoWorkProgress::id);
    if (it != videoProgressItems_.end()) {
        // A row only moves forward, by phase first and then by fraction. With verifying the later
        // phase, compressing at 0.9 gives way to verifying at 0.1, but a late compressing report
        // no longer replaces it.
        const bool advances = phase > it->phase || (phase == it->phase && f > it->fraction);
        if (!advances) return;
        *it = std::move(entry);
    } else {
        videoProgressItems_.push_back(std::move(entry));
        const auto position = [&](const FolderVideoWorkProgress& p) {
            const auto found = positions.find(p.id);
            // A video without a known place sorts after all the others.
            return found == positions.end() ? std::numeric_limits<std::size_t>::max() : found->second;
        };
        // Sorting is needed only when a row is added, since an update keeps its path and so its
        // place.
        std::ranges::stable_sort(videoProgressItems_, {}, position);
    }
    emit videoProgressItemsChanged();
    meter_.advanceVideo(file.url, phase, f);
    publishProgress(now());
}

}  // namespace tessary
