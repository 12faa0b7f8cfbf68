// The Photos section's screens in representative states, for tessary-screens.

#include "PhotoScreens.h"

#include "ScreenCapture.h"

#include <QMessageBox>
#include <chrono>
#include <future>
#include <memory>

#include "app/AppContext.h"
#include "app/folder/FolderCleanState.h"
#include "app/photos/PhotoCleanupState.h"
#include "core/i18n/Localization.h"
#include "core/support/Settings.h"
#include "ui/photos/PhotoCleanupView.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/SidebarView.h"

namespace tessary::screens {
namespace {

namespace fs = std::filesystem;

// As wide as the section is beside the sidebar in the smallest window: a
// narrower picture would cut rows no user ever sees cut.
constexpr int kDetailWidth = MainWindow::kMinimumSize.width() - SidebarView::kWidth;

// A PhotoCleanupView over its two states, with an app context of its own in the folder it is
// given. A scene reaches the state it shows in one of three ways: by setting the flow directly, by
// handing results to finishScan, or by replacing entries of photo->engines and starting the real
// operation.
struct PhotoScene {
    explicit PhotoScene(const fs::path& root) {
        context = isolatedContext(root);
        // Only these two engines are set here. A scene that scans or compresses has to assign its
        // own to photo->engines before it starts the run.
        PhotoCleanupState::Engines e;
        e.accessStatus = [] { return PhotoCleanupState::Access::granted; };
        // The path is copied into the lambda, so the engine does not reach back into the context
        // when it is asked.
        e.libraryFolder = [pictures = context->environment().home / "Pictures"] { return pictures; };
        photo = std::make_unique<PhotoCleanupState>(*context, std::move(e), VideoRepairSession::Engines{});
        FolderCleanState::Engines f;
        // The refused pick at the end relies on this prefix test: "/usr/share/backgrounds" starts
        // with "/usr" and so counts as protected.
        f.isProtected = [](const std::string& path) { return path.starts_with("/usr"); };
        folder = std::make_unique<FolderCleanState>(context->workPool(), std::move(f));
        view = std::make_unique<PhotoCleanupView>(*photo, *folder, [](std::optional<std::string>) {});
        view->resize(kDetailWidth, 620);
    }
    // The view refers to both states, so it goes first. The pool is then drained while `photo` and
    // `folder` still exist, as a task still running may use them. The members follow in reverse
    // order of declaration.
    ~PhotoScene() {
        view.reset();
        context->workPool().waitForDone();
    }

    // Declared first so that it is destroyed last: `photo` is built on the context and `folder` on
    // its work pool.
    std::unique_ptr<AppContext> context;
    std::unique_ptr<PhotoCleanupState> photo;
    std::unique_ptr<FolderCleanState> folder;
    std::unique_ptr<PhotoCleanupView> view;
};

// An asset as the library lists it: named by a generated identifier, shown
// by its file in the user's folders.
PhotoAsset asset(const std::string& id, std::int64_t bytes, const std::string& path, int day = 0) {
    PhotoAsset a;
    a.localIdentifier = id;
    a.pixelWidth = 4032;
    a.pixelHeight = 3024;
    a.byteSize = bytes;
    a.relativePath = path;
    // Assets with the same `day` get the same date, as the copies of a duplicate do here. Day 3
    // gives 19,403 days and 37 * 3 + 611 = 722 minutes, which is 12:02. From day 23 on the minutes
    // pass 1,440 and run into the next day: 37 * 23 + 611 = 1,462.
    a.creationDate = Date{} + std::chrono::hours(24) * (19'400 + day) + std::chrono::minutes(37 * day + 611);
    return a;
}

// `members` must not be empty, since its first entry is taken as the one to keep.
PhotoCluster cluster(const std::string& id, std::vector<PhotoAsset> members, bool requiresReview = false) {
    PhotoCluster c;
    c.id = id;
    c.recommendedKeepID = members.front().localIdentifier;
    // Everything but the kept photo counts: the three copies of 2,800,000 bytes in "e2" give
    // 5,600,000. The sum has to be taken before `members` is moved away.
    for (std::size_t i = 1; i < members.size(); ++i) c.reclaimableBytes += members[i].byteSize;
    c.members = std::move(members);
    c.requiresReview = requiresReview;
    return c;
}

// Nothing is read from disk: size, length and dimensions are what the caller says, and `path` may
// be empty.
VideoAsset video(const std::string& id, std::int64_t bytes, double duration, int width, int height,
                 const std::string& path, int day) {
    VideoAsset v;
    v.localIdentifier = id;
    v.relativePath = path;
    // Day 14 gives 53 * 14 + 540 = 1,282 minutes, or 21:22. Day 60 gives 3,720 minutes, which
    // lands 2 days and 14 hours further on.
    v.creationDate = Date{} + std::chrono::hours(24) * (19'400 + day) + std::chrono::minutes(53 * day + 540);
    v.byteSize = bytes;
    v.duration = duration;
    v.pixelWidth = width;
    v.pixelHeight = height;
    return v;
}

// What a library scan of a few years of photos might find: every kind of
// finding, each with a few entries.
std::vector<PhotoCategoryResult> findings() {
    std::vector<PhotoCategoryResult> out;
    // The copies in a cluster agree in size and day and differ in where they lie. One cluster has
    // two members and one has three, so the reclaimable bytes are 3,400,000 and 5,600,000.
    out.push_back(
        {.kind = PhotoFindingKind::exactDuplicate,
         .clusters =
             {cluster("e1",
                      {asset("3F2A9C41-0B7E-4D16-8E55-1C9A7B3D2E10", 3'400'000, "2023/Lisbon/IMG_0001.JPG", 3),
                       asset("A81D7E02-5C3B-4F9A-9D21-7E6B5C4A3F20", 3'400'000, "Backup/Phone 2023/IMG_0001.JPG", 3)}),
              cluster("e2",
                      {asset("C5E4B1A0-9F8D-4C7B-A6E5-D4C3B2A1F030", 2'800'000, "2023/IMG_0102.JPG", 11),
                       asset("0D9C8B7A-6E5F-4A3B-8C2D-1E0F9A8B7C40", 2'800'000, "Downloads/IMG_0102.JPG", 11),
                       asset("7B6A5F4E-3D2C-4B1A-9E8D-7C6B5A4F3E50", 2'800'000, "Desktop/IMG_0102 (1).JPG", 11)})},
         .action = PhotoAction::deleteAssets()});
    // Here the sizes differ. The first photo is kept, which leaves 3,900,000 + 4,000,000 =
    // 7,900,000 bytes to reclaim.
    out.push_back(
        {.kind = PhotoFindingKind::similar,
         .clusters = {cluster(
             "s1", {asset("E1D2C3B4-A596-4877-8968-5A4B3C2D1E60", 4'100'000, "2024/Holiday/IMG_0301.HEIC", 40),
                    asset("F2E3D4C5-B6A7-4988-9A79-6B5C4D3E2F70", 3'900'000, "2024/Holiday/IMG_0302.HEIC", 40),
                    asset("03F4E5D6-C7B8-4A99-8B8A-7C6D5E4F3A80", 4'000'000, "2024/Holiday/IMG_0303.HEIC", 40)})},
         .action = PhotoAction::deleteAssets()});
    // Findings that are single photos fill `items` instead of `clusters`; the video finding below
    // fills `videos`.
    out.push_back({.kind = PhotoFindingKind::screenshot,
                   .items = {asset("14A5F6E7-D8C9-4BAA-9C9B-8D7E6F5A4B90", 900'000,
                                   "Screenshots/Screenshot from 2024-05-02 09-14-33.png", 52),
                             asset("25B6A7F8-E9DA-4CBB-8DAC-9E8F7A6B5CA0", 1'100'000,
                                   "Screenshots/Screenshot from 2024-05-17 18-02-05.png", 67)},
                   .action = PhotoAction::deleteAssets()});
    out.push_back({.kind = PhotoFindingKind::blurry,
                   .items = {asset("36C7B8A9-FAEB-4DCC-9EBD-AF9A8B7C6DB0", 2'600'000, "2022/Concert/IMG_0450.JPG", 21)},
                   .action = PhotoAction::deleteAssets()});
    out.push_back({.kind = PhotoFindingKind::compressible,
                   .items = {asset("47D8C9BA-0BFC-4EDD-8FCE-B0AB9C8D7EC0", 9'800'000, "2022/Trips/DSC04600.JPG", 30),
                             asset("58E9DACB-1C0D-4FEE-90DF-C1BCAD9E8FD0", 11'200'000, "2022/Trips/DSC04601.JPG", 30)},
                   .action = PhotoAction::recompress(PhotoQuality::high)});
    // This has to stay the last entry, because the video cleaning scene takes it with
    // findings().back(). The second identifier is the one the results scene toggles. The lengths
    // run from 3,725 seconds, or 1:02:05, down to just under a minute, and the third video has no
    // path.
    out.push_back({.kind = PhotoFindingKind::slimmableVideo,
                   .videos = {video("6A1F2B3C-4D5E-4F60-8172-93A4B5C6D7E1", 1'850'000'000, 3725, 3840, 2160,
                                    "2024/Wedding/ceremony.mov", 60),
                              video("90C2D3E4-F506-4172-8394-A5B6C7D8E9F2", 640'000'000, 412.5, 1920, 1080,
                                    "2023/VID_20230812_151204.mp4", 14),
                              video("A1B2C3D4-E5F6-4718-9A2B-3C4D5E6F7081", 310'000'000, 59.9, 1920, 1080, "", 2)},
                   .action = PhotoAction::compressVideo(VideoQuality::hd720)});
    return out;
}

}  // namespace

// Each block builds its scene in a folder of its own and destroys it before the next one starts. A
// picture that can't be saved adds one to the count, and the rest are still taken.
int renderPhotos(const fs::path& out, const fs::path& root, const Saver& save) {
    int failures = 0;
    {
        PhotoScene s(root / "photos-cleaning");
        // Only the flow is set, with no cleaning run behind it, so there is no worker to hold or
        // to wait for.
        s.photo->setFlow(PhotoFlow::cleaning);
        failures += !save(*s.view, out / "photos-cleaning.png");
        s.photo->setVideoRepairVisible(true);
        failures += !save(*s.view, out / "photos-repair-tool.png");
    }
    {
        // Slimming a long video: the share of it encoded so far, and Stop.
        PhotoScene s(root / "photos-cleaning-video");
        // The compressor blocks on this gate, so the run stands still while its picture is taken.
        // The shared_future can be copied into the lambda, where a plain future could only be
        // moved.
        std::promise<void> gate;
        std::shared_future<void> opened = gate.get_future().share();
        s.photo->engines.videoCompressor = [opened](const PhotoCleanupState::Ids& ids, VideoQuality, int,
                                                    const PhotoCleanupState::VideoProgress& progress, std::stop_token) {
            // None of the videos is finished, and 37 percent of the current one is done.
            progress(0, std::int64_t(ids.size()), 0.37);
            opened.wait();
            return PhotoCleanOutcome{.failedCount = std::int64_t(ids.size())};
        };
        // Passing the current epoch puts the results in place as if a scan had just ended, without
        // a scanner having run.
        s.photo->finishScan(s.photo->scanEpoch(), {findings().back()});
        s.photo->open(PhotoFindingKind::slimmableVideo);
        s.photo->execute();
        // The progress is reported by the running compressor, so the picture has to wait until it
        // has reached the state.
        settleUntil([&] { return s.photo->cleanProgress().has_value(); });
        failures += !save(*s.view, out / "photos-cleaning-video.png");
        // The compressor returns only once the gate opens. Waiting for the done flow then ends the
        // run before the scene is taken down.
        gate.set_value();
        settleUntil([&] { return s.photo->flow() == PhotoFlow::done; });
    }
    {
        PhotoScene s(root / "photos-landing");
        s.photo->engines.accessStatus = [] { return PhotoCleanupState::Access::notDetermined; };
        failures += !save(*s.view, out / "photos-landing.png");
        // Both landing pages are entered after the engines have changed, so each is built up from
        // the refused access.
        s.photo->engines.accessStatus = [] { return PhotoCleanupState::Access::denied; };
        s.photo->engines.libraryFolder = [] { return fs::path("/home/ana/Pictures"); };
        s.photo->setFlow(PhotoFlow::videoAccess);
        failures += !save(*s.view, out / "photos-videos-landing-refused.png");
        s.photo->setFlow(PhotoFlow::access);
        failures += !save(*s.view, out / "photos-landing-refused.png");
    }
    {
        // The library folder user-dirs.dirs names does not exist: said so,
        // with the way to choose another.
        PhotoScene s(root / "photos-landing-missing");
        s.photo->engines.accessStatus = [] { return PhotoCleanupState::Access::missing; };
        s.photo->engines.libraryFolder = [pictures = s.context->environment().home / "Fotos"] { return pictures; };
        // Going to the video page and back makes the access page be entered after the engines were
        // replaced, not before.
        s.photo->setFlow(PhotoFlow::videoAccess);
        s.photo->setFlow(PhotoFlow::access);
        failures += !save(*s.view, out / "photos-landing-missing-folder.png");
        s.photo->setFlow(PhotoFlow::videoAccess);
        failures += !save(*s.view, out / "photos-videos-landing-missing-folder.png");
    }
    {
        // A deep library folder: the path takes a second line, broken after
        // a "/", with the folder symbol on the first.
        PhotoScene s(root / "photos-landing-deep");
        s.photo->engines.accessStatus = [] { return PhotoCleanupState::Access::notDetermined; };
        s.photo->engines.libraryFolder = [pictures = s.context->environment().home / "Pictures"] {
            return pictures / "2023 Holiday" / "Beach Day 1" / "Best of the week";
        };
        s.photo->setFlow(PhotoFlow::videoAccess);
        s.photo->setFlow(PhotoFlow::access);
        failures += !save(*s.view, out / "photos-landing-deep-folder.png");
    }
    {
        PhotoScene s(root / "photos-landing-scanned");
        // Both settings are written before the flow is set, so the page is entered with an earlier
        // scan on record.
        s.context->settings().setValue("photo.lastReclaimable", std::int64_t{1'250'000'000});
        s.context->settings().setValue("photo.lastScanDate", 1.0);
        s.photo->setFlow(PhotoFlow::access);
        failures += !save(*s.view, out / "photos-landing-scanned.png");
        // The whole page, down to the preview of what a scan looks for.
        s.view->resize(kDetailWidth, 1120);
        failures += !save(*s.view, out / "photos-landing-whole.png");
        // Back to the usual height, since the video page is taken from the same view.
        s.view->resize(kDetailWidth, 620);
        s.photo->setFlow(PhotoFlow::videoAccess);
        failures += !save(*s.view, out / "photos-videos-landing.png");
    }
    {
        PhotoScene s(root / "photos-scanning");
        s.photo->setFlow(PhotoFlow::scanning);
        failures += !save(*s.view, out / "photos-scanning.png");
    }
    {
        // A scan half-way, as its progress texts come.
        PhotoScene s(root / "photos-scanning-similar");
        std::promise<void> gate;
        std::shared_future<void> opened = gate.get_future().share();
        s.photo->engines.photoScanner =
            [opened](const PhotoScanConfig&, const PhotoCleanupState::ScanProgress& progress,
                     std::stop_token) -> std::expected<std::vector<PhotoCategoryResult>, PhotoScanStop> {
            // The same localized text is awaited below, so the two keys must stay equal.
            progress(L("photo.scan.similar"));
            opened.wait();
            return std::vector<PhotoCategoryResult>{};
        };
        s.photo->scan();
        // Waiting for the text and not just for scanning() matters, as the scan may be under way
        // before its first progress arrives.
        settleUntil([&] { return s.photo->progressDetail() == L("photo.scan.similar"); });
        failures += !save(*s.view, out / "photos-scanning-similar.png");
        gate.set_value();
        settleUntil([&] { return !s.photo->scanning(); });
    }
    {
        PhotoScene s(root / "photos-results");
        // All six findings go in at once, and the pictures below are taken from this one result.
        s.photo->finishScan(s.photo->scanEpoch(), findings());
        failures += !save(*s.view, out / "photos-results.png");
        s.view->resize(1500, 900);
        failures += !save(*s.view, out / "photos-results-wide.png");
        s.view->resize(kDetailWidth, 620);
        s.photo->open(PhotoFindingKind::slimmableVideo);
        // Flips the choice of one video, so the list is not uniform. The identifier has to match
        // the second video in findings().
        s.photo->toggle("90C2D3E4-F506-4172-8394-A5B6C7D8E9F2");
        failures += !save(*s.view, out / "photos-video-slim.png");
        s.photo->setVideoQuality(VideoQuality::low360);
        failures += !save(*s.view, out / "photos-video-slim-360.png");
    }
    {
        // Only blurry photos: nothing for the clean-all bar.
        PhotoScene s(root / "photos-results-blurry");
        s.photo->finishScan(
            s.photo->scanEpoch(),
            {{.kind = PhotoFindingKind::blurry,
              .items = {asset("36C7B8A9-FAEB-4DCC-9EBD-AF9A8B7C6DB0", 2'600'000, "2022/Concert/IMG_0450.JPG", 21)},
              .action = PhotoAction::deleteAssets()}});
        failures += !save(*s.view, out / "photos-results-blurry.png");
    }
    {
        PhotoScene s(root / "photos-empty");
        s.photo->setFlow(PhotoFlow::empty);
        failures += !save(*s.view, out / "photos-empty.png");
        s.photo->setFlow(PhotoFlow::videoEmpty);
        failures += !save(*s.view, out / "photos-videos-empty.png");
        // A folder without any video says so.
        s.photo->engines.compressionScanner = [](std::stop_token) { return std::vector<VideoAsset>{}; };
        // Both engines have to be in place before the scan starts: one finds nothing to compress,
        // the other says that the folder holds no videos at all.
        s.photo->engines.libraryHasVideos = [] { return false; };
        s.photo->scanCompressionVideos();
        // The end of the scan alone is not enough, as the picture depends on the answer about the
        // library too.
        settleUntil([&] { return !s.photo->scanning() && s.photo->libraryWithoutVideos(); });
        failures += !save(*s.view, out / "photos-videos-none.png");
    }
    {
        PhotoScene s(root / "photos-pick");
        s.view->show();
        s.folder->pick("/usr/share/backgrounds");
        // The alert is looked up among the children of the view, and it need not exist yet when
        // pick() returns.
        settleUntil([&] { return s.view->findChild<QMessageBox*>() != nullptr; });
        if (auto* alert = s.view->findChild<QMessageBox*>()) failures += !save(*alert, out / "photos-pick-refused.png");
    }
    return failures;
}

}  // namespace tessary::screens
