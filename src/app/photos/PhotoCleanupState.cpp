#include "app/photos/PhotoCleanupState.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>

#include "app/AppContext.h"
#include "app/AppSettings.h"
#include "app/QueuedContinuation.h"
#include "app/StateSupport.h"
#include "app/photos/PhotoThumbnailCache.h"
#include "core/fingerprint/VideoFingerprintStore.h"
#include "core/folder/FolderVideoReplacement.h"
#include "core/i18n/Localization.h"
#include "core/i18n/ScanTextRelocalizer.h"
#include "core/model/PhotoSensitivity.h"
#include "core/photos/FeatureStore.h"
#include "core/photos/PhotoFolderLibrary.h"
#include "core/photos/PhotoVideoCompression.h"
#include "core/photos/VideoDuplicateFinder.h"
#include "core/photos/VideoSlimEngine.h"
#include "core/support/SystemLog.h"
#include "core/telemetry/AnalyticsTracker.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using Activity = CrashReporter::Activity;

constexpr std::array<std::string_view, 6> kStageKeys = {"photo.scan.screenshots", "photo.scan.duplicates",
                                                        "photo.scan.similar",     "photo.scan.blurry",
                                                        "photo.scan.videos",      "photo.scan.done"};
const std::vector<std::string> kProgressPrefixes = {"photo.scan.", "photo.clean."};

std::string_view modeName(bool videoOnly) { return videoOnly ? "video_only" : "library"; }

// Every identifier counted as failed: what a cleaner that cannot run gives.
PhotoCleanOutcome allFailed(const PhotoCleanupState::Ids& ids) {
    return PhotoCleanOutcome{.failedCount = std::int64_t(ids.size())};
}

PhotoCleanOutcome outcomeOf(const PhotoCleaner::Result& result, const PhotoCleanupState::Ids& ids) {
    return result ? *result : allFailed(ids);
}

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

// The session's library and the folder it reads. Every engine call takes the
// library current when it starts and keeps it to its end; choosing another
// folder makes the next calls read that one.
class LibrarySlot {
public:
    LibrarySlot(Environment env, fs::path root) : env_(std::move(env)) { use(std::move(root)); }

    std::shared_ptr<PhotoFolderLibrary> library() const {
        std::lock_guard lock(mutex_);
        return library_;
    }
    fs::path root() const {
        std::lock_guard lock(mutex_);
        return root_;
    }
    void use(fs::path root) {
        std::lock_guard lock(mutex_);
        if (library_ && root == root_) return;
        library_ = std::make_shared<PhotoFolderLibrary>(PhotoFolderLibrary::defaultOptions(env_, root));
        root_ = std::move(root);
    }

private:
    const Environment env_;
    mutable std::mutex mutex_;
    fs::path root_;
    std::shared_ptr<PhotoFolderLibrary> library_;
};

// The slot's current library as the screens read it (thumbnails, previews).
class CurrentLibrary final : public PhotoLibraryProviding {
public:
    explicit CurrentLibrary(std::shared_ptr<LibrarySlot> slot) : slot_(std::move(slot)) {}
    std::vector<PhotoAssetRef> fetchAssets() override { return slot_->library()->fetchAssets(); }
    std::optional<Image> thumbnail(std::string_view id, int maxPixel) override {
        return slot_->library()->thumbnail(id, maxPixel);
    }
    std::optional<std::string> sha256OfOriginal(std::string_view id) override {
        return slot_->library()->sha256OfOriginal(id);
    }

private:
    std::shared_ptr<LibrarySlot> slot_;
};

}  // namespace

std::optional<std::string> PhotoPreviewContext::currentID() const {
    if (ids.empty()) return std::nullopt;
    if (index >= 0 && index < std::int64_t(ids.size())) return ids[std::size_t(index)];
    return ids.front();
}

// One execution: its plan, the step under way and the sums so far.
struct PhotoCleanupState::Run {
    std::vector<PhotoActionGroup> groups;
    VideoQuality quality = VideoQuality::hd720;
    std::size_t next = 0;
    std::chrono::system_clock::time_point startedAt;
    std::chrono::steady_clock::time_point started;
    PhotoCleanResult totals;
};

PhotoCleanupState::Engines PhotoCleanupState::defaultEngines(AppContext& context) {
    const std::string stored = AppSettings::read(context.settings(), AppSettings::photoLibraryFolder);
    return defaultEngines(context,
                          stored.empty() ? PhotoFolderLibrary::defaultRoot(context.environment()) : fs::path(stored));
}

PhotoCleanupState::Engines PhotoCleanupState::defaultEngines(AppContext& context, const fs::path& libraryRoot) {
    const Environment env = context.environment();
    // One library per session, as the system has one photo library: its lock
    // then orders a scan's index updates and a cleanup's changes.
    auto slot = std::make_shared<LibrarySlot>(env, libraryRoot);
    Engines e;
    e.photoScanner = [slot, env](const PhotoScanConfig& config, const ScanProgress& progress, std::stop_token stop) {
        const auto library = slot->library();
        // A fresh cache store per scan reads the caches as they are now.
        FeatureStore store(FeatureStore::defaultDirectory(env));
        PhotoScanEngine engine(*library, store, config);
        return engine.scan(progress, stop);
    };
    e.duplicateVideoScanner = [slot, env](std::stop_token stop) {
        PhotoVideoDuplicateScanner::Params params;
        params.store = VideoFingerprintStore::standard(env);
        return VideoDuplicateFinder::scanDuplicates(*slot->library(), params, stop);
    };
    e.largeVideoScanner = [slot](std::stop_token stop) {
        return VideoSlimEngine::scanLargeVideos(*slot->library(), {}, stop);
    };
    e.compressionScanner = e.largeVideoScanner;
    e.videoCompressor = [slot](const Ids& ids, VideoQuality quality, int lanes, const VideoProgress& progress,
                               std::stop_token stop) {
        PhotoVideoCompression::Params params;
        params.ids = ids;
        params.quality = quality;
        params.maxConcurrent = lanes;
        params.onProgress = [progress](int done, int total) {
            if (progress) progress(done, total);
        };
        // A copy replaces a library original only after the folder
        // cleanup's check: it decodes, lasts as long and keeps the sound.
        params.validate = [](const fs::path& original, const fs::path& copy, std::stop_token s) {
            return FolderVideoReplacement::validates(original, copy, {}, s);
        };
        const auto library = slot->library();
        return PhotoVideoCompression::compress(*library, *library, params, stop);
    };
    e.photoDeleter = [slot](const Ids& ids, std::int64_t estimated, std::stop_token stop) {
        return outcomeOf(PhotoCleaner(*slot->library()).deleteAssets(ids, estimated, stop), ids);
    };
    e.photoRecompressor = [slot](const Ids& ids, PhotoQuality quality, std::int64_t estimated, std::stop_token stop) {
        return outcomeOf(PhotoCleaner(*slot->library()).recompress(ids, quality, estimated, stop), ids);
    };
    e.liveConverter = [slot](const Ids& ids, std::int64_t estimated, std::stop_token stop) {
        return outcomeOf(PhotoCleaner(*slot->library()).convertLiveToStill(ids, estimated, stop), ids);
    };
    // A folder library is readable or not; there is no prompt to answer.
    e.accessRequester = [slot] { return PhotoFolderLibrary::requestAuthorization(slot->root()); };
    e.accessStatus = [slot] {
        switch (PhotoFolderLibrary::folderAccess(slot->root())) {
            case PhotoFolderLibrary::FolderAccess::readable:
                return Access::granted;
            case PhotoFolderLibrary::FolderAccess::refused:
                return Access::denied;
            case PhotoFolderLibrary::FolderAccess::missing:
                break;
        }
        return Access::notDetermined;
    };
    e.libraryFolder = [slot] { return slot->root(); };
    e.useLibraryFolder = [slot](const fs::path& folder) { slot->use(folder); };
    e.privacySettingsOpener = [] {
        SystemLog::sink()(LogLevel::info, "Photos", "No privacy settings to open on this system.");
    };
    e.historyAppender = [history = &context.cleanupHistory()](CleanRecord record) {
        history->append(std::move(record));
    };
    e.track = [](AnalyticsEvent event, AnalyticsParameters parameters) {
        AnalyticsTracker::shared().track(event, std::move(parameters));
    };
    e.setActivity = [](Activity activity, bool active) { CrashReporter::shared().setActivity(activity, active); };
    e.now = [&context] { return context.now(); };
    e.library = std::make_shared<CurrentLibrary>(slot);
    return e;
}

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
    const auto match =
        std::ranges::find_if(kStageKeys, [this](std::string_view key) { return L(key) == progressDetail_; });
    std::vector<std::pair<std::string, StageState>> out;
    for (auto it = kStageKeys.begin(); it != kStageKeys.end(); ++it) {
        StageState state = StageState::pending;
        if (match != kStageKeys.end() && it < match) state = StageState::done;
        if (it == match) state = *it == "photo.scan.done" ? StageState::done : StageState::active;
        out.emplace_back(std::string(*it), state);
    }
    return out;
}

std::int64_t PhotoCleanupState::reclaimableSize(const PhotoCategoryResult& category) const {
    return PhotoCleanupPlan::reclaimableSize(category, videoQuality_);
}

std::int64_t PhotoCleanupState::defaultReclaimable() const {
    return PhotoCleanupPlan::defaultReclaimable(categories_, videoQuality_);
}

std::int64_t PhotoCleanupState::selectedBytes(const std::map<std::string, std::int64_t, std::less<>>& byID) const {
    return PhotoCleanupPlan::selectedBytes(selection_, byID);
}

std::vector<PhotoActionGroup> PhotoCleanupState::buildPlan() const {
    return PhotoCleanupPlan::build(categories_, selection_, videoQuality_);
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

void PhotoCleanupState::setProgressDetail(std::string text) {
    if (progressDetail_ == text) return;
    progressDetail_ = std::move(text);
    emit progressDetailChanged();
}

void PhotoCleanupState::setCategories(std::vector<PhotoCategoryResult> categories) {
    categories_ = std::move(categories);
    emit categoriesChanged();
}

void PhotoCleanupState::setSelection(std::set<std::string> selection) {
    if (selection_ == selection) return;
    selection_ = std::move(selection);
    emit selectionChanged();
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
    QtConcurrent::run(&context_.workPool(), [request = engines.accessRequester] {
        return request && request();
    }).then(queuedTo(this, [this, videoOnly](bool granted) {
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
    }));
}

void PhotoCleanupState::chooseLibraryFolder(const fs::path& folder, bool videoOnly) {
    if (folder.empty()) return;
    AppSettings::write(settings_, AppSettings::photoLibraryFolder, folder.string());
    if (folder != libraryFolder()) {
        // What was found in another folder says nothing about this one.
        if (engines.useLibraryFolder) engines.useLibraryFolder(folder);
        setSelection({});
        setCategories({});
    }
    const bool granted = engines.accessStatus && engines.accessStatus() == Access::granted;
    if (authorized_ != granted) {
        authorized_ = granted;
        emit authorizedChanged();
    }
    emit libraryFolderChanged();
    requestAccess(videoOnly);
}

fs::path PhotoCleanupState::libraryFolder() const {
    return engines.libraryFolder ? engines.libraryFolder() : fs::path();
}

// Scans.

std::int64_t PhotoCleanupState::beginScan() {
    scanStop_.request_stop();
    scanStop_ = std::stop_source();
    setScanning(true, false);
    setProgressDetail({});
    setFlow(PhotoFlow::scanning);
    return ++scanEpoch_;
}

void PhotoCleanupState::scan() {
    if (scanning_) return;
    const std::int64_t epoch = beginScan();
    const auto started = std::chrono::steady_clock::now();
    track(AnalyticsEvent::photoScanStarted, {{"mode", std::string("library")}});
    setActivity(Activity::photoScan, true);

    struct Found {
        std::vector<PhotoCategoryResult> categories{};
        bool stopped = false;
    };
    QtConcurrent::run(&context_.workPool(), [photoScanner = engines.photoScanner,
                                             duplicateVideoScanner = engines.duplicateVideoScanner,
                                             largeVideoScanner = engines.largeVideoScanner, config = scanConfig(),
                                             relay = relay_, epoch, stop = scanStop_.get_token()] {
        // An engine that throws must still end the scan: an exception left
        // in the future would drop the continuation and leave the scan
        // running for ever.
        try {
            Found found;
            const ScanProgress progress = [relay, epoch](const std::string& text) {
                relay->post([epoch, text](PhotoCleanupState& s) {
                    if (epoch == s.scanEpoch_) s.setProgressDetail(text);
                });
            };
            if (photoScanner) {
                // A scan the engine refused for another reason than our stop
                // found nothing; the video steps still run.
                if (auto photos = photoScanner(config, progress, stop)) found.categories = std::move(*photos);
            }
            if (stop.stop_requested()) return Found{.stopped = true};
            relay->post([epoch](PhotoCleanupState& s) {
                if (epoch == s.scanEpoch_) s.setProgressDetail(L("photo.scan.videos"));
            });
            auto clusters = duplicateVideoScanner ? duplicateVideoScanner(stop) : std::vector<PhotoCluster>{};
            if (!clusters.empty()) {
                found.categories.push_back({.kind = PhotoFindingKind::duplicateVideo,
                                            .clusters = std::move(clusters),
                                            .action = PhotoAction::deleteAssets()});
            }
            if (stop.stop_requested()) return Found{.stopped = true};
            auto videos = largeVideoScanner ? largeVideoScanner(stop) : std::vector<VideoAsset>{};
            if (!videos.empty()) {
                // Always the first preset here: estimates follow the chosen one.
                found.categories.push_back({.kind = PhotoFindingKind::slimmableVideo,
                                            .videos = std::move(videos),
                                            .action = PhotoAction::compressVideo(VideoQuality::hd720)});
            }
            return found;
        } catch (const std::exception& e) {
            SystemLog::sink()(LogLevel::error, "Photos", std::string("The photo scan failed: ") + e.what());
            return Found{};
        }
    }).then(queuedTo(this, [this, epoch, started](Found found) {
        if (!found.stopped) finishScan(epoch, std::move(found.categories));
        if (epoch != scanEpoch_) return;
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
    }));
}

void PhotoCleanupState::finishScan(std::int64_t epoch, std::vector<PhotoCategoryResult> results) {
    if (epoch != scanEpoch_) return;
    setCategories(std::move(results));
    AppSettings::write(settings_, AppSettings::photoLastScanDate,
                       StateSupport::secondsSince1970(engines.now ? engines.now() : std::chrono::system_clock::now()));
    setLastReclaimableBytes(totalReclaimable());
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
    QtConcurrent::run(&context_.workPool(), [scanner = engines.compressionScanner, stop] {
        return scanner ? scanner(stop) : std::vector<VideoAsset>{};
    }).then(queuedTo(this, [this, epoch, started, stop](std::vector<VideoAsset> videos) {
        if (stop.stop_requested() || epoch != scanEpoch_) return;
        finishVideoScan(epoch, std::move(videos), started);
    }));
}

void PhotoCleanupState::finishVideoScan(std::int64_t epoch, std::vector<VideoAsset> videos,
                                        std::chrono::steady_clock::time_point started) {
    if (epoch != scanEpoch_) return;
    std::int64_t bytes = 0;
    for (const auto& v : videos) bytes += v.byteSize;
    const auto count = std::int64_t(videos.size());

    auto categories = categories_;
    std::erase_if(categories, [](const PhotoCategoryResult& c) { return c.kind == PhotoFindingKind::slimmableVideo; });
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
    }
    initSelection(kind);
}

void PhotoCleanupState::initSelection(PhotoFindingKind kind) {
    setSelection(PhotoCleanupPlan::openingSelection(categories_, kind));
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
    setSelection({});
    setResult(std::nullopt);
    setCategories({});
    setFlow(PhotoFlow::access);
}

void PhotoCleanupState::reset() {
    setSelection({});
    setResult(std::nullopt);
    setCategories({});
    scan();
}

// Selection.

void PhotoCleanupState::selectAllDefaults() { setSelection(PhotoCleanupPlan::cleanAllSelection(categories_)); }

void PhotoCleanupState::toggle(const std::string& id) {
    auto next = selection_;
    if (!next.erase(id)) next.insert(id);
    setSelection(std::move(next));
}

void PhotoCleanupState::setSelected(const Ids& ids, bool selected) {
    auto next = selection_;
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
    auto run = std::make_shared<Run>();
    run->quality = videoQuality_;
    std::int64_t ids = 0;
    std::int64_t estimated = 0;
    for (const auto& g : groups) {
        ids += std::int64_t(g.ids.size());
        estimated += g.estimatedFreedBytes;
    }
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
    executing_ = true;
    runStep(std::move(run));
}

void PhotoCleanupState::runStep(std::shared_ptr<Run> run) {
    if (run->next == run->groups.size()) {
        finishRun(run);
        return;
    }
    const PhotoActionGroup& group = run->groups[run->next];
    QtConcurrent::run(&context_.workPool(), [e = engines, group, relay = relay_, stop = cleanStop_.get_token()] {
        const Ids& ids = group.ids;
        return std::visit(
            [&](const auto& a) -> PhotoCleanOutcome {
                using A = std::decay_t<decltype(a)>;
                if constexpr (std::is_same_v<A, PhotoAction::Recompress>) {
                    return e.photoRecompressor ? e.photoRecompressor(ids, a.quality, group.bytes, stop)
                                               : allFailed(ids);
                } else if constexpr (std::is_same_v<A, PhotoAction::CompressVideo>) {
                    const VideoProgress progress = [relay](std::int64_t done, std::int64_t total) {
                        relay->post([done, total](PhotoCleanupState& s) {
                            s.setProgressDetail(L("photo.clean.compressingVideo", done, total));
                        });
                    };
                    return e.videoCompressor ? e.videoCompressor(ids, a.quality, kVideoConcurrency, progress, stop)
                                             : allFailed(ids);
                } else if constexpr (std::is_same_v<A, PhotoAction::Delete>) {
                    return e.photoDeleter ? e.photoDeleter(ids, group.bytes, stop) : allFailed(ids);
                } else {
                    return e.liveConverter ? e.liveConverter(ids, group.bytes, stop) : allFailed(ids);
                }
            },
            group.action.value);
    }).then(queuedTo(this, [this, run](PhotoCleanOutcome outcome) {
        run->totals.freedBytes += outcome.freedBytes;
        run->totals.count += outcome.deletedCount;
        run->totals.failed += outcome.failedCount;
        ++run->next;
        runStep(run);
    }));
}

void PhotoCleanupState::finishRun(const std::shared_ptr<Run>& run) {
    const PhotoCleanResult totals = run->totals;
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
    // Never below zero, whatever was freed or stored before.
    const std::int64_t freed = std::max<std::int64_t>(0, totals.freedBytes);
    setLastReclaimableBytes(std::max<std::int64_t>(0, lastReclaimableBytes() - freed));
    executing_ = false;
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
