// The Photos section's screens in representative states, for tessary-screens.

#include "PhotoScreens.h"

#include "ScreenCapture.h"

#include <QMessageBox>
#include <memory>

#include "app/AppContext.h"
#include "app/folder/FolderCleanState.h"
#include "app/photos/PhotoCleanupState.h"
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
        s.photo->setFlow(PhotoFlow::videoAccess);
        failures += !save(*s.view, out / "photos-videos-landing-refused.png");
    }
    {
        PhotoScene s(root / "photos-landing-scanned");
        s.context->settings().setValue("photo.lastReclaimable", std::int64_t{1'250'000'000});
        s.context->settings().setValue("photo.lastScanDate", 1.0);
        s.photo->setFlow(PhotoFlow::access);
        failures += !save(*s.view, out / "photos-landing-scanned.png");
        s.photo->setFlow(PhotoFlow::videoAccess);
        failures += !save(*s.view, out / "photos-videos-landing.png");
    }
    {
        PhotoScene s(root / "photos-scanning");
        s.photo->setFlow(PhotoFlow::scanning);
        failures += !save(*s.view, out / "photos-scanning.png");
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
