#include "app/photos/PhotoCleanupState.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <string_view>

#include "app/AppContext.h"
#include "app/AppSettings.h"
#include "app/QueuedContinuation.h"
#include "app/StateSupport.h"
#include "app/photos/PhotoCleanupRun.h"
#include "app/photos/PhotoLibraryScan.h"
#include "app/photos/PhotoThumbnailCache.h"
#include "core/i18n/Localization.h"
#include "core/i18n/ScanTextRelocalizer.h"
#include "core/model/PhotoSensitivity.h"
#include "core/telemetry/AnalyticsTracker.h"
#include "platform/Paths.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using Activity = CrashReporter::Activity;

const std::vector<std::string> kProgressPrefixes = {"photo.scan.", "photo.clean."};

std::string_view modeName(bool videoOnly) { return videoOnly ? "video_only" : "library"; }

// A stored level that names no case reads as the default.
PhotoSensitivity storedLevel(const Settings& settings, const AppSettings::TextKey& key) {
    return Json::enumFromText<PhotoSensitivity>(AppSettings::read(settings, key)).value_or(PhotoSensitivity::standard);
}

template <class T>
T byLevel(PhotoSensitivity level, T loose, T standard, T strict) {
    return level == PhotoSensitivity::loose ? loose : level == PhotoSensitivity::strict ? strict : standard;
}

// Assets a library result lists: items, videos and every cluster member.
std::int64_t listedCount(const std::vector<PhotoCategoryResult>& categories) {
    std::int64_t count = 0;
    for (const auto& c : categories) {
        count += std::int64_t(c.items.size() + c.videos.size());
        for (const auto& cluster : c.clusters) count += std::int64_t(cluster.members.size());
    }
    return count;
}

// Whether one folder holds the other (or both are one), as the file system
// resolves them; a folder that cannot be resolved is taken as written.
bool overlaps(const fs::path& a, const fs::path& b) {
    std::error_code error;
    fs::path first = fs::weakly_canonical(a, error);
    if (error) first = a.lexically_normal();
    fs::path second = fs::weakly_canonical(b, error);
    if (error) second = b.lexically_normal();
    return Paths::isAtOrBelow(first.string(), second.string()) || Paths::isAtOrBelow(second.string(), first.string());
}

}  // namespace

PhotoCleanupState::PhotoCleanupState(AppContext& context, Engines engines, VideoRepairSession::Engines repairEngines,
                                     QObject* parent)
    : QObject(parent),
      engines(std::move(engines)),
      context_(context),
      settings_(context.settings()),
      relay_(std::make_shared<Relay>(this)),
      videoRepair_(context.workPool(), std::move(repairEngines)),
      videoQuality_(preferredVideoQuality(context.settings())) {}

PhotoThumbnailCache& PhotoCleanupState::thumbnails() {
    if (!thumbnails_) {
        if (engines.library) {
            thumbnails_ = PhotoThumbnailCache::forLibrary(engines.library, context_.workPool(), context_.environment());
        } else {
            thumbnails_ = std::make_unique<PhotoThumbnailCache>(
                context_.workPool(), [](const std::string&, int) { return std::optional<Image>(); },
                PhotoThumbnailCache::defaultDirectory(context_.environment()));
        }
    }
    return *thumbnails_;
}

PhotoCleanupState::~PhotoCleanupState() {
    relay_->detach();
    scanStop_.request_stop();
    cleanStop_.request_stop();
}

void PhotoCleanupState::stopForQuit() {
    scanStop_.request_stop();
    ++scanEpoch_;
    cleanStop_.request_stop();
    videoRepair_.stopAfterCurrent();
}

// Stored figures and derived values.

std::int64_t PhotoCleanupState::lastReclaimableBytes() const {
    return AppSettings::read(settings_, AppSettings::photoLastReclaimable);
}

double PhotoCleanupState::lastScanTimestamp() const {
    return AppSettings::read(settings_, AppSettings::photoLastScanDate);
}

PhotoScanConfig PhotoCleanupState::scanConfig() const {
    PhotoScanConfig config;
    config.similarityThreshold =
        byLevel(storedLevel(settings_, AppSettings::photoSim), 0.42f, config.similarityThreshold, 0.28f);
    config.blurVarianceThreshold =
        byLevel(storedLevel(settings_, AppSettings::photoBlur), 20.0, config.blurVarianceThreshold, 45.0);
    config.skipFavorites = AppSettings::read(settings_, AppSettings::skipFavorites);
    config.skipDepthEffect = AppSettings::read(settings_, AppSettings::skipDepthEffect);
    return config;
}

std::int64_t PhotoCleanupState::totalReclaimable() const {
    return PhotoCleanupPlan::totalReclaimable(categories_, videoQuality_);
}

std::vector<std::pair<std::string, StageState>> PhotoCleanupState::stages() const {
    return PhotoScanStages::of(progressDetail_);
}

double PhotoCleanupState::scanFraction() const { return PhotoScanStages::fraction(progressDetail_); }

const std::set<std::string>& PhotoCleanupState::selection() const {
    static const std::set<std::string> kNone;
    const auto it = choices_.find(openedKind_);
    return it == choices_.end() ? kNone : it->second;
}

std::int64_t PhotoCleanupState::reclaimableSize(const PhotoCategoryResult& category) const {
    return PhotoCleanupPlan::reclaimableSize(category, videoQuality_);
}

std::int64_t PhotoCleanupState::defaultReclaimable() const {
    return PhotoCleanupPlan::defaultReclaimable(categories_, tickedChoices(), videoQuality_);
}

std::vector<PhotoActionGroup> PhotoCleanupState::cleanAllPlan() const {
    return PhotoCleanupPlan::build(categories_, PhotoCleanupPlan::cleanAllChoices(categories_, tickedChoices()),
                                   videoQuality_);
}

// What a page preselected on its own is no choice of the user's: only a
// category ticked in keeps its selection over the clean-all defaults.
PhotoChoices PhotoCleanupState::tickedChoices() const {
    const auto it = choices_.find(openedKind_);
    if (!ticked_ || it == choices_.end()) return {};
    return {*it};
}

std::int64_t PhotoCleanupState::selectedBytes(const std::map<std::string, std::int64_t, std::less<>>& byID) const {
    return PhotoCleanupPlan::selectedBytes(selection(), byID);
}

std::vector<PhotoActionGroup> PhotoCleanupState::buildPlan() const {
    return PhotoCleanupPlan::build(categories_, choices_, videoQuality_);
}

// Setters that announce.

void PhotoCleanupState::setFlow(PhotoFlow flow, std::optional<PhotoFindingKind> kind) {
    if (flow != PhotoFlow::grid && flow != PhotoFlow::slim) kind.reset();
    if (flow_ == flow && flowKind_ == kind) return;
    flow_ = flow;
    flowKind_ = kind;
    emit flowChanged();
}

void PhotoCleanupState::setVideoCropVisible(bool visible) {
    if (videoCropVisible_ == visible) return;
    videoCropVisible_ = visible;
    emit toolVisibilityChanged();
}

void PhotoCleanupState::setVideoRepairVisible(bool visible) {
    if (videoRepairVisible_ == visible) return;
    videoRepairVisible_ = visible;
    emit toolVisibilityChanged();
}

void PhotoCleanupState::setVideoQuality(VideoQuality quality) {
    if (videoQuality_ == quality) return;
    videoQuality_ = quality;
    emit videoQualityChanged();
}

void PhotoCleanupState::setScanning(bool scanning, bool compressionOnly) {
    if (scanning_ == scanning && compressionScanOnly_ == compressionOnly) return;
    scanning_ = scanning;
    compressionScanOnly_ = compressionOnly;
    emit scanningChanged();
}

void PhotoCleanupState::completeScan() {
    scanning_ = false;
    compressionScanOnly_ = false;
    videoScanCompleted_ = true;
    emit scanningChanged();
}

void PhotoCleanupState::setFailure(std::optional<std::string> failure) {
    if (failure_ == failure) return;
    failure_ = std::move(failure);
    emit failureChanged();
}

void PhotoCleanupState::dismissFailure() { setFailure(std::nullopt); }

void PhotoCleanupState::setProgressDetail(std::string text) {
    if (progressDetail_ == text) return;
    progressDetail_ = std::move(text);
    emit progressDetailChanged();
}

void PhotoCleanupState::setCategories(std::vector<PhotoCategoryResult> categories) {
    categories_ = std::move(categories);
    emit categoriesChanged();
}

void PhotoCleanupState::setChoices(PhotoChoices choices) {
    if (choices_ == choices) return;
    choices_ = std::move(choices);
    emit selectionChanged();
}

void PhotoCleanupState::setSelection(std::set<std::string> selection) {
    auto next = choices_;
    next[openedKind_] = std::move(selection);
    ticked_ = true;
    setChoices(std::move(next));
}

void PhotoCleanupState::setCleanProgress(std::optional<double> progress) {
    if (cleanProgress_ == progress) return;
    cleanProgress_ = progress;
    emit cleanProgressChanged();
}

void PhotoCleanupState::setResult(std::optional<PhotoCleanResult> result) {
    if (result_ == result) return;
    result_ = result;
    emit resultChanged();
}

void PhotoCleanupState::setLastReclaimableBytes(std::int64_t bytes) {
    AppSettings::write(settings_, AppSettings::photoLastReclaimable, bytes);
    emit figuresChanged();
}

// The stored figure is what the counted findings still offer, never below zero.
void PhotoCleanupState::countFindings(std::vector<PhotoCategoryResult> categories) {
    counted_ = std::move(categories);
    setLastReclaimableBytes(std::max<std::int64_t>(0, PhotoCleanupPlan::totalReclaimable(counted_, videoQuality_)));
}

void PhotoCleanupState::track(AnalyticsEvent event, AnalyticsParameters parameters) {
    if (engines.track) engines.track(event, std::move(parameters));
}

void PhotoCleanupState::setActivity(Activity activity, bool active) {
    if (engines.setActivity) engines.setActivity(activity, active);
}

bool PhotoCleanupState::cropBusy() const { return engines.cropBusy && engines.cropBusy(); }

// Access.

void PhotoCleanupState::onAppear() {
    const bool granted = engines.accessStatus && engines.accessStatus() == Access::granted;
    if (authorized_ != granted) {
        authorized_ = granted;
        emit authorizedChanged();
    }
    if (granted || flow_ == PhotoFlow::videoAccess) return;
    setFlow(PhotoFlow::access);
}

void PhotoCleanupState::requestAccess(bool videoOnly) {
    const Access status = engines.accessStatus ? engines.accessStatus() : Access::notDetermined;
    if (status == Access::denied) {
        if (engines.privacySettingsOpener) engines.privacySettingsOpener();
        return;
    }
    runQueued(
        &context_.workPool(), this, [request = engines.accessRequester] { return request && request(); },
        [this, videoOnly](bool granted) {
            if (authorized_ != granted) {
                authorized_ = granted;
                emit authorizedChanged();
            }
            if (granted) {
                videoOnly ? scanCompressionVideos() : scan();
                return;
            }
            track(AnalyticsEvent::photoScanFailed,
                  {{"mode", std::string(modeName(videoOnly))}, {"reason", std::string("access_denied")}});
        },
        // A request that failed is not a grant.
        [](const std::string&) { return false; });
}

void PhotoCleanupState::chooseLibraryFolder(const fs::path& folder, bool videoOnly) {
    if (folder.empty()) return;
    switchLibraryFolder(folder);
    requestAccess(videoOnly);
}

void PhotoCleanupState::switchLibraryFolder(const fs::path& folder) {
    if (folder.empty()) return;
    AppSettings::write(settings_, AppSettings::photoLibraryFolder, folder.string());
    if (folder != libraryFolder()) {
        // What was found in another folder says nothing about this one.
        if (engines.useLibraryFolder) engines.useLibraryFolder(folder);
        ticked_ = false;
        setChoices({});
        setCategories({});
        ++recheckEpoch_;
        AppSettings::write(settings_, AppSettings::photoLastScanDate, 0.0);
        countFindings({});
    }
    const bool granted = engines.accessStatus && engines.accessStatus() == Access::granted;
    if (authorized_ != granted) {
        authorized_ = granted;
        emit authorizedChanged();
    }
    emit libraryFolderChanged();
}

fs::path PhotoCleanupState::libraryFolder() const {
    return engines.libraryFolder ? engines.libraryFolder() : fs::path();
}

void PhotoCleanupState::libraryFilesChanged(const fs::path& where) {
    auto sizes = PhotoCleanupPlan::fileSizeByID(categories_);
    sizes.merge(PhotoCleanupPlan::fileSizeByID(counted_));
    if (where.empty() || sizes.empty() || !engines.changedAssets) return;
    const std::int64_t epoch = ++recheckEpoch_;
    runQueued(
        &context_.workPool(), this,
        [changedAssets = engines.changedAssets, library = libraryFolder(), where, sizes = std::move(sizes)] {
            return overlaps(library, where) ? changedAssets(sizes) : std::set<std::string>();
        },
        [this, epoch](const std::set<std::string>& changed) {
            // A later look, a scan or another library has the last word.
            if (epoch == recheckEpoch_) dropChangedFindings(changed);
        },
        // Not knowing what changed, the findings stand as they are.
        [](const std::string&) { return std::set<std::string>(); });
}

// What a finding counted or offered to choose was its file as the scan found
// it; another file in its place is a finding of no scan yet.
void PhotoCleanupState::dropChangedFindings(const std::set<std::string>& changed) {
    if (changed.empty()) return;
    if (preview_ && std::ranges::any_of(preview_->ids, [&](const std::string& id) { return changed.contains(id); }))
        closePreview();
    setChoices(PhotoCleanupPlan::withoutAssets(choices_, changed));
    setCategories(PhotoCleanupPlan::withoutAssets(categories_, changed));
    countFindings(PhotoCleanupPlan::withoutAssets(counted_, changed));
    // A page whose category has gone gives way to the results, results with
    // nothing left to the empty screen.
    const bool reviewing = flow_ == PhotoFlow::results || flow_ == PhotoFlow::grid || flow_ == PhotoFlow::similar ||
                           flow_ == PhotoFlow::slim || flow_ == PhotoFlow::videoSlim || flow_ == PhotoFlow::confirm;
    if (!reviewing) return;
    if (categories_.empty()) {
        setFlow(flow_ == PhotoFlow::videoSlim ? PhotoFlow::videoEmpty : PhotoFlow::empty);
    } else if (flow_ != PhotoFlow::results && flow_ != PhotoFlow::confirm &&
               std::ranges::none_of(categories_,
                                    [this](const PhotoCategoryResult& c) { return c.kind == openedKind_; })) {
        setFlow(PhotoFlow::results);
    }
}

// Scans.

std::int64_t PhotoCleanupState::beginScan() {
    scanStop_.request_stop();
    scanStop_ = std::stop_source();
    setScanning(true, false);
    setProgressDetail({});
    setFailure(std::nullopt);
    setFlow(PhotoFlow::scanning);
    return ++scanEpoch_;
}

void PhotoCleanupState::scan() {
    if (scanning_) return;
    const std::int64_t epoch = beginScan();
    const auto started = std::chrono::steady_clock::now();
    track(AnalyticsEvent::photoScanStarted, {{"mode", std::string("library")}});
    setActivity(Activity::photoScan, true);

    using PhotoLibraryScan::Found;
    runQueued(
        &context_.workPool(), this,
        [e = engines, config = scanConfig(), relay = relay_, epoch, stop = scanStop_.get_token()] {
            const ScanProgress progress = [relay, epoch](const std::string& text) {
                relay->post([epoch, text](PhotoCleanupState& s) {
                    if (epoch == s.scanEpoch_) s.setProgressDetail(text);
                });
            };
            const auto videosBegin = [relay, epoch] {
                relay->post([epoch](PhotoCleanupState& s) {
                    if (epoch == s.scanEpoch_) s.setProgressDetail(L("photo.scan.videos"));
                });
            };
            return PhotoLibraryScan::run(e, config, progress, videosBegin, stop);
        },
        [this, epoch, started](Found found) {
            if (!found.stopped) finishScan(epoch, std::move(found.categories));
            if (epoch != scanEpoch_) return;
            if (found.failure) {
                // What the other steps found stands; with nothing found the
                // landing says why instead of an empty result.
                if (categories_.empty()) setFlow(PhotoFlow::access);
                setFailure(L("task.scanStopped", *found.failure));
                track(AnalyticsEvent::photoScanFailed,
                      {{"mode", std::string("library")}, {"reason", std::string("error")}});
            }
            if (!found.stopped) {
                track(AnalyticsEvent::photoScanCompleted,
                      {{"mode", std::string("library")},
                       {"category_count", std::int64_t(categories_.size())},
                       {"item_count", listedCount(categories_)},
                       {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(totalReclaimable()))},
                       {"result", std::string(categories_.empty() ? "empty" : "found")},
                       {"duration", AnalyticsTracker::durationSeconds(StateSupport::secondsSince(started))}});
            }
            setActivity(Activity::photoScan, false);
        },
        [](std::string reason) { return Found{.failure = std::move(reason)}; });
}

void PhotoCleanupState::finishScan(std::int64_t epoch, std::vector<PhotoCategoryResult> results) {
    if (epoch != scanEpoch_) return;
    // Choices were made among the assets of the last scan.
    ticked_ = false;
    setChoices({});
    setCategories(std::move(results));
    // What a look at changed files began before this scan knows less than it.
    ++recheckEpoch_;
    AppSettings::write(settings_, AppSettings::photoLastScanDate,
                       StateSupport::secondsSince1970(engines.now ? engines.now() : std::chrono::system_clock::now()));
    countFindings(categories_);
    completeScan();
    setFlow(categories_.empty() ? PhotoFlow::empty : PhotoFlow::results);
}

void PhotoCleanupState::scanCompressionVideos() {
    if (scanning_ || flow_ == PhotoFlow::cleaning) return;
    const std::int64_t epoch = beginScan();
    setScanning(true, true);
    const auto started = std::chrono::steady_clock::now();
    track(AnalyticsEvent::photoScanStarted, {{"mode", std::string("video_only")}});
    setProgressDetail(L("photo.scan.videos"));
    setActivity(Activity::photoScan, true);
    const std::stop_token stop = scanStop_.get_token();
    auto stopped = std::make_shared<std::optional<std::string>>();
    struct Found {
        std::vector<VideoAsset> videos;
        bool libraryHasVideos = true;
    };
    runQueued(
        &context_.workPool(), this,
        [scanner = engines.compressionScanner, hasVideos = engines.libraryHasVideos, stop] {
            Found found;
            if (scanner) found.videos = scanner(stop);
            // Only an empty answer needs telling apart: no video at all, or
            // none that would get smaller.
            if (found.videos.empty() && hasVideos && !stop.stop_requested()) found.libraryHasVideos = hasVideos();
            return found;
        },
        [this, epoch, started, stop, stopped](Found found) {
            if (stop.stop_requested() || epoch != scanEpoch_) return;
            finishVideoScan(epoch, std::move(found.videos), started, found.libraryHasVideos);
            if (*stopped) {
                if (categories_.empty()) setFlow(PhotoFlow::access);
                setFailure(L("task.scanStopped", **stopped));
            }
        },
        [stopped](std::string reason) {
            *stopped = std::move(reason);
            return Found{};
        });
}

void PhotoCleanupState::finishVideoScan(std::int64_t epoch, std::vector<VideoAsset> videos,
                                        std::chrono::steady_clock::time_point started, bool libraryHasVideos) {
    if (epoch != scanEpoch_) return;
    libraryWithoutVideos_ = videos.empty() && !libraryHasVideos;
    std::int64_t bytes = 0;
    for (const auto& v : videos) bytes += v.byteSize;
    const auto count = std::int64_t(videos.size());

    auto categories = categories_;
    std::erase_if(categories, [](const PhotoCategoryResult& c) { return c.kind == PhotoFindingKind::slimmableVideo; });
    auto choices = choices_;
    choices.erase(PhotoFindingKind::slimmableVideo);
    setChoices(std::move(choices));
    if (!videos.empty()) {
        categories.push_back({.kind = PhotoFindingKind::slimmableVideo,
                              .videos = std::move(videos),
                              .action = PhotoAction::compressVideo(videoQuality_)});
    }
    setCategories(std::move(categories));
    completeScan();
    setProgressDetail({});
    setActivity(Activity::photoScan, false);
    track(AnalyticsEvent::photoScanCompleted,
          {{"mode", std::string("video_only")},
           {"category_count", std::int64_t(count > 0 ? 1 : 0)},
           {"item_count", count},
           {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(bytes))},
           {"result", std::string(count > 0 ? "found" : "empty")},
           {"duration", AnalyticsTracker::durationSeconds(StateSupport::secondsSince(started))}});
    if (count > 0) {
        openVideoCompression();
    } else {
        setFlow(PhotoFlow::videoEmpty);
    }
}

void PhotoCleanupState::cancel() {
    const bool videoOnly = compressionScanOnly_;
    const bool wasScanning = scanning_;
    scanStop_.request_stop();
    ++scanEpoch_;
    setActivity(Activity::photoScan, false);
    setScanning(false, false);
    setProgressDetail({});
    setFlow(videoOnly ? PhotoFlow::videoAccess : PhotoFlow::access);
    if (wasScanning) track(AnalyticsEvent::photoScanCancelled, {{"mode", std::string(modeName(videoOnly))}});
}

void PhotoCleanupState::relocalizeProgress(const std::string& from, const std::string& to) {
    if (from == to || progressDetail_.empty()) return;
    setProgressDetail(ScanTextRelocalizer::relocalizeScanText(progressDetail_, from, to, kProgressPrefixes));
}

// Navigation.

void PhotoCleanupState::open(PhotoFindingKind kind) {
    switch (kind) {
        case PhotoFindingKind::screenshot:
        case PhotoFindingKind::blurry:
            setFlow(PhotoFlow::grid, kind);
            break;
        case PhotoFindingKind::liveSlimmable:
        case PhotoFindingKind::compressible:
            setFlow(PhotoFlow::slim, kind);
            break;
        case PhotoFindingKind::slimmableVideo:
            setFlow(PhotoFlow::videoSlim);
            break;
        case PhotoFindingKind::exactDuplicate:
        case PhotoFindingKind::similar:
        case PhotoFindingKind::duplicateVideo:
            setFlow(PhotoFlow::similar);
            break;
    }
    if (openedKind_ != kind) {
        openedKind_ = kind;
        emit openedKindChanged();
        // What selection() gives follows the opened category.
        emit selectionChanged();
    }
    initSelection(kind);
}

void PhotoCleanupState::initSelection(PhotoFindingKind kind) {
    ticked_ = false;
    setChoices({{kind, PhotoCleanupPlan::openingSelection(categories_, kind)}});
}

void PhotoCleanupState::openVideoCompression() {
    if (scanning_ || flow_ == PhotoFlow::cleaning) return;
    if (videoRepair_.isBusy()) {
        setVideoRepairVisible(true);
        return;
    }
    if (cropBusy()) {
        setVideoCropVisible(true);
        return;
    }
    setVideoRepairVisible(false);
    setVideoCropVisible(false);
    closePreview();
    const bool hasVideos = std::ranges::any_of(categories_, [](const PhotoCategoryResult& c) {
        return c.kind == PhotoFindingKind::slimmableVideo && !c.videos.empty();
    });
    if (hasVideos) {
        open(PhotoFindingKind::slimmableVideo);
    } else {
        setFlow(PhotoFlow::videoAccess);
    }
}

void PhotoCleanupState::openVideoCrop() {
    if (scanning_ || flow_ == PhotoFlow::cleaning) return;
    if (videoRepair_.isBusy()) {
        setVideoRepairVisible(true);
        return;
    }
    if (cropBusy() || (engines.cropChooseFolder && engines.cropChooseFolder())) {
        setVideoRepairVisible(false);
        setVideoCropVisible(true);
    }
}

void PhotoCleanupState::openVideoRepair() {
    if (scanning_ || flow_ == PhotoFlow::cleaning) return;
    if (cropBusy()) {
        setVideoCropVisible(true);
        return;
    }
    if (videoRepair_.isBusy() || videoRepair_.chooseFolder()) {
        setVideoCropVisible(false);
        setVideoRepairVisible(true);
    }
}

void PhotoCleanupState::backToLanding() {
    if (videoRepair_.isBusy()) {
        setVideoRepairVisible(true);
    } else if (cropBusy()) {
        setVideoCropVisible(true);
    } else {
        setVideoRepairVisible(false);
        setVideoCropVisible(false);
        setFlow(PhotoFlow::access);
    }
}

void PhotoCleanupState::doneToLanding() {
    ticked_ = false;
    setChoices({});
    setResult(std::nullopt);
    setCategories({});
    setFlow(PhotoFlow::access);
}

void PhotoCleanupState::reset() {
    ticked_ = false;
    setChoices({});
    setResult(std::nullopt);
    setCategories({});
    scan();
}

// Selection.

void PhotoCleanupState::selectAllDefaults() {
    setChoices(PhotoCleanupPlan::cleanAllChoices(categories_, tickedChoices()));
}

void PhotoCleanupState::toggle(const std::string& id) {
    auto next = selection();
    if (!next.erase(id)) next.insert(id);
    setSelection(std::move(next));
}

void PhotoCleanupState::setSelected(const Ids& ids, bool selected) {
    auto next = selection();
    for (const std::string& id : ids) {
        if (selected) {
            next.insert(id);
        } else {
            next.erase(id);
        }
    }
    setSelection(std::move(next));
}

void PhotoCleanupState::setPreviewIndex(std::int64_t index) {
    if (!preview_ || preview_->ids.empty()) return;
    index = std::clamp<std::int64_t>(index, 0, std::int64_t(preview_->ids.size()) - 1);
    if (preview_->index == index) return;
    preview_->index = index;
    emit previewChanged();
}

void PhotoCleanupState::openPreview(std::vector<std::string> ids, std::int64_t index,
                                    std::optional<std::string> keeperID) {
    if (ids.empty()) return;
    index = std::clamp<std::int64_t>(index, 0, std::int64_t(ids.size()) - 1);
    preview_ = PhotoPreviewContext{std::move(ids), index, std::move(keeperID)};
    emit previewChanged();
}

void PhotoCleanupState::closePreview() {
    if (!preview_) return;
    preview_.reset();
    emit previewChanged();
}

// Execution.

void PhotoCleanupState::execute() {
    // A second run while one works would act on the same assets again and
    // lower the remembered figure twice.
    if (executing_) return;
    auto groups = buildPlan();
    if (groups.empty()) return;
    auto run = std::make_shared<PhotoCleanupRun>();
    run->quality = videoQuality_;
    std::int64_t ids = 0;
    for (const auto& g : groups) ids += std::int64_t(g.ids.size());
    const std::int64_t estimated = PhotoCleanupPlan::estimatedTotal(groups);
    run->groups = std::move(groups);
    const AnalyticsParameters parameters = {{"item_count", ids},
                                            {"category_count", std::int64_t(run->groups.size())},
                                            {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(estimated))}};
    track(AnalyticsEvent::photoCleanupRequested, parameters);
    setFlow(PhotoFlow::cleaning);
    run->startedAt = engines.now ? engines.now() : std::chrono::system_clock::now();
    run->started = std::chrono::steady_clock::now();
    track(AnalyticsEvent::photoCleanupStarted, parameters);
    setProgressDetail({});
    setActivity(Activity::photoClean, true);
    // A stop asked of an earlier run must not end this one.
    if (cleanStop_.stop_requested()) cleanStop_ = std::stop_source();
    executing_ = true;
    stopping_ = false;
    setCleanProgress(std::nullopt);
    runStep(std::move(run));
}

void PhotoCleanupState::stopCleanup() {
    if (!executing_ || stopping_) return;
    stopping_ = true;
    cleanStop_.request_stop();
    emit cleanProgressChanged();
}

void PhotoCleanupState::runStep(std::shared_ptr<PhotoCleanupRun> run) {
    const std::stop_token stop = cleanStop_.get_token();
    if (run->next == run->groups.size() || stop.stop_requested()) {
        // Which planned assets left the library decides what the results
        // still list.
        runQueued(
            &context_.workPool(), this,
            [remaining = engines.remainingAssets, ids = run->plannedIds()] {
                return remaining ? remaining(ids) : std::set<std::string>(ids.begin(), ids.end());
            },
            [this, run](std::set<std::string> remaining) { finishRun(run, std::move(remaining)); },
            // Not knowing what left, the results keep listing every planned asset.
            [ids = run->plannedIds()](const std::string&) { return std::set<std::string>(ids.begin(), ids.end()); });
        return;
    }
    const PhotoActionGroup& group = run->groups[run->next];
    runQueued(
        &context_.workPool(), this,
        [e = engines, group, relay = relay_, stop] {
            const VideoProgress progress = [relay](std::int64_t done, std::int64_t total, double fraction) {
                relay->post([done, total, fraction](PhotoCleanupState& s) {
                    s.setProgressDetail(L("photo.clean.compressingVideo", done, total));
                    s.setCleanProgress(fraction);
                });
            };
            return PhotoCleanupRun::perform(e, group, kVideoConcurrency, progress, stop);
        },
        [this, run](PhotoCleanOutcome outcome) {
            run->totals.freedBytes += outcome.freedBytes;
            run->totals.count += outcome.deletedCount;
            run->totals.failed += outcome.failedCount;
            run->name(outcome.failures, categories_);
            if (stopping_ && (outcome.cancelled || outcome.failedCount > 0)) run->totals.stopped = true;
            ++run->next;
            setCleanProgress(std::nullopt);
            runStep(run);
        },
        // A step that stopped by an error changed an unknown part of its
        // group: it counts as failed, and the run goes on with the next.
        [ids = group.ids](const std::string& error) {
            PhotoCleanOutcome out = PhotoCleanOutcome::allFailed(ids, "photo.failure.unchanged");
            for (auto& failure : out.failures) failure.systemReason = error;
            out.failedCount = std::max<std::int64_t>(out.failedCount, 1);
            return out;
        });
}

void PhotoCleanupState::finishRun(const std::shared_ptr<PhotoCleanupRun>& run, std::set<std::string> remaining) {
    PhotoCleanResult totals = run->totals;
    totals.stopped = totals.stopped || (stopping_ && run->next < run->groups.size());
    setResult(totals);
    if (totals.count > 0) {
        const auto now = engines.now ? engines.now() : std::chrono::system_clock::now();
        CleanRecord record{.id = Uuid::random(),
                           .date = run->startedAt,
                           .freedBytes = totals.freedBytes,
                           .fileCount = totals.count,
                           .duration = std::chrono::duration<double>(now - run->startedAt).count(),
                           .kind = PhotoCleanupPlan::recordKind(run->groups, run->quality),
                           .itemCount = totals.count};
        if (engines.historyAppender) {
            engines.historyAppender(std::move(record));
            emit historyRecorded();
        }
    }
    // The results keep what the cleanup left: assets that left the library
    // (deleted, or replaced by smaller copies) leave every category.
    std::set<std::string> gone;
    for (const auto& id : run->plannedIds())
        if (!remaining.contains(id)) gone.insert(id);
    if (!gone.empty()) {
        setChoices(PhotoCleanupPlan::withoutAssets(choices_, gone));
        setCategories(PhotoCleanupPlan::withoutAssets(categories_, gone));
    }
    // The remembered figure is what the categories left still offer.
    countFindings(categories_);
    executing_ = false;
    stopping_ = false;
    setCleanProgress(std::nullopt);
    setFlow(PhotoFlow::done);
    const std::string_view outcome = totals.failed == 0 ? "success" : totals.count > 0 ? "partial" : "failed";
    track(AnalyticsEvent::photoCleanupCompleted,
          {{"result", std::string(outcome)},
           {"item_count", totals.count},
           {"failed_count", totals.failed},
           {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(totals.freedBytes))},
           {"duration", AnalyticsTracker::durationSeconds(StateSupport::secondsSince(run->started))}});
    setActivity(Activity::photoClean, false);
}

}  // namespace tessary

#include "moc_PhotoCleanupState.cpp"
