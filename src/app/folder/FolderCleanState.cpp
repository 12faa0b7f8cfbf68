#include "app/folder/FolderCleanState.h"

#include <sys/statvfs.h>

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <future>
#include <limits>
#include <memory>

#include "app/AppContext.h"
#include "app/AppSettings.h"
#include "app/QueuedContinuation.h"
#include "app/folder/FolderPreparedResult.h"
#include "core/folder/FolderCorruptedVideos.h"
#include "core/folder/FolderPhotoCompression.h"
#include "core/folder/FolderProgressText.h"
#include "core/folder/FolderProtectedLocations.h"
#include "core/folder/FolderScanEngine.h"
#include "core/folder/FolderTrashing.h"
#include "core/folder/FolderVideoLanes.h"
#include "core/i18n/Localization.h"
#include "core/media/ScratchSpace.h"
#include "core/support/Json.h"
#include "core/telemetry/AnalyticsTracker.h"

namespace tessary {

namespace {

using Flow = FolderCleanFlow;

constexpr std::string_view kTrashAction = "cleanup.method.trash";
constexpr std::string_view kRecompressAction = "photo.confirm.action.recompress";
constexpr std::string_view kVideoAction = "photo.confirm.action.compressVideo";

std::string lastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A run whose work stopped by an error: which of its files were done is not
// known, so it reports the error against the folder instead of a success.
FolderCleanOutcome stoppedRun(const std::string& root, const std::string& reason) {
    FolderCleanOutcome outcome;
    outcome.recordFailure(lastComponent(root), L("task.stopped", reason), root);
    return outcome;
}

double secondsBetween(FolderCleanState::Clock::time_point from, FolderCleanState::Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The removable members of every duplicate group, then of every similar
// group, each with its group's keeper.
template <typename Visit>
void forEachRemovable(const FolderScanResult& r, Visit&& visit) {
    for (const auto& g : r.duplicateGroups)
        for (const auto& m : g.removable()) visit(m, g.keeper);
    for (const auto& g : r.similarGroups)
        for (const auto& m : g.removable()) visit(m, g.keeper);
}

// The damaged videos the scan set apart join those the run sets aside,
// unless the run trashes them as copies.
std::vector<FolderMediaFile> damagedKept(const FolderScanResult& result, const std::vector<FolderMediaFile>& trash) {
    std::set<std::string> trashed;
    for (const auto& f : trash) trashed.insert(f.url);
    std::vector<FolderMediaFile> out;
    for (const auto& d : result.damagedVideos)
        if (!trashed.contains(d.file.url)) out.push_back(d.file);
    return out;
}

void addDamaged(FolderCleanOutcome& outcome, const std::vector<FolderMediaFile>& damaged) {
    for (const auto& file : damaged)
        if (std::ranges::find(outcome.corruptedVideos, file.url, &FolderMediaFile::url) ==
            outcome.corruptedVideos.end())
            outcome.corruptedVideos.push_back(file);
}

}  // namespace

FolderCleanState::Engines FolderCleanState::defaultEngines(AppContext& context) {
    Engines e;
    const Environment env = context.environment();
    e.scanner = [env](const std::string& root, VideoQuality quality, const StageHandler& onStage,
                      const VideoAnalysisHandler& onVideo, std::stop_token stop) {
        FolderScanEngine::ScanOptions options;
        options.onStage = onStage;
        options.quality = quality;
        options.onVideoProgress = onVideo;
        options.store = VideoFingerprintStore::standard(env);
        return FolderScanEngine::scan(root, options, std::move(stop));
    };
    e.trasher = [](const std::vector<FolderMediaFile>& files, const std::map<std::string, FolderMediaFile>& keepers,
                   const ItemDone& done) { return FolderCleaner::trash(files, done, {}, keepers); };
    // Replacements are noted in the environment's own journal, the one the
    // recovery step reads and every scratch purge spares.
    const auto journal = ScratchSpace::journalPath(env.dataHome);
    e.photoCompressor = [journal](const std::vector<FolderMediaFile>& files, const ItemDone& done) {
        return FolderCleaner::compressPhotos(files, FolderCleaner::defaultPhotoConcurrency(), {}, done,
                                             {.trash = {}, .journal = journal});
    };
    e.videoCompressor = [tools = FFmpegAVITranscoder::Tools::from(env), journal](
                            const std::vector<FolderMediaFile>& files, VideoQuality quality,
                            FolderVideoOriginalPolicy policy, const VideoDone& done, const VideoWorkProgress& progress,
                            std::stop_token stop) {
        FolderCleaner::VideoExportContext context;
        context.tools = tools;
        const auto report = [&progress](FolderVideoWorkPhase phase) {
            return [&progress, phase](const FolderMediaFile& file, double fraction) {
                if (progress) progress(file, phase, fraction);
            };
        };
        auto settings =
            FolderCleaner::runLaneSettings(files, quality, policy, context, report(FolderVideoWorkPhase::compressing));
        settings.onVerifying = report(FolderVideoWorkPhase::verifying);
        settings.onItemDone = [&done](const FolderMediaFile& file) {
            if (done) done(file);
        };
        settings.commit.journal = journal;
        return FolderCleaner::compressVideos(files, settings, std::move(stop));
    };
    // The scan's own check: the figures shown are those it listed the video by.
    e.corruptedStatsScanner = [](const std::string& path) { return FolderCleaner::corruptedStats(path); };
    e.corruptedCompressor = [journal](const std::vector<FolderMediaFile>& files, VideoQuality quality,
                                      const ItemDone& done, std::stop_token stop) {
        FolderCleaner::CorruptedRerunOptions options;
        options.journal = journal;
        return FolderCleaner::compressCorruptedVideos(files, quality, done, options, std::move(stop));
    };
    e.preferredQuality = [settings = context.sharedSettings()] {
        return Json::enumFromText<VideoQuality>(AppSettings::read(*settings, AppSettings::videoQuality))
            .value_or(VideoQuality::hd720);
    };
    e.videoOriginalPolicy = [settings = context.sharedSettings()] {
        return preferredFolderVideoOriginalPolicy(*settings);
    };
    e.storeVideoOriginalPolicy = [settings = context.sharedSettings()](FolderVideoOriginalPolicy policy) {
        AppSettings::write(*settings, AppSettings::deleteVideoOriginals,
                           policy == FolderVideoOriginalPolicy::deleteAfterValidation);
    };
    e.readOnlyChecker = [](const std::string& path) {
        struct statvfs vfs {};
        // A volume that cannot tell counts as writable; later writes report
        // their own failures.
        return ::statvfs(path.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0;
    };
    e.isProtected = [places = FolderProtectedLocations::of(env)](const std::string& path) {
        return places.contains(path);
    };
    e.historyAppender = [&history = context.cleanupHistory()](const CleanRecord& record) { history.append(record); };
    e.track = [](AnalyticsEvent event, AnalyticsParameters parameters) {
        AnalyticsTracker::shared().track(event, std::move(parameters));
    };
    e.setActivity = [](CrashReporter::Activity activity, bool active) {
        CrashReporter::shared().setActivity(activity, active);
    };
    e.now = context.now;
    return e;
}

FolderCleanState::FolderCleanState(QThreadPool& pool, Engines engines, QObject* parent)
    : QObject(parent), engines(std::move(engines)), pool_(pool) {}

FolderCleanState::~FolderCleanState() { stopForQuit(); }

void FolderCleanState::stopForQuit() {
    scanStop_.request_stop();
    inspectionStop_.request_stop();
    runStop_.request_stop();
    ++scanEpoch_;
}

// Posting from engine threads.

void FolderCleanState::post(QPointer<FolderCleanState> guard, std::int64_t epoch,
                            std::function<void(FolderCleanState&)> apply) {
    // Posted to the application object, which outlives every state: the
    // state itself may be gone by the time the event runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard = std::move(guard), epoch, apply = std::move(apply)] {
            if (guard && guard->scanEpoch_ == epoch) apply(*guard);
        },
        Qt::QueuedConnection);
}

// Derived values.

bool FolderCleanState::isWriting() const { return flow_ == Flow::working || flow_ == Flow::corruptedWorking; }

bool FolderCleanState::isBusy() const {
    return isWriting() || flow_ == Flow::scanning || flow_ == Flow::corruptedScanning;
}

std::optional<std::string> FolderCleanState::scanVideoProgressText() const {
    if (!scanVideoProgress_) return std::nullopt;
    return FolderProgressText::videoAnalysis(*scanVideoProgress_);
}

std::string FolderCleanState::workCountText() const { return FolderProgressText::workCount(workDone_, workTotal_); }

std::string FolderCleanState::remainingTimeText() const {
    return remainingSeconds_ ? remainingText(*remainingSeconds_) : L("folder.working.eta.estimating");
}

std::string FolderCleanState::remainingText(double seconds) { return FolderProgressText::remaining(seconds); }

FolderCleanState::Clock::time_point FolderCleanState::now() const { return engines.now ? engines.now() : Clock::now(); }

void FolderCleanState::track(AnalyticsEvent event, AnalyticsParameters parameters) {
    if (engines.track) engines.track(event, std::move(parameters));
}

void FolderCleanState::setActivity(CrashReporter::Activity activity, bool active) {
    if (engines.setActivity) engines.setActivity(activity, active);
}

// Setters that announce.

void FolderCleanState::setFlow(Flow flow) {
    if (flow_ == flow) return;
    flow_ = flow;
    emit flowChanged();
}

void FolderCleanState::setOutcome(std::optional<FolderCleanOutcome> outcome) {
    outcome_ = std::move(outcome);
    emit outcomeChanged();
}

void FolderCleanState::setDeselected(const std::set<std::string>& deselected) {
    if (marks().deselected() == deselected) return;
    marks().reset(result() ? &*result() : nullptr, deselected);
    emit selectionChanged();
}

void FolderCleanState::setResult(std::optional<FolderScanResult> result, const std::set<std::string>& deselected) {
    adopt(FolderPreparedResult::make(std::move(result), deselected));
}

void FolderCleanState::adopt(std::shared_ptr<FolderPreparedResult> next) {
    const FolderSelection& before = marks();
    const FolderSelection& after = next->selection();
    // Most results start with every file chosen: no sets to build then.
    const bool moved =
        !(before.noneDeselected() && after.noneDeselected()) && before.deselected() != after.deselected();
    release(std::exchange(current_, std::move(next)));
    emit resultChanged();
    if (moved) emit selectionChanged();
}

void FolderCleanState::release(std::shared_ptr<FolderPreparedResult> done) {
    // Tens of thousands of paths and their table are freed on the pool, not
    // in the turn that shows the next result.
    if (done && done.use_count() == 1) pool_.start([done = std::move(done)]() mutable { done.reset(); });
}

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
    if (isWriting()) return;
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
    stopBackgroundWork();
    rootURL_ = path;
    emit rootChanged();
    setDeselected({});
    if (outcome_) setOutcome(std::nullopt);
    setFlow(Flow::scanning);
    const std::int64_t epoch = ++scanEpoch_;
    const auto started = now();
    track(AnalyticsEvent::folderScanStarted);
    setActivity(CrashReporter::Activity::folderScan, true);

    const VideoQuality quality = engines.preferredQuality ? engines.preferredQuality() : VideoQuality::hd720;
    const QPointer<FolderCleanState> guard(this);
    StageHandler onStage = [guard, epoch](FolderScanStage s) {
        post(guard, epoch, [s](FolderCleanState& state) { state.setScanProgress(s, std::nullopt); });
    };
    VideoAnalysisHandler onVideo = [guard, epoch](const FolderVideoProgress& p) {
        post(guard, epoch, [p](FolderCleanState& state) {
            if (state.flow_ == Flow::scanning) state.setScanProgress(state.stage_, p);
        });
    };
    // Why the scan's work stopped, when it ends by an error instead of a result.
    auto stopped = std::make_shared<std::string>();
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
            if (scanEpoch_ != epoch || flow_ != Flow::scanning) {
                if (prepared) release(std::move(prepared));
                if (scanEpoch_ == epoch) setActivity(CrashReporter::Activity::folderScan, false);
                return;
            }
            setActivity(CrashReporter::Activity::folderScan, false);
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
    const auto& r = *prepared->result();
    const bool empty = r.isEmpty();
    const std::int64_t items = prepared->offeredItems();
    const int photos = r.photoCount, videos = r.videoCount;
    adopt(std::move(prepared));
    setFlow(empty ? Flow::empty : Flow::results);
    track(AnalyticsEvent::folderScanCompleted,
          {{"result", std::string(empty ? "empty" : "found")},
           {"item_count", items},
           {"photo_count", photos},
           {"video_count", videos},
           {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(selectedSavedBytes()))},
           {"duration", AnalyticsTracker::durationSeconds(secondsBetween(started, now()))}});
}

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
    const bool wasScanning = flow_ == Flow::scanning;
    stopBackgroundWork();
    ++scanEpoch_;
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
    if (result()) setResult(std::nullopt, {});
    setScanProgress(std::nullopt, std::nullopt);
    setDeselected({});
    if (outcome_) setOutcome(std::nullopt);
    setCorrupted({}, {});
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
    if (marks().noneDeselected()) return !urls.empty();
    return !urls.empty() && std::ranges::all_of(urls, [&](const std::string& u) { return marks().isSelected(u); });
}

// In place, one pass of look-ups: copying a tree of thousands of paths,
// growing it and comparing it with the old one cost tens of milliseconds.
void FolderCleanState::setSelected(bool selected, const std::vector<std::string>& urls) {
    bool moved = false;
    for (const auto& u : urls) moved = marks().set(u, selected) || moved;
    if (moved) emit selectionChanged();
}

bool FolderCleanState::allSelected(FolderSelection::Section section) const { return marks().allSelected(section); }

std::size_t FolderCleanState::offeredCount(FolderSelection::Section section) const {
    return marks().offeredCount(section);
}

void FolderCleanState::setSelected(bool selected, FolderSelection::Section section) {
    if (marks().setAll(section, selected)) emit selectionChanged();
}

void FolderCleanState::makeKeeper(const std::string& url, FolderScanResult::KeeperGroupKind kind) {
    if (flow_ != Flow::results || !result()) return;
    auto changed = *result();
    const auto previous = changed.makeKeeper(url, kind);
    if (!previous) return;
    auto next = marks().deselected();
    // The new keeper takes over the previous keeper's mark; the previous
    // keeper, now a copy, starts selected.
    if (next.erase(previous->url)) {
        next.insert(url);
    } else {
        next.erase(url);
    }
    setResult(std::move(changed), next);
}

FolderCleanState::RunLists FolderCleanState::runLists() const {
    RunLists lists;
    if (!result()) return lists;
    forEachRemovable(*result(), [&](const FolderMediaFile& m, const FolderMediaFile& keeper) {
        if (!isSelected(m.url)) return;
        lists.trash.push_back(m);
        lists.keepers.emplace(m.url, keeper);
    });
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
    add(lists.trash, kTrashAction);
    add(lists.photos, kRecompressAction);
    add(lists.videos, kVideoAction);
    return items;
}

bool FolderCleanState::canExecute(const CleanupReview& review) const {
    const auto items = reviewItems();
    if (flow_ != Flow::results || !result() || review.items.empty() || review.items != items) return false;
    // The scan's quality exactly when videos are part of the run.
    const bool hasVideo =
        std::ranges::any_of(items, [](const CleanupReviewItem& i) { return i.actionKey == kVideoAction; });
    if (review.videoQuality.has_value() != hasVideo) return false;
    return !hasVideo || *review.videoQuality == result()->videoQuality;
}

bool FolderCleanState::requiresReview() const {
    if (!engines.videoOriginalPolicy ||
        engines.videoOriginalPolicy() != FolderVideoOriginalPolicy::deleteAfterValidation)
        return false;
    return !runLists().videos.empty();
}

FolderVideoOriginalPolicy FolderCleanState::videoOriginalPolicy() const {
    return engines.videoOriginalPolicy ? engines.videoOriginalPolicy() : FolderVideoOriginalPolicy::trash;
}

void FolderCleanState::setVideoOriginalPolicy(FolderVideoOriginalPolicy policy) {
    if (policy == videoOriginalPolicy() || !engines.storeVideoOriginalPolicy) return;
    engines.storeVideoOriginalPolicy(policy);
    emit videoOriginalPolicyChanged();
}

// The cleanup run.

void FolderCleanState::execute(const CleanupReview& review) {
    if (canExecute(review)) runCleanup(true);
}

void FolderCleanState::execute() { runCleanup(false); }

void FolderCleanState::resetWork(std::int64_t total) {
    workDone_ = 0;
    workTotal_ = total;
    workCurrentName_.reset();
    emit workChanged();
}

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

    const std::string bucket(AnalyticsTracker::bytesBucket(selectedSavedBytes()));
    track(AnalyticsEvent::folderCleanupRequested,
          {{"item_count", static_cast<std::int64_t>(items.size())}, {"bytes_bucket", bucket}});
    setFlow(Flow::working);
    resetWork(static_cast<std::int64_t>(lists.trash.size() + lists.photos.size() + lists.videos.size()));
    completedVideoURLs_.clear();
    if (!videoProgressItems_.empty()) {
        videoProgressItems_.clear();
        emit videoProgressItemsChanged();
    }
    std::vector<std::string> videoURLs;
    auto positions = std::make_shared<std::map<std::string, std::size_t>>();
    for (const auto& v : lists.videos) {
        positions->emplace(v.url, videoURLs.size());
        videoURLs.push_back(v.url);
    }
    const auto started = now();
    beginProgress(FolderWorkMeter(videoURLs, result()->videoDurations,
                                  static_cast<std::int64_t>(lists.trash.size() + lists.photos.size()),
                                  policy == FolderVideoOriginalPolicy::deleteAfterValidation),
                  started);
    track(AnalyticsEvent::folderCleanupStarted, {{"item_count", workTotal_}, {"bytes_bucket", bucket}});
    const std::int64_t epoch = scanEpoch_;
    setActivity(CrashReporter::Activity::folderClean, true);
    runStop_ = std::stop_source();
    std::vector<FolderMediaFile> damaged = damagedKept(*result(), lists.trash);

    const QPointer<FolderCleanState> guard(this);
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
                return e.photoCompressor ? e.photoCompressor(lists.photos, itemDone) : FolderCleanOutcome{};
            });
            const FolderCleanOutcome videos =
                e.videoCompressor ? e.videoCompressor(lists.videos, quality, policy, videoDone, videoProgress, stop)
                                  : FolderCleanOutcome{};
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

void FolderCleanState::finishCleanup(FolderCleanOutcome merged, Clock::time_point started, std::int64_t epoch) {
    if (scanEpoch_ != epoch) return;
    if (flow_ == Flow::working) {
        if (!videoProgressItems_.empty()) {
            videoProgressItems_.clear();
            emit videoProgressItemsChanged();
        }
        const double seconds = secondsBetween(started, now());
        if (merged.freedBytes > 0) appendHistory(merged, seconds);
        // "nothing": the run changed no file and no file failed, which is not
        // a success to report.
        const std::string result = !merged.failed.empty() ? (merged.processed > 0 ? "partial" : "failed")
                                   : merged.processed > 0 ? "success"
                                                          : "nothing";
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
    record.freedBytes = outcome.freedBytes;
    record.fileCount = outcome.processed;
    record.duration = std::max(seconds, 0.0);
    record.kind = CleanRecordKind::folder;
    record.itemCount = outcome.processed;
    record.failedCount = static_cast<std::int64_t>(outcome.failed.size());
    // Each file as it is after the run: a trashed one under the path it had,
    // a replaced one as its smaller copy, with the original's size.
    for (const auto& changed : outcome.changedFiles) {
        CleanRecordItem item;
        item.name = lastComponent(changed.path);
        item.path = changed.path;
        item.size = changed.size;
        item.method = changed.originalSize ? "compress" : "trash";
        item.originalSize = changed.originalSize;
        record.items.push_back(std::move(item));
    }
    if (!outcome.failed.empty()) {
        std::vector<CleanFailure> failures;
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
    meter_.record(at);
    overallFraction_ = 0;
    remainingSeconds_.reset();
    lastEstimateAt_ = at;
    emit overallProgressChanged();
}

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

void FolderCleanState::itemFinished(const std::string& name) {
    ++workDone_;
    workCurrentName_ = name;
    emit workChanged();
    meter_.completeOther();
    publishProgress(now());
}

void FolderCleanState::videoFinished(const FolderMediaFile& file) {
    ++workDone_;
    workCurrentName_ = lastComponent(file.url);
    emit workChanged();
    completedVideoURLs_.insert(file.url);
    if (std::erase_if(videoProgressItems_, [&](const FolderVideoWorkProgress& p) { return p.id == file.url; }) > 0)
        emit videoProgressItemsChanged();
    meter_.completeVideo(file.url);
    publishProgress(now());
}

void FolderCleanState::videoProgressed(const FolderMediaFile& file, FolderVideoWorkPhase phase, double fraction,
                                       const std::map<std::string, std::size_t>& positions) {
    if (flow_ != Flow::working || completedVideoURLs_.contains(file.url)) return;
    const double f = fraction > 0 ? std::min(fraction, 1.0) : 0.0;
    FolderVideoWorkProgress entry{file.url, lastComponent(file.url), phase, f};
    const auto it = std::ranges::find(videoProgressItems_, file.url, &FolderVideoWorkProgress::id);
    if (it != videoProgressItems_.end()) {
        const bool advances = phase > it->phase || (phase == it->phase && f > it->fraction);
        if (!advances) return;
        *it = std::move(entry);
    } else {
        videoProgressItems_.push_back(std::move(entry));
        const auto position = [&](const FolderVideoWorkProgress& p) {
            const auto found = positions.find(p.id);
            return found == positions.end() ? std::numeric_limits<std::size_t>::max() : found->second;
        };
        std::ranges::stable_sort(videoProgressItems_, {}, position);
    }
    emit videoProgressItemsChanged();
    meter_.advanceVideo(file.url, phase, f);
    publishProgress(now());
}

// Damaged videos.

std::vector<FolderMediaFile> FolderCleanState::corruptedVideos() const {
    // A run's outcome holds what the scan set apart and what the run set aside.
    if (outcome_) return outcome_->corruptedVideos;
    std::vector<FolderMediaFile> out;
    if (result() && (flow_ == Flow::results || flow_ == Flow::empty))
        for (const auto& d : result()->damagedVideos) out.push_back(d.file);
    return out;
}

bool FolderCleanState::hasCorruptedVideos() const { return !corruptedVideos().empty(); }

std::int64_t FolderCleanState::corruptedBytes() const {
    std::int64_t total = 0;
    for (const auto& v : corruptedVideos()) total += v.size;
    return total;
}

void FolderCleanState::inspectCorruptedVideos() {
    if ((flow_ != Flow::done && flow_ != Flow::results && flow_ != Flow::empty) || !hasCorruptedVideos()) return;
    const auto videos = corruptedVideos();
    corruptedOrigin_ = flow_;
    setCorrupted({}, {});
    resetWork(static_cast<std::int64_t>(videos.size()));
    beginProgress(FolderWorkMeter({}, {}, static_cast<std::int64_t>(videos.size())), now());
    setFlow(Flow::corruptedScanning);
    const std::int64_t epoch = ++scanEpoch_;
    std::map<std::string, std::int64_t> savings;
    // A video without its index has nothing to measure.
    std::set<std::string> indexMissing;
    if (result()) {
        for (const auto& v : result()->slimmableVideos) savings.emplace(v.file.url, v.savedBytes);
        for (const auto& d : result()->damagedVideos)
            if (d.kind == FolderDamagedVideo::Kind::indexMissing) indexMissing.insert(d.file.url);
    }

    inspectionStop_.request_stop();
    inspectionStop_ = std::stop_source();
    const QPointer<FolderCleanState> guard(this);
    auto stopped = std::make_shared<std::optional<std::string>>();
    runQueued(
        &pool_, this,
        [scanner = engines.corruptedStatsScanner, videos, indexMissing, guard, epoch,
         stop = inspectionStop_.get_token()] {
            std::vector<std::optional<CorruptedStreamStats::Report>> reports;
            for (const auto& v : videos) {
                // Leaving the tool or picking another folder ends the inspection
                // after the video in hand.
                if (stop.stop_requested()) break;
                reports.push_back(scanner && !indexMissing.contains(v.url) ? scanner(v.url) : std::nullopt);
                post(guard, epoch, [name = lastComponent(v.url)](FolderCleanState& s) {
                    if (s.flow_ == Flow::corruptedScanning) s.itemFinished(name);
                });
            }
            return reports;
        },
        // Both the work and its completion copy the list: the order in which
        // the two arguments are built is the compiler's.
        [this, epoch, videos, savings = std::move(savings), indexMissing,
         stopped](std::vector<std::optional<CorruptedStreamStats::Report>> reports) {
            if (scanEpoch_ != epoch || flow_ != Flow::corruptedScanning) return;
            if (*stopped) {
                setCorrupted({}, {});
                setFlow(corruptedOrigin_);
                setFailure(L("task.scanStopped", **stopped));
                return;
            }
            std::vector<CorruptedVideoInfo> infos;
            for (std::size_t i = 0; i < reports.size() && i < videos.size(); ++i) {
                if (indexMissing.contains(videos[i].url)) {
                    infos.push_back({videos[i], {}, 0, true});
                    continue;
                }
                if (!reports[i]) continue;
                const auto saving = savings.find(videos[i].url);
                infos.push_back({videos[i], *reports[i], saving == savings.end() ? 0 : saving->second});
            }
            if (infos.empty()) {
                // Nothing measurable: the inspection is not offered again.
                if (outcome_) {
                    auto cleared = *outcome_;
                    cleared.corruptedVideos.clear();
                    setOutcome(std::move(cleared));
                } else if (result()) {
                    current_->result()->damagedVideos.clear();
                    emit resultChanged();
                }
                setCorrupted({}, {});
                setFlow(corruptedOrigin_);
            } else {
                setCorrupted(std::move(infos), {});
                setFlow(Flow::corruptedReview);
            }
        },
        [stopped](std::string reason) {
            *stopped = std::move(reason);
            return std::vector<std::optional<CorruptedStreamStats::Report>>();
        });
}

void FolderCleanState::toggleCorrupted(const std::string& url) {
    if (flow_ != Flow::corruptedReview) return;
    // Without its index a video cannot be re-encoded: it is shown, not offered.
    const auto info = std::ranges::find(corruptedInfos_, url,
                                        [](const CorruptedVideoInfo& i) -> const std::string& { return i.file.url; });
    if (info != corruptedInfos_.end() && info->indexMissing) return;
    auto next = corruptedSelected_;
    if (!next.erase(url)) next.insert(url);
    setCorrupted(corruptedInfos_, std::move(next));
}

bool FolderCleanState::isCorruptedSelected(const std::string& url) const { return corruptedSelected_.contains(url); }

bool FolderCleanState::canCompressCorrupted() const {
    return flow_ == Flow::corruptedReview && !corruptedSelected_.empty();
}

void FolderCleanState::compressCorruptedVideos() {
    if (!canCompressCorrupted()) return;
    std::vector<FolderMediaFile> files;
    for (const auto& info : corruptedInfos_)
        if (corruptedSelected_.contains(info.file.url)) files.push_back(info.file);
    if (files.empty()) return;
    // From the scan's results, the videos the scan set apart stay listed as
    // a run's would.
    FolderCleanOutcome base = outcome_.value_or(FolderCleanOutcome{});
    if (!outcome_ && result())
        for (const auto& d : result()->damagedVideos) base.corruptedVideos.push_back(d.file);
    resetWork(static_cast<std::int64_t>(files.size()));
    completedVideoURLs_.clear();
    if (!videoProgressItems_.empty()) {
        videoProgressItems_.clear();
        emit videoProgressItemsChanged();
    }
    const auto started = now();
    beginProgress(FolderWorkMeter({}, {}, static_cast<std::int64_t>(files.size())), started);
    setFlow(Flow::corruptedWorking);
    const std::int64_t epoch = ++scanEpoch_;
    const VideoQuality quality = engines.preferredQuality ? engines.preferredQuality() : VideoQuality::hd720;
    runStop_ = std::stop_source();
    const QPointer<FolderCleanState> guard(this);
    ItemDone itemDone = [guard, epoch](const std::string& name) {
        post(guard, epoch, [name](FolderCleanState& s) { s.itemFinished(name); });
    };
    runQueued(
        &pool_, this,
        [compressor = engines.corruptedCompressor, files, quality, itemDone = std::move(itemDone),
         stop = runStop_.get_token()] {
            return compressor ? compressor(files, quality, itemDone, stop) : FolderCleanOutcome{};
        },
        [this, epoch, started, base = std::move(base), files](FolderCleanOutcome fresh) {
            if (scanEpoch_ != epoch || flow_ != Flow::corruptedWorking) return;
            setOutcome(FolderCleaner::afterCorruptedRerun(base, fresh, files));
            setCorrupted({}, {});
            // A rescue that grew its file freed nothing and is still a rescue.
            if (fresh.processed > 0) appendHistory(fresh, secondsBetween(started, now()));
            setFlow(Flow::done);
            if (rootURL_) emit filesChanged(*rootURL_);
        },
        [root = rootURL_.value_or(std::string())](const std::string& reason) { return stoppedRun(root, reason); });
}

void FolderCleanState::backFromCorruptedReview() {
    if (flow_ != Flow::corruptedReview) return;
    setCorrupted({}, {});
    setFlow(corruptedOrigin_);
}

}  // namespace tessary

#include "moc_FolderCleanState.cpp"
