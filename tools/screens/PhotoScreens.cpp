// The Photos section's screens in representative states, for tessary-screens.

#include "PhotoScreens.h"

#include "ScreenCapture.h"

#include <QMessageBox>
#include <future>
#include <memory>

#include "app/AppContext.h"
#include "app/folder/FolderCleanState.h"
#include "app/photos/PhotoCleanupState.h"
#include "core/i18n/Localization.h"
#include "core/support/Settings.h"
#include "ui/photos/PhotoCleanupView.h"

namespace tessary::screens {
namespace {

namespace fs = std::filesystem;

struct PhotoScene {
    explicit PhotoScene(const fs::path& root) {
        context = isolatedContext(root);
        PhotoCleanupState::Engines e;
        e.accessStatus = [] { return PhotoCleanupState::Access::granted; };
        photo = std::make_unique<PhotoCleanupState>(*context, std::move(e), VideoRepairSession::Engines{});
        FolderCleanState::Engines f;
        f.isProtected = [](const std::string& path) { return path.starts_with("/usr"); };
        folder = std::make_unique<FolderCleanState>(context->workPool(), std::move(f));
        view = std::make_unique<PhotoCleanupView>(*photo, *folder, [](std::optional<std::string>) {});
        view->resize(860, 620);
    }
    ~PhotoScene() {
        view.reset();
        context->workPool().waitForDone();
    }

    std::unique_ptr<AppContext> context;
    std::unique_ptr<PhotoCleanupState> photo;
    std::unique_ptr<FolderCleanState> folder;
    std::unique_ptr<PhotoCleanupView> view;
};

PhotoAsset asset(const std::string& id, std::int64_t bytes) {
    PhotoAsset a;
    a.localIdentifier = id;
    a.pixelWidth = 4032;
    a.pixelHeight = 3024;
    a.byteSize = bytes;
    return a;
}

PhotoCluster cluster(const std::string& id, std::vector<PhotoAsset> members, bool requiresReview = false) {
    PhotoCluster c;
    c.id = id;
    c.recommendedKeepID = members.front().localIdentifier;
    for (std::size_t i = 1; i < members.size(); ++i) c.reclaimableBytes += members[i].byteSize;
    c.members = std::move(members);
    c.requiresReview = requiresReview;
    return c;
}

VideoAsset video(const std::string& id, std::int64_t bytes, double duration, int width, int height) {
    VideoAsset v;
    v.localIdentifier = id;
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
    out.push_back({.kind = PhotoFindingKind::exactDuplicate,
                   .clusters = {cluster("e1", {asset("IMG_0001", 3'400'000), asset("IMG_0001b", 3'400'000)}),
                                cluster("e2", {asset("IMG_0102", 2'800'000), asset("IMG_0102b", 2'800'000),
                                               asset("IMG_0102c", 2'800'000)})},
                   .action = PhotoAction::deleteAssets()});
    out.push_back({.kind = PhotoFindingKind::similar,
                   .clusters = {cluster("s1", {asset("IMG_0301", 4'100'000), asset("IMG_0302", 3'900'000),
                                               asset("IMG_0303", 4'000'000)})},
                   .action = PhotoAction::deleteAssets()});
    out.push_back({.kind = PhotoFindingKind::screenshot,
                   .items = {asset("Screenshot 1", 900'000), asset("Screenshot 2", 1'100'000)},
                   .action = PhotoAction::deleteAssets()});
    out.push_back({.kind = PhotoFindingKind::blurry,
                   .items = {asset("IMG_0450", 2'600'000)},
                   .action = PhotoAction::deleteAssets()});
    out.push_back({.kind = PhotoFindingKind::compressible,
                   .items = {asset("IMG_0600", 9'800'000), asset("IMG_0601", 11'200'000)},
                   .action = PhotoAction::recompress(PhotoQuality::high)});
    out.push_back(
        {.kind = PhotoFindingKind::slimmableVideo,
         .videos = {video("6A1F/L0/001", 1'850'000'000, 3725, 3840, 2160),
                    video("90C2/L0/001", 640'000'000, 412.5, 1920, 1080), video("", 310'000'000, 59.9, 1920, 1080)},
         .action = PhotoAction::compressVideo(VideoQuality::hd720)});
    return out;
}

}  // namespace

int renderPhotos(const fs::path& out, const fs::path& root, const Saver& save) {
    int failures = 0;
    {
        PhotoScene s(root / "photos-cleaning");
        s.photo->setFlow(PhotoFlow::cleaning);
        failures += !save(*s.view, out / "photos-cleaning.png");
        s.photo->setVideoRepairVisible(true);
        failures += !save(*s.view, out / "photos-repair-tool.png");
    }
    {
        PhotoScene s(root / "photos-landing");
        s.photo->engines.accessStatus = [] { return PhotoCleanupState::Access::notDetermined; };
        failures += !save(*s.view, out / "photos-landing.png");
        s.photo->engines.accessStatus = [] { return PhotoCleanupState::Access::denied; };
        s.photo->engines.libraryFolder = [] { return fs::path("/home/ana/Pictures"); };
        s.photo->setFlow(PhotoFlow::videoAccess);
        failures += !save(*s.view, out / "photos-videos-landing-refused.png");
        s.photo->setFlow(PhotoFlow::access);
        failures += !save(*s.view, out / "photos-landing-refused.png");
    }
    {
        PhotoScene s(root / "photos-landing-scanned");
        s.context->settings().setValue("photo.lastReclaimable", std::int64_t{1'250'000'000});
        s.context->settings().setValue("photo.lastScanDate", 1.0);
        s.photo->setFlow(PhotoFlow::access);
        failures += !save(*s.view, out / "photos-landing-scanned.png");
        // The whole page, down to the preview of what a scan looks for.
        s.view->resize(860, 1120);
        failures += !save(*s.view, out / "photos-landing-whole.png");
        s.view->resize(860, 620);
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
            progress(L("photo.scan.similar"));
            opened.wait();
            return std::vector<PhotoCategoryResult>{};
        };
        s.photo->scan();
        settleUntil([&] { return s.photo->progressDetail() == L("photo.scan.similar"); });
        failures += !save(*s.view, out / "photos-scanning-similar.png");
        gate.set_value();
        settleUntil([&] { return !s.photo->scanning(); });
    }
    {
        PhotoScene s(root / "photos-results");
        s.photo->finishScan(s.photo->scanEpoch(), findings());
        failures += !save(*s.view, out / "photos-results.png");
        s.view->resize(1500, 900);
        failures += !save(*s.view, out / "photos-results-wide.png");
        s.view->resize(860, 620);
        s.photo->open(PhotoFindingKind::slimmableVideo);
        s.photo->toggle("90C2/L0/001");
        failures += !save(*s.view, out / "photos-video-slim.png");
        s.photo->setVideoQuality(VideoQuality::low360);
        failures += !save(*s.view, out / "photos-video-slim-360.png");
    }
    {
        // Only blurry photos: nothing for the clean-all bar.
        PhotoScene s(root / "photos-results-blurry");
        s.photo->finishScan(s.photo->scanEpoch(), {{.kind = PhotoFindingKind::blurry,
                                                    .items = {asset("IMG_0450", 2'600'000)},
                                                    .action = PhotoAction::deleteAssets()}});
        failures += !save(*s.view, out / "photos-results-blurry.png");
    }
    {
        PhotoScene s(root / "photos-empty");
        s.photo->setFlow(PhotoFlow::empty);
        failures += !save(*s.view, out / "photos-empty.png");
        s.photo->setFlow(PhotoFlow::videoEmpty);
        failures += !save(*s.view, out / "photos-videos-empty.png");
    }
    {
        PhotoScene s(root / "photos-pick");
        s.view->show();
        s.folder->pick("/usr/share/backgrounds");
        settleUntil([&] { return s.view->findChild<QMessageBox*>() != nullptr; });
        if (auto* alert = s.view->findChild<QMessageBox*>()) failures += !save(*alert, out / "photos-pick-refused.png");
    }
    return failures;
}

}  // namespace tessary::screens
