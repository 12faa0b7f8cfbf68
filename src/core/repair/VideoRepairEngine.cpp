/*
 * Finds videos in a folder, judges whether one is damaged, and writes a repaired copy of it. The
 * three entry points, videos, inspect and repair, share no state; repair does not rely on an
 * earlier inspect and checks the track layout itself. A repair encodes into a private scratch
 * folder inside the destination, validates the copy there, and only then moves it to its final
 * name. The source is compared before and after, so a copy of a file that changed meanwhile is not
 * published. Failures travel as values whose message() gives the localized text.
 */
#include "core/repair/VideoRepairEngine.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>

#include "core/clean/FileCleaner.h"
#include "core/folder/FolderContentType.h"
#include "core/i18n/FinderOrder.h"
#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"
#include "core/media/FreeSiblingName.h"
#include "core/media/MediaAsset.h"
#include "core/media/ScratchSpace.h"
#include "core/media/TolerantVideoTranscoder.h"
#include "core/media/VideoFileErrors.h"
#include "core/media/VideoFileSnapshot.h"
#include "core/media/VideoStreamIntegrity.h"
#include "core/support/Uuid.h"
#include "platform/FileWalker.h"
#include "platform/Paths.h"
#include "platform/SafeMove.h"
#include "platform/TakenPlace.h"
#include "platform/media/StreamDecodeCheck.h"

namespace tessary::VideoRepairEngine {
namespace fs = std::filesystem;
namespace {

// The shortest gap between two progress reports while the walk runs; the first and last report
// ignore it.
constexpr auto kProgressInterval = std::chrono::milliseconds(150);

// Extensions of video files: the common movie and video types the file
// manager knows, and the containers the tool can open whatever the system
// calls them. A file named otherwise is a video when the folder cleanup
// would take it for one, by its first bytes.
constexpr std::array<std::string_view, 28> kVideoExtensions{
    "mp4", "mov", "m4v", "avi", "mkv", "webm", "mpg", "mpeg", "mts", "m2ts", "m2t", "ts",  "3gp", "3g2",
    "qt",  "m2v", "m1v", "mpe", "vob", "flv",  "f4v", "wmv",  "asf", "ogv",  "dv",  "mxf", "rm",  "rmvb",
};

// A video by its name, else by its content type as the folder cleanup
// reads it (a camera's or recorder's own name).
bool isVideo(const FileWalker::Entry& entry) {
    // The name settles most cases without looking into the file; the content is consulted only for
    // the others.
    if (hasVideoExtension(entry.name)) return true;
    const auto type = contentTypeAt(entry.parentFd, entry.atName,
                                    entry.stat != nullptr ? static_cast<std::int64_t>(entry.stat->st_size) : 0);
    return type && isMovie(*type);
}

std::string lower(std::string text) {
    // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes,
    // hence the cast.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

DiscoveryFailure discoveryFailure(DiscoveryFailure::Kind kind, int err, const char* what, const fs::path& where) {
    return DiscoveryFailure{kind, Error::fromErrno(err, what, where.string())};
}

// The folder's own checks, before the first report: it must exist, be a
// folder the user can read and enter, and list.
std::expected<fs::path, DiscoveryFailure> readableRoot(const fs::path& folder) {
    std::error_code ec;
    // canonical resolves symbolic links and fails on a missing path, so a vanished folder arrives
    // here as ENOENT, which DiscoveryFailure::message tells apart from an unreadable one.
    const fs::path root = fs::canonical(fs::absolute(folder), ec);
    if (ec)
        return std::unexpected(
            discoveryFailure(DiscoveryFailure::Kind::unreadable, ec.value(), "cannot examine", folder));
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) {
        return std::unexpected(discoveryFailure(DiscoveryFailure::Kind::unreadable, errno, "cannot examine", root));
    }
    // Reading is needed to list the folder, and the execute right to reach what lies in it. A path
    // that is no folder is reported with EACCES too.
    if (!S_ISDIR(st.st_mode) || ::access(root.c_str(), R_OK | X_OK) != 0) {
        return std::unexpected(
            discoveryFailure(DiscoveryFailure::Kind::notReadableFolder, EACCES, "not a readable folder", root));
    }
    DIR* listing = ::opendir(root.c_str());
    if (listing == nullptr || ::readdir(listing) == nullptr) {
        // The error number is saved before closedir, which may change it.
        const int err = errno != 0 ? errno : EIO;
        if (listing != nullptr) ::closedir(listing);
        return std::unexpected(discoveryFailure(DiscoveryFailure::Kind::unreadable, err, "cannot list", root));
    }
    ::closedir(listing);
    return root;
}

// Seconds of the longest stream, else the container's; NaN when none says.
double durationOf(const MediaInput& input) {
    // NaN stands for "no stream has said yet"; the isnan test below lets the first usable figure
    // replace it, since a comparison with NaN is false.
    double longest = std::nan("");
    for (const auto& s : input.streams()) {
        if (!s.duration || !s.timeBase.isPositive()) continue;
        // Stream durations count in ticks of the time base: 450,000 ticks of 1/90,000 second are 5
        // seconds.
        const double seconds = static_cast<double>(*s.duration) * s.timeBase.value();
        if (std::isnan(longest) || seconds > longest) longest = seconds;
    }
    if (std::isnan(longest)) return input.durationSeconds().value_or(std::nan(""));
    return longest;
}

// What the copy is measured against. repair shortens the duration when the re-encoder reports that
// the source holds less; a NaN duration makes isValid refuse the copy.
struct SourceLayout {
    std::size_t audioTracks = 0;
    double duration = 0;
};

bool decodesToEnd(const fs::path& file, int streamIndex) {
    const auto frames = StreamDecodeCheck::decodeToEnd(file, streamIndex);
    // A decode that ends without error but yields no frame counts as a failure.
    return frames && *frames > 0;
}

// The copy is a whole, playable video of the source's length and layout.
bool isValid(const fs::path& copy, const SourceLayout& source) {
    // The cheap checks of layout and length come first, so that the full decodes run only on a
    // copy that passes them.
    auto asset = MediaAsset::open(copy);
    if (!asset || asset->videoTracks().size() != 1) return false;
    if (asset->audioStreams().size() != source.audioTracks) return false;
    const double duration = durationOf(asset->input());
    if (!std::isfinite(duration) || !withinDurationTolerance(duration, source.duration)) return false;
    if (!decodesToEnd(copy, asset->videoTracks().front().streamIndex)) return false;
    // Holds for a copy without audio too, since all_of is true on an empty list; the track count
    // was compared above.
    return std::ranges::all_of(asset->audioStreams(), [&copy](int index) { return decodesToEnd(copy, index); });
}

// Removes the scratch folder however the repair ends.
class ScratchFolder {
public:
    explicit ScratchFolder(fs::path path) : path_(std::move(path)) {}
    // Runs on a successful repair as well, when the copy has already been moved out. The result is
    // dropped because a destructor has nobody to report it to.
    ~ScratchFolder() { (void)FileCleaner::removeEntry(path_); }
    // Two owners would remove the same folder, the first while the other still uses it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

RepairFailure failure(RepairFailure::Kind kind) { return RepairFailure{kind, std::nullopt, std::nullopt}; }
RepairFailure fileSystemFailure(Error error) {
    return RepairFailure{RepairFailure::Kind::fileSystem, std::nullopt, std::move(error)};
}

std::string transcodeMessage(const FolderExportFailure& f) {
    switch (f.kind) {
        case FolderExportFailure::Kind::encodeFailed:
            return L("folder.fail.encodeFailed");
        case FolderExportFailure::Kind::outOfSpace:
            return L("folder.fail.noSpace", formatBytes(f.required));
        case FolderExportFailure::Kind::unsupportedFormat:
            return L("folder.fail.unsupportedFormat");
        case FolderExportFailure::Kind::corruptedStream:
            return L("folder.fail.corruptedStream");
        case FolderExportFailure::Kind::tooDamagedToRecover:
            // Leaves the switch for the shared return below.
            break;
    }
    return L("folder.fail.tooDamaged");
}

}  // namespace

std::string DiscoveryFailure::message() const {
    // A cancelled search has no message; the kind is tested before the error code, which matters
    // only for the remaining kinds.
    if (kind == Kind::cancelled) return {};
    if (kind == Kind::interrupted) return L("task.scanStopped", error.message);
    if (error.code == ENOENT) return L("video.repair.error.folderMissing");
    return L("video.repair.error.folderUnreadable");
}

std::string RepairFailure::message() const {
    switch (kind) {
        case Kind::cancelled:
            return L("video.repair.error.cancelled");
        case Kind::sourceChanged:
            return L("video.crop.sourceChanged");
        case Kind::unsupportedFormat:
            return L("folder.fail.unsupportedFormat");
        case Kind::validation:
            return L("video.crop.validationFailed");
        case Kind::transcode:
            // Without the detail that belongs to its kind, a failure falls through to the general
            // encoding message at the end.
            if (transcode) return transcodeMessage(*transcode);
            break;
        case Kind::fileSystem:
            if (error) return VideoFileErrors::message(*error);
            break;
        case Kind::interrupted:
            return L("task.stopped", error ? error->message : std::string());
    }
    return L("folder.fail.encodeFailed");
}

bool hasVideoExtension(std::string_view name) {
    // The table holds lower-case names, so "CLIP.MP4" is looked up as "mp4".
    const std::string ext = lower(Paths::extension(name));
    return std::ranges::find(kVideoExtensions, ext) != kVideoExtensions.end();
}

bool withinDurationTolerance(double copySeconds, double sourceSeconds) {
    // Two infinite lengths would subtract to NaN; the finite tests state outright that an unknown
    // length never matches.
    return std::isfinite(copySeconds) && std::isfinite(sourceSeconds) &&
           std::fabs(copySeconds - sourceSeconds) <= kDurationTolerance;
}

std::expected<VideoRepairDiscovery, DiscoveryFailure> videos(const fs::path& folder,
                                                             const DiscoveryProgress& onProgress,
                                                             std::stop_token stop) {
    // Everything below uses the resolved root, so the paths found start with the real folder even
    // if a link was chosen.
    auto root = readableRoot(folder);
    if (!root) return std::unexpected(root.error());

    VideoRepairDiscovery result;
    VideoDiscoveryProgress progress{0, 0, *root};
    const auto report = [&] {
        if (onProgress) onProgress(progress);
    };
    auto lastReport = std::chrono::steady_clock::now();
    // Tells the caller about the root with both counts at 0 before the walk begins.
    report();

    const auto visit = [&](const FileWalker::Entry& entry) {
        // Comes before the hidden test, so a hidden folder that the user chose as the root is
        // still searched.
        if (entry.depth == 0) return FileWalker::WalkAction::proceed;
        // Hidden entries are passed over as if they were not there.
        if (entry.isHidden) return FileWalker::WalkAction::skipDescendants;
        progress.currentURL = fs::path(entry.path);
        auto action = FileWalker::WalkAction::proceed;
        // Links are neither followed nor counted as files, and packages are not entered, so their
        // inner videos do not show up as separate finds.
        if (entry.isSymlink() || (entry.isDirectory() && entry.isPackage)) {
            action = FileWalker::WalkAction::skipDescendants;
        } else if (entry.isFile()) {
            ++progress.checkedFiles;
            if (isVideo(entry)) {
                result.files.emplace_back(entry.path);
                ++progress.foundVideos;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        // Looked at after each entry that is not hidden, folders included, so progress also moves
        // through stretches without videos.
        if (now - lastReport >= kProgressInterval) {
            report();
            lastReport = now;
        }
        return action;
    };
    const auto onError = [&result](const Error&) {
        // A place that cannot be read is counted and passed over; one locked subfolder does not
        // cost the user the other results.
        ++result.unreadableLocations;
        return FileWalker::WalkAction::proceed;
    };
    auto walked = FileWalker::walk(root->string(), visit, onError, {}, stop);
    if (!walked) return std::unexpected(DiscoveryFailure{DiscoveryFailure::Kind::unreadable, walked.error()});
    // The token is asked again because a stop may arrive just as the walk completes; the list is
    // then dropped as for a cancelled walk.
    if (walked->outcome == FileWalker::Outcome::cancelled || stop.stop_requested()) {
        return std::unexpected(discoveryFailure(DiscoveryFailure::Kind::cancelled, ECANCELED, "stopped", *root));
    }
    // The last entries may have fallen within the interval, so the final counts are sent
    // regardless of it.
    report();
    FinderOrder::sort(result.files);
    return result;
}

StreamDecodeCheck::DecodeBounds inspectionBounds() {
    StreamDecodeCheck::DecodeBounds bounds;
    // Limits only the time; the other bounds keep their defaults.
    bounds.time = kInspectionTime;
    return bounds;
}

VideoRepairInspection inspect(const fs::path& file, std::stop_token stop) {
    // The checks work on the absolute path, while the result carries the path as the caller gave
    // it.
    const fs::path path = fs::absolute(file);
    // The answer for every case in which no verdict is reached; only its reason changes when the
    // track layout is the obstacle.
    VideoRepairInspection unavailable{
        file, VideoRepairIssue::unavailable, std::nullopt, {VideoRepairReason::Kind::unreadable, {}}};
    // The look at the boxes is the folder cleanup's own verdict: a file it
    // calls damaged is damaged here too.
    const auto structure = VideoStreamIntegrity::structuralDamage(path);
    // Decided before the file is opened as media, so that a missing index is named as damage
    // instead of ending as an unavailable file.
    if (structure == VideoStreamIntegrity::StructuralDamage::indexMissing)
        return {
            file, VideoRepairIssue::damagedNotRepairable, std::nullopt, {VideoRepairReason::Kind::cutBeforeIndex, {}}};
    bool reencodable = false;
    {
        // Only the track layout is read here; the demuxer is closed before
        // the statistics open the file again.
        auto asset = MediaAsset::open(path);
        if (!asset) return unavailable;
        // The same layout rule that repair applies: exactly one video track and at most one audio
        // track. Change both together, or files would be offered that repair refuses.
        if (asset->videoTracks().size() != 1 || asset->audioStreams().size() > 1) {
            unavailable.reason = {VideoRepairReason::Kind::tracks, {}};
            return unavailable;
        }
        reencodable = TolerantVideoTranscoder::accepts(asset->videoTracks().front());
    }
    // Damage is offered for repair only where the re-encode can read the
    // stream; elsewhere it is named for what it is.
    const auto damaged = [&](VideoRepairIssue issue, std::optional<CorruptedStreamStats::Report> found) {
        // found is moved in either return, and only one of them runs.
        if (reencodable) return VideoRepairInspection{file, issue, std::move(found), {}};
        return VideoRepairInspection{
            file, VideoRepairIssue::damagedNotRepairable, std::move(found), {VideoRepairReason::Kind::unsupported, {}}};
    };
    // The one verdict the folder cleanup gives too: the samples' structure
    // where they are length-prefixed, else (or when it holds) a decode, which
    // alone sees damage inside whole samples and in other containers
    // (transport streams, DV, ...).
    auto report = CorruptedStreamStats::examine(path, inspectionBounds(), stop);
    // Comes before the stop test: one bad sample is proof enough, even when a stop cut the
    // examination short.
    if (report && report->badSamples >= 1) return damaged(VideoRepairIssue::damagedVideo, report);
    // Without bad samples an interrupted examination proves nothing, so it must not end as
    // noKnownDamage.
    if (!report || stop.stop_requested()) return unavailable;
    // A truncated file counts as damaged even when all samples examined were good, because the
    // missing part cannot show up as bad samples.
    if (structure == VideoStreamIntegrity::StructuralDamage::truncated)
        return damaged(VideoRepairIssue::damagedVideo, report);
    // Audio is probed only once the video has passed, so a file with both kinds of damage is
    // reported as damagedVideo.
    if (VideoStreamIntegrity::probeAudio(path, stop) == VideoStreamIntegrity::Verdict::corrupted)
        return damaged(VideoRepairIssue::damagedAudio, report);
    return {file, VideoRepairIssue::noKnownDamage, report, {}};
}

Tools Tools::from(const Environment& environment) {
    Tools tools{RepairTranscoder::standard(environment)};
    // repair passes this path to the purge of stale scratch folders in the destination.
    tools.replacementJournal = ScratchSpace::journalPath(environment.dataHome);
    return tools;
}

std::expected<VideoRepairOutput, RepairFailure> repair(const fs::path& sourceFile, const fs::path& destinationFolder,
                                                       const Tools& tools, const Progress& onProgress,
                                                       std::stop_token stop) {
    const auto report = [&onProgress](double fraction) {
        if (onProgress) onProgress(fraction);
    };
    if (stop.stop_requested()) return std::unexpected(failure(RepairFailure::Kind::cancelled));
    const fs::path source = fs::absolute(sourceFile);
    const fs::path destination = fs::absolute(destinationFolder);
    // Taken before the source is opened, so that a change at any time during the repair shows in
    // the comparison near the end.
    const auto before = VideoFileSnapshot::capture(source);
    if (!before) return std::unexpected(failure(RepairFailure::Kind::sourceChanged));
    SourceLayout layout;
    {
        auto asset = MediaAsset::open(source);
        if (!asset || asset->videoTracks().size() != 1 || asset->audioStreams().size() > 1) {
            return std::unexpected(failure(RepairFailure::Kind::unsupportedFormat));
        }
        // Measured now, because the copy is later held to this track count and length. The inner
        // scope closes the source before the re-encode opens it.
        layout = {asset->audioStreams().size(), durationOf(asset->input())};
    }

    (void)ScratchSpace::purgeStale(destination, tools.staleScratchAge, ScratchSpace::Clock::now(),
                                   tools.replacementJournal);
    // A random name keeps repairs into the same destination apart, and the prefix marks the folder
    // as scratch.
    const fs::path scratchPath = destination / (std::string(kScratchPrefix) + Uuid::random().text());
    // Without parents: a destination that vanished is a failure, not a
    // folder to make again.
    if (::mkdir(scratchPath.c_str(), 0700) != 0) {
        return std::unexpected(
            fileSystemFailure(Error::fromErrno(errno, "cannot make scratch folder", scratchPath.string())));
    }
    // Created only after mkdir succeeded, so the clean-up cannot hit a folder that this repair did
    // not make. From here on each return removes it.
    const ScratchFolder scratch(scratchPath);

    if (!tools.transcode) {
        return std::unexpected(RepairFailure{RepairFailure::Kind::transcode,
                                             FolderExportFailure::encodeFailed(VideoCompressor::FailureStage::unknown),
                                             std::nullopt});
    }
    // The re-encode fills the first 0.9 of the progress: its 0.5 is reported as 0.45. The stop
    // token is not handed over, so a stop takes effect only once the call returns.
    auto encoded = tools.transcode(source, VideoQuality::hd720, scratch.path(), true,
                                   [&report](double f) { report(std::clamp(f, 0.0, 1.0) * 0.9); });
    if (!encoded) return std::unexpected(RepairFailure{RepairFailure::Kind::transcode, encoded.error(), std::nullopt});
    // Only a file inside this repair's own scratch folder is ever published.
    if (encoded->url.parent_path() != scratch.path()) {
        return std::unexpected(RepairFailure{
            RepairFailure::Kind::transcode,
            FolderExportFailure::encodeFailed(VideoCompressor::FailureStage::writerFinish), std::nullopt});
    }
    if (stop.stop_requested()) return std::unexpected(failure(RepairFailure::Kind::cancelled));
    report(0.92);

    // A copy of a source cut short lasts what the source holds.
    if (encoded->heldSeconds) layout.duration = std::min(layout.duration, *encoded->heldSeconds);
    // With a 60 second source of which 40 could be read, the copy is held to 40 seconds; held to
    // 60, a sound copy would be refused.
    const bool valid = isValid(encoded->url, layout);
    // Captured after the validation, so a change to the source during the decodes is noticed too.
    const auto after = VideoFileSnapshot::capture(source);
    if (!valid || !after || *after != *before) return std::unexpected(failure(RepairFailure::Kind::validation));
    // The last point at which a stop counts; after it the copy is published.
    if (stop.stop_requested()) return std::unexpected(failure(RepairFailure::Kind::cancelled));

    // Looked up late to keep the time short in which another program could take the name.
    const fs::path target =
        availableDestination(source, destination, Paths::extension(encoded->url.filename().string()));
    // Still inside the scratch folder: the copy is never seen with more
    // rights than its original has. A volume without permission bits keeps
    // none to give.
    (void)TakenPlace::keepMode(source, encoded->url);
    // The data goes to disk before the copy gets its final name, so that a crash does not leave a
    // finished-looking file with missing content.
    if (auto flushed = SafeMove::flushFile(encoded->url); !flushed) {
        return std::unexpected(fileSystemFailure(flushed.error()));
    }
    // The name was free only when it was looked up; if it has been taken since, the repair fails
    // and leaves that file alone.
    if (auto moved = SafeMove::moveNoReplace(encoded->url, target); !moved) {
        return std::unexpected(fileSystemFailure(moved.error()));
    }
    // 1.0 is reported only after the move has succeeded, so a full bar means that the file is in
    // place.
    report(1.0);
    return VideoRepairOutput{target, encoded->decodedFrames, encoded->totalFrames()};
}

fs::path availableDestination(const fs::path& source, const fs::path& folder, std::string_view ext) {
    // "clip.avi" with the extension "mp4" gives "clip-repaired.mp4" as the first name to try.
    const std::string base = Paths::stem(source.filename().string()) + "-repaired";
    std::string suffix(".");
    suffix.append(ext);
    return FreeSiblingName::first(folder, base, suffix, FreeSiblingName::freeAndNot(source));
}

}  // namespace tessary::VideoRepairEngine
