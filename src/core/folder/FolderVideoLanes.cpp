/*
 * Re-encodes a batch of videos in parallel lane threads and swaps each accepted copy in for its
 * original on the calling thread. compressVideos reserves scratch space per volume, starts a
 * thread for an admitted video and waits on an AttemptQueue. In the thread, laneTask pins the
 * folder, snapshots the original and lets runLane export and check the copy. The verdict comes
 * back through the queue to applyVerdict, which replaces the original or discards the copy. A
 * lane's reservation is released only after that, and before another video is tried.
 */
#include "core/folder/FolderVideoLanes.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/folder/FolderFileErrors.h"
#include "core/folder/FolderOutputChecks.h"
#include "core/folder/FolderPhotoCompression.h"
#include "core/folder/FolderPlace.h"
#include "core/folder/FolderReplacementNaming.h"
#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"
#include "core/media/ScratchSpace.h"
#include "core/telemetry/CrashReporter.h"
#include "platform/Paths.h"
#include "platform/media/MediaInput.h"

namespace tessary::FolderCleaner {
namespace {

namespace fs = std::filesystem;
using LaneKind = VideoLaneVerdict::Kind;

constexpr std::string_view kLaneCategory = "FolderClean";

std::string nameOf(const FolderMediaFile& file) { return Paths::lastComponent(file.url); }

// Takes an empty path because verdicts such as sourceChanged carry no copy. The error code is
// dropped, so a copy that is already gone or cannot be deleted does not change the outcome.
void removeOutput(const std::optional<fs::path>& path) {
    if (!path) return;
    std::error_code ec;
    fs::remove(*path, ec);
}

CrashReporter& reporter(const VideoLaneSettings& settings) {
    return settings.crashReporter != nullptr ? *settings.crashReporter : CrashReporter::shared();
}

// Asked before a video is admitted and again after its encoder failed; the two answers can differ,
// because other lanes fill or free the volume in between.
bool hasRoom(const VideoLaneSettings& settings, const FolderMediaFile& video) {
    if (settings.spaceChecker) return settings.spaceChecker(video);
    return ScratchSpace::hasRoom(video.size, ScratchSpace::directory(video.url));
}

std::optional<std::int64_t> capacity(const VideoLaneSettings& settings, const fs::path& folder) {
    return settings.availableCapacity ? settings.availableCapacity(folder) : ScratchSpace::availableBytes(folder);
}

// The failure's case and payload, for the log line.
std::string describeFailure(const FolderExportFailure& failure) {
    using FK = FolderExportFailure::Kind;
    switch (failure.kind) {
        case FK::encodeFailed:
            return "encodeFailed(stage: " + std::string(rawValue(failure.stage)) + ")";
        case FK::outOfSpace:
            return "outOfSpace(required: " + std::to_string(failure.required) + ")";
        case FK::unsupportedFormat:
            return "unsupportedFormat";
        case FK::corruptedStream:
            return "corruptedStream";
        case FK::tooDamagedToRecover:
            return "tooDamagedToRecover";
    }
    return "unknown";
}

// Takes the failure by value because it may be rewritten from encodeFailed to outOfSpace; the log
// line, the report and the recorded reason then all follow the rewritten one.
void applyExportFailure(const FolderMediaFile& file, FolderExportFailure failure, const VideoLaneSettings& settings,
                        std::size_t batchSize, FolderCleanOutcome& outcome) {
    const std::string name = nameOf(file);
    if (failure.kind == FolderExportFailure::Kind::corruptedStream) outcome.corruptedVideos.push_back(file);
    // An encoder that stopped on a full volume says nothing about the video.
    if (failure.kind == FolderExportFailure::Kind::encodeFailed && !hasRoom(settings, file))
        failure = FolderExportFailure::outOfSpace(ScratchSpace::requiredBytes(file.size));
    if (settings.log)
        settings.log(LogLevel::error, kLaneCategory, "compressVideos[" + name + "] 失败: " + describeFailure(failure));
    if (failure.worthReporting()) {
        // Only the stage, the kind of volume and the batch size leave the
        // machine: never a file name.
        reporter(settings).capture(
            "folder_compress_video", "encode_failed",
            {{"stage", std::string(failure.telemetryStage())},
             {"volume", std::string(CrashReporter::volumeKind(fs::path(file.url)))},
             {"batch", std::string(CrashReporter::countBucket(static_cast<std::int64_t>(batchSize)))}});
    }
    outcome.recordFailure(name, failure.localizedReason(), file.url);
}

// The work of one lane thread, from the original's identity to the verdict.
VideoExportAttempt laneTask(const FolderMediaFile& file, const VideoLaneSettings& settings, std::stop_token stop) {
    // The verdict starts as abandoned without an output and is overwritten on both paths below.
    VideoExportAttempt attempt{file, std::nullopt, {}};
    if (auto place = FolderPlace::reach(file)) {
        // The snapshot has to be taken before the next line moves the place away.
        attempt.originalSnapshot = place->scanned(file);
        attempt.place = std::make_shared<const FolderPlace>(std::move(*place));
    }
    // Covers a folder that could not be reached as well as a file that no longer matches the scan.
    // Past this test attempt.place is set too, since the snapshot is only ever filled in together
    // with it.
    if (!attempt.originalSnapshot) {
        attempt.verdict = VideoLaneVerdict::withOutput(LaneKind::sourceChanged, std::nullopt);
        return attempt;
    }
    // Read through the folder reached above: a folder swapped for a link
    // meanwhile is never gone through.
    const fs::path source = attempt.place->file();
    // The duration is read before the export starts. An unreadable one does not end the lane; it
    // goes to the validator as an empty value.
    attempt.verdict = runLane(file, attempt.originalSnapshot, sourceDuration(source), settings, stop, source);
    return attempt;
}

// What the scheduler works out for a video at its reservation and again at
// its release.
struct Reservation {
    std::string volume;
    std::int64_t bytes = 0;

    static Reservation of(const FolderMediaFile& video) {
        return {ScratchSpace::volumeKey(ScratchSpace::directory(video.url)), ScratchSpace::requiredBytes(video.size)};
    }
};

// The lanes' finished attempts, handed from the lane threads to the
// scheduler.
class AttemptQueue {
public:
    // The lock is given up before the notification, so the woken scheduler does not run straight
    // into a mutex that is still held.
    void push(std::size_t lane, VideoExportAttempt attempt) {
        {
            std::lock_guard lock(mutex_);
            done_.emplace_back(lane, std::move(attempt));
        }
        ready_.notify_one();
    }
    // Blocks until a lane has finished, so it may only be called while one is running or its
    // attempt is still queued; otherwise it would wait forever. Attempts come out in the order
    // they finished, not in list order.
    std::pair<std::size_t, VideoExportAttempt> pop() {
        std::unique_lock lock(mutex_);
        // The predicate catches both an attempt pushed before the wait began and a wake-up without
        // a push.
        ready_.wait(lock, [&] { return !done_.empty(); });
        auto next = std::move(done_.front());
        done_.pop_front();
        return next;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::pair<std::size_t, VideoExportAttempt>> done_;
};

}  // namespace

// Sets the failure along with the kind, because applyVerdict dereferences it for exportFailed
// without a test. The output stays empty, as there is no copy to delete.
VideoLaneVerdict VideoLaneVerdict::exportFailed(FolderExportFailure failure) {
    VideoLaneVerdict v;
    v.kind = LaneKind::exportFailed;
    v.failure = failure;
    return v;
}

VideoLaneVerdict VideoLaneVerdict::withOutput(Kind kind, std::optional<fs::path> output) {
    VideoLaneVerdict v;
    v.kind = kind;
    v.output = std::move(output);
    return v;
}

// applyVerdict dereferences the validation for this kind, so the two must be set together.
VideoLaneVerdict VideoLaneVerdict::validationFailed(fs::path output, FolderVideoReplacement::Verdict verdict) {
    VideoLaneVerdict v = withOutput(LaneKind::validationFailed, std::move(output));
    v.validation = verdict;
    return v;
}

VideoLaneVerdict VideoLaneVerdict::ready(fs::path output, std::int64_t newSize,
                                         std::optional<VideoFileSnapshot> outputSnapshot) {
    VideoLaneVerdict v = withOutput(LaneKind::ready, std::move(output));
    v.newSize = newSize;
    v.outputSnapshot = outputSnapshot;
    return v;
}

VideoLaneSettings runLaneSettings(const std::vector<FolderMediaFile>& videos, VideoQuality quality,
                                  FolderVideoOriginalPolicy policy, const VideoExportContext& context,
                                  VerifyingHandler onCompressing) {
    // The exporter outlives this call, so it shares ownership of a map of copies instead of
    // pointing into the caller's list. The map is complete before a lane can run and is only read
    // afterwards, which lets lanes search it at the same time without a lock. When a url occurs
    // twice, the first entry stays.
    auto byURL = std::make_shared<std::map<std::string, FolderMediaFile>>();
    for (const auto& v : videos) byURL->emplace(v.url, v);
    VideoLaneSettings settings;
    settings.originalPolicy = policy;
    settings.log = context.log;
    settings.exporter = [=](const std::string& url, const fs::path& source, std::stop_token stop) {
        VideoExportContext laneContext = context;
        // The lane's token already follows the caller's.
        laneContext.stop = stop;
        ProgressHandler progress;
        // Progress stays empty when there is no handler or the url is not in the list; the export
        // itself runs either way.
        if (const auto it = byURL->find(url); it != byURL->end() && onCompressing) {
            // Both references point at things the exporter owns, its own copy of the handler and
            // an entry of the shared map, so they stay valid for the whole export.
            progress = [&onCompressing, &file = it->second](double fraction) { onCompressing(file, fraction); };
        }
        return exportForFolderResult(source, quality, progress, laneContext);
    };
    return settings;
}

std::optional<double> sourceDuration(const fs::path& url) {
    auto input = MediaInput::open(url);
    if (!input) return std::nullopt;
    const auto seconds = input->durationSeconds();
    // NaN would pass the comparison with 0, hence the separate isfinite test.
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) return std::nullopt;
    return seconds;
}

// The first check that fails decides the verdict. The lane deletes nothing itself: each rejected
// copy travels in the verdict, and applyVerdict or the stop branch of compressVideos removes it. A
// copy of exactly the original's size counts as not smaller.
VideoLaneVerdict runLane(const FolderMediaFile& file, const std::optional<VideoFileSnapshot>& originalSnapshot,
                         std::optional<double> duration, const VideoLaneSettings& settings, std::stop_token stop,
                         const fs::path& source) {
    const fs::path original = source.empty() ? fs::path(file.url) : source;
    auto exported = settings.exporter(file.url, original, stop);
    // An export that ends in an error because of a stop lands here too; compressVideos then drops
    // the verdict instead of recording a failure.
    if (!exported) return VideoLaneVerdict::exportFailed(exported.error());
    const fs::path output = *exported;
    if (stop.stop_requested()) return VideoLaneVerdict::withOutput(LaneKind::abandoned, output);

    // The size of the copy itself: a link put in its place is not read through.
    const auto outputSnapshot = VideoFileSnapshot::capture(output);
    if (!outputSnapshot) return VideoLaneVerdict::withOutput(LaneKind::unreadableOutput, output);
    // Against the size the scan saw, not a fresh reading of the original.
    if (!settings.keepLargerCopy && outputSnapshot->size >= file.size)
        return VideoLaneVerdict::withOutput(LaneKind::notSmaller, output);

    const bool valid =
        settings.validator ? settings.validator(output, duration, stop) : isValidVideo(output, duration, stop);
    if (!valid) return VideoLaneVerdict::withOutput(LaneKind::invalidOutput, output);

    // The original stays recoverable in the Trash under this policy, so the sanity checks are
    // enough and the deep comparison is skipped.
    if (settings.originalPolicy == FolderVideoOriginalPolicy::trash)
        return VideoLaneVerdict::ready(output, outputSnapshot->size, outputSnapshot);

    if (settings.onVerifying) settings.onVerifying(file, 0);
    // This value stands when the comparison does not run at all, because the snapshot is missing
    // or its size differs from the scanned one. Such a video can never become ready for deletion.
    auto verdict = FolderVideoReplacement::Verdict::mismatch;
    if (originalSnapshot && originalSnapshot->size == file.size) {
        const ProgressHandler progress = [&](double fraction) {
            if (settings.onVerifying) settings.onVerifying(file, fraction);
        };
        verdict = settings.deletionValidator
                      ? settings.deletionValidator(original, output, progress, stop)
                      : FolderVideoReplacement::check(original, output, progress, stop, settings.log);
        if (verdict == FolderVideoReplacement::Verdict::passed)
            return VideoLaneVerdict::ready(output, outputSnapshot->size, outputSnapshot);
    }
    // A comparison cut short by a stop says nothing about the copy, so it is not reported as a
    // mismatch. One that passed just before the stop has already returned ready, and
    // compressVideos discards that copy.
    if (stop.stop_requested()) return VideoLaneVerdict::withOutput(LaneKind::abandoned, output);
    return VideoLaneVerdict::validationFailed(output, verdict);
}

// Runs on the scheduling thread. Rejecting verdicts finish inside the switch; only ready goes on
// to the swap below it.
void applyVerdict(const VideoExportAttempt& attempt, const VideoLaneSettings& settings, std::size_t batchSize,
                  FolderCleanOutcome& outcome) {
    const FolderMediaFile& file = attempt.file;
    const VideoLaneVerdict& verdict = attempt.verdict;
    const std::string name = nameOf(file);
    switch (verdict.kind) {
        case LaneKind::sourceChanged:
            outcome.recordFailure(name, L("folder.fail.sourceChanged"), file.url);
            return;
        case LaneKind::exportFailed:
            applyExportFailure(file, *verdict.failure, settings, batchSize, outcome);
            return;
        // Neither a cancelled video nor one that does not shrink is a failure, so no reason is
        // recorded.
        case LaneKind::abandoned:
        case LaneKind::notSmaller:
            removeOutput(verdict.output);
            return;
        case LaneKind::unreadableOutput:
            removeOutput(verdict.output);
            outcome.recordFailure(name, L("folder.fail.encodeFailed"), file.url);
            return;
        case LaneKind::invalidOutput:
            removeOutput(verdict.output);
            outcome.recordFailure(name, L("folder.fail.badOutput"), file.url);
            return;
        case LaneKind::validationFailed:
            removeOutput(verdict.output);
            outcome.recordFailure(
                name, FolderVideoReplacement::failureReason(*verdict.validation).value_or(L("folder.fail.badOutput")),
                file.url);
            return;
        case LaneKind::ready:
            break;
    }
    // The export and the wait in the queue took time, so the original is looked at again before
    // the swap, under both policies.
    if (!sourceUnchanged(file)) {
        removeOutput(verdict.output);
        outcome.recordFailure(name, L("folder.fail.sourceChanged"), file.url);
        return;
    }
    // Empty when the copy takes the original's exact name. With mp4 as the new extension, clip.avi
    // would become clip.mp4.
    const auto newExtension = replacementExtension(file.url);
    // The copy as the user's folder names it: the replacement reaches that
    // folder again on its own.
    const fs::path copy = attempt.place ? attempt.place->unpinned(*verdict.output) : *verdict.output;
    std::optional<std::string> error;
    // Where the copy ends up: the original's name, or with the new extension
    // the first free name of it, which the original's own is once it is gone.
    fs::path landed = newExtension ? fs::path(file.url).replace_extension(*newExtension) : fs::path(file.url);
    // No stop token is passed to the commit, so a stop that arrives during this swap takes effect
    // only after it.
    if (settings.originalPolicy == FolderVideoOriginalPolicy::deleteAfterValidation) {
        // A lane gives ready under this policy only with both snapshots.
        auto commitOptions = settings.commit;
        commitOptions.root = file.root;
        if (!attempt.originalSnapshot || !verdict.outputSnapshot) {
            error = L("folder.fail.sourceChanged");
        } else if (auto committed = FolderVideoReplacement::commit(
                       file.url, copy, *attempt.originalSnapshot, *verdict.outputSnapshot, newExtension, commitOptions);
                   !committed) {
            error = committed.error().localizedDescription();
        }
    } else if (auto replaced =
                   replace(file, copy, newExtension, {.trash = settings.trash, .journal = settings.commit.journal});
               !replaced) {
        error = fileErrorText(replaced.error());
    } else {
        // The swap reports the name the copy really got, which replaces the guess made above.
        landed = fs::path(file.url).parent_path() / replaced->filename();
    }
    // A commit that rolled back has returned the copy to its lane path, where it is deleted now.
    // If the copy could not be moved back, that path names nothing and the removal has no effect.
    if (error) {
        removeOutput(verdict.output);
        outcome.recordFailure(name, *error, file.url);
        return;
    }
    const bool deleted = settings.originalPolicy == FolderVideoOriginalPolicy::deleteAfterValidation;
    // A rescued copy may be the larger: it frees nothing, never less.
    const std::int64_t saved = std::max<std::int64_t>(0, file.size - verdict.newSize);
    // An original of 100 bytes with a copy of 60 adds 40 here; a rescued copy of 120 adds 0.
    outcome.freedBytes += saved;
    // A deleted original's bytes left the disk; a trashed one's lie in the Trash.
    if (deleted) {
        outcome.diskFreedBytes += saved;
    } else {
        // The whole original lies in the Trash, so its full size counts: 100 in the example above,
        // not 40.
        outcome.trashedBytes += file.size;
    }
    outcome.processed += 1;
    outcome.changedFiles.push_back({landed.string(), verdict.newSize, file.size, file.url, deleted});
    if (deleted) outcome.permanentlyDeletedVideoOriginals += 1;
    if (settings.onReplaced) settings.onReplaced(file);
}

// Fills the lanes first, then starts at most one new video for each attempt that comes back, so no
// more than laneCount run at once.
FolderCleanOutcome compressVideos(const std::vector<FolderMediaFile>& videos, const VideoLaneSettings& settings,
                                  std::stop_token stop) {
    FolderCleanOutcome outcome;
    // A call that is already cancelled neither opens a span nor purges scratch files.
    if (stop.stop_requested()) return outcome;
    std::shared_ptr<CrashSpan> span;
    if (!videos.empty()) {
        span = reporter(settings).beginSpan("folder.compress.video", "视频压缩");
        if (span) {
            span->setTag("volume", CrashReporter::volumeKind(fs::path(videos.front().url)));
            span->setTag("videos", CrashReporter::countBucket(static_cast<std::int64_t>(videos.size())));
        }
    }
    // Has to come before the first lane starts, while no copy of this batch exists that it could
    // take for a stale one.
    purgeStaleScratch(videos, settings.commit.journal);

    // The lanes stop when the caller stops; the lanes' own token lets the
    // scheduler stop them too.
    std::stop_source laneStop;
    // Runs at once if the caller has stopped in the meantime. It is declared after laneStop so
    // that it is unregistered before laneStop goes away.
    std::stop_callback forward(stop, [&] { laneStop.request_stop(); });

    // A setting of 0 or below still gives one lane.
    const int laneCount = std::clamp(settings.maxConcurrent, 1, defaultVideoConcurrency);
    // Declared before the lanes so that it is destroyed after them: a thread joined during
    // clean-up may still push its attempt.
    AttemptQueue finished;
    // The running lanes with the space each holds, by lane number.
    struct Lane {
        // Destroying the Lane joins the thread. The token the work listens to is laneStop's, not
        // the thread's own.
        std::jthread thread;
        Reservation reservation;
    };
    std::map<std::size_t, Lane> lanes;
    // Bytes promised to running lanes, by volume key.
    std::map<std::string, std::int64_t> reserved;
    std::size_t cursor = 0;
    std::size_t nextLane = 0;
    // A video already taken from the list that waits for space. It is set only while a lane runs,
    // and addNext tries it before the cursor moves on.
    std::optional<FolderMediaFile> pending;
    int running = 0;

    // Subtracts what admission added and drops the entry at zero. With 3 and 5 held on a volume,
    // releasing 3 leaves 5, and releasing 5 erases it.
    auto release = [&](const Reservation& r) {
        auto it = reserved.find(r.volume);
        if (it == reserved.end()) return;
        it->second -= r.bytes;
        if (it->second <= 0) reserved.erase(it);
    };

    // Starts at most one lane; fails at once the videos that can never fit.
    auto addNext = [&] {
        while (!stop.stop_requested()) {
            FolderMediaFile video;
            if (pending) {
                video = std::move(*pending);
                pending.reset();
            } else if (cursor < videos.size()) {
                video = videos[cursor++];
            } else {
                return;
            }
            if (stop.stop_requested()) return;
            const Reservation r = Reservation::of(video);
            const auto it = reserved.find(r.volume);
            const std::int64_t already = it == reserved.end() ? 0 : it->second;
            // hasRoom looks at this video alone. canReserve also counts the bytes promised to
            // lanes on the same volume, whose copies may not be fully written yet.
            const bool admitted =
                hasRoom(settings, video) &&
                ScratchSpace::canReserve(capacity(settings, ScratchSpace::directory(video.url)), already, r.bytes);
            if (admitted) {
                reserved[r.volume] += r.bytes;
                ++running;
                const std::size_t lane = nextLane++;
                lanes[lane].reservation = r;
                // The video is captured by copy because the local one ends with this loop pass.
                // Each lane has to push exactly one attempt, since the scheduler waits for one per
                // running lane.
                lanes[lane].thread = std::jthread([&finished, &settings, lane, video, token = laneStop.get_token()] {
                    finished.push(lane, laneTask(video, settings, token));
                });
                return;
            }
            if (running > 0) {
                // Waits for a lane to give its space back; nothing later
                // starts before it.
                pending = std::move(video);
                return;
            }
            // No lane is running, so no reserved space can come back and waiting would be endless.
            // The loop goes on to the next video, which may be small enough.
            outcome.recordFailure(nameOf(video), L("folder.fail.noSpace", formatBytes(r.bytes)), video.url);
            if (settings.onItemDone) settings.onItemDone(video);
        }
    };

    for (int n = 0; n < laneCount; ++n) addNext();
    // After a stop the loop still collects each running lane, so that late copies are removed.
    // Without a stop no parked video is left behind: once the last lane has ended, addNext either
    // starts it or fails it.
    while (running > 0) {
        auto [lane, attempt] = finished.pop();
        const auto done = lanes.find(lane);
        // Copied out because erasing the lane destroys it, while the release has to wait until the
        // verdict is dealt with.
        const Reservation reservation = done->second.reservation;
        lanes.erase(done);  // joins the thread, which has nothing left to do
        --running;
        if (stop.stop_requested()) {
            laneStop.request_stop();
            if (attempt.verdict.kind != LaneKind::exportFailed) removeOutput(attempt.verdict.output);
        } else {
            applyVerdict(attempt, settings, videos.size(), outcome);
        }
        // Only now that the copy was moved into place or removed.
        release(reservation);
        if (settings.onItemDone) settings.onItemDone(attempt.file);
        if (!stop.stop_requested()) addNext();
    }
    if (span) span->finish();
    return outcome;
}

}  // namespace tessary::FolderCleaner
