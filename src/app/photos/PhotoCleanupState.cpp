/*
 * Holds what the Photos cleanup pages show and announces its changes: the found categories, the
 * choices made in them, the page on view and the video tools beside it. Setters store first and
 * emit afterwards, so a listener reads the new value. Sums and plans are not kept but computed on
 * demand by PhotoCleanupPlan from the categories, the choices and the video quality. open() ties
 * the page, the opened category and the reviewed category together, which narrows buildPlan() to
 * that one category until selectAllDefaults() or forgetChoices() lifts the limit.
 */
#include "app/photos/PhotoCleanupState.h"

#include <algorithm>

#include "app/AppContext.h"
#include "app/AppSettings.h"
#include "app/photos/PhotoThumbnailCache.h"
#include "core/model/PhotoSensitivity.h"

namespace tessary {
namespace {

using Activity = CrashReporter::Activity;

// A stored level that names no case reads as the default.
PhotoSensitivity storedLevel(const Settings& settings, const AppSettings::TextKey& key) {
    return Json::enumFromText<PhotoSensitivity>(AppSettings::read(settings, key)).value_or(PhotoSensitivity::standard);
}

template <class T>
T byLevel(PhotoSensitivity level, T loose, T standard, T strict) {
    return level == PhotoSensitivity::loose ? loose : level == PhotoSensitivity::strict ? strict : standard;
}

}  // namespace

// The relay gets this object's address but is held by a shared pointer, so it may outlive the
// state; the destructor detaches it for that reason.
PhotoCleanupState::PhotoCleanupState(AppContext& context, Engines engines, VideoRepairSession::Engines repairEngines,
                                     QObject* parent)
    : QObject(parent),
      engines(std::move(engines)),
      context_(context),
      settings_(context.settings()),
      relay_(std::make_shared<Relay>(this)),
      videoRepair_(context.workPool(), std::move(repairEngines)),
      videoQuality_(preferredVideoQuality(context.settings())) {}

// The cache is made on first use, and the choice between the two kinds is made then. Without a
// library engine its loader yields no image, so callers get a working cache either way.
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
    // Detaching comes before the stop requests, so that whatever they set off no longer reaches an
    // object being destroyed.
    relay_->detach();
    scanStop_.request_stop();
    cleanStop_.request_stop();
}

// Unlike the destructor, this leaves the relay attached. Raising the epoch makes the scan under
// way differ from the current number, while the clean is only asked to stop.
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
    // The two thresholds move in opposite directions: from loose to strict the similarity
    // threshold falls from 0.42 to 0.28, while the blur threshold rises from 20 to 45. The
    // standard level keeps the defaults of PhotoScanConfig.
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

double PhotoCleanupState::scanFraction() const { return PhotoScanStages::fraction(progressDetail_, stageShare_); }

// The reference points into choices_ or to a shared empty set. It must not be held across
// setChoices(), which replaces the map; toggle() and setSelected() therefore copy it first.
const std::set<std::string>& PhotoCleanupState::selection() const {
    static const std::set<std::string> kNone;
    const auto it = choices_.find(openedKind_);
    return it == choices_.end() ? kNone : it->second;
}

std::int64_t PhotoCleanupState::reclaimableSize(const PhotoCategoryResult& category) const {
    return PhotoCleanupPlan::reclaimableSize(category, videoQuality_);
}

// What a page showed selected is a choice like a tick: the clean-all takes
// it as it was shown.
std::int64_t PhotoCleanupState::defaultReclaimable() const {
    return PhotoCleanupPlan::defaultReclaimable(categories_, choices_, videoQuality_);
}

// Gives the steps of a clean-all without storing its choices; selectAllDefaults() is what makes
// them the current ones.
std::vector<PhotoActionGroup> PhotoCleanupState::cleanAllPlan() const {
    return PhotoCleanupPlan::build(categories_, PhotoCleanupPlan::cleanAllChoices(categories_, choices_),
                                   videoQuality_);
}

std::int64_t PhotoCleanupState::selectedBytes(const std::map<std::string, std::int64_t, std::less<>>& byID) const {
    return PhotoCleanupPlan::selectedBytes(selection(), byID);
}

std::vector<PhotoActionGroup> PhotoCleanupState::buildPlan() const {
    if (!reviewedKind_) return PhotoCleanupPlan::build(categories_, choices_, videoQuality_);
    // A page's review never carries what other pages hold.
    PhotoChoices only;
    // An undecided category leaves the map empty, and the plan then has no steps. With 3 blurry
    // photos and 5 screenshots chosen, a review of the blurry ones plans from those 3 alone.
    if (const auto it = choices_.find(*reviewedKind_); it != choices_.end()) only.insert(*it);
    return PhotoCleanupPlan::build(categories_, only, videoQuality_);
}

// Setters that announce.

void PhotoCleanupState::setFlow(PhotoFlow flow, std::optional<PhotoFindingKind> kind) {
    // Only these two pages carry a kind. It is dropped before the comparison, so the same page
    // with a stray kind does not count as a change.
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

// Changes the quality for this state only; the stored preference is not written here. Figures
// computed later use the new value.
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

// All three flags are set before the one signal, so a listener that sees the scan end also sees
// the video scan completed. setScanning() would emit before that flag was set, or not at all if
// nothing else changed.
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

// No scanFractionChanged follows the reset of the share, so whatever shows scanFraction() has to
// listen to progressDetailChanged as well.
void PhotoCleanupState::setProgressDetail(std::string text) {
    if (progressDetail_ == text) return;
    progressDetail_ = std::move(text);
    // A new stage starts from its beginning.
    stageShare_ = 0;
    emit progressDetailChanged();
}

void PhotoCleanupState::setStageShare(double share) {
    // Clamping before the comparison keeps repeated values beyond the end, such as 1.1 and then
    // 1.2, from being announced again.
    share = std::clamp(share, 0.0, 1.0);
    if (share == stageShare_) return;
    stageShare_ = share;
    emit scanFractionChanged();
}

// Announces even an equal list, and leaves the choices alone. Callers that replace the findings
// have to drop or adjust the choices themselves, as doneToLanding() and reset() do.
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
    // An empty set is stored too: the category then counts as decided, and a clean-all does not
    // fill it with defaults.
    next[openedKind_] = std::move(selection);
    setChoices(std::move(next));
}

void PhotoCleanupState::forgetChoices() {
    reviewedKind_.reset();
    setChoices({});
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
    // Kept apart from categories_, so emptying the pages' list on the way back to the landing does
    // not change the stored figure.
    counted_ = std::move(categories);
    setLastReclaimableBytes(std::max<std::int64_t>(0, PhotoCleanupPlan::totalReclaimable(counted_, videoQuality_)));
}

void PhotoCleanupState::track(AnalyticsEvent event, AnalyticsParameters parameters) {
    if (engines.track) engines.track(event, std::move(parameters));
}

void PhotoCleanupState::setActivity(Activity activity, bool active) {
    if (engines.setActivity) engines.setActivity(activity, active);
}

// Without a crop engine the tool counts as idle.
bool PhotoCleanupState::cropBusy() const { return engines.cropBusy && engines.cropBusy(); }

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
            // These three kinds share one page and pass no kind; openedKind_ tells which of them
            // is open.
            setFlow(PhotoFlow::similar);
            break;
    }
    // Set even if the category was already the opened one, because selectAllDefaults() and
    // forgetChoices() clear it without touching openedKind_.
    reviewedKind_ = kind;
    if (openedKind_ != kind) {
        openedKind_ = kind;
        emit openedKindChanged();
        // What selection() gives follows the opened category.
        emit selectionChanged();
    }
    // A category shown before, on its page or in a review, shows what it
    // held there.
    if (!choices_.contains(kind)) initSelection(kind);
}

// Overwrites whatever the category held, so open() calls it only for a category without an entry;
// otherwise the user's ticks would be lost.
void PhotoCleanupState::initSelection(PhotoFindingKind kind) {
    auto next = choices_;
    next[kind] = PhotoCleanupPlan::openingSelection(categories_, kind);
    setChoices(std::move(next));
}

void PhotoCleanupState::openVideoCompression() {
    // No video tool opens during a scan or a clean. Past that, a busy tool is brought to the front
    // instead of the page asked for, with repair checked before crop here.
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
    // A category may be present with no videos in it, so its kind alone is not enough to open the
    // compression page.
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
    // The folder is asked for only when no crop is running; a false answer leaves the page and
    // both tools as they were.
    if (cropBusy() || (engines.cropChooseFolder && engines.cropChooseFolder())) {
        setVideoRepairVisible(false);
        setVideoCropVisible(true);
    }
}

void PhotoCleanupState::openVideoRepair() {
    if (scanning_ || flow_ == PhotoFlow::cleaning) return;
    // The mirror of openVideoCrop(): each tool gives way to the other while that one is busy.
    if (cropBusy()) {
        setVideoCropVisible(true);
        return;
    }
    if (videoRepair_.isBusy() || videoRepair_.chooseFolder()) {
        setVideoCropVisible(false);
        setVideoRepairVisible(true);
    }
}

// While a tool is busy the page stays and the tool is shown. Otherwise only the page changes:
// categories and choices are kept, unlike in doneToLanding().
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
    // Choices go before the categories, so listeners to the emptied list no longer find
    // identifiers chosen from it.
    forgetChoices();
    setResult(std::nullopt);
    setCategories({});
    setFlow(PhotoFlow::access);
}

void PhotoCleanupState::reset() {
    forgetChoices();
    setResult(std::nullopt);
    setCategories({});
    scan();
}

// Selection.

void PhotoCleanupState::selectAllDefaults() {
    // Has to come before setChoices(), whose signal may lead a listener to buildPlan(): with a
    // reviewed category still set, that plan would cover one category instead of all.
    reviewedKind_.reset();
    setChoices(PhotoCleanupPlan::cleanAllChoices(categories_, choices_));
}

void PhotoCleanupState::toggle(const std::string& id) {
    auto next = selection();
    // erase() returns how many it removed, so 0 means the asset was not chosen: with a and b
    // chosen, toggling b leaves a, and toggling c adds it.
    if (!next.erase(id)) next.insert(id);
    setSelection(std::move(next));
}

void PhotoCleanupState::setSelected(const Ids& ids, bool selected) {
    // The whole batch is applied to a copy and stored once, so listeners get at most one signal
    // however many assets change.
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
    // The empty check also protects the clamp, whose upper bound would be -1, below its lower
    // bound. With 3 assets, index 5 becomes 2 and -1 becomes 0.
    if (!preview_ || preview_->ids.empty()) return;
    index = std::clamp<std::int64_t>(index, 0, std::int64_t(preview_->ids.size()) - 1);
    if (preview_->index == index) return;
    preview_->index = index;
    emit previewChanged();
}

void PhotoCleanupState::openPreview(std::vector<std::string> ids, std::int64_t index,
                                    std::optional<std::string> keeperID) {
    // An empty list is ignored, and a preview that is already open stays as it is.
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

}  // namespace tessary

#include "moc_PhotoCleanupState.cpp"
