// The repair and crop tools' screens in representative states, for
// tessary-screens.

#include "RepairCropScreens.h"

#include "ScreenCapture.h"

#include <QImage>
#include <QPainter>
#include <QThreadPool>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>

#include "app/crop/VideoCropBatchSession.h"
#include "app/crop/VideoCropSession.h"
#include "app/repair/VideoRepairSession.h"
#include "app/video/MediaPlayer.h"
#include "ui/components/SegmentedControl.h"
#include "ui/crop/VideoCropBatchView.h"
#include "ui/crop/VideoCropEditor.h"
#include "ui/repair/VideoRepairView.h"
#include "ui/video/VideoToolPanels.h"

namespace tessary::screens {
namespace {

namespace fs = std::filesystem;

// Holds the stand-in engines at their first call until released, so that
// the busy screens can be taken.
struct Hold {
    // Guards both flags, which the worker and the thread taking the pictures share.
    std::mutex mutex;
    std::condition_variable changed;
    bool arrived = false;
    bool released = false;

    // Called by an engine on its worker. The wait gives up the mutex, so hasArrived() and
    // release() can still get in. `released` is not set back, so after a release later calls pass
    // straight through, and a hold released beforehand does not stop anyone.
    void arrive() {
        std::unique_lock lock(mutex);
        arrived = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    }
    // Does not block, so it can serve as the condition of settleUntil.
    bool hasArrived() {
        std::lock_guard lock(mutex);
        return arrived;
    }
    // Wakes every worker that waits, not just the first to arrive.
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

// The file holds its own name as text and is no playable video. That is enough because the engines
// below go by file names and don't read the content.
void writeFile(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << file.filename().string();
}

// Creates the files and returns their paths in the order given, which is also the order in which
// the discoverers report them.
std::vector<fs::path> videos(const fs::path& folder, std::initializer_list<const char*> names) {
    std::vector<fs::path> out;
    for (const char* name : names) {
        writeFile(folder / name);
        out.push_back(folder / name);
    }
    return out;
}

// The start of the name decides the outcome, with case respected: "Concert.mov" has damaged audio,
// "Unknown format.mkv" can't be judged, and a name that matches nothing, such as "Beach.mp4", is
// sound.
VideoRepairIssue issueOf(const fs::path& file) {
    const std::string name = file.filename().string();
    if (name.starts_with("Holiday")) return VideoRepairIssue::damagedVideo;
    if (name.starts_with("Concert")) return VideoRepairIssue::damagedAudio;
    if (name.starts_with("Unknown")) return VideoRepairIssue::unavailable;
    return VideoRepairIssue::noKnownDamage;
}

// A repair session and its view over engines that answer from file names. The session runs on the
// scene's own pool, so several scenes can live side by side without waiting for each other.
struct RepairScene {
    QThreadPool pool;
    // Shared with the engine lambdas, which keep their own copies and so don't depend on the scene
    // for it.
    std::shared_ptr<Hold> hold = std::make_shared<Hold>();
    std::unique_ptr<VideoRepairSession> session;
    std::unique_ptr<VideoRepairView> view;
    fs::path folder;

    // `holdAt` chooses where a run stops until released: 1 in the discovery, 2 at the inspection
    // of a file starting with "Kids", 3 in the repair, 0 nowhere. `found` is what the discovery
    // will return, whatever the folder holds.
    RepairScene(fs::path where, std::vector<fs::path> found, int holdAt = 0, std::int64_t unreadable = 0,
                bool writable = true)
        : folder(std::move(where)) {
        // The folder sits in the user's home, as "~/Movies".
        setHomeFolder(folder.parent_path());
        VideoRepairSession::Engines e;
        e.discoverer = [found, hold = hold, holdAt, unreadable](
                           const fs::path&, const VideoRepairEngine::DiscoveryProgress& progress, std::stop_token) {
            if (holdAt == 1) {
                // Reported before the hold, so the screen has figures and a file name to show
                // while the search stands still.
                if (progress && !found.empty()) progress({1234, 17, found.front()});
                hold->arrive();
            }
            // Unreadable entries are a count beside the files, not a failure: the discovery
            // succeeds even with no files and three unreadable ones.
            return std::expected<VideoRepairDiscovery, VideoRepairEngine::DiscoveryFailure>(
                VideoRepairDiscovery{found, unreadable});
        };
        e.inspector = [hold = hold, holdAt](const fs::path& file) {
            if (holdAt == 2 && file.filename().string().starts_with("Kids")) hold->arrive();
            // Stays empty for a file that can't be judged. For the others the second figure is
            // above zero only with damaged video, so damaged audio shows in the issue alone.
            std::optional<CorruptedStreamStats::Report> report;
            if (issueOf(file) != VideoRepairIssue::unavailable)
                report = CorruptedStreamStats::Report{
                    4812, issueOf(file) == VideoRepairIssue::damagedVideo ? 1234 : 0, 0, 1, 1, 30.0F};
            return VideoRepairInspection{file, issueOf(file), report, {}};
        };
        e.repairer = [hold = hold, holdAt](const fs::path& source, const fs::path& target,
                                           const VideoRepairEngine::Progress& progress)
            -> std::expected<VideoRepairOutput, VideoRepairEngine::RepairFailure> {
            // Each repair reports 40 percent and arrives at the hold. Only those before the
            // release stop there.
            if (holdAt == 3) {
                if (progress) progress(0.4);
                hold->arrive();
            }
            // One kind of file fails, so a single run can show both a success and a failure.
            if (source.filename().string().starts_with("Concert"))
                return std::unexpected(VideoRepairEngine::RepairFailure{});
            // "Old camera.mp4" becomes "Old camera-repaired.mp4" in the target folder. The ending
            // is .mp4 whatever the source had.
            const fs::path copy = target / (source.stem().string() + "-repaired.mp4");
            writeFile(copy);
            return VideoRepairOutput{copy, 2871, 2904};
        };
        e.writableFolder = [writable](const fs::path&) { return writable; };
        // Reports success and leaves the file where it is.
        e.trasher = [](const fs::path&) -> std::expected<void, Error> { return {}; };
        e.track = [](AnalyticsEvent, AnalyticsParameters) {};
        session = std::make_unique<VideoRepairSession>(pool, std::move(e));
        // Answers the folder requests that a user would answer in a panel. A request that allows
        // new folders gets "Repaired" inside the scene's folder, others the folder itself. The
        // lambda holds `this`, so the session must not outlive the scene's members.
        VideoToolPanels::install(*session, nullptr, [this](const VideoToolPanels::Request& request) {
            return std::optional<fs::path>(request.canCreateFolders ? folder / "Repaired" : folder);
        });
        view = std::make_unique<VideoRepairView>(
            *session, [] {}, [](const fs::path&) {});
        view->resize(1000, 720);
    }
    // The hold is released first, as a worker still stopped in it would keep waitForDone() from
    // ever returning. The view goes before the session it refers to. The session is reset here by
    // hand because its panel lambda reads `folder`, which is declared later and would otherwise be
    // destroyed earlier.
    ~RepairScene() {
        hold->release();
        view.reset();
        session.reset();
        pool.waitForDone();
    }
    // Not to be called while an engine is held, since the session stays busy until the release.
    void settleIdle() {
        settleUntil([&] { return !session->isBusy(); });
    }
};

// A still with black bars above and below a coloured picture.
VideoCropAnalysis letterboxAnalysis(bool overlays, bool bars = true) {
    VideoCropAnalysis a;
    a.displaySize = {1920, 1080};
    a.duration = 95;
    // The last two insets are the bars above and below, each 13 percent of the height: about 140
    // of 1,080 pixels. Without bars there is no suggestion at all, which is different from a
    // suggestion of zero.
    if (bars) a.suggestion = VideoCropInsets{0, 0, 0.13, 0.13};
    a.hasBorderOverlays = overlays;
    // A small picture in the same 16:9 shape as the display size, so insets given as fractions fit
    // both.
    QImage picture(512, 288, QImage::Format_RGB888);
    picture.fill(Qt::black);
    {
        // The painter lives in a block of its own, so it has finished with the image before the
        // pixels are copied.
        QPainter p(&picture);
        // 0.13 * 288 is 37.44, so bars of 37 rows match the suggested insets. The sky then fills
        // the 214 rows between them.
        const int band = bars ? 37 : 0;
        QLinearGradient sky(0, band, 0, 288 - band);
        sky.setColorAt(0, QColor(0x3B82F6));
        sky.setColorAt(1, QColor(0xF59E0B));
        p.fillRect(0, band, 512, 288 - 2 * band, sky);
        p.setBrush(QColor(0x15803D));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPoint(160, 260 - band), 180, 80);
        if (overlays) {
            // The text lies within the lower bar, where cutting the bar off would remove it too.
            p.setPen(Qt::white);
            p.drawText(QRect(0, 288 - band, 512, band), Qt::AlignCenter, QStringLiteral("© Channel"));
        }
    }
    auto& frame = a.previewFrame.emplace();
    frame.width = picture.width();
    frame.height = picture.height();
    // Three bytes for each pixel without padding: 512 * 288 * 3 = 442,368. The cast comes first so
    // that the product is computed in std::size_t.
    frame.rgb.resize(static_cast<std::size_t>(frame.width) * frame.height * 3);
    // Copied row by row because QImage aligns its rows to four bytes. At 512 pixels a row is 1,536
    // bytes and has no padding, but another width could have some.
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(frame.rgb.data() + static_cast<std::size_t>(y) * frame.width * 3, picture.constScanLine(y),
                    static_cast<std::size_t>(frame.width) * 3);
    return a;
}

// The folder crop's counterpart to RepairScene, with the same order of teardown. It creates its
// files itself from `names`.
struct CropScene {
    QThreadPool pool;
    std::shared_ptr<Hold> hold = std::make_shared<Hold>();
    std::unique_ptr<VideoCropBatchSession> session;
    std::unique_ptr<VideoCropBatchView> view;
    fs::path folder;

    // `holdAt` is 1 for the discovery, 2 for the analysis of a file starting with "Trailer" and 3
    // for the export; 0 lets everything run through.
    CropScene(fs::path where, std::initializer_list<const char*> names, int holdAt = 0) : folder(std::move(where)) {
        setHomeFolder(folder.parent_path());
        const auto found = videos(folder, names);
        VideoCropBatchSession::Engines e;
        // Chooses the scene's folder without a dialog. It reads `folder` through `this`, so the
        // session has to go before the scene's members do.
        e.folderPicker = [this] { return std::optional<fs::path>(folder); };
        e.discoverer = [found, hold = hold, holdAt](
                           const fs::path&, const VideoRepairEngine::DiscoveryProgress& progress, std::stop_token) {
            if (holdAt == 1) {
                if (progress && !found.empty()) progress({1234, 17, found.front()});
                hold->arrive();
            }
            return std::expected<VideoRepairDiscovery, VideoRepairEngine::DiscoveryFailure>(
                VideoRepairDiscovery{found, 0});
        };
        e.analyzer = [hold = hold, holdAt](const fs::path& file,
                                           std::stop_token) -> std::expected<VideoCropAnalysis, VideoCropError> {
            // The name decides again: "Broken" can't be analysed, "Phone" has no bars, "Broadcast"
            // has bars with text on them, and the rest have plain bars.
            const std::string name = file.filename().string();
            if (holdAt == 2 && name.starts_with("Trailer")) hold->arrive();
            if (name.starts_with("Broken"))
                return std::unexpected(VideoCropError::of(VideoCropError::Kind::unsupported));
            if (name.starts_with("Phone")) return letterboxAnalysis(false, false);
            return letterboxAnalysis(name.starts_with("Broadcast"));
        };
        e.exporter = [hold = hold, holdAt](const fs::path& source, const fs::path& destination, const VideoCropInsets&,
                                           const std::function<void(double)>& progress,
                                           std::stop_token) -> std::expected<void, VideoCropError> {
            if (holdAt == 3) {
                if (progress) progress(0.45);
                hold->arrive();
            }
            // The export of this file fails its validation, so a run that includes it ends with
            // mixed results.
            if (source.filename().string().starts_with("Broadcast"))
                return std::unexpected(VideoCropError::of(VideoCropError::Kind::validation));
            // The destination really exists after a successful export, though it only holds its
            // name.
            writeFile(destination);
            return {};
        };
        e.replacementValidator = [](const fs::path&, const fs::path&, std::stop_token) { return true; };
        e.trasher = [](const fs::path&) -> std::expected<void, Error> { return {}; };
        e.track = [](AnalyticsEvent, AnalyticsParameters) {};
        session = std::make_unique<VideoCropBatchSession>(pool, std::move(e));
        view = std::make_unique<VideoCropBatchView>(
            *session, [] {}, VideoCropBatchView::defaultEditorFactory(), [](const fs::path&) {});
        view->resize(1000, 720);
    }
    // As in RepairScene, the release has to come before waitForDone(), because several scenes end
    // with an engine still held.
    ~CropScene() {
        hold->release();
        view.reset();
        session.reset();
        pool.waitForDone();
    }
    void settleIdle() {
        settleUntil([&] { return !session->isBusy(); });
    }
};

// Takes over the session. Without `confirm` the handler stays empty; with it the editor gets one
// that does nothing. No media player is made, so the editor has just the still frame of the
// analysis to show.
std::unique_ptr<VideoCropEditor> editorOver(std::unique_ptr<VideoCropSession> session, bool confirm) {
    VideoCropEditor::ConfirmHandler handler;
    if (confirm) handler = [](const VideoCropInsets&) {};
    return std::make_unique<VideoCropEditor>(
        std::move(session), handler, [](const fs::path&) { return std::unique_ptr<MediaPlayer>(); },
        [](const fs::path&) {});
}

// One hold serves both the analysis and the export. The analysis stops in it unless it fails, the
// export only with `holdExport`, so a caller that wants an analysis to finish has to release the
// hold.
VideoCropSession::Engines editorEngines(const std::shared_ptr<Hold>& hold, bool failAnalysis, bool holdExport,
                                        bool failTrash) {
    VideoCropSession::Engines e;
    e.analyzer = [hold, failAnalysis](const fs::path&,
                                      std::stop_token) -> std::expected<VideoCropAnalysis, VideoCropError> {
        // Returns before the hold, so a failing analysis needs no release.
        if (failAnalysis) return std::unexpected(VideoCropError::of(VideoCropError::Kind::unsupported));
        hold->arrive();
        return letterboxAnalysis(false);
    };
    e.exporter = [hold, holdExport](const fs::path&, const fs::path& destination, const VideoCropInsets&,
                                    const std::function<void(double)>& progress,
                                    std::stop_token) -> std::expected<void, VideoCropError> {
        // A held export stops at 93 percent; one that runs through reports its end at once.
        if (progress) progress(holdExport ? 0.93 : 1.0);
        if (holdExport) hold->arrive();
        writeFile(destination);
        return {};
    };
    e.replacementValidator = [](const fs::path&, const fs::path&, std::stop_token) { return true; };
    e.trasher = [failTrash](const fs::path&) -> std::expected<void, Error> {
        // The permission error arises only after the export has succeeded, so the new file exists
        // while the original can't be moved away.
        if (failTrash) return std::unexpected(Error::fromErrno(EACCES, "trash"));
        return {};
    };
    e.track = [](AnalyticsEvent, AnalyticsParameters) {};
    return e;
}

// Starts a run, takes it while its engine is held, then its completion
// before and after the originals are decided.
template <typename Scene, typename Shot>
void shootRun(Scene& s, const Shot& shot, const std::string& prefix, const std::string& progressName) {
    // The caller must have started the run with a scene that holds at stage 3; otherwise nothing
    // arrives here.
    settleUntil([&] { return s.hold->hasArrived(); });
    shot(*s.view, progressName + ".png");
    s.hold->release();
    // Has to follow the release: the run can't become idle before it.
    s.settleIdle();
    shot(*s.view, prefix + "-done-deciding.png");
    // The scene's trasher reports success for each file, so the second picture shows the decision
    // as carried out.
    s.session->removeChosenOriginals();
    settle();
    shot(*s.view, prefix + "-done-decided.png");
}

}  // namespace

int renderRepairCrop(const fs::path& out, const fs::path& root, const Saver& save) {
    int failures = 0;
    // Captures the counter by reference, so each picture taken through it, also from within
    // shootRun, adds to the same total.
    const auto shot = [&](QWidget& widget, const std::string& name) { failures += !save(widget, out / name); };

    // The repair tool.
    {
        // No folder is chosen here, so none of the engines is asked and the session stays at its
        // start.
        RepairScene s(root / "repair-idle", {});
        shot(*s.view, "repair-idle.png");
    }
    {
        const fs::path folder = root / "repair-find" / "Movies";
        RepairScene s(folder, videos(folder, {"Holiday 2023.mp4"}), 1);
        (void)s.session->chooseFolder();
        settleUntil([&] { return s.hold->hasArrived(); });
        shot(*s.view, "repair-progress-finding.png");
        // The discoverer is still held and does not look at its stop token, so the request stays
        // pending and the stopping screen lasts long enough to be taken. The scene's destructor
        // then lets it go.
        s.session->stopAfterCurrent();
        settle();
        shot(*s.view, "repair-progress-finding-stopping.png");
    }
    {
        const fs::path folder = root / "repair-check" / "Movies";
        // "Kids party.mp4" is the file the inspector stops at, third of the four, so the list has
        // files before and after it.
        RepairScene s(folder, videos(folder, {"Holiday 2023.mp4", "Concert.mov", "Kids party.mp4", "Beach.mp4"}), 2);
        (void)s.session->chooseFolder();
        settleUntil([&] { return s.hold->hasArrived(); });
        shot(*s.view, "repair-progress-checking.png");
    }
    // One file with damaged video, one with damaged audio, two sound ones and one that can't be
    // judged. The first name is long enough to have to be shortened.
    const std::initializer_list<const char*> mixed = {
        "Holiday 2023 — a rather long name of a family trip to the seaside that will not fit.mp4", "Concert.mov",
        "Beach.mp4", "Garden.mp4", "Unknown format.mkv"};
    {
        const fs::path folder = root / "repair-review" / "Movies";
        RepairScene s(folder, videos(folder, mixed));
        (void)s.session->chooseFolder();
        s.settleIdle();
        shot(*s.view, "repair-review.png");
        // The section is found by its object name, which has to match the one the view gives it.
        if (auto* other = s.view->findChild<VideoDisclosure*>(QStringLiteral("video.repair.otherResults"))) {
            other->setExpanded(true);
            settle();
        }
        shot(*s.view, "repair-review-others-open.png");
    }
    {
        const fs::path folder = root / "repair-empty" / "Movies";
        // The three scenes of this block live until its end, each with its own pool and session.
        // They share the folder, but each gets its files from its list, so those written for
        // `clean` don't show up in `empty`.
        RepairScene empty(folder, {});
        (void)empty.session->chooseFolder();
        empty.settleIdle();
        shot(*empty.view, "repair-review-empty-folder.png");
        // Two sound files and one that can't be judged: the folder has videos, but none with known
        // damage.
        RepairScene clean(folder, videos(folder, {"Beach.mp4", "Garden.mp4", "Unknown.mkv"}));
        (void)clean.session->chooseFolder();
        clean.settleIdle();
        shot(*clean.view, "repair-review-nothing-to-repair.png");
        // The 0 means no hold; the 3 is the number of unreadable entries.
        RepairScene unreadable(folder, {}, 0, 3);
        (void)unreadable.session->chooseFolder();
        unreadable.settleIdle();
        shot(*unreadable.view, "repair-review-unreadable.png");
    }
    {
        const fs::path folder = root / "repair-run" / "Movies";
        RepairScene s(folder, videos(folder, mixed), 3);
        (void)s.session->chooseFolder();
        // Returns although the scene holds, because stage 3 stops only the repair and not the
        // discovery or the inspection.
        s.settleIdle();
        s.session->repairSelected();
        shootRun(s, shot, "repair", "repair-progress-repairing");
    }
    {
        const fs::path folder = root / "repair-elsewhere" / "Movies";
        // The last argument makes the folder read-only for the session, so the copies have to go
        // elsewhere. The scene's panel lambda names the place. "Old camera.mp4" is sound, which
        // leaves one damaged file.
        RepairScene s(folder, videos(folder, {"Holiday 2023.mp4", "Old camera.mp4"}), 0, 0, false);
        (void)s.session->chooseFolder();
        s.settleIdle();
        s.session->repairSelected();
        s.settleIdle();
        shot(*s.view, "repair-done-saved-elsewhere.png");
    }

    // The folder crop.
    const std::initializer_list<const char*> crops = {"Trailer.mp4", "Broadcast news.mp4",
                                                      "Film night — a long title that keeps going.mov", "Phone.mp4",
                                                      "Broken.mp4"};
    {
        CropScene s(root / "crop-idle" / "Movies", {});
        shot(*s.view, "crop-idle.png");
    }
    {
        CropScene s(root / "crop-find" / "Movies", crops, 1);
        (void)s.session->chooseFolder();
        settleUntil([&] { return s.hold->hasArrived(); });
        shot(*s.view, "crop-progress-finding.png");
    }
    {
        // The hold is at "Trailer.mp4", the first name of the list, so the picture shows the
        // analysis at its beginning.
        CropScene s(root / "crop-detect" / "Movies", crops, 2);
        (void)s.session->chooseFolder();
        settleUntil([&] { return s.hold->hasArrived(); });
        shot(*s.view, "crop-progress-analyzing.png");
        // The held analyzer ignores its stop token, so the session is still stopping when the
        // picture is taken.
        s.session->cancel();
        settle();
        shot(*s.view, "crop-progress-stopping.png");
    }
    {
        // All five names are analysed without a stop: two get plain bars, one bars with text, one
        // no bars and one fails. Only the export is held, for shootRun.
        CropScene s(root / "crop-review" / "Movies", crops, 3);
        (void)s.session->chooseFolder();
        s.settleIdle();
        shot(*s.view, "crop-review.png");
        // This name hides the counter inside the `if`. `shot` holds a reference to the outer one,
        // so the count is not affected.
        if (auto* failures = s.view->findChild<VideoDisclosure*>(QStringLiteral("video.crop.failures"))) {
            failures->setExpanded(true);
            settle();
        }
        shot(*s.view, "crop-review-failures-open.png");
        s.session->exportSelected();
        shootRun(s, shot, "crop", "crop-progress-exporting");
    }
    {
        CropScene empty(root / "crop-empty" / "Movies", {});
        (void)empty.session->chooseFolder();
        empty.settleIdle();
        shot(*empty.view, "crop-review-no-videos.png");
        // Both names start with "Phone", so the analysis succeeds without suggesting a crop for
        // either.
        CropScene none(root / "crop-none" / "Movies", {"Phone.mp4", "Phone 2.mp4"});
        (void)none.session->chooseFolder();
        none.settleIdle();
        shot(*none.view, "crop-review-no-candidates.png");
    }

    // The crop editor.
    {
        // Shared by the editors below and declared before them, so it outlives each one.
        QThreadPool pool;
        const fs::path file = root / "editor" / "Trailer.mp4";
        writeFile(file);
        auto hold = std::make_shared<Hold>();
        {
            // This session gets only the file, so it has to run the analysis, which stops in the
            // hold until the first picture is taken.
            auto editor = editorOver(
                std::make_unique<VideoCropSession>(pool, file, editorEngines(hold, false, false, false)), false);
            editor->show();
            settleUntil([&] { return hold->hasArrived(); });
            shot(*editor, "crop-editor-detecting.png");
            hold->release();
            // The release only lets the worker go on; the result still has to come back to the
            // session.
            settleUntil([&] { return !editor->session().preparing(); });
            editor->show();
            settle();
            shot(*editor, "crop-editor-single.png");
            // The cut as it will be: the kept picture in its new shape.
            editor->previewSwitch()->choose(1);
            settle();
            shot(*editor, "crop-editor-cropped-preview.png");
            // Back to the first choice, so the saved screen is not taken in the cropped preview.
            editor->previewSwitch()->choose(0);
            editor->session().chooseDestination();
            // The exported file is set once the export has succeeded, so this also waits for the
            // worker.
            settleUntil([&] { return editor->session().exportedURL().has_value(); });
            shot(*editor, "crop-editor-saved.png");
            editor->session().removeOriginal();
            settle();
            shot(*editor, "crop-editor-original-replaced.png");
        }
        {
            // Never released, which is fine here because the failing analysis returns before it
            // reaches the hold.
            auto failing = std::make_shared<Hold>();
            auto editor = editorOver(
                std::make_unique<VideoCropSession>(pool, file, editorEngines(failing, true, false, false)), false);
            editor->show();
            settleUntil([&] { return !editor->session().preparing(); });
            shot(*editor, "crop-editor-detection-failed.png");
        }
        {
            auto exporting = std::make_shared<Hold>();
            exporting->release();
            // The session is given a finished analysis and a crop, so the editor starts ready to
            // export. The last flag makes the trasher fail.
            auto editor = editorOver(std::make_unique<VideoCropSession>(pool, file, letterboxAnalysis(false),
                                                                        VideoCropInsets{0, 0, 0.13, 0.13},
                                                                        editorEngines(exporting, false, false, true)),
                                     false);
            editor->show();
            settle();
            editor->session().chooseDestination();
            settleUntil([&] { return editor->session().exportedURL().has_value(); });
            // The export is complete by now, and only the removal of the original fails.
            editor->session().removeOriginal();
            settle();
            shot(*editor, "crop-editor-replacement-failed.png");
        }
        {
            auto held = std::make_shared<Hold>();
            auto editor = editorOver(std::make_unique<VideoCropSession>(pool, file, letterboxAnalysis(false),
                                                                        VideoCropInsets{0, 0, 0.13, 0.13},
                                                                        editorEngines(held, false, true, false)),
                                     false);
            editor->show();
            settle();
            editor->session().chooseDestination();
            // The export reports 93 percent before it arrives, so the figure is already on its way
            // when this returns.
            settleUntil([&] { return held->hasArrived(); });
            settle();
            shot(*editor, "crop-editor-exporting.png");
            // Needed before the pool is drained at the end: a worker left in the hold would make
            // waitForDone() wait forever.
            held->release();
            settleUntil([&] { return !editor->session().exporting(); });
        }
        {
            auto unused = std::make_shared<Hold>();
            // The crop differs from the suggestion: it also takes 5 percent off each side, where
            // the analysis suggests zero. The bars carry text here.
            auto editor = editorOver(std::make_unique<VideoCropSession>(pool, file, letterboxAnalysis(true),
                                                                        VideoCropInsets{0.05, 0.05, 0.13, 0.13},
                                                                        editorEngines(unused, false, false, false)),
                                     true);
            editor->show();
            settle();
            shot(*editor, "crop-editor-confirm.png");
            // Set through the session this time and not through the editor's switch.
            editor->session().setShowsCrop(true);
            settle();
            shot(*editor, "crop-editor-confirm-cropped.png");
        }
        {
            auto unused = std::make_shared<Hold>();
            // No bars, no suggestion and insets of zero: the editor opens with nothing cut off.
            auto editor = editorOver(
                std::make_unique<VideoCropSession>(pool, file, letterboxAnalysis(false, false), VideoCropInsets{},
                                                   editorEngines(unused, false, false, false)),
                true);
            editor->show();
            settle();
            shot(*editor, "crop-editor-no-bars.png");
        }
        // The editors are gone by now, but tasks they started may still be running on the pool.
        pool.waitForDone();
    }
    return failures;
}

}  // namespace tessary::screens
