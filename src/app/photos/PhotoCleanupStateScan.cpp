// Access to the library, its folder and the scans of it.

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <memory>
#include <string_view>

#include "app/AppContext.h"
#include "app/AppSettings.h"
#include "app/QueuedContinuation.h"
#include "app/StateSupport.h"
#include "app/photos/PhotoCleanupState.h"
#include "app/photos/PhotoLibraryScan.h"
#include "core/i18n/Localization.h"
#include "core/i18n/ScanTextRelocalizer.h"
#include "core/telemetry/AnalyticsTracker.h"
#include "platform/Paths.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using Activity = CrashReporter::Activity;

// Progress texts are made from keys under these prefixes, such as photo.scan.videos and
// photo.clean.compressingVideo. relocalizeProgress passes the list on, so a progress text from a
// key elsewhere needs its prefix added here.
const std::vector<std::string> kProgressPrefixes = {"photo.scan.", "photo.clean."};

// Serves the failed and cancelled events. The started and completed events write the same two
// words as literals, so a renamed mode must change in both places.
std::string_view modeName(bool videoOnly) { return videoOnly ? "video_only" : "library"; }

// Assets a library result lists: items, videos and every cluster member.
std::int64_t listedCount(const std::vector<PhotoCategoryResult>& categories) {
    // Nothing is deduplicated: an asset listed in two categories counts twice. Two items, one
    // video and clusters of three and two members give 8.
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
    // Both directions matter. With the library at /a/lib, a change reported for /a reaches it from
    // above and one for /a/lib/2020 lies within it; /a/other matches neither way.
    return Paths::isAtOrBelow(first.string(), second.string()) || Paths::isAtOrBelow(second.string(), first.string());
}

}  // namespace

// Access.

void PhotoCleanupState::onAppear() {
    const bool granted = engines.accessStatus && engines.accessStatus() == Access::granted;
    if (authorized_ != granted) {
        authorized_ = granted;
        emit authorizedChanged();
    }
    // With access granted the current step stays, so coming back to the tool does not disturb
    // results or a scan. The video-only access step already asks for access and is left alone too.
    if (granted || flow_ == PhotoFlow::videoAccess) return;
    setFlow(PhotoFlow::access);
}

void PhotoCleanupState::requestAccess(bool videoOnly) {
    const Access status = engines.accessStatus ? engines.accessStatus() : Access::notDetermined;
    // Only a denial leads to the system settings. A missing folder, or a setup without a status
    // function, still goes through the requester below.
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
            // The scan follows the grant directly. A refusal leaves the step as it is and is only
            // recorded.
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
    // Written before the comparison, so that choosing the folder already in use still stores it as
    // the user's choice.
    AppSettings::write(settings_, AppSettings::photoLibraryFolder, folder.string());
    if (folder != libraryFolder()) {
        // What was found in another folder says nothing about this one.
        if (engines.useLibraryFolder) engines.useLibraryFolder(folder);
        forgetChoices();
        setCategories({});
        // A look at the old folder's files may still be on the pool; the raised number makes
        // libraryFilesChanged drop its answer when it arrives.
        ++recheckEpoch_;
        // The stored date and figure both describe a scan of the old folder, so they are cleared
        // together. finishScan writes both again.
        AppSettings::write(settings_, AppSettings::photoLastScanDate, 0.0);
        countFindings({});
    }
    // Asked after the switch, so the answer is about the folder now in use, and asked even when
    // the folder is the same, since its access may have changed meanwhile.
    const bool granted = engines.accessStatus && engines.accessStatus() == Access::granted;
    if (authorized_ != granted) {
        authorized_ = granted;
        emit authorizedChanged();
    }
    emit libraryFolderChanged();
}

fs::path PhotoCleanupState::libraryFolder() const {
    // Without a folder function the path is empty. switchLibraryFolder refuses empty folders, so
    // it then treats each choice as a change of library.
    return engines.libraryFolder ? engines.libraryFolder() : fs::path();
}

void PhotoCleanupState::libraryFilesChanged(const fs::path& where) {
    // counted_ can hold assets that categories_ no longer lists, so both are checked. merge keeps
    // entries already present: for an asset in both, the size from categories_ is used.
    auto sizes = PhotoCleanupPlan::fileSizeByID(categories_);
    sizes.merge(PhotoCleanupPlan::fileSizeByID(counted_));
    if (where.empty() || sizes.empty() || !engines.changedAssets) return;
    const std::int64_t epoch = ++recheckEpoch_;
    // Resolving the two paths and checking the files touches the disk, so both happen on the pool.
    // The sizes and the library folder are taken here, on the main thread, and the work needs
    // nothing from the state.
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
    // The preview keeps its own list of identifiers, which the filtering below does not reach. One
    // changed asset anywhere in that list closes it, not just the one being shown.
    if (preview_ && std::ranges::any_of(preview_->ids, [&](const std::string& id) { return changed.contains(id); }))
        closePreview();
    // Choices shrink before categories. The other order would for a moment leave assets chosen
    // that no category lists, visible to whoever reacts to the category change.
    setChoices(PhotoCleanupPlan::withoutAssets(choices_, changed));
    setCategories(PhotoCleanupPlan::withoutAssets(categories_, changed));
    // counted_ is filtered on its own rather than copied from categories_, because the two can
    // differ: a video-only scan, for one, replaces a category without counting it.
    countFindings(PhotoCleanupPlan::withoutAssets(counted_, changed));
    // A page whose category has gone gives way to the results, results with
    // nothing left to the empty screen.
    const bool reviewing = flow_ == PhotoFlow::results || flow_ == PhotoFlow::grid || flow_ == PhotoFlow::similar ||
                           flow_ == PhotoFlow::slim || flow_ == PhotoFlow::videoSlim || flow_ == PhotoFlow::confirm;
    // In the other steps, such as scanning or cleaning, the findings still shrink but the step is
    // not changed from here.
    if (!reviewing) return;
    if (categories_.empty()) {
        setFlow(flow_ == PhotoFlow::videoSlim ? PhotoFlow::videoEmpty : PhotoFlow::empty);
    } else if (flow_ != PhotoFlow::results && flow_ != PhotoFlow::confirm &&
               std::ranges::none_of(categories_,
                                    [this](const PhotoCategoryResult& c) { return c.kind == openedKind_; })) {
        // Example: the similar page is open, its last cluster goes and slimmable videos remain, so
        // the results are shown. The confirm step is exempt because it does not depend on the
        // opened category alone.
        setFlow(PhotoFlow::results);
    }
}

// Scans.

std::int64_t PhotoCleanupState::beginScan() {
    scanStop_.request_stop();
    // A stop source cannot be reset once stopped, so each scan gets a new one while the old scan
    // keeps its stopped token. Callers must therefore take their token after beginScan, not
    // before.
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
    // The work captures copies and the relay, never the state itself, which may be destroyed while
    // the pool is still busy. The configuration is read now, so settings changed during the scan
    // count for the next one.
    runQueued(
        &context_.workPool(), this,
        [e = engines, config = scanConfig(), relay = relay_, epoch, stop = scanStop_.get_token()] {
            const ScanProgress progress = [relay, epoch](const std::string& text) {
                relay->post([epoch, text](PhotoCleanupState& s) {
                    // Compared on delivery, on the main thread: a text posted just before a cancel
                    // but delivered after it is dropped too.
                    if (epoch == s.scanEpoch_) s.setProgressDetail(text);
                });
            };
            const auto videosBegin = [relay, epoch] {
                relay->post([epoch](PhotoCleanupState& s) {
                    if (epoch == s.scanEpoch_) s.setProgressDetail(L("photo.scan.videos"));
                });
            };
            // The engine reports every sample; the screen needs a step of
            // its bar, so only a new thousandth is posted.
            const PhotoCleanupState::ScanFraction videoProgress =
                [relay, epoch, shown = std::make_shared<std::atomic<int>>(0)](double fraction) {
                    // 0.1231 and 0.1238 both give step 123, so the second is not posted; 0.1245
                    // gives 124 and is. The clamp keeps a fraction outside 0 to 1 from producing a
                    // step of its own.
                    const int step = int(std::clamp(fraction, 0.0, 1.0) * 1000);
                    // Reports may come from several threads. The exchange stores the step and
                    // returns the previous one in a single operation, so two threads reaching the
                    // same new step post it once.
                    if (shown->exchange(step) == step) return;
                    relay->post([epoch, fraction](PhotoCleanupState& s) {
                        // The generation alone is not enough: a late fraction of this scan could
                        // arrive when another stage's text is showing and would be taken as that
                        // stage's share.
                        if (epoch == s.scanEpoch_ && s.progressDetail_ == L("photo.scan.videos"))
                            s.setStageShare(fraction);
                    });
                };
            return PhotoLibraryScan::run(e, config, progress, videosBegin, videoProgress, stop);
        },
        [this, epoch, started](Found found) {
            if (!found.stopped) finishScan(epoch, std::move(found.categories));
            // finishScan checks the generation for itself; this check covers the rest. Without it
            // an outdated scan would show its failure and switch off the activity of a newer scan.
            if (epoch != scanEpoch_) return;
            if (found.failure) {
                // What the other steps found stands; with nothing found the
                // landing says why instead of an empty result.
                if (categories_.empty()) setFlow(PhotoFlow::access);
                setFailure(L("task.scanStopped", *found.failure));
                track(AnalyticsEvent::photoScanFailed,
                      {{"mode", std::string("library")}, {"reason", std::string("error")}});
            }
            // The figures are read back from the state, so finishScan must have stored the
            // categories first.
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
    forgetChoices();
    setCategories(std::move(results));
    // What a look at changed files began before this scan knows less than it.
    ++recheckEpoch_;
    AppSettings::write(settings_, AppSettings::photoLastScanDate,
                       StateSupport::secondsSince1970(engines.now ? engines.now() : std::chrono::system_clock::now()));
    // The results were moved into the member above, so the member is what gets counted. Only the
    // library scan writes the date and figure here; the video-only scan leaves both alone.
    countFindings(categories_);
    completeScan();
    setFlow(categories_.empty() ? PhotoFlow::empty : PhotoFlow::results);
}

void PhotoCleanupState::scanCompressionVideos() {
    // Refused during a cleanup as well: the run names its failures and builds its record from
    // categories_, which this scan would change, and beginScan would take the screen off the
    // cleaning step.
    if (scanning_ || flow_ == PhotoFlow::cleaning) return;
    const std::int64_t epoch = beginScan();
    // beginScan has just set the video-only flag to false, so it is raised afterwards. cancel()
    // reads it to return to the right access step. The progress text must likewise wait, because
    // beginScan clears it.
    setScanning(true, true);
    const auto started = std::chrono::steady_clock::now();
    track(AnalyticsEvent::photoScanStarted, {{"mode", std::string("video_only")}});
    setProgressDetail(L("photo.scan.videos"));
    setActivity(Activity::photoScan, true);
    const std::stop_token stop = scanStop_.get_token();
    // Found has no place for an error, so the error handler leaves the reason here and the
    // continuation reads it.
    auto stopped = std::make_shared<std::optional<std::string>>();
    struct Found {
        std::vector<VideoAsset> videos;
        // True unless the library was asked and said no, so a stopped, failed or unanswerable
        // check never claims that the library has no videos.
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
            // This drops errors too: a scan the user cancelled shows no failure.
            if (stop.stop_requested() || epoch != scanEpoch_) return;
            finishVideoScan(epoch, std::move(found.videos), started, found.libraryHasVideos);
            // Comes after finishVideoScan, which sees the empty result of an error and moves to
            // the empty video screen; with no categories the access step replaces that.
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
    // Bytes and count are taken now because the list is moved into its category below, and the
    // event and the final choice of step still need them.
    std::int64_t bytes = 0;
    for (const auto& v : videos) bytes += v.byteSize;
    const auto count = std::int64_t(videos.size());

    // Only the slimmable video category is replaced; what a library scan found in the others
    // stays, with its choices. The old video choice goes because it named videos of the earlier
    // list.
    auto categories = categories_;
    std::erase_if(categories, [](const PhotoCategoryResult& c) { return c.kind == PhotoFindingKind::slimmableVideo; });
    auto choices = choices_;
    choices.erase(PhotoFindingKind::slimmableVideo);
    setChoices(std::move(choices));
    if (!videos.empty()) {
        // Added only when there are videos, so no empty category is listed and categories_.empty()
        // still means that nothing was found.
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
    // Both flags are read before setScanning clears them.
    const bool videoOnly = compressionScanOnly_;
    const bool wasScanning = scanning_;
    scanStop_.request_stop();
    // The stop request only asks the work to end. The raised generation is what drops texts and
    // results already on their way.
    ++scanEpoch_;
    setActivity(Activity::photoScan, false);
    setScanning(false, false);
    setProgressDetail({});
    setFlow(videoOnly ? PhotoFlow::videoAccess : PhotoFlow::access);
    // Called with no scan running, this still returns to the access step but reports no
    // cancellation.
    if (wasScanning) track(AnalyticsEvent::photoScanCancelled, {{"mode", std::string(modeName(videoOnly))}});
}

void PhotoCleanupState::relocalizeProgress(const std::string& from, const std::string& to) {
    if (from == to || progressDetail_.empty()) return;
    setProgressDetail(ScanTextRelocalizer::relocalizeScanText(progressDetail_, from, to, kProgressPrefixes));
}

}  // namespace tessary
