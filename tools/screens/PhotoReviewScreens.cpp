// The Photos review screens in representative states, for tessary-screens,
// and the photo grid's scrolling benchmark.

#include "PhotoReviewScreens.h"

#include "MainThreadMeter.h"
#include "ScreenCapture.h"

#include <QElapsedTimer>
#include <QGraphicsEffect>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "app/folder/FolderCleanState.h"
#include "app/photos/PhotoCleanupState.h"
#include "core/photos/PhotoLibraryProviding.h"
#include "ui/photos/PhotoCleanupView.h"
#include "ui/photos/PhotoGridModel.h"
#include "ui/photos/PhotoGridSelectView.h"
#include "ui/photos/PhotoPreviewView.h"
#include "ui/photos/PhotoResultsView.h"
#include "ui/photos/PhotoSimilarView.h"
#include "ui/theme/Motion.h"

namespace tessary::screens {
namespace {

namespace fs = std::filesystem;

// A library that paints each photo: a sky-to-ground gradient in a colour of
// its own, with a sun, at the asked size in 4:3.
class DrawnLibrary final : public PhotoLibraryProviding {
public:
    // The scenes hand their findings straight to finishScan, so this library has no assets to
    // list; it is there for the thumbnails.
    std::vector<PhotoAssetRef> fetchAssets() override { return {}; }
    // Everything in the picture comes from the id's hash, so one id gives the same composition at
    // whatever size is asked for. The asked size bounds the width: 304 gives 304 by 228 pixels.
    std::optional<Image> thumbnail(std::string_view id, int maxPixel) override {
        // The copies of one exact duplicate show one picture.
        if (id.starts_with("DUP")) id = id.substr(0, id.rfind('-'));
        // Taken after the id was cut, so "DUP0-0" and "DUP0-1" both hash "DUP0". std::hash
        // promises equal results only within one run of a program, so the colours may differ from
        // one standard library to another.
        const std::size_t hash = std::hash<std::string_view>{}(id);
        // The lower bounds keep the image non-empty, and the divisions by its height defined, when
        // a size of zero or less is asked for.
        const int width = std::max(8, maxPixel), height = std::max(6, maxPixel * 3 / 4);
        // Three bytes a pixel, row after row without padding. The width is widened to size_t first
        // so that the product is not computed in int.
        Image image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
        const double hue = double(hash % 360);
        const auto channel = [&](double shift, double y) {
            // Stays within a byte without clamping: at the top the value runs from 20 to 200, and
            // towards the bottom, where the sine counts half and 40 is added, from about 105 to
            // 195.
            return std::uint8_t(110 + 90 * std::sin((hue + shift) * M_PI / 180) * (1 - 0.5 * y) + 40 * y);
        };
        // The sun's centre lies between 20% and just under 80% of the width. The shifted hash lets
        // two ids that share a hue still differ in where the sun stands.
        const int sunX = int(width * (0.2 + 0.6 * double((hash >> 8) % 100) / 100)), sunY = height / 3;
        const int sunR = std::max(3, height / 7);
        for (int y = 0; y < height; ++y) {
            const double fy = double(y) / height;
            // The gradient depends on the height alone, so the three sines are worked out once a
            // row and the inner loop has only the sun to test.
            const std::uint8_t r = channel(0, fy), g = channel(120, fy), b = channel(240, fy);
            for (int x = 0; x < width; ++x) {
                std::uint8_t* px = &image.rgb[(std::size_t(y) * width + x) * 3];
                // Compares squared distances, which needs no square root for each pixel.
                const bool sun = (x - sunX) * (x - sunX) + (y - sunY) * (y - sunY) < sunR * sunR;
                px[0] = sun ? 255 : r;
                px[1] = sun ? 236 : g;
                px[2] = sun ? 170 : b;
            }
        }
        return image;
    }
    std::optional<std::string> sha256OfOriginal(std::string_view) override { return std::nullopt; }
};

// The file a generated asset stands for: names and folders as a camera, a
// phone backup and the screenshot tool leave them.
std::string fileFor(const std::string& stem, int i, int copy) {
    // The index picks the file's number or time, and the copy mostly picks its folder. The members
    // of a DUP or VID cluster thus share one file name in different folders: DUP 1 is IMG_0119.JPG
    // in "2023", in "Backup/Phone 2023" and so on.
    char name[160];
    if (stem == "SHOT") {
        // The remainders keep each part a valid date or time: days 1 to 28, hours 9 to 18. Index 5
        // gives 2024-05-06 14-35-05.
        std::snprintf(name, sizeof name, "Screenshots/Screenshot from 2024-05-%02d %02d-%02d-%02d.png", 1 + i % 28,
                      9 + i % 10, (i * 7) % 60, (i * 13) % 60);
    } else if (stem == "BLUR") {
        std::snprintf(name, sizeof name, "2023/Summer/IMG_%04d.JPG", 2210 + i);
    } else if (stem == "LIVE") {
        std::snprintf(name, sizeof name, "2024/IMG_%04d.HEIC", 5120 + i);
    } else if (stem == "BIG") {
        std::snprintf(name, sizeof name, "2022/Trips/Lisbon/DSC%05d.JPG", 4600 + i);
    } else if (stem == "VID") {
        const char* folders[] = {"2024", "Backup/Phone 2024", "Exports", "Downloads"};
        std::snprintf(name, sizeof name, "%s/VID_202406%02d_%06d.mp4", folders[copy % 4], 10 + i, 151204 + i);
    } else if (stem == "DUP") {
        // Five folders match the largest cluster that clusters() builds, so no two copies in a
        // cluster get the same path.
        const char* folders[] = {"2023", "Backup/Phone 2023", "Downloads", "Desktop", "Old laptop/Pictures"};
        std::snprintf(name, sizeof name, "%s/IMG_%04d.JPG", folders[copy % 5], 102 + 17 * i);
    } else {
        // Steps of five leave room for a cluster's members, at most five: SIM cluster 0 starts at
        // IMG_0301 and cluster 1 at IMG_0306, so their names do not overlap.
        std::snprintf(name, sizeof name, "2024/Holiday/IMG_%04d.HEIC", 301 + 5 * i + copy);
    }
    return name;
}

// Builds one asset with fixed pixel dimensions. Without a duration the asset carries none, which
// is how the callers tell photos from videos.
PhotoAsset asset(std::string id, std::int64_t bytes, int day, std::optional<double> duration = std::nullopt,
                 std::string path = {}) {
    PhotoAsset a;
    a.localIdentifier = std::move(id);
    a.relativePath = std::move(path);
    a.byteSize = bytes;
    a.pixelWidth = 4032;
    a.pixelHeight = 3024;
    // A higher day gives a later date and, by 47 minutes, a later time: day 0 falls at 10:01 and
    // day 1 at 10:48 of the following day. Members of one cluster pass the same day and so share
    // their date.
    a.creationDate = Date{} + std::chrono::hours(24) * (19'400 + day) + std::chrono::minutes(601 + 47 * day);
    a.videoDuration = duration;
    return a;
}

// Builds a category of single findings. The ids have the form "SHOT1000/L0/001", counting up from
// 1000; the scenes below spell them out to toggle photos, so a change to the form must be made
// there too.
PhotoCategoryResult items(PhotoFindingKind kind, int count, const std::string& stem, PhotoAction action) {
    PhotoCategoryResult c;
    c.kind = kind;
    c.action = action;
    // A camera's photos worth re-encoding weigh several megabytes, a phone's
    // Live Photo a few; screenshots and the rest about one.
    const std::int64_t base = stem == "BIG" ? 6'200'000 : stem == "LIVE" ? 2'300'000 : 900'000;
    for (int i = 0; i < count; ++i) {
        // Sizes repeat after 17 items. For screenshots they climb from 900,000 bytes at index 0 to
        // 3,095,376 at index 16, and index 17 is back at 900,000.
        c.items.push_back(asset(stem + std::to_string(1000 + i) + "/L0/001", base + 137'211 * (i % 17), i, std::nullopt,
                                fileFor(stem, i, 0)));
        // A Live Photo's moving part is a short video about as large as its
        // still: what turning it into a still frees.
        if (stem == "LIVE") c.items.back().pairedVideoBytes = 2'600'000 + 91'337 * (i % 5);
    }
    return c;
}

// Builds a category of groups whose first member is the one to keep. Exact duplicates weigh the
// same throughout a group; in other kinds each further member is 310,000 bytes larger.
PhotoCategoryResult clusters(PhotoFindingKind kind, int count, const std::string& stem, bool videos) {
    PhotoCategoryResult c;
    c.kind = kind;
    c.action = PhotoAction::deleteAssets();
    for (int i = 0; i < count; ++i) {
        PhotoCluster cluster;
        cluster.id = stem + std::to_string(i);
        // Sizes run 2, 3, 4, 5 and start over. With at least two members, front() and back() below
        // are valid and are different assets.
        const int size = 2 + i % 4;
        for (int m = 0; m < size; ++m) {
            const std::int64_t bytes = 2'400'000 + (kind == PhotoFindingKind::exactDuplicate ? 0 : 310'000 * m);
            // The hyphen before the member number is what the drawn library cuts a DUP id at.
            // Video members last 42, 103, 164 seconds and so on, so lengths within a group differ.
            cluster.members.push_back(asset(stem + std::to_string(i) + "-" + std::to_string(m), bytes, i,
                                            videos ? std::optional(42.0 + 61 * m) : std::nullopt, fileFor(stem, i, m)));
        }
        cluster.recommendedKeepID = cluster.members.front().localIdentifier;
        // Starts at 1 because member 0 is kept. A group of three exact duplicates frees 4,800,000
        // bytes, two copies of 2,400,000 each.
        for (std::size_t m = 1; m < cluster.members.size(); ++m)
            cluster.reclaimableBytes += cluster.members[m].byteSize;
        cluster.requiresReview = videos && i == 1;
        // A byte copy among the videos matched by content: badged and chosen.
        if (videos && i == 1) cluster.exactCopyMemberIDs.insert(cluster.members.back().localIdentifier);
        // Marks the first video group's last member, which is not the recommended keeper, as a
        // segment.
        if (videos && i == 0) cluster.segmentMemberIDs.insert(cluster.members.back().localIdentifier);
        c.clusters.push_back(std::move(cluster));
    }
    return c;
}

// Videos from a phone worth slimming, in the folders they were copied to.
PhotoCategoryResult slimmableVideos() {
    // Fills the category's videos list, not the items or clusters that the other builders fill.
    PhotoCategoryResult c;
    c.kind = PhotoFindingKind::slimmableVideo;
    c.action = PhotoAction::compressVideo(VideoQuality::hd720);
    const std::pair<const char*, std::int64_t> files[] = {{"2024/trip/VID_20240714_162000.mp4", 1'240'000'000},
                                                          {"2023/VID_20230812_151204.mp4", 486'000'000}};
    // Numbers the videos, and from that number come the id, the length (212.4 then 309.4 seconds)
    // and a date 31 days later for the second.
    int day = 0;
    for (const auto& [path, bytes] : files) {
        VideoAsset v;
        v.localIdentifier = "VIDEO" + std::to_string(day);
        v.relativePath = path;
        v.byteSize = bytes;
        v.duration = 212.4 + 97 * day;
        v.pixelWidth = 3840;
        v.pixelHeight = 2160;
        v.creationDate = Date{} + std::chrono::hours(24) * (19'500 + 31 * day) + std::chrono::minutes(975);
        c.videos.push_back(std::move(v));
        ++day;
    }
    return c;
}

// One review window over its own isolated context, with its findings put in place of a scan. A
// scene changes the state through photo, then calls save, which waits for the window to come to
// rest before taking its picture.
struct ReviewScene {
    explicit ReviewScene(const fs::path& root, std::vector<PhotoCategoryResult> found) {
        context = isolatedContext(root);
        PhotoCleanupState::Engines e;
        e.accessStatus = [] { return PhotoCleanupState::Access::granted; };
        e.library = std::make_shared<DrawnLibrary>();
        // Deletes nothing and reports outcome as it stands at the time of the call. A scene can
        // therefore set outcome after construction, as long as it does so before execute(). The
        // captured pointer ties the engine to this scene's address.
        e.photoDeleter = [this](const PhotoCleanupState::Ids&, std::int64_t, std::stop_token) { return outcome; };
        photo = std::make_unique<PhotoCleanupState>(*context, std::move(e), VideoRepairSession::Engines{});
        folder = std::make_unique<FolderCleanState>(context->workPool(), FolderCleanState::Engines{});
        view = std::make_unique<PhotoCleanupView>(*photo, *folder, [](std::optional<std::string>) {});
        view->resize(980, 700);
        // Passes the state's current scan epoch along with the findings, so they are handed in as
        // the result of the present scan although none ran.
        photo->finishScan(photo->scanEpoch(), std::move(found));
        QObject::connect(&photo->thumbnails(), &PhotoThumbnailCache::loaded, [this] { ++loaded; });
    }
    // The view goes first because it was built on references to photo and folder. Waiting for the
    // pool then lets running jobs end while the states they may work for still exist; the members
    // are destroyed only after this body.
    ~ReviewScene() {
        view.reset();
        context->workPool().waitForDone();
    }
    // Shows the router and lets the visible thumbnails arrive: a few rounds
    // in a row without a new one, since a strip laid out late asks for its
    // pictures after the first have come.
    bool save(const Saver& saver, const fs::path& file) {
        view->show();
        int quiet = 0;
        // Each round gives the pool up to 50 ms, then handles events. The picture is taken after
        // four rounds in a row without a new thumbnail, and one late arrival starts that count
        // again. Since loaded is not reset between saves, its test matters until the scene's first
        // thumbnail has come.
        settleUntil([&] {
            context->workPool().waitForDone(50);
            QThread::msleep(5);
            // Read before settle, so a thumbnail announced while events are handled counts as new
            // in this round.
            const int before = loaded;
            settle(3);
            // The preview fades in: its picture is taken once it is there.
            const QWidget* overlay = view->previewOverlay();
            // Counts the preview widgets still under the view. One that was closed but not yet
            // destroyed makes the count differ from what the overlay calls for, and holds the
            // picture back until it is gone.
            const auto previews = view->findChildren<PhotoPreviewView*>().size();
            quiet = loaded == before ? quiet + 1 : 0;
            return quiet >= 4 && loaded > 0 && (!overlay || !overlay->graphicsEffect()) &&
                   previews == (overlay ? 1 : 0);
        });
        return saver(*view, file);
    }

    // The order of these members matters: they are destroyed from last to first, so the context
    // outlives the states built on it, and the states outlive the view.
    std::unique_ptr<AppContext> context;
    std::unique_ptr<PhotoCleanupState> photo;
    std::unique_ptr<FolderCleanState> folder;
    std::unique_ptr<PhotoCleanupView> view;
    // What the deleter reports; empty unless a scene fills it.
    PhotoCleanOutcome outcome;
    int loaded = 0;
};

// The highest resident size the process has reached since it started, so it includes whatever came
// before the call. Returns -1 if the status file cannot be read or has no such line.
long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line reads like "VmHWM:   123456 kB". The first six characters are the label; stol
        // skips the blanks after it and stops before the unit.
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return -1;
}

}  // namespace

// Takes the pictures block by block. Each block has a scene and a folder of its own, and the scene
// is torn down before the next begins, so choices made in one do not reach another. Each failed
// save adds one to the result.
int renderPhotoReview(const fs::path& out, const fs::path& root, const Saver& save) {
    int failures = 0;
    // The preview is captured at rest, not part way through its fade.
    const bool motionWasReduced = Motion::reduced();
    Motion::setReduced(true);
    {
        ReviewScene s(root / "review-grid",
                      {items(PhotoFindingKind::screenshot, 40, "SHOT", PhotoAction::deleteAssets()),
                       items(PhotoFindingKind::blurry, 9, "BLUR", PhotoAction::deleteAssets())});
        s.photo->open(PhotoFindingKind::screenshot);
        // These numbers are indexes into items(), so 13 is SHOT1013, well within the 40 made
        // above.
        for (int i : {1, 2, 5, 8, 13}) s.photo->toggle("SHOT" + std::to_string(1000 + i) + "/L0/001");
        failures += !s.save(save, out / "photos-grid-screenshots.png");
        auto* grid = qobject_cast<PhotoGridSelectView*>(s.view->content());
        if (grid) {
            pressKeys(grid->grid(), {Qt::Key_Right, Qt::Key_Down, Qt::Key_Space});
            failures += !s.save(save, out / "photos-grid-keyboard.png");
            // Toggles the photo the keys ended on once more, so that the images after this one go
            // back to the five photos chosen above. Clearing the focus keeps the keyboard's mark
            // out of them.
            s.photo->toggle(grid->model().asset(grid->grid()->currentIndex().row()).localIdentifier);
            grid->grid()->clearFocus();
        }
        s.view->show();
        if (grid) grid->open(3);
        failures += !s.save(save, out / "photos-preview-grid.png");
        s.photo->closePreview();
        s.photo->open(PhotoFindingKind::blurry);
        // Asks for the content again because the page has changed; the pointer from the
        // screenshots page need not be the widget now shown.
        if ((grid = qobject_cast<PhotoGridSelectView*>(s.view->content()))) {
            grid->setColumns(4);
            grid->setSelectedOnly(true);
        }
        failures += !s.save(save, out / "photos-grid-blurry-filtered.png");
    }
    {
        // The three video groups have 2, 3 and 4 members: the first holds a segment, the second an
        // exact copy and a request for review, the third neither.
        ReviewScene s(root / "review-similar", {clusters(PhotoFindingKind::similar, 6, "SIM", false),
                                                clusters(PhotoFindingKind::duplicateVideo, 3, "VID", true)});
        s.photo->open(PhotoFindingKind::similar);
        failures += !s.save(save, out / "photos-similar.png");
        s.view->show();
        // Group 1, member 0: the member that clusters() recommends keeping.
        if (auto* similar = qobject_cast<PhotoSimilarView*>(s.view->content())) similar->open(1, 0);
        failures += !s.save(save, out / "photos-preview-keeper.png");
        s.photo->closePreview();
        s.photo->open(PhotoFindingKind::duplicateVideo);
        failures += !s.save(save, out / "photos-similar-videos.png");
    }
    {
        ReviewScene s(root / "review-slim",
                      {items(PhotoFindingKind::liveSlimmable, 7, "LIVE", PhotoAction::convertLiveToStill()),
                       items(PhotoFindingKind::compressible, 12, "BIG", PhotoAction::recompress(PhotoQuality::high))});
        s.photo->open(PhotoFindingKind::compressible);
        s.photo->toggle("BIG1002/L0/001");
        failures += !s.save(save, out / "photos-slim-compress.png");
        s.photo->open(PhotoFindingKind::liveSlimmable);
        failures += !s.save(save, out / "photos-slim-live.png");
    }
    {
        ReviewScene s(root / "review-duplicates", {clusters(PhotoFindingKind::exactDuplicate, 5, "DUP", false)});
        s.photo->open(PhotoFindingKind::exactDuplicate);
        failures += !s.save(save, out / "photos-duplicates.png");
    }
    {
        // The review the results screen's Clean Up offers: every category
        // with its defaults, blurry photos left out.
        ReviewScene s(root / "review-clean-all",
                      {clusters(PhotoFindingKind::exactDuplicate, 2, "DUP", false),
                       clusters(PhotoFindingKind::similar, 2, "SIM", false),
                       items(PhotoFindingKind::screenshot, 1, "SHOT", PhotoAction::deleteAssets()),
                       items(PhotoFindingKind::blurry, 3, "BLUR", PhotoAction::deleteAssets()),
                       items(PhotoFindingKind::liveSlimmable, 2, "LIVE", PhotoAction::convertLiveToStill()),
                       items(PhotoFindingKind::compressible, 3, "BIG", PhotoAction::recompress(PhotoQuality::high)),
                       slimmableVideos()});
        failures += !s.save(save, out / "photos-results-review.png");
        if (auto* results = qobject_cast<PhotoResultsView*>(s.view->content())) results->pressCleanAll();
        failures += !s.save(save, out / "photos-confirm-clean-all.png");
        // Twice the usual height, so that more of the confirmation fits than in the image before.
        s.view->resize(980, 1400);
        failures += !s.save(save, out / "photos-confirm-clean-all-whole.png");
    }
    {
        ReviewScene s(root / "review-confirm",
                      {clusters(PhotoFindingKind::exactDuplicate, 4, "DUP", false),
                       items(PhotoFindingKind::screenshot, 6, "SHOT", PhotoAction::deleteAssets()),
                       items(PhotoFindingKind::compressible, 5, "BIG", PhotoAction::recompress(PhotoQuality::high))});
        // Chosen page by page: all the copies, three screenshots, two of the
        // photos to re-encode.
        s.photo->open(PhotoFindingKind::exactDuplicate);
        s.photo->open(PhotoFindingKind::screenshot);
        for (int i : {0, 1, 2}) s.photo->toggle("SHOT" + std::to_string(1000 + i) + "/L0/001");
        s.photo->open(PhotoFindingKind::compressible);
        // Leaves BIG1000 and BIG1003 chosen: this page starts with its photos chosen, so toggling
        // three of the five takes them out, whereas on the screenshots page toggling puts them in.
        for (int i : {1, 2, 4}) s.photo->toggle("BIG" + std::to_string(1000 + i) + "/L0/001");
        s.photo->setFlow(PhotoFlow::confirm);
        failures += !s.save(save, out / "photos-confirm.png");
        for (const auto kind :
             {PhotoFindingKind::exactDuplicate, PhotoFindingKind::screenshot, PhotoFindingKind::compressible}) {
            s.photo->open(kind);
            // Hands over a copy of the selection, because the call changes the very set that the
            // iterators walk.
            s.photo->setSelected(PhotoCleanupState::Ids(s.photo->selection().begin(), s.photo->selection().end()),
                                 false);
        }
        // Asked for again because the loop went back to the category pages to clear them; the
        // confirmation now has nothing chosen to show.
        s.photo->setFlow(PhotoFlow::confirm);
        failures += !s.save(save, out / "photos-confirm-empty.png");
    }
    // The files a run left, with our reason and the system's.
    const auto failing = [](PhotoCleanOutcome outcome, int count) {
        // The reasons are dealt out in turn, so two failures show the first two and three show
        // them all. The last has no system text, which gives a row with our reason alone.
        const std::pair<const char*, const char*> why[] = {{"cleanup.failure.permission", "Permission denied"},
                                                           {"cleanup.failure.busy", "Device or resource busy"},
                                                           {"photo.failure.unchanged", ""}};
        // The ids are those items() gives its first screenshots, so each failure names a photo the
        // scene contains.
        for (int i = 0; i < count; ++i)
            outcome.fail("SHOT" + std::to_string(1000 + i) + "/L0/001", why[i % 3].first, why[i % 3].second);
        return outcome;
    };
    const std::pair<PhotoCleanOutcome, const char*> runs[] = {
        // Deleted photos go to the Trash: what they take is moved, not freed.
        {{.deletedCount = 1234, .freedBytes = 3'456'789'012, .failedCount = 0, .trashedBytes = 3'456'789'012},
         "photos-done-success.png"},
        {failing({.deletedCount = 10, .freedBytes = 48'200'000, .trashedBytes = 48'200'000}, 2),
         "photos-done-partial.png"},
        {failing({}, 3), "photos-done-failed.png"},
        {{}, "photos-done-empty.png"},
    };
    for (const auto& [outcome, name] : runs) {
        // A fresh scene for each outcome, in a folder named after its image, so that each run
        // begins from a review and not from an earlier run's end.
        ReviewScene s(root / ("review-" + std::string(name)),
                      {items(PhotoFindingKind::screenshot, 3, "SHOT", PhotoAction::deleteAssets())});
        // Must come before execute(), since the deleter reads it when the run calls it.
        s.outcome = outcome;
        s.photo->open(PhotoFindingKind::screenshot);
        s.photo->toggle("SHOT1000/L0/001");
        s.photo->execute();
        // The run need not be over when execute() returns, so the picture waits until the flow
        // reaches its last page.
        settleUntil([&] { return s.photo->flow() == PhotoFlow::done; });
        failures += !s.save(save, out / name);
    }
    // The setting is shared by the whole program, so it is put back for whatever is drawn next.
    Motion::setReduced(motionWasReduced);
    return failures;
}

// Opens a grid of count photos, times its first screen of thumbnails, then scrolls to the end
// under the meter. Returns 0 when the longest stall and the peak memory meet their goals, 1
// otherwise or if the grid did not open. The processor time goal is printed but does not decide
// the result.
int measurePhotoGrid(int count) {
    QTemporaryDir tmp;
    // The temporary folder is declared before the scene and so is removed after the scene has been
    // destroyed.
    const fs::path root = tmp.path().toStdString();
    auto found = items(PhotoFindingKind::screenshot, count, "IMG_", PhotoAction::deleteAssets());
    ReviewScene s(root, {std::move(found)});
    s.photo->open(PhotoFindingKind::screenshot);
    s.view->resize(1180 - 220, 800);
    s.view->show();
    auto* grid = qobject_cast<PhotoGridSelectView*>(s.view->content());
    if (!grid) {
        std::fprintf(stderr, "photo-grid: the grid did not open\n");
        return 1;
    }
    QListView* list = grid->grid();
    // True once each cell that starts above the viewport's bottom edge has its thumbnail in the
    // cache. Rows are laid out from top to bottom, so the first cell below the edge ends the
    // search without a walk through the whole library.
    const auto firstScreenDrawn = [&] {
        const QRect area = list->viewport()->rect();
        for (int row = 0; row < grid->model().rowCount(); ++row) {
            const QRect cell = list->visualRect(grid->model().index(row));
            if (cell.top() >= area.bottom()) break;
            const auto key = PhotoThumbnailCache::keyFor(grid->model().asset(row), 304);
            if (!s.photo->thumbnails().cached(key)) return false;
        }
        return true;
    };
    QElapsedTimer opened;
    // Counts from here, with the page already open and shown, so building the findings and the
    // window is not included.
    opened.start();
    settleUntil(firstScreenDrawn);
    const qint64 firstScreenMs = opened.elapsed();

    // A fast timer's lateness is how long the main thread was kept busy.
    MainThreadMeter meter;
    std::optional<LongestEvents> trace;
    QScrollBar* bar = list->verticalScrollBar();
    // Half a row for each step, but at least 40 pixels: rows 240 pixels high would move by 120.
    const int step = std::max(40, list->gridSize().height() / 2);
    bool finished = false;
    QTimer scroller;
    QObject::connect(&scroller, &QTimer::timeout, [&] {
        // The end is tested before the move, so a whole timer interval passes after the last step
        // and the work it caused is still measured. A grid too short to scroll ends at the first
        // tick.
        if (bar->value() >= bar->maximum()) {
            finished = true;
            return;
        }
        bar->setValue(bar->value() + step);
    });
    // Created just before the scroll so that the trace leaves out the events of opening the page.
    if (LongestEvents::wanted()) trace.emplace();
    meter.start();
    scroller.start(16);
    QElapsedTimer scrolled;
    scrolled.start();
    // Waits for each event: a loop that polled would count its polling as
    // the main thread's work.
    while (!finished) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The meter stops first, so that neither ending the trace nor the printing below counts as
    // scrolling work. Resetting the trace destroys it, and its destructor is what prints the list.
    meter.stop();
    scroller.stop();
    trace.reset();
    // Read before the report is put together, but it covers the whole run, opening and first
    // screen included.
    const long peakKiB = peakResidentKiB();
    std::printf("photos %d, columns %d, rows %d px high, scroll step %d px\n", count, grid->columns(),
                list->gridSize().height(), step);
    std::printf("first screen of thumbnails: %lld ms\n", static_cast<long long>(firstScreenMs));
    std::printf("scrolled top to bottom in %.1f s (%d px)\n", double(scrolled.elapsed()) / 1000, bar->maximum());
    // The percentiles are entries of the sorted samples: of 1,000 ticks, the 99th percentile is
    // the one at index 990, with nine larger or equal ones after it.
    const auto f = meter.figures();
    std::printf("longest main-thread stall while scrolling: %.1f ms (goal: under 16 ms)\n", f.longestStallMs);
    std::printf(
        "main-thread work between two ticks (its own processor time): longest %.1f ms, 99th percentile "
        "%.1f ms (goal: at most 8 ms)\n",
        f.longestWorkMs, f.p99WorkMs);
    std::printf("ticks %zu, later than 16 ms: %zu, 99th percentile of lateness: %.1f ms\n", f.ticks, f.lateTicks,
                f.p99StallMs);
    std::printf("peak resident memory: %.1f MiB (goal: under 300 MiB)\n", double(peakKiB) / 1024);
    std::printf("thumbnail cache in memory at the end: %.1f MiB\n",
                double(s.photo->thumbnails().memoryBytes()) / (1 << 20));
    // The peak is in KiB, so the limit of 300 MiB is 307,200.
    return f.longestStallMs < 16 && peakKiB < 300 * 1024 ? 0 : 1;
}

}  // namespace tessary::screens
