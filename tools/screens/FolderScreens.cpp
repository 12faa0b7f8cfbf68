// The folder cleanup's screens in representative states, for tessary-screens.

#include "FolderScreens.h"

#include "MainThreadMeter.h"
#include "ScreenCapture.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "app/folder/FolderCleanState.h"
#include "core/i18n/Localization.h"
#include "platform/image/ImageCodec.h"
#include "ui/components/SecondaryButton.h"
#include "ui/folder/FolderCleanView.h"
#include "ui/folder/FolderCompressList.h"
#include "ui/folder/FolderDoneView.h"
#include "ui/folder/FolderGroupList.h"
#include "ui/folder/FolderResultSections.h"
#include "ui/folder/FolderResultsView.h"

namespace tessary::screens {
namespace {

namespace fs = std::filesystem;

// A picture of one colour with a lighter band, written as a JPEG.
void writePicture(const fs::path& file, int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Three bytes a pixel, rows one after another. The factors are cast to size_t before they are
    // multiplied, so the product is not worked out in int. A 640 by 480 picture takes 921,600
    // bytes.
    Image image{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 3)};
    for (int y = 0; y < height; ++y) {
        // Both bounds are exclusive and use whole-number division: a picture 480 rows high has its
        // band on rows 161 to 239, one of 300 rows on 101 to 149.
        const bool band = y > height / 3 && y < height / 2;
        for (int x = 0; x < width; ++x) {
            auto* px = &image.rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
            px[0] = band ? 240 : r;
            px[1] = band ? 230 : g;
            px[2] = band ? 200 : b;
        }
    }
    // An ofstream does not create missing folders, so they have to exist before the file is
    // opened. When the encoder gives nothing back, no file is written and the caller is not told.
    fs::create_directories(file.parent_path());
    if (auto jpeg = ImageCodec::encodeJpeg(image, 85)) std::ofstream(file, std::ios::binary) << *jpeg;
}

// The size is whatever the caller claims and is not read from disk, so a video of 412 MB can be
// listed without a file behind it.
FolderMediaFile media(const fs::path& path, std::int64_t size, bool video = false) {
    FolderMediaFile f;
    f.url = path.string();
    f.size = size;
    f.isVideo = video;
    return f;
}

// Writes the photos first, then describes them, so the paths in the result lead to pictures that
// can be decoded. The videos and IMG_0003.jpg are listed without being written. The order matters
// to renderFolder: it hovers over group 0, toggles compressible photo 1 and drops the last
// duplicate group, which has to stay the video one.
FolderScanResult sampleResult(const fs::path& folder) {
    writePicture(folder / "Beach/IMG_2041.jpg", 640, 480, 40, 120, 200);
    writePicture(folder / "Beach/copies/IMG_2041.jpg", 640, 480, 40, 120, 200);
    writePicture(folder / "Family/DSC_0007.jpg", 480, 640, 200, 90, 60);
    writePicture(folder / "Family/DSC_0007 (1).jpg", 480, 640, 200, 90, 60);
    writePicture(folder / "Family/DSC_0008.jpg", 480, 640, 190, 100, 70);
    writePicture(folder / "Sunset/sunset-panorama.jpg", 1200, 300, 230, 140, 40);
    writePicture(folder / "Sunset/sunset-panorama-2.jpg", 1200, 300, 220, 130, 50);
    writePicture(folder / "Raw exports/IMG_0001.jpg", 640, 480, 60, 150, 90);
    writePicture(folder / "Raw exports/IMG_0002 with a rather long name for the row.jpg", 480, 640, 170, 60, 120);
    FolderScanResult r;
    r.duplicateGroups.emplace_back(media(folder / "Beach/IMG_2041.jpg", 2'400'000),
                                   std::vector{media(folder / "Beach/copies/IMG_2041.jpg", 2'400'000)});
    r.duplicateGroups.emplace_back(media(folder / "Family/DSC_0007.jpg", 3'100'000),
                                   std::vector{media(folder / "Family/DSC_0007 (1).jpg", 3'100'000)});
    // A keeper with three members of different kinds: an export with another extension and about
    // half the bytes, a short clip, and a backup of the keeper's own size. The map at the end has
    // entries for the keeper and the clip, so the export and the backup go without one.
    r.duplicateGroups.emplace_back(
        media(folder / "Videos/Birthday party at the lake house.mov", 412'000'000, true),
        std::vector{media(folder / "Videos/exported/Birthday party at the lake house.mp4", 205'000'000, true),
                    media(folder / "Videos/clips/candles.mov", 31'000'000, true),
                    media(folder / "Videos/backup/Birthday party at the lake house.mov", 412'000'000, true)},
        true, std::set<std::string>{(folder / "Videos/clips/candles.mov").string()},
        std::map<std::string, double>{{(folder / "Videos/Birthday party at the lake house.mov").string(), 245},
                                      {(folder / "Videos/clips/candles.mov").string(), 22}});
    // The backup is the same bytes as the keeper: badged and chosen.
    r.duplicateGroups.back().exactCopyURLs = {(folder / "Videos/backup/Birthday party at the lake house.mov").string()};
    r.similarGroups.emplace_back(media(folder / "Sunset/sunset-panorama.jpg", 5'600'000),
                                 std::vector{media(folder / "Sunset/sunset-panorama-2.jpg", 5'400'000)});
    // DSC_0007.jpg is also the keeper of the second duplicate group, so one path appears on two
    // tabs. Selection goes by path, which makes this the case to look at when changing how tabs
    // share choices.
    r.similarGroups.emplace_back(media(folder / "Family/DSC_0008.jpg", 3'200'000),
                                 std::vector{media(folder / "Family/DSC_0007.jpg", 3'100'000)});
    r.compressiblePhotos = {media(folder / "Raw exports/IMG_0001.jpg", 14'200'000),
                            media(folder / "Raw exports/IMG_0002 with a rather long name for the row.jpg", 11'800'000),
                            media(folder / "Raw exports/IMG_0003.jpg", 9'300'000)};
    // The drone's pixels are not square: no crop can be made of it, so its
    // row has no crop button.
    VideoCropTrack widePixels;
    // With pixels of 4:3, a stored width of 1280 is shown about 1707 wide. The other track leaves
    // pixelAspect at its default.
    widePixels.pixelAspect = MediaRational{4, 3};
    widePixels.naturalSize = {1280, 720};
    // The party was filmed in 1080p: it is scaled down, and says so.
    VideoCropTrack fullHD;
    fullHD.naturalSize = {1920, 1080};
    r.slimmableVideos = {
        FolderSlimmableVideo{media(folder / "Videos/Birthday party at the lake house.mov", 412'000'000, true),
                             250'000'000, fullHD},
        FolderSlimmableVideo{media(folder / "Videos/drone-flight.mp4", 1'250'000'000, true), 700'000'000, widePixels}};
    // Set by hand and far above the number of files listed here. Nothing checks these totals
    // against the lists.
    r.photoCount = 1284;
    r.videoCount = 37;
    return r;
}

// A video cut short and one that lost its index.
std::vector<FolderDamagedVideo> sampleDamaged(const fs::path& folder) {
    return {FolderDamagedVideo{media(folder / "Videos/cut-at-the-end.mp4", 96'000'000, true),
                               FolderDamagedVideo::Kind::truncated},
            FolderDamagedVideo{media(folder / "Videos/no-index.mp4", 310'000'000, true),
                               FolderDamagedVideo::Kind::indexMissing}};
}

// One folder cleanup with its context, state and view, run by engines that answer from the scene's
// own fields. The engines capture this, so a scene has to stay where it was built and outlive any
// work still on the pool. Set result, scanStage and holdRun before starting the step that reads
// them.
struct FolderScene {
    explicit FolderScene(const fs::path& root) {
        context = isolatedContext(root);
        folder = root / "home/Pictures/Summer 2024";
        FolderCleanState::Engines e;
        // Without a scanStage the scan returns a copy of result at once. With one it reports that
        // stage and a comparing progress of 1200 and 3400, then waits on the gate, which keeps the
        // scanning screen up. The gate opens in the destructor, so this has to run off the main
        // thread or the two would wait for each other.
        e.scanner = [this](const std::string&, VideoQuality, const FolderCleanState::StageHandler& onStage,
                           const FolderCleanState::VideoAnalysisHandler& onVideo, std::stop_token) {
            if (scanStage) {
                onStage(*scanStage);
                if (onVideo) onVideo({FolderVideoProgress::Phase::comparing, 1200, 3400});
                gate.wait();
            }
            return result;
        };
        // Moves nothing: it reports each file's name as done and counts it as processed. The other
        // fields of the outcome keep their defaults.
        e.trasher = [](const std::vector<FolderMediaFile>& files, const std::map<std::string, FolderMediaFile>&,
                       const FolderCleanState::ItemDone& done) {
            for (const auto& f : files) done(fs::path(f.url).filename().string());
            FolderCleanOutcome o;
            o.processed = int(files.size());
            return o;
        };
        e.photoCompressor = [this](const std::vector<FolderMediaFile>& files, const FolderCleanState::ItemDone&) {
            if (holdRun) gate.wait();
            FolderCleanOutcome o;
            o.processed = int(files.size());
            return o;
        };
        // Holds when there are two or more videos, which also makes files[0] and files[1] valid.
        // It reports one video at 64% of verifying and another at 42.5% of compressing before it
        // waits, so a held run shows two phases side by side. With fewer videos it returns at
        // once, even when holdRun is set.
        e.videoCompressor = [this](const std::vector<FolderMediaFile>& files, VideoQuality, FolderVideoOriginalPolicy,
                                   const FolderCleanState::VideoDone&,
                                   const FolderCleanState::VideoWorkProgress& progress, std::stop_token) {
            if (holdRun && files.size() >= 2) {
                progress(files[0], FolderVideoWorkPhase::verifying, 0.64);
                progress(files[1], FolderVideoWorkPhase::compressing, 0.425);
                gate.wait();
            }
            FolderCleanOutcome o;
            o.processed = int(files.size());
            return o;
        };
        // Returns a report with nothing in it, not an empty optional: the scan of the video's
        // streams succeeded and has no figures to give.
        e.corruptedStatsScanner = [](const std::string&) {
            CorruptedStreamStats::Report report;
            return std::optional(report);
        };
        // The policy is read from and written to the scene's own field, so a choice made in one
        // scene does not reach the next, which starts at trash again.
        e.videoOriginalPolicy = [this] { return policy; };
        e.storeVideoOriginalPolicy = [this](FolderVideoOriginalPolicy p) { policy = p; };
        e.isProtected = [](const std::string&) { return false; };
        e.readOnlyChecker = [](const std::string&) { return false; };
        // The engines move into the state, so later changes go through state->engines, as the
        // report scenes do before they run. The view is built last because it works on this state.
        state = std::make_unique<FolderCleanState>(context->workPool(), std::move(e));
        view = std::make_unique<FolderCleanView>(*state, FolderChooser{});
        view->resize(960, 680);
    }
    // The order matters. The gate opens first, or a held engine would keep waitForDone waiting
    // forever. The view goes before the state it refers to. The pool is then drained while the
    // fields the engines read still exist. The promise can be set once, so no scene may open the
    // gate early: a second set_value would throw here.
    ~FolderScene() {
        release.set_value();
        view.reset();
        context->workPool().waitForDone();
    }

    // The result is stored before pick, because the scanner reads it from there. Don't use this
    // with scanStage set: the scanner would be held and the flow would stay at scanning. That
    // scene calls pick itself.
    void scanTo(FolderScanResult r) {
        result = std::move(r);
        state->pick(folder.string());
        settleUntil([&] { return state->flow() != FolderCleanFlow::scanning; });
    }
    // The pictures of the cards on screen, decoded.
    void settleThumbnails() {
        view->show();
        settle();
        const auto start = std::chrono::steady_clock::now();
        // Runs for the full two seconds, however soon the pictures are ready, since nothing here
        // tells when the last one has arrived. Events are handled meanwhile so that finished
        // pictures can reach the view.
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
    // Null while another screen is up, such as the empty or the working one, so callers test it
    // first.
    FolderResultsView* results() const { return qobject_cast<FolderResultsView*>(view->screen()); }

    std::unique_ptr<AppContext> context;
    fs::path folder;
    FolderScanResult result;
    std::optional<FolderScanStage> scanStage;
    bool holdRun = false;
    FolderVideoOriginalPolicy policy = FolderVideoOriginalPolicy::trash;
    std::promise<void> release;
    // Has to be declared after release, whose future it takes while the members are initialized. A
    // promise gives its future out once; the shared form lets several engines wait for the same
    // signal.
    std::shared_future<void> gate = release.get_future().share();
    // Declared before view, so that the view would also be destroyed first by member order alone.
    std::unique_ptr<FolderCleanState> state;
    std::unique_ptr<FolderCleanView> view;
};

FolderCleanOutcome sampleOutcome(const fs::path& folder) {
    FolderCleanOutcome o;
    o.processed = 41;
    // Copies went to the Trash; two videos replaced their originals, which
    // were deleted for good.
    o.freedBytes = 2'500'000'000;
    // The two parts add up to the total above: 1.9 GB in the Trash and 0.6 GB gone from the disk
    // make 2.5 GB freed. Keep the sum when changing one of them.
    o.trashedBytes = 1'900'000'000;
    o.diskFreedBytes = 600'000'000;
    o.permanentlyDeletedVideoOriginals = 2;
    // Seven failures, IMG_100.jpg to IMG_106.jpg. The report lists five and puts the rest behind a
    // link, so more than five are needed for the link to exist and for the picture of the opened
    // list to be taken.
    for (int i = 0; i < 7; ++i) o.recordFailure("IMG_10" + std::to_string(i) + ".jpg", L("folder.fail.sourceChanged"));
    // The figures run from 3 and 1400 for the first clip to 38 and 1260 for the eighth, so the
    // rows differ in value and in number of digits.
    for (int i = 0; i < 8; ++i)
        o.droppedFrameRecords.push_back({"clip-" + std::to_string(i) + ".mp4", 3 + i * 5, 1400 - i * 20});
    // These become the list of the damaged-video review that renderFolder opens after the report.
    o.corruptedVideos = {media(folder / "Videos/old-camcorder.avi", 820'000'000, true),
                         media(folder / "Videos/broken-export.mp4", 140'000'000, true)};
    return o;
}

}  // namespace

// Each block has a scene of its own with a folder of its own under root, so choices, policies and
// files don't carry over. A scene ends with its block, which frees its held engines before the
// next one starts. The steps inside a block build on each other, so their order decides what the
// pictures show.
int renderFolder(const fs::path& out, const fs::path& root, const Saver& save) {
    int failures = 0;
    {
        FolderScene s(root / "folder-scanning");
        // Set before pick, so the scanner finds it and stops halfway. The picture is taken once
        // the progress has reached the state; the scan itself ends when the scene is destroyed.
        s.scanStage = FolderScanStage::dedup;
        s.result = sampleResult(s.folder);
        s.state->pick(s.folder.string());
        settleUntil([&] { return s.state->scanVideoProgress().has_value(); });
        failures += !save(*s.view, out / "folder-scanning.png");
    }
    {
        FolderScene s(root / "folder-results");
        s.scanTo(sampleResult(s.folder));
        s.settleThumbnails();
        if (auto* results = s.results()) {
            // The pointer over a copy: its make-keeper button.
            if (auto* groups = results->groupSection()) {
                auto* list = groups->list();
                const QPointF at = list->cellParts(0, 1).thumb.center();
                // The event goes straight to the viewport, where the list gets its mouse input, so
                // the real pointer doesn't matter. The position is the centre of the thumbnail of
                // member 1 in group 0, in viewport coordinates.
                QMouseEvent move(QEvent::MouseMove, at, list->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                                 Qt::NoModifier);
                QCoreApplication::sendEvent(list->viewport(), &move);
            }
            failures += !save(*s.view, out / "folder-results-duplicates.png");
            if (auto* groups = results->groupSection()) {
                pressKeys(groups->list(), {Qt::Key_Right, Qt::Key_Right});
                failures += !save(*s.view, out / "folder-results-duplicates-keyboard.png");
                // Takes the keyboard focus away again, so that its marking stays out of the
                // pictures that follow. The photo list below does the same.
                groups->list()->clearFocus();
            }
            results->showTab(FolderResultTab::similar);
            s.settleThumbnails();
            failures += !save(*s.view, out / "folder-results-similar.png");
            results->showTab(FolderResultTab::photos);
            // Flips the choice of the photo with the long name, so its row differs from what the
            // scan had chosen. The scene still has its own result to take the path from, because
            // the scanner handed out a copy.
            s.state->toggle(s.result.compressiblePhotos[1].url);
            // The rows' pictures (the third photo has none: its icon stays).
            s.settleThumbnails();
            failures += !save(*s.view, out / "folder-results-photos.png");
            if (auto* compress = results->compressSection()) {
                pressKeys(compress->list(), {Qt::Key_Down});
                failures += !save(*s.view, out / "folder-results-photos-keyboard.png");
                compress->list()->clearFocus();
            }
            results->showTab(FolderResultTab::videos);
            failures += !save(*s.view, out / "folder-results-videos.png");
            // Comes after the picture with the trash policy and stays in force, so the review
            // sheet below is also shown for deletion after validation.
            s.state->setVideoOriginalPolicy(FolderVideoOriginalPolicy::deleteAfterValidation);
            failures += !save(*s.view, out / "folder-results-videos-delete.png");
            results->executeButton()->click();
            settle();
            if (auto* sheet = results->reviewSheet()) failures += !save(*sheet, out / "folder-review-sheet.png");
        }
    }
    {
        FolderScene s(root / "folder-empty");
        s.scanTo(FolderScanResult{});
        failures += !save(*s.view, out / "folder-empty.png");
    }
    {
        FolderScene s(root / "folder-results-damaged");
        auto r = sampleResult(s.folder);
        r.damagedVideos = sampleDamaged(s.folder);
        s.scanTo(r);
        s.settleThumbnails();
        failures += !save(*s.view, out / "folder-results-damaged.png");
    }
    {
        // Only damaged videos: nothing to clean, the card to their review,
        // and the review with the video that cannot be re-encoded.
        FolderScene s(root / "folder-empty-damaged");
        FolderScanResult r;
        r.damagedVideos = sampleDamaged(s.folder);
        // There is nothing to clean in this result, but it is not quite empty: the damaged videos
        // alone have to bring up their card on the empty screen.
        s.scanTo(r);
        failures += !save(*s.view, out / "folder-empty-damaged.png");
        s.state->inspectCorruptedVideos();
        settleUntil([&] { return s.state->flow() == FolderCleanFlow::corruptedReview; });
        failures += !save(*s.view, out / "folder-corrupted-review-index.png");
    }
    {
        FolderScene s(root / "folder-working");
        // Has to be set before execute, since the compressors test it when they start.
        s.holdRun = true;
        s.scanTo(sampleResult(s.folder));
        s.view->show();
        s.state->execute();
        // Waits for both held videos to report and for some finished work. The fake compressors
        // report no finished items, so that part comes from the trasher.
        settleUntil([&] { return s.state->videoProgressItems().size() == 2 && s.state->workDone() > 0; });
        failures += !save(*s.view, out / "folder-working.png");
    }
    {
        // The report of a run, then the review of the damaged videos it set
        // aside. The outcome comes through a run whose engine returns it.
        FolderScene s(root / "folder-done");
        const auto outcome = sampleOutcome(s.folder);
        // Replaced before the scan and the run, so this run uses them. The trasher alone returns
        // the sample outcome and the two compressors return empty ones, which keeps the report at
        // the sample's figures. The outcome is captured by value, so the engine has its own copy.
        s.state->engines.trasher = [outcome](const std::vector<FolderMediaFile>&,
                                             const std::map<std::string, FolderMediaFile>&,
                                             const FolderCleanState::ItemDone&) { return outcome; };
        s.state->engines.photoCompressor = [](const std::vector<FolderMediaFile>&, const FolderCleanState::ItemDone&) {
            return FolderCleanOutcome{};
        };
        s.state->engines.videoCompressor = [](const std::vector<FolderMediaFile>&, VideoQuality,
                                              FolderVideoOriginalPolicy, const FolderCleanState::VideoDone&,
                                              const FolderCleanState::VideoWorkProgress&,
                                              std::stop_token) { return FolderCleanOutcome{}; };
        s.scanTo(sampleResult(s.folder));
        s.view->show();
        s.state->execute();
        settleUntil([&] { return s.state->flow() == FolderCleanFlow::done; });
        failures += !save(*s.view, out / "folder-done.png");
        // The failed files beyond the first five, opened from their link.
        if (auto* done = qobject_cast<FolderDoneView*>(s.view->screen()); done && done->failureMoreButton()) {
            done->failureMoreButton()->click();
            settle();
            failures += !save(*s.view, out / "folder-done-failures.png");
        }
        s.state->inspectCorruptedVideos();
        settleUntil([&] { return s.state->flow() == FolderCleanFlow::corruptedReview; });
        // Changes the choice of the first video, so the review shows a row that was touched. The
        // test comes first because front() on an empty list is undefined.
        if (!s.state->corruptedInfos().empty()) s.state->toggleCorrupted(s.state->corruptedInfos().front().file.url);
        failures += !save(*s.view, out / "folder-corrupted-review.png");
    }
    {
        FolderScene s(root / "folder-done-empty");
        s.state->engines.trasher = [](const std::vector<FolderMediaFile>&,
                                      const std::map<std::string, FolderMediaFile>&,
                                      const FolderCleanState::ItemDone&) { return FolderCleanOutcome{}; };
        FolderScanResult r;
        // Just the two photo pairs remain: the video group is last and is dropped, and the photo
        // and video lists stay empty. With a trasher that reports nothing processed, the run ends
        // in a report without results.
        r.duplicateGroups = sampleResult(s.folder).duplicateGroups;
        r.duplicateGroups.pop_back();
        s.scanTo(r);
        s.view->show();
        s.state->execute();
        settleUntil([&] { return s.state->flow() == FolderCleanFlow::done; });
        failures += !save(*s.view, out / "folder-done-empty.png");
    }
    return failures;
}

namespace {

// Notes when its widget is first painted.
class FirstPaint final : public QObject {
public:
    // Empty until the first paint, which is how the waiting loop below knows that the list has not
    // been drawn yet.
    std::optional<std::chrono::steady_clock::time_point> at;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // A filter sees the event before the widget does, so this is the moment painting starts,
        // not when it ends. Later paints leave the time alone, and returning false lets the widget
        // paint as usual.
        if (event->type() == QEvent::Paint && !at) at = std::chrono::steady_clock::now();
        return false;
    }
};

// Builds a result of the wanted size from the photos already in the folder, without writing any.
// The extension is compared exactly, so a file ending in .JPG is passed over.
FolderScanResult manyGroups(const fs::path& folder, int groups) {
    std::vector<FolderMediaFile> photos;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().extension() == ".jpg") photos.push_back(media(it->path(), std::int64_t(it->file_size(ec))));
    }
    // Keeps the list from being empty, since its size is the divisor of the remainders below. The
    // groups are then made of a picture that cannot be loaded.
    if (photos.empty()) photos.push_back(media(folder / "missing.jpg", 1000));
    FolderScanResult r;
    for (int g = 0; g < groups; ++g) {
        // Members of their own paths (the selection is by path); the
        // pictures cycle through the folder's photos.
        const auto& base = photos[std::size_t(g) % photos.size()];
        auto keeper = base;
        std::vector<FolderMediaFile> copies;
        // Groups have two, three and four copies in turn, so their heights vary. With ten photos,
        // group 9 has two copies, taken from photos 0 and 1, with #9-1 and #9-2 added to their
        // paths.
        for (int c = 1; c <= 2 + g % 3; ++c) {
            auto copy = photos[(std::size_t(g) + std::size_t(c)) % photos.size()];
            copy.url += "#" + std::to_string(g) + "-" + std::to_string(c);
            copies.push_back(copy);
        }
        r.duplicateGroups.emplace_back(keeper, copies);
    }
    r.photoCount = int(photos.size());
    return r;
}

}  // namespace

int measureFolderResults(const fs::path& folder, int groups) {
    using Clock = std::chrono::steady_clock;
    // Declared before the context, so the folder is removed after the context that keeps its data
    // there is gone.
    QTemporaryDir tmp;
    auto context = isolatedContext(tmp.path().toStdString());
    auto engines = FolderCleanState::defaultEngines(*context);
    engines.isProtected = [](const std::string&) { return false; };
    if (groups > 0) {
        // Shared: the state copies its scanner when a scan starts, on the
        // main thread, and a copy of thousands of groups there is no part of
        // what a real scan costs it.
        auto result = std::make_shared<const FolderScanResult>(manyGroups(folder, groups));
        engines.scanner = [result](const std::string&, VideoQuality, const FolderCleanState::StageHandler&,
                                   const FolderCleanState::VideoAnalysisHandler&, std::stop_token) { return *result; };
    }
    FolderCleanState state(context->workPool(), std::move(engines));
    FolderCleanView view(state, FolderChooser{});
    view.resize(1000, 720);
    view.show();
    // The window is shown and settled before any meter starts, so opening it does not count as
    // part of showing the result.
    settle();

    std::optional<LongestEvents> trace;
    if (LongestEvents::wanted()) trace.emplace();
    FirstPaint firstPaint;
    std::optional<Clock::time_point> resultAt;
    // The result comes just before the flow that brings its screen.
    QObject::connect(&state, &FolderCleanState::resultChanged, [&] {
        // A change that clears the result is ignored. Later ones that carry a result move the time
        // forward, so the first paint is measured from the latest of them.
        if (state.result()) resultAt = Clock::now();
    });
    // The list's viewport is watched from the moment the results screen
    // builds it, in the turn after the screen's first frame.
    bool watching = false;
    const auto watch = [&] {
        if (auto* results = qobject_cast<FolderResultsView*>(view.screen());
            !watching && results && results->groupSection()) {
            // A scroll area paints its content on the viewport, so a filter on the list itself
            // would miss those paints. The flag keeps this to one installation, although watch
            // runs on each check of the loop.
            results->groupSection()->list()->viewport()->installEventFilter(&firstPaint);
            watching = true;
        }
    };
    // The meters run on a timer, which also wakes the waiting loops below;
    // a loop that polled would count its polling as the main thread's work.
    const auto runUntil = [](const std::function<bool()>& done) {
        while (!done()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    MainThreadMeter showing;
    showing.start();
    const auto scanStarted = Clock::now();
    state.pick(folder.string());
    // The watch is tried before the end is tested, so the filter is in place as soon as the list
    // exists. The loop ends at the first paint, at an empty result or after ten minutes, which
    // leaves time for a real scan of a large folder.
    runUntil([&] {
        watch();
        return firstPaint.at || state.flow() == FolderCleanFlow::empty ||
               Clock::now() - scanStarted > std::chrono::minutes(10);
    });
    // The thumbnails of the first screen arrive meanwhile.
    const auto shown = Clock::now() + std::chrono::seconds(1);
    runUntil([&] { return Clock::now() >= shown; });
    showing.stop();
    auto* results = qobject_cast<FolderResultsView*>(view.screen());
    // Guards the pointers and times used from here on. The exit code 2 means nothing was measured,
    // as opposed to 1 for a scroll that stalled, and no JSON line is printed.
    if (!results || !results->groupSection() || !resultAt || !firstPaint.at) {
        std::fprintf(stderr, "folder stall: no groups to show in %s\n", folder.c_str());
        return 2;
    }
    const double firstPaintMs = std::chrono::duration<double, std::milli>(*firstPaint.at - *resultAt).count();
    auto* list = results->groupSection()->list();

    MainThreadMeter scrolling(5);
    // A steady scroll of 25,000 points a second, a fast flick held down.
    QTimer scroller;
    scroller.setTimerType(Qt::PreciseTimer);
    QScrollBar* bar = list->verticalScrollBar();
    // 400 points every 16 ms make 25,000 a second; a list 100,000 points long takes 250 ticks,
    // about four seconds. The bar limits the value to its maximum, so the last step lands exactly
    // there and ends the wait. A list that fits on screen has nothing to scroll and ends it at
    // once.
    QObject::connect(&scroller, &QTimer::timeout, [&] { bar->setValue(bar->value() + 400); });
    scrolling.start();
    scroller.start(16);
    const auto scrollStarted = Clock::now();
    runUntil([&] { return bar->value() >= bar->maximum(); });
    const double scrollSeconds = std::chrono::duration<double>(Clock::now() - scrollStarted).count();
    scroller.stop();
    // The thumbnails asked for at the end arrive while the timer still runs.
    const auto tail = Clock::now() + std::chrono::seconds(1);
    runUntil([&] { return Clock::now() >= tail; });
    scrolling.stop();

    // Choosing: a copy of a group on screen toggled a few times, then the
    // section's "Select all" pressed twice.
    const int lastGroup = list->groupCount() - 1;
    // The scroll has ended at the bottom, so the last group is the one on screen. Member 0 is
    // taken unless it is the keeper, then member 1, so the toggled file is a copy.
    const std::string shownCopy = list->memberURL(lastGroup, list->keeperIndex(lastGroup) == 0 ? 1 : 0);
    std::vector<std::function<void()>> choices;
    // Six toggles, an even number, bring the copy back to the choice it started with before
    // "Select all" is pressed.
    for (int i = 0; i < 6; ++i) choices.emplace_back([&] { state.toggle(shownCopy); });
    auto* selectAll = results->groupSection()->selectAll()->button();
    choices.emplace_back([selectAll] { selectAll->click(); });
    choices.emplace_back([selectAll] { selectAll->click(); });
    MainThreadMeter choosing;
    choosing.start();
    for (const auto& choose : choices) {
        // Started from the event loop, as a real click would be, and not called directly from
        // here. The 150 ms that follow leave room for the repaint it causes before the next
        // choice; the eight choices take about 1.2 seconds.
        QTimer::singleShot(0, choose);
        const auto next = Clock::now() + std::chrono::milliseconds(150);
        runUntil([&] { return Clock::now() >= next; });
    }
    choosing.stop();
    trace.reset();

    std::size_t files = 0;
    for (const auto& g : state.result()->duplicateGroups) files += g.members.size();
    const auto show = showing.figures();
    const auto scroll = scrolling.figures();
    const auto choose = choosing.figures();
    std::printf(
        "{\"groups\": %d, \"groupFiles\": %zu, \"firstPaintMs\": %.1f, \"showWorkMs\": %.1f, "
        "\"scrollSeconds\": %.1f, \"maxStallMsScrolling\": %.1f, \"scrollWorkMs\": %.1f, "
        "\"scrollWorkP99Ms\": %.1f, \"chooseWorkMs\": %.1f}\n",
        list->groupCount(), files, firstPaintMs, show.longestWorkMs, scrollSeconds, scroll.longestStallMs,
        scroll.longestWorkMs, scroll.p99WorkMs, choose.longestWorkMs);
    view.hide();
    // Work still on the pool is finished before the view, the state and the context are destroyed
    // on return.
    context->workPool().waitForDone();
    // The longest stall while scrolling alone decides the exit code: 49.9 ms passes and 50 ms
    // fails. The times for showing and choosing are printed but don't change it.
    return scroll.longestStallMs < 50 ? 0 : 1;
}

}  // namespace tessary::screens
