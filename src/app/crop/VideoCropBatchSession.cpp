/*
 * Runs a folder's videos through two asynchronous chains on the main thread: scan, walk and
 * analyzeNext per file up to finishScan, then exportSelected, exportNext, validate and finishItem
 * per video up to finishRun. Each step hands its slow part to the pool with runQueued and is
 * continued by a queued callback, which starts the next index, so one file is in work at a time.
 * The chains share stop_, stopped_, activeWorkID_ and the progress counters, which is why scan
 * refuses to start while busy and exportSelected starts only in review. File snapshots link the
 * steps: a video changed since its analysis, or a copy changed since it was written, is not
 * accepted.
 */
#include "app/crop/VideoCropBatchSession.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <system_error>

#include "app/QueuedContinuation.h"
#include "app/video/VideoToolDiscovery.h"
#include "core/crop/VideoCropDestination.h"
#include "core/crop/VideoCropExporter.h"
#include "core/folder/FolderVideoReplacement.h"
#include "core/telemetry/AnalyticsTracker.h"
#include "platform/Trash.h"

namespace tessary {
namespace fs = std::filesystem;

namespace {

using Kind = VideoCropError::Kind;

// Share of an item's bar for writing the copy, and where its check starts.
constexpr double kExportShare = 0.9;
// Export reports reach at most 0.9, so the step to 0.92 shows that the copy is written and its
// check has begun.
constexpr double kValidationStart = 0.92;

// The condition for a crop to be offered, set or exported: the insets must cut something off and
// still leave a valid rectangle within the shown size. analyzeNext, updateRegion and
// selectedCandidates all apply it.
bool usable(const VideoCropInsets& insets, const VideoCropAnalysis& analysis) {
    return insets.hasCrop() && insets.rect(analysis.displaySize).has_value();
}

// Leaves output and both snapshots empty. backToReview therefore keeps the video in the list, and
// besideOriginal() is false for it.
VideoCropBatchSession::Result failedResult(const fs::path& source, VideoCropError error) {
    VideoCropBatchSession::Result r;
    r.source = source;
    r.error = std::move(error);
    return r;
}

VideoCropBatchSession::Result failedResult(const fs::path& source, Kind kind) {
    return failedResult(source, VideoCropError::of(kind));
}

AnalyticsParameters runCounts(std::string mode, std::int64_t items, std::int64_t failed, std::string result) {
    return {{"mode", std::move(mode)}, {"item_count", items}, {"failed_count", failed}, {"result", std::move(result)}};
}

}  // namespace

std::optional<std::string> VideoCropBatchResult::reason() const {
    if (!error) return std::nullopt;
    return error->message();
}

// folderPicker and historyAppender stay empty here. Until a picker is set, chooseFolder gives
// false, while scan can still be called with a folder directly.
VideoCropBatchSession::Engines VideoCropBatchSession::defaultEngines() {
    Engines e;
    e.discoverer = [](const fs::path& folder, const VideoRepairEngine::DiscoveryProgress& progress,
                      std::stop_token stop) { return VideoRepairEngine::videos(folder, progress, std::move(stop)); };
    e.analyzer = [](const fs::path& file, std::stop_token stop) {
        return VideoBlackBarDetector::analyze(file, {}, std::move(stop));
    };
    e.exporter = [](const fs::path& source, const fs::path& destination, const VideoCropInsets& insets,
                    const std::function<void(double)>& onProgress, std::stop_token stop) {
        return VideoCropExporter::exportCrop(source, destination, insets, onProgress, std::move(stop));
    };
    e.replacementValidator = [](const fs::path& original, const fs::path& output, std::stop_token stop) {
        return FolderVideoReplacement::validates(original, output, {}, std::move(stop));
    };
    e.trasher = [](const fs::path& file) { return Trash::moveToTrash(file); };
    e.track = [](AnalyticsEvent event, AnalyticsParameters parameters) {
        AnalyticsTracker::shared().track(event, std::move(parameters));
    };
    return e;
}

VideoCropBatchSession::VideoCropBatchSession(QThreadPool& pool, Engines engines, QObject* parent)
    : QObject(parent),
      VideoToolOriginals("videoCrop", "crop"),
      engines(std::move(engines)),
      pool_(pool),
      thumbnails_(pool),
      relay_(std::make_shared<Relay>(this)) {}

// A running export holds its own reference to the relay, so the relay can outlive the session and
// has to be detached from it first. The body does not wait for the pool: the analysis, export and
// check jobs capture copies of their engine and paths, not the session, and their queued callbacks
// are dropped once it is gone.
VideoCropBatchSession::~VideoCropBatchSession() {
    relay_->detach();
    stop_.request_stop();
}

std::optional<std::string> VideoCropBatchSession::scanError() const {
    if (!scanError_) return std::nullopt;
    return scanError_->message();
}

bool VideoCropBatchSession::isBusy() const {
    return phase_ == Phase::finding || phase_ == Phase::analyzing || phase_ == Phase::exporting;
}

// Walks the candidates rather than the selected paths, so the result keeps list order and a
// selected path without a candidate adds nothing. The entries are copies.
std::vector<VideoCropCandidate> VideoCropBatchSession::selectedCandidates() const {
    std::vector<VideoCropCandidate> out;
    for (const auto& c : candidates_) {
        if (selected_.contains(c.url) && usable(c.insets, c.analysis)) out.push_back(c);
    }
    return out;
}

// An empty list counts as not all selected, although all_of alone would give true for it.
bool VideoCropBatchSession::allCandidatesSelected() const {
    return !candidates_.empty() &&
           std::ranges::all_of(candidates_, [&](const auto& c) { return selected_.contains(c.url); });
}

bool VideoCropBatchSession::canExport() const { return phase_ == Phase::review && !selectedCandidates().empty(); }

bool VideoCropBatchSession::chooseFolder() {
    if (isBusy() || !engines.folderPicker) return false;
    const auto folder = engines.folderPicker();
    if (!folder) return false;
    scan(*folder);
    return true;
}

// Everything from the previous scan is reset and announced before the phase changes, so a screen
// reacting to the new phase reads no old candidates or counts.
void VideoCropBatchSession::scan(const fs::path& folder) {
    if (isBusy()) return;
    sourceDirectory_ = folder;
    candidates_.clear();
    thumbnails_.clear();
    selected_.clear();
    failures_.clear();
    results_.clear();
    noSuggestionCount_ = 0;
    unreadableLocations_ = 0;
    scanError_.reset();
    completed_ = 0;
    total_ = 0;
    fraction_ = 0;
    currentName_.clear();
    stopped_ = false;
    isCancelling_ = false;
    discoveryProgress_ = VideoDiscoveryProgress{0, 0, folder};
    activeWorkID_ = Uuid::random();
    const Uuid work = activeWorkID_;
    // A stop source cannot be reset once a stop was requested, so each scan takes a new one. Its
    // token stays the current one for the whole scan, because nothing replaces stop_ while the
    // session is busy.
    stop_ = std::stop_source();
    const std::stop_token stop = stop_.get_token();
    emit folderChanged();
    emit candidatesChanged();
    emit selectedChanged();
    emit failuresChanged();
    emit resultsChanged();
    emit progressChanged();
    emit discoveryProgressChanged();
    setPhase(Phase::finding);
    track(AnalyticsEvent::videoCropScanStarted, {});

    auto walked = [this, stop](VideoToolDiscovery::Found found) {
        if (!found) {
            // A cancelled walk is a stopped scan, not an error: scanError_ stays empty. Both cases
            // still end in finishScan, which leads to the review.
            if (found.error().kind == VideoRepairEngine::DiscoveryFailure::Kind::cancelled) {
                stopped_ = true;
            } else {
                scanError_ = std::move(found.error());
                emit folderChanged();
            }
            finishScan();
            return;
        }
        // The walk may have finished successfully just before the stop took effect; its files are
        // then dropped and total_ stays 0.
        if (stop.stop_requested()) {
            stopped_ = true;
            finishScan();
            return;
        }
        unreadableLocations_ = found->unreadableLocations;
        total_ = static_cast<std::int64_t>(found->files.size());
        emit folderChanged();
        emit progressChanged();
        setPhase(Phase::analyzing);
        analyzeNext(std::make_shared<const std::vector<fs::path>>(std::move(found->files)), 0);
    };
    VideoToolDiscovery::walk(pool_, this, relay_, engines.discoverer, folder, work,
                             &VideoCropBatchSession::applyDiscoveryProgress, stop, std::move(walked));
}

void VideoCropBatchSession::applyDiscoveryProgress(const Uuid& work, const VideoDiscoveryProgress& progress) {
    // Reports are posted and can arrive late. The phase check drops those that come once the
    // analyses have begun, which still run under the same work ID; the ID check drops those of an
    // earlier scan while a new walk is running.
    if (phase_ != Phase::finding || activeWorkID_ != work || isCancelling_) return;
    discoveryProgress_ = progress;
    emit discoveryProgressChanged();
}

// Handles one file and calls itself for the next from the queued callback, so a long folder does
// not deepen the call stack. Each analysed file ends in exactly one of three places: with three
// files, one with usable bars, one without and one unreadable, the scan ends with one candidate,
// noSuggestionCount_ 1, one failure and completed_ 3 of 3.
void VideoCropBatchSession::analyzeNext(const FileList& files, std::size_t index) {
    const std::stop_token stop = stop_.get_token();
    if (stop.stop_requested()) {
        stopped_ = true;
        finishScan();
        return;
    }
    if (index >= files->size()) {
        finishScan();
        return;
    }
    const fs::path file = (*files)[index];
    currentName_ = file.filename().string();
    emit progressChanged();
    // Taken before the job starts, so that a change made during the analysis shows up in the
    // comparison afterwards.
    const auto snapshot = VideoFileSnapshot::capture(file);
    runQueued(
        &pool_, this,
        [analyzer = engines.analyzer, file, stop] {
            using Analysed = std::expected<VideoCropAnalysis, VideoCropError>;
            // Calling an empty std::function would throw; a missing analyzer instead gives each
            // file an ordinary failure entry.
            if (!analyzer) return Analysed(std::unexpected(VideoCropError::of(Kind::unsupported)));
            return analyzer(file, stop);
        },
        [this, files, index, file, snapshot, stop](std::expected<VideoCropAnalysis, VideoCropError> found) {
            // A stop that arrived while the file was analysed ends the scan
            // without an entry for it, whatever the detector made of it.
            if (stop.stop_requested() || (!found && found.error().isCancelled())) {
                stopped_ = true;
                finishScan();
                return;
            }
            // Only a successful analysis is compared; a failed one keeps its own, more precise
            // error. A file whose first snapshot could not be taken counts as changed, since
            // nothing proves that the analysis matches it.
            if (found && (!snapshot || VideoFileSnapshot::capture(file) != snapshot)) {
                found = std::unexpected(VideoCropError::of(Kind::sourceChanged));
            }
            if (!found) {
                failures_.push_back({file, std::move(found.error())});
                emit failuresChanged();
            } else if (found->suggestion && usable(*found->suggestion, *found)) {
                // Copied out first, because the braces below are evaluated from left to right and
                // would move the analysis away before its suggestion was read.
                const VideoCropInsets insets = *found->suggestion;
                candidates_.push_back({file, std::move(*found), insets, snapshot});
                selected_.insert(file);
                emit candidatesChanged();
                emit selectedChanged();
            } else {
                ++noSuggestionCount_;
                emit folderChanged();
            }
            ++completed_;
            emit progressChanged();
            analyzeNext(files, index + 1);
        },
        [](std::string reason) {
            // Runs on the pool's thread when the analyzer throws. The error value goes through the
            // callback above just like one the analyzer returned.
            return std::expected<VideoCropAnalysis, VideoCropError>(
                std::unexpected(VideoCropError::interruption(std::move(reason))));
        });
}

// The single end of a scan, whether complete, cancelled or failed. Candidates found before a stop
// stay and can be exported: stopping after 4 of 10 files with 2 candidates gives a review of those
// 2, tracked as "cancelled".
void VideoCropBatchSession::finishScan() {
    setPhase(Phase::review);
    isCancelling_ = false;
    currentName_.clear();
    emit progressChanged();
    const std::string result = stopped_ ? "cancelled" : scanError_ ? "failed" : "complete";
    track(AnalyticsEvent::videoCropScanCompleted, {{"item_count", static_cast<std::int64_t>(candidates_.size())},
                                                   {"failed_count", static_cast<std::int64_t>(failures_.size())},
                                                   {"result", result}});
}

void VideoCropBatchSession::selectAllCandidates() {
    if (phase_ != Phase::review) return;
    for (const auto& c : candidates_) selected_.insert(c.url);
    emit selectedChanged();
}

void VideoCropBatchSession::deselectAllCandidates() {
    if (phase_ != Phase::review) return;
    for (const auto& c : candidates_) selected_.erase(c.url);
    emit selectedChanged();
}

void VideoCropBatchSession::setSelected(const fs::path& url, bool isSelected) {
    if (phase_ != Phase::review) return;
    const bool changed = isSelected ? selected_.insert(url).second : selected_.erase(url) > 0;
    if (changed) emit selectedChanged();
}

// An unusable crop is ignored and the previous one stays, so a candidate in the list always has
// insets that can be exported. The analysis with its original suggestion is not touched.
void VideoCropBatchSession::updateRegion(const fs::path& url, const VideoCropInsets& insets) {
    if (phase_ != Phase::review) return;
    const auto it = std::ranges::find(candidates_, url, &VideoCropCandidate::url);
    if (it == candidates_.end() || !usable(insets, it->analysis)) return;
    it->insets = insets;
    emit candidatesChanged();
}

void VideoCropBatchSession::exportSelected() {
    if (phase_ != Phase::review) return;
    // The run works on its own constant copy of the chosen candidates, shared by all its
    // callbacks, so indexes and references into it stay valid until the last one ends.
    auto items = std::make_shared<const std::vector<VideoCropCandidate>>(selectedCandidates());
    if (items->empty()) return;
    clearRun();
    completed_ = 0;
    total_ = static_cast<std::int64_t>(items->size());
    fraction_ = 0;
    stopped_ = false;
    isCancelling_ = false;
    // Needed after a cancelled scan too: its stop source is still in the requested state and would
    // end this run before the first video.
    stop_ = std::stop_source();
    emit resultsChanged();
    emit removalsChanged();
    emit originalsDecidedChanged();
    emit progressChanged();
    setPhase(Phase::exporting);
    track(AnalyticsEvent::videoCropStarted, {{"mode", std::string("folder")}, {"item_count", total_}});
    exportNext(items, 0);
}

// Starts one video of the run. A stop requested between two videos is noticed here, before
// anything is written for the next one.
void VideoCropBatchSession::exportNext(const ItemList& items, std::size_t index) {
    const std::stop_token stop = stop_.get_token();
    if (stop.stop_requested()) {
        stopped_ = true;
        finishRun();
        return;
    }
    if (index >= items->size()) {
        finishRun();
        return;
    }
    const VideoCropCandidate& item = (*items)[index];
    currentName_ = item.url.filename().string();
    fraction_ = 0;
    activeWorkID_ = Uuid::random();
    const Uuid work = activeWorkID_;
    emit progressChanged();

    // The insets were worked out for the file as it was analysed. If it has changed or vanished
    // since, the video fails without a copy being started.
    if (!item.snapshot || VideoFileSnapshot::capture(item.url) != item.snapshot) {
        finishItem(items, index, failedResult(item.url, Kind::sourceChanged), std::nullopt);
        return;
    }
    // Picked just before each export, when the copies made earlier in this run are already on
    // disk.
    const fs::path destination = VideoCropDestination::available(item.url, item.url.parent_path());
    runQueued(
        &pool_, this,
        [exporter = engines.exporter, source = item.url, destination, insets = item.insets, relay = relay_, work,
         stop]() -> std::expected<void, VideoCropError> {
            if (!exporter) return std::unexpected(VideoCropError::of(Kind::unsupported));
            return exporter(
                source, destination, insets,
                [relay, work](double share) {
                    // Called on the pool's thread, so it touches no session state itself; the work
                    // ID lets the main thread recognise a report for a video that has already
                    // ended.
                    relay->post([work, share](VideoCropBatchSession& s) { s.applyExportProgress(work, share); });
                },
                stop);
        },
        [this, items, index, destination](std::expected<void, VideoCropError> exported) {
            const fs::path& source = (*items)[index].url;
            if (!exported) {
                // A cancelled export adds no result, so the video is not listed as failed and
                // stays a candidate for a later run.
                if (exported.error().isCancelled()) {
                    stopped_ = true;
                    finishItem(items, index, std::nullopt, std::nullopt);
                } else {
                    finishItem(items, index, failedResult(source, std::move(exported.error())), std::nullopt);
                }
                return;
            }
            // Records the copy as the exporter left it. This is the state that validate and
            // finishItem compare with later, and without it the copy cannot be accepted.
            const auto written = VideoFileSnapshot::capture(destination);
            if (!written) {
                finishItem(items, index, failedResult(source, Kind::validation), std::nullopt);
                return;
            }
            fraction_ = std::max(fraction_, kValidationStart);
            emit progressChanged();
            validate(items, index, NewFile{destination, *written});
        },
        [](std::string reason) {
            return std::expected<void, VideoCropError>(
                std::unexpected(VideoCropError::interruption(std::move(reason))));
        });
}

// Has the written copy checked against its source on the pool, then decides whether it is
// accepted. A missing validator and one that throws both count as a failed check, so no copy
// passes unchecked.
void VideoCropBatchSession::validate(const ItemList& items, std::size_t index, NewFile file) {
    const std::stop_token stop = stop_.get_token();
    const VideoCropCandidate& item = (*items)[index];
    runQueued(
        &pool_, this,
        [validator = engines.replacementValidator, source = item.url, output = file.path, stop] {
            return validator && validator(source, output, stop);
        },
        [this, items, index, file, stop](bool valid) {
            const VideoCropCandidate& item = (*items)[index];
            if (!valid) {
                // After a stop request, a negative answer may only mean that the check was broken
                // off. It is treated as a cancellation: no failure is listed, and the copy is
                // handed over for removal. A copy that passed despite the stop is still accepted,
                // and exportNext then ends the run.
                if (stop.stop_requested()) {
                    stopped_ = true;
                    finishItem(items, index, std::nullopt, file);
                } else {
                    finishItem(items, index, failedResult(item.url, Kind::validation), file);
                }
                return;
            }
            // The check takes time, so both files are compared once more: the source with its
            // state at analysis, the copy with its state right after writing. A file that can no
            // longer be read counts as changed.
            if (VideoFileSnapshot::capture(item.url) != item.snapshot ||
                VideoFileSnapshot::capture(file.path) != file.snapshot) {
                finishItem(items, index, failedResult(item.url, Kind::sourceChanged), file);
                return;
            }
            // Carries both snapshots, which besideOriginal() requires before the original may be
            // replaced. Of all the ways a video can end, only this one adds its source to
            // removals_.
            Result accepted{item.url, file.path, std::nullopt, item.snapshot, file.snapshot};
            removals_.insert(item.url);
            emit removalsChanged();
            finishItem(items, index, std::move(accepted), std::nullopt);
        },
        [](const std::string&) { return false; });
}

// Every started or refused video ends here, with a result or, when cancelled, without one;
// completed_ rises either way. Callers set stopped_ beforehand, since it decides whether the run
// ends or goes on to the next video.
void VideoCropBatchSession::finishItem(const ItemList& items, std::size_t index, std::optional<Result> result,
                                       const std::optional<NewFile>& rejected) {
    // A rejected copy is removed only while it is exactly as written: a file
    // someone changed meanwhile is not ours to delete.
    if (rejected && VideoFileSnapshot::capture(rejected->path) == rejected->snapshot) {
        // A removal that fails leaves the copy on disk but neither changes the video's result nor
        // halts the run.
        std::error_code ignored;
        fs::remove(rejected->path, ignored);
    }
    if (result) {
        results_.push_back(std::move(*result));
        emit resultsChanged();
    }
    // Renewed at once, so that progress reports still on their way for this video no longer match
    // and cannot move the bar after its reset.
    activeWorkID_ = Uuid::random();
    ++completed_;
    fraction_ = 0;
    emit progressChanged();
    if (stopped_) {
        finishRun();
        return;
    }
    exportNext(items, index + 1);
}

void VideoCropBatchSession::applyExportProgress(const Uuid& work, double share) {
    // Scales the exporter's share to its part of the bar: 0.5 becomes 0.45, and anything from 1
    // upwards stays at 0.9.
    advance(Phase::exporting, work, std::min(kExportShare * share, kExportShare));
}

void VideoCropBatchSession::finishRun() {
    activeWorkID_ = Uuid::random();
    currentName_.clear();
    setPhase(Phase::done);
    isCancelling_ = false;
    emit progressChanged();
    track(AnalyticsEvent::videoCropCompleted,
          runCounts("folder", countOutputs(), countFailures(), stopped_ ? "cancelled" : "complete"));
    recordEndedRun();
}

void VideoCropBatchSession::trackOriginals(std::int64_t trashed, std::int64_t failed, bool removed) {
    // Uses the same event as finishRun; the mode "originals" tells them apart, and item_count then
    // holds the number of trashed originals.
    track(AnalyticsEvent::videoCropCompleted, runCounts("originals", trashed, failed, removed ? "removed" : "kept"));
}

// Only asks: the phase stays busy until the running job returns and its callback, or the next
// step, sees the stop. finishScan or finishRun then clears isCancelling_, which until then blocks
// further requests and walk progress.
void VideoCropBatchSession::cancel() {
    if (!isBusy() || isCancelling_) return;
    isCancelling_ = true;
    emit progressChanged();
    stop_.request_stop();
}

// Only videos with a copy leave the list. Of 5 selected with 3 copied, 1 failed and 1 never
// reached, the last 2 remain, still selected for another run. They keep the snapshot from the
// scan, so a source that changed since fails again until the folder is scanned anew.
void VideoCropBatchSession::backToReview() {
    if (phase_ != Phase::done) return;
    std::set<fs::path> cropped;
    for (const Result& r : results_) {
        if (r.output) cropped.insert(r.source);
    }
    for (const auto& url : cropped) selected_.erase(url);
    std::erase_if(candidates_, [&](const VideoCropCandidate& c) { return cropped.contains(c.url); });
    emit selectedChanged();
    emit candidatesChanged();
    setPhase(Phase::review);
}

}  // namespace tessary

#include "moc_VideoCropBatchSession.cpp"
