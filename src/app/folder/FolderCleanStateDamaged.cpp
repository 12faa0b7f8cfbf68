// The inspection and re-encoding of damaged videos.

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <memory>

#include "app/QueuedContinuation.h"
#include "app/folder/FolderCleanState.h"
#include "core/folder/FolderCorruptedVideos.h"
#include "core/i18n/Localization.h"
#include "platform/Paths.h"

namespace tessary {

namespace {

using Flow = FolderCleanFlow;

}  // namespace

// Damaged videos.

std::vector<FolderMediaFile> FolderCleanState::corruptedVideos() const {
    // A run's outcome holds what the scan set apart and what the run set aside.
    if (outcome_) return outcome_->corruptedVideos;
    // Without an outcome the list comes from the scan, and only in the results or empty flow. In
    // the other flows it is empty even when the scan found damaged videos, so callers that change
    // the flow must take their copy first.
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

// Measures each damaged video on a worker, then opens the review with what could be measured. Its
// completion goes one of three ways: an error returns to the flow it started from with a failure,
// no usable report also returns there, and anything else moves on to corruptedReview.
void FolderCleanState::inspectCorruptedVideos() {
    if ((flow_ != Flow::done && flow_ != Flow::results && flow_ != Flow::empty) || !hasCorruptedVideos()) return;
    // Copied before setFlow below: once the flow is corruptedScanning, corruptedVideos would
    // return nothing for a list that comes from the scan.
    const auto videos = corruptedVideos();
    corruptedOrigin_ = flow_;
    setCorrupted({}, {});
    resetWork(static_cast<std::int64_t>(videos.size()));
    beginProgress(FolderWorkMeter({}, {}, static_cast<std::int64_t>(videos.size())), now());
    setFlow(Flow::corruptedScanning);
    // The raised epoch makes the completion of any earlier work fail its scanEpoch_ check, so an
    // old inspection cannot overwrite this one.
    const std::int64_t epoch = ++scanEpoch_;
    std::map<std::string, std::int64_t> savings;
    // A video without its index has nothing to measure.
    std::set<std::string> indexMissing;
    if (result()) {
        for (const auto& v : result()->slimmableVideos) savings.emplace(v.file.url, v.savedBytes);
        for (const auto& d : result()->damagedVideos)
            if (d.kind == FolderDamagedVideo::Kind::indexMissing) indexMissing.insert(d.file.url);
    }

    // A stop source cannot be rearmed once stopped, so the earlier inspection is told to end and
    // this one gets a source of its own.
    inspectionStop_.request_stop();
    inspectionStop_ = std::stop_source();
    const QPointer<FolderCleanState> guard(this);
    // Carries an error from the failure handler to the completion, which otherwise could not tell
    // an empty report list caused by an error from one that found nothing.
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
                // One entry goes in for each video, even when nothing is measured, because the
                // completion pairs reports[i] with videos[i]. Skipping an entry would attach
                // figures to the wrong file.
                reports.push_back(scanner && !indexMissing.contains(v.url) ? scanner(v.url) : std::nullopt);
                post(guard, epoch, [name = Paths::lastComponent(v.url)](FolderCleanState& s) {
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
            // Bounded by both lists, as an inspection stopped early returns fewer reports than
            // videos: with five videos and a stop after the second, only the first two are read.
            for (std::size_t i = 0; i < reports.size() && i < videos.size(); ++i) {
                if (indexMissing.contains(videos[i].url)) {
                    // Listed with empty figures and no saving; the last flag is what later keeps
                    // toggleCorrupted from selecting it.
                    infos.push_back({videos[i], {}, 0, true});
                    continue;
                }
                if (!reports[i]) continue;
                const auto saving = savings.find(videos[i].url);
                // The saving is the one the scan estimated for the same path, or 0 when the scan
                // did not list the video as slimmable.
                infos.push_back({videos[i], *reports[i], saving == savings.end() ? 0 : saving->second});
            }
            if (infos.empty()) {
                // Nothing measurable: the inspection is not offered again.
                if (outcome_) {
                    auto cleared = *outcome_;
                    cleared.corruptedVideos.clear();
                    setOutcome(std::move(cleared));
                } else if (result()) {
                    // Changed in place, which is allowed because damaged videos are not among the
                    // files the selection table points to.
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
    // erase returns 0 when the path was not selected, and only then is it inserted, so one call
    // flips the mark either way.
    if (!next.erase(url)) next.insert(url);
    setCorrupted(corruptedInfos_, std::move(next));
}

bool FolderCleanState::isCorruptedSelected(const std::string& url) const { return corruptedSelected_.contains(url); }

bool FolderCleanState::canCompressCorrupted() const {
    return flow_ == Flow::corruptedReview && !corruptedSelected_.empty();
}

// Re-encodes the selected videos on a worker and folds the result into the outcome already shown,
// or into a new one built from the scan. It ends in the done flow, also after an error, since the
// failure handler turns that into an outcome too.
void FolderCleanState::compressCorruptedVideos() {
    if (!canCompressCorrupted()) return;
    std::vector<FolderMediaFile> files;
    // Walks the reviewed list and not the selection, so the files keep the order of the review and
    // a selected path that is not listed is left out.
    for (const auto& info : corruptedInfos_)
        if (corruptedSelected_.contains(info.file.url)) files.push_back(info.file);
    if (files.empty()) return;
    // From the scan's results, the videos the scan set apart stay listed as
    // a run's would.
    FolderCleanOutcome base = outcome_.value_or(FolderCleanOutcome{});
    // Read from the scan directly, because corruptedVideos gives nothing in the review flow
    // without an outcome. With three damaged videos and one selected, the base lists all three.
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
    // A new source for this run, so that a stop requested for an earlier run does not end this one
    // at once.
    runStop_ = std::stop_source();
    const QPointer<FolderCleanState> guard(this);
    // Called from the worker, so it leaves the state alone and posts the change to it, with the
    // guard and the epoch to tell whether it still applies.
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
