/*
 * Runs a folder scan on a thread pool and keeps its result together with the user's marks on the
 * files, from which the lists of a clean and its review are built. A picked path passes two
 * checks, then the scan reports stages and video progress through events queued to the
 * application's thread, and the finished result is adopted there. Each pick, cancel or return to
 * the landing page raises scanEpoch_, and whatever arrives with an older epoch is dropped, so
 * stopping never has to wait for the engine. Result and marks live in one shared object, current_,
 * which is replaced as a whole. While files are being written, a new pick, a cancel and a return
 * to the landing page are ignored.
 */
#include "app/folder/FolderCleanState.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

#include "app/QueuedContinuation.h"
#include "app/folder/FolderPreparedResult.h"
#include "core/folder/FolderProgressText.h"
#include "core/i18n/Localization.h"
#include "core/telemetry/AnalyticsTracker.h"

namespace tessary {

namespace {

using Flow = FolderCleanFlow;

// These keys are more than display text: canExecute() recognises the videos of a review by
// kVideoAction, and two review items with different keys are not equal.
constexpr std::string_view kTrashAction = "cleanup.method.trash";
constexpr std::string_view kRecompressAction = "photo.confirm.action.recompress";
constexpr std::string_view kVideoAction = "photo.confirm.action.compressVideo";

// The removable members of every duplicate group, then of every similar
// group, each with its group's keeper.
template <typename Visit>
void forEachRemovable(const FolderScanResult& r, Visit&& visit) {
    // The keeper is passed along but never visited itself, so a group contributes only the files
    // that may go.
    for (const auto& g : r.duplicateGroups)
        for (const auto& m : g.removable()) visit(m, g.keeper);
    for (const auto& g : r.similarGroups)
        for (const auto& m : g.removable()) visit(m, g.keeper);
}

}  // namespace

FolderCleanState::FolderCleanState(QThreadPool& pool, Engines engines, QObject* parent)
    : QObject(parent), engines(std::move(engines)), pool_(pool) {}

// The pool's work may still be running when the state goes, so it is asked to stop and its pending
// events are made stale.
FolderCleanState::~FolderCleanState() { stopForQuit(); }

// Asks for a stop without waiting for it. Raising the epoch makes progress and results that still
// arrive count for nothing; the flow stays as it is and no signal is sent.
void FolderCleanState::stopForQuit() {
    scanStop_.request_stop();
    inspectionStop_.request_stop();
    runStop_.request_stop();
    ++scanEpoch_;
}

// Posting from engine threads.

namespace {

// Every new count reaches the screen; a fraction moving within the same
// count at most a few times a second, since each sample of a video would
// otherwise post its own event. A fraction held back reaches the screen
// with the next count or when the interval ends, whichever comes first.
class VideoProgressGate {
public:
    // The shortest time between two updates within the same count, which gives at most about five
    // a second.
    static constexpr std::chrono::milliseconds kInterval{200};
    enum class Verdict : std::uint8_t { show, hold, holdAndFlushLater };

    // Called from engine threads while flush() runs on the main thread, hence the lock. With file
    // 3 of 10 shown at 0 ms, a sample at 50 ms is held and asks for a flush, one at 120 ms
    // replaces it, and the flush then shows the later one.
    Verdict offer(const FolderVideoProgress& p) {
        const std::scoped_lock lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        // The first offer always counts as new because nothing has been shown. A change of phase,
        // of the number done or of the total is shown at once, however short the time since the
        // last update.
        const bool counted = !last_ || last_->phase != p.phase || last_->done != p.done || last_->total != p.total;
        if (counted || now - shown_ >= kInterval) {
            last_ = p;
            shown_ = now;
            // A fraction held from before is older than the one shown now; a later flush would
            // make the progress jump back.
            held_.reset();
            return Verdict::show;
        }
        held_ = p;
        // exchange() returns the earlier value, so only the first sample held asks for a timer.
        // Later ones just replace held_ and rely on the flush already on its way.
        return std::exchange(flushPending_, true) ? Verdict::hold : Verdict::holdAndFlushLater;
    }

    // The fraction held back since, if any.
    std::optional<FolderVideoProgress> flush() {
        const std::scoped_lock lock(mutex_);
        // Cleared even when nothing is held, because the timer is spent; otherwise no later sample
        // would ask for a new one.
        flushPending_ = false;
        auto held = std::exchange(held_, std::nullopt);
        if (held) {
            // A flushed fraction counts as shown, so the interval starts again from here.
            last_ = held;
            shown_ = std::chrono::steady_clock::now();
        }
        return held;
    }

private:
    // Guards all the fields below, which both the engine threads and the main thread use.
    std::mutex mutex_;
    std::optional<FolderVideoProgress> last_;
    std::optional<FolderVideoProgress> held_;
    std::chrono::steady_clock::time_point shown_;
    bool flushPending_ = false;
};

}  // namespace

void FolderCleanState::post(QPointer<FolderCleanState> guard, std::int64_t epoch,
                            std::function<void(FolderCleanState&)> apply) {
    // Posted to the application object, which outlives every state: the
    // state itself may be gone by the time the event runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard = std::move(guard), epoch, apply = std::move(apply)] {
            // Both tests run when the event is handled, not when it is posted: the state may have
            // been destroyed or a new scan started in between. The pointer is followed only here,
            // on the application object's thread.
            if (guard && guard->scanEpoch_ == epoch) apply(*guard);
        },
        Qt::QueuedConnection);
}

// Derived values.

bool FolderCleanState::isWriting() const { return flow_ == Flow::working || flow_ == Flow::corruptedWorking; }

// Covers scanning as well as writing. Methods that may interrupt a scan but not a write test
// isWriting() instead.
bool FolderCleanState::isBusy() const {
    return isWriting() || flow_ == Flow::scanning || flow_ == Flow::corruptedScanning;
}

std::optional<std::string> FolderCleanState::scanVideoProgressText() const {
    if (!scanVideoProgress_) return std::nullopt;
    return FolderProgressText::videoAnalysis(*scanVideoProgress_);
}

std::string FolderCleanState::workCountText() const { return FolderProgressText::workCount(workDone_, workTotal_); }

// Shows the "estimating" text as long as there is no estimate, so a missing value does not look
// like zero seconds left.
std::string FolderCleanState::remainingTimeText() const {
    return remainingSeconds_ ? remainingText(*remainingSeconds_) : L("folder.working.eta.estimating");
}

std::string FolderCleanState::remainingText(double seconds) { return FolderProgressText::remaining(seconds); }

// The clock can be supplied by the engines, which lets durations be controlled from outside;
// without one the real clock is used.
FolderCleanState::Clock::time_point FolderCleanState::now() const { return engines.now ? engines.now() : Clock::now(); }

// Each engine function is optional, and calling an empty std::function would throw, so it is
// tested before use.
void FolderCleanState::track(AnalyticsEvent event, AnalyticsParameters parameters) {
    if (engines.track) engines.track(event, std::move(parameters));
}

void FolderCleanState::setActivity(CrashReporter::Activity activity, bool active) {
    if (engines.setActivity) engines.setActivity(activity, active);
}

// Setters that announce.

void FolderCleanState::setFlow(Flow flow) {
    // Setting the same flow again sends no signal, so callers need not check first.
    if (flow_ == flow) return;
    flow_ = flow;
    emit flowChanged();
}

// Announces without comparing, unlike its neighbours, which is why callers that clear the outcome
// first test whether there is one.
void FolderCleanState::setOutcome(std::optional<FolderCleanOutcome> outcome) {
    outcome_ = std::move(outcome);
    emit outcomeChanged();
}

void FolderCleanState::setDeselected(const std::set<std::string>& deselected) {
    if (marks().deselected() == deselected) return;
    // The table is rebuilt against the current result, or against none while there is no result,
    // so that the marks belong to the files on offer.
    marks().reset(result() ? &*result() : nullptr, deselected);
    emit selectionChanged();
}

// Builds the table on the calling thread. A scan has it built on the pool and calls adopt()
// directly.
void FolderCleanState::setResult(std::optional<FolderScanResult> result, const std::set<std::string>& deselected) {
    adopt(FolderPreparedResult::make(std::move(result), deselected));
}

void FolderCleanState::adopt(std::shared_ptr<FolderPreparedResult> next) {
    // Both are references, and this one points into the object about to be replaced, so the
    // comparison has to be finished before current_ is exchanged.
    const FolderSelection& before = marks();
    const FolderSelection& after = next->selection();
    // Most results start with every file chosen: no sets to build then.
    const bool moved =
        !(before.noneDeselected() && after.noneDeselected()) && before.deselected() != after.deselected();
    // The new result is in place before the signals go out, so a listener that reads back finds
    // result and marks that belong together.
    release(std::exchange(current_, std::move(next)));
    emit resultChanged();
    if (moved) emit selectionChanged();
}

// A count of one means that the argument is the last owner and the memory is really freed here.
// With other owners left, only this reference is dropped, which is cheap enough to do on the spot.
void FolderCleanState::release(std::shared_ptr<FolderPreparedResult> done) {
    // Tens of thousands of paths and their table are freed on the pool, not
    // in the turn that shows the next result.
    if (done && done.use_count() == 1) pool_.start([done = std::move(done)]() mutable { done.reset(); });
}

// The two values are compared and announced separately, so a moving fraction does not also
// announce the stage.
void FolderCleanState::setScanProgress(std::optional<FolderScanStage> stage,
                                       std::optional<FolderVideoProgress> videoProgress) {
    if (stage_ != stage) {
        stage_ = stage;
        emit stageChanged();
    }
    if (scanVideoProgress_ != videoProgress) {
        scanVideoProgress_ = videoProgress;
        emit scanVideoProgressChanged();
    }
}

// The two refused paths share one signal, so a change of either announces both.
void FolderCleanState::setRefusals(std::optional<std::string> refused, std::optional<std::string> readOnly) {
    if (pickRefusedPath_ == refused && pickReadOnlyPath_ == readOnly) return;
    pickRefusedPath_ = std::move(refused);
    pickReadOnlyPath_ = std::move(readOnly);
    emit pickRefusalChanged();
}

void FolderCleanState::setFailure(std::optional<std::string> failure) {
    if (failure_ == failure) return;
    failure_ = std::move(failure);
    emit failureChanged();
}

void FolderCleanState::failScan(const std::string& reason) {
    track(AnalyticsEvent::folderScanFailed, {{"reason", std::string("error")}});
    // Goes first because it needs the flow to leave scanning and the old result to be cleared. It
    // does not touch failure_, so the message set after it is what the landing page shows.
    backToLanding();
    setFailure(L("task.scanStopped", reason));
}

void FolderCleanState::setCorrupted(std::vector<CorruptedVideoInfo> infos, std::set<std::string> selected) {
    corruptedInfos_ = std::move(infos);
    corruptedSelected_ = std::move(selected);
    emit corruptedChanged();
}

// Scanning.

void FolderCleanState::pick(const std::string& path) {
    // A scan that is still running does not stop a new pick; it is replaced further down.
    if (isWriting()) return;
    // A refused path returns before anything is stopped, so a running scan or a result on screen
    // stays. Only the refusal of this kind is replaced; the other is passed back unchanged.
    if (engines.isProtected && engines.isProtected(path)) {
        setRefusals(path, pickReadOnlyPath_);
        track(AnalyticsEvent::folderScanFailed, {{"reason", std::string("protected_location")}});
        return;
    }
    if (engines.readOnlyChecker && engines.readOnlyChecker(path)) {
        setRefusals(pickRefusedPath_, path);
        track(AnalyticsEvent::folderScanFailed, {{"reason", std::string("read_only")}});
        return;
    }
    setRefusals(std::nullopt, std::nullopt);
    setFailure(std::nullopt);
    // Has to come before the token for the new scan is taken: it asks the old work to stop and
    // puts fresh stop sources in place. A token of the old source would already ask for a stop.
    stopBackgroundWork();
    rootURL_ = path;
    emit rootChanged();
    // Marks made on the previous result do not carry over. The previous result itself stays until
    // the new one is adopted.
    setDeselected({});
    if (outcome_) setOutcome(std::nullopt);
    setFlow(Flow::scanning);
    // From here on, events of an earlier scan no longer match. The value is copied into each
    // handler below as the mark of this scan.
    const std::int64_t epoch = ++scanEpoch_;
    const auto started = now();
    track(AnalyticsEvent::folderScanStarted);
    setActivity(CrashReporter::Activity::folderScan, true);

    // Without a stored preference the scan estimates for 720p. The quality becomes part of what
    // canExecute() compares later.
    const VideoQuality quality = engines.preferredQuality ? engines.preferredQuality() : VideoQuality::hd720;
    const QPointer<FolderCleanState> guard(this);
    // Runs on an engine thread, so it only posts. A new stage also clears the video progress,
    // which belonged to the stage before.
    StageHandler onStage = [guard, epoch](FolderScanStage s) {
        post(guard, epoch, [s](FolderCleanState& state) { state.setScanProgress(s, std::nullopt); });
    };
    // The epoch alone is not enough: the flow can leave scanning while the epoch stays, and
    // progress must not appear then. The current stage is passed back so that only the video
    // progress changes.
    const auto show = [](FolderCleanState& state, const FolderVideoProgress& p) {
        if (state.flow_ == Flow::scanning) state.setScanProgress(state.stage_, p);
    };
    // The gate is shared because the handler and the delayed flush both use it, and because copies
    // of the handler must count as one source. Each scan gets a new gate, so nothing held from an
    // earlier scan can show up.
    VideoAnalysisHandler onVideo = [guard, epoch, show,
                                    gate = std::make_shared<VideoProgressGate>()](const FolderVideoProgress& p) {
        switch (gate->offer(p)) {
            case VideoProgressGate::Verdict::show:
                post(guard, epoch, [p, show](FolderCleanState& state) { show(state, p); });
                break;
            case VideoProgressGate::Verdict::hold:
                break;
            case VideoProgressGate::Verdict::holdAndFlushLater:
                // The timer is started through a posted event because it needs the state's thread
                // and its event loop. It is bound to the state, so it does not fire once the state
                // is gone.
                post(guard, epoch, [epoch, show, gate](FolderCleanState& state) {
                    QTimer::singleShot(VideoProgressGate::kInterval, &state, [&state, epoch, show, gate] {
                        // The epoch is tested again because a new scan may have begun during the
                        // wait of 200 ms.
                        const auto held = gate->flush();
                        if (held && state.scanEpoch_ == epoch) show(state, *held);
                    });
                });
                break;
        }
    };
    // Why the scan's work stopped, when it ends by an error instead of a result.
    auto stopped = std::make_shared<std::string>();
    // Three functions share the work: the first makes the result on the pool, the second takes it
    // over, and the third turns an error into a null result and leaves its text in "stopped" for
    // the second to read.
    runQueued(
        &pool_, this,
        [scanner = engines.scanner, path, quality, onStage = std::move(onStage), onVideo = std::move(onVideo),
         stop = scanStop_.get_token()] {
            // The table of choices is made here, beside the result, and the
            // main thread only adopts the two.
            return FolderPreparedResult::fromScan(scanner ? scanner(path, quality, onStage, onVideo, stop)
                                                          : FolderScanResult{});
        },
        [this, epoch, started, stopped](std::shared_ptr<FolderPreparedResult> prepared) {
            // When the epoch has moved, whoever moved it has dealt with the activity, and a newer
            // scan may have switched it on again, so it is left alone. Only with the epoch
            // unchanged and the flow elsewhere is it ended here. The unused result is handed to
            // the pool to be freed.
            if (scanEpoch_ != epoch || flow_ != Flow::scanning) {
                if (prepared) release(std::move(prepared));
                if (scanEpoch_ == epoch) setActivity(CrashReporter::Activity::folderScan, false);
                return;
            }
            setActivity(CrashReporter::Activity::folderScan, false);
            // Null means that the work ended by an error. An empty folder gives a result that is
            // not null and goes on as usual.
            if (!prepared) {
                failScan(*stopped);
                return;
            }
            applyScanResult(std::move(prepared), started);
        },
        [stopped](std::string reason) {
            *stopped = std::move(reason);
            return std::shared_ptr<FolderPreparedResult>();
        });
}

void FolderCleanState::applyScanResult(std::shared_ptr<FolderPreparedResult> prepared, Clock::time_point started) {
    setScanProgress(stage_, std::nullopt);
    // The values for the event are read before the result is moved away, since "prepared" is empty
    // after adopt().
    const auto& r = *prepared->result();
    const bool empty = r.isEmpty();
    const std::int64_t items = prepared->offeredItems();
    const int photos = r.photoCount, videos = r.videoCount;
    adopt(std::move(prepared));
    // The flow changes after the result is in place, because the results screen reads it as soon
    // as the flow says so.
    setFlow(empty ? Flow::empty : Flow::results);
    // The saved bytes are computed at this point from the adopted result with its starting marks,
    // so they describe the selection the user sees first.
    track(AnalyticsEvent::folderScanCompleted,
          {{"result", std::string(empty ? "empty" : "found")},
           {"item_count", items},
           {"photo_count", photos},
           {"video_count", videos},
           {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(selectedSavedBytes()))},
           {"duration", AnalyticsTracker::durationSeconds(secondsBetween(started, now()))}});
}

// A stop source cannot be taken back once a stop was requested, so each gets a new one for the
// next run. Work already started keeps the old token and sees the request.
void FolderCleanState::stopBackgroundWork() {
    scanStop_.request_stop();
    scanStop_ = std::stop_source();
    inspectionStop_.request_stop();
    inspectionStop_ = std::stop_source();
    runStop_.request_stop();
    runStop_ = std::stop_source();
}

void FolderCleanState::cancelScan() {
    if (isWriting()) return;
    // Read before the flow is set to idle; afterwards a real cancel could no longer be told from a
    // call in another state.
    const bool wasScanning = flow_ == Flow::scanning;
    stopBackgroundWork();
    ++scanEpoch_;
    // Has to be done here, because the cancelled scan finds the epoch moved when it ends and
    // leaves the activity alone. The picked folder stays, unlike in backToLanding().
    setActivity(CrashReporter::Activity::folderScan, false);
    setScanProgress(std::nullopt, std::nullopt);
    setFlow(Flow::idle);
    if (wasScanning) track(AnalyticsEvent::folderScanCancelled);
}

void FolderCleanState::backToLanding() {
    if (isWriting()) return;
    // A scan left behind would otherwise keep its crash-report activity
    // until the next pick: its own end no longer counts once the epoch moved.
    if (flow_ == Flow::scanning) setActivity(CrashReporter::Activity::folderScan, false);
    stopBackgroundWork();
    ++scanEpoch_;
    if (rootURL_) {
        rootURL_.reset();
        emit rootChanged();
    }
    // Tested first because setResult() builds a new object and announces even when there was no
    // result before.
    if (result()) setResult(std::nullopt, {});
    setScanProgress(std::nullopt, std::nullopt);
    // Covers marks that are left although there is no result. After setResult() above they are
    // already empty and this does nothing.
    setDeselected({});
    if (outcome_) setOutcome(std::nullopt);
    setCorrupted({}, {});
    // Last, so that the landing page appears only when everything of the old folder is gone.
    setFlow(Flow::idle);
}

void FolderCleanState::dismissPickRefusal() { setRefusals(std::nullopt, std::nullopt); }

void FolderCleanState::dismissFailure() { setFailure(std::nullopt); }

// Selection and review.

void FolderCleanState::toggle(const std::string& url) {
    marks().set(url, !marks().isSelected(url));
    emit selectionChanged();
}

bool FolderCleanState::isSelected(const std::string& url) const { return marks().isSelected(url); }

bool FolderCleanState::allSelected(const std::vector<std::string>& urls) const {
    // With nothing deselected, each file counts as selected and no look-up is needed. An empty
    // list is never "all selected", here or below, so a heading without files shows no tick.
    if (marks().noneDeselected()) return !urls.empty();
    return !urls.empty() && std::ranges::all_of(urls, [&](const std::string& u) { return marks().isSelected(u); });
}

// In place, one pass of look-ups: copying a tree of thousands of paths,
// growing it and comparing it with the old one cost tens of milliseconds.
void FolderCleanState::setSelected(bool selected, const std::vector<std::string>& urls) {
    bool moved = false;
    // set() stands before the "||" on purpose: the other way round, the first change would make
    // "moved" true and the remaining files would be skipped.
    for (const auto& u : urls) moved = marks().set(u, selected) || moved;
    if (moved) emit selectionChanged();
}

bool FolderCleanState::allSelected(FolderSelection::Section section) const { return marks().allSelected(section); }

std::size_t FolderCleanState::offeredCount(FolderSelection::Section section) const {
    return marks().offeredCount(section);
}

void FolderCleanState::setSelected(bool selected, FolderSelection::Section section) {
    // The whole section gives one signal, and none when it was already in the wanted state.
    if (marks().setAll(section, selected)) emit selectionChanged();
}

void FolderCleanState::makeKeeper(const std::string& url, FolderScanResult::KeeperGroupKind kind) {
    if (flow_ != Flow::results || !result()) return;
    // Works on a copy: when the file cannot become the keeper, the method returns and the shown
    // result is unchanged.
    auto changed = *result();
    const auto previous = changed.makeKeeper(url, kind);
    if (!previous) return;
    auto next = marks().deselected();
    // The new keeper takes over the previous keeper's mark; the previous
    // keeper, now a copy, starts selected.
    if (next.erase(previous->url)) {
        // Example with keeper A and copy B, where B becomes the keeper. If A was deselected, the
        // mark moves from A to B. If A was not, a mark on B is removed instead, and both end up
        // selected.
        next.insert(url);
    } else {
        next.erase(url);
    }
    // The groups have changed, so the table is rebuilt with the result instead of being edited in
    // place.
    setResult(std::move(changed), next);
}

FolderCleanState::RunLists FolderCleanState::runLists() const {
    RunLists lists;
    if (!result()) return lists;
    // Copies marked for removal go to the trash list, each with its keeper stored under the copy's
    // path, so the run can look up which file stays.
    forEachRemovable(*result(), [&](const FolderMediaFile& m, const FolderMediaFile& keeper) {
        if (!isSelected(m.url)) return;
        lists.trash.push_back(m);
        lists.keepers.emplace(m.url, keeper);
    });
    // Photos and videos to be made smaller have no keeper. Without a result, all the lists are
    // empty.
    for (const auto& p : result()->compressiblePhotos)
        if (isSelected(p.url)) lists.photos.push_back(p);
    for (const auto& v : result()->slimmableVideos)
        if (isSelected(v.file.url)) lists.videos.push_back(v.file);
    return lists;
}

std::vector<CleanupReviewItem> FolderCleanState::reviewItems() const {
    const auto lists = runLists();
    std::vector<CleanupReviewItem> items;
    const auto add = [&](const std::vector<FolderMediaFile>& files, std::string_view key) {
        for (const auto& f : files) items.push_back(CleanupReviewItem{f.url, f.size, std::string(key)});
    };
    // The order of trash, photos and videos is part of the result, because canExecute() compares
    // the reviewed list with a fresh one item by item.
    add(lists.trash, kTrashAction);
    add(lists.photos, kRecompressAction);
    add(lists.videos, kVideoAction);
    return items;
}

bool FolderCleanState::canExecute(const CleanupReview& review) const {
    // Builds the list again from the present marks. If a file was toggled after the review was
    // made, the lists differ and the run is refused until there is a new review.
    const auto items = reviewItems();
    if (flow_ != Flow::results || !result() || review.items.empty() || review.items != items) return false;
    // The scan's quality exactly when videos are part of the run.
    const bool hasVideo =
        std::ranges::any_of(items, [](const CleanupReviewItem& i) { return i.actionKey == kVideoAction; });
    // A quality without videos is refused just as videos without a quality are. After this test
    // the optional surely holds a value whenever there is a video.
    if (review.videoQuality.has_value() != hasVideo) return false;
    return !hasVideo || *review.videoQuality == result()->videoQuality;
}

bool FolderCleanState::requiresReview() const {
    if (!engines.videoOriginalPolicy ||
        engines.videoOriginalPolicy() != FolderVideoOriginalPolicy::deleteAfterValidation)
        return false;
    // The lists are built only when originals are to be deleted after validation, as with the
    // other policies the answer is no whatever is chosen.
    return !runLists().videos.empty();
}

FolderVideoOriginalPolicy FolderCleanState::videoOriginalPolicy() const {
    // Without a stored choice the originals go to the trash.
    return engines.videoOriginalPolicy ? engines.videoOriginalPolicy() : FolderVideoOriginalPolicy::trash;
}

void FolderCleanState::setVideoOriginalPolicy(FolderVideoOriginalPolicy policy) {
    // Without a way to store it the policy cannot change, so no signal is sent either. The signal
    // follows the store because videoOriginalPolicy() reads the value back from the engines.
    if (policy == videoOriginalPolicy() || !engines.storeVideoOriginalPolicy) return;
    engines.storeVideoOriginalPolicy(policy);
    emit videoOriginalPolicyChanged();
}

}  // namespace tessary

#include "moc_FolderCleanState.cpp"
