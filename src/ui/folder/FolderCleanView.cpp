#include "ui/folder/FolderCleanView.h"

#include <QDialog>
#include <QTimer>
#include <QVBoxLayout>

#include "app/photos/PhotoThumbnailCache.h"
#include "core/i18n/Localization.h"
#include "ui/components/Paint.h"
#include "ui/crop/VideoCropEditor.h"
#include "ui/folder/FolderCorruptedReviewView.h"
#include "ui/folder/FolderDoneView.h"
#include "ui/folder/FolderEmptyView.h"
#include "ui/folder/FolderProgressView.h"
#include "ui/folder/FolderResultsView.h"
#include "ui/folder/FolderScanningView.h"
#include "ui/folder/FolderWarmup.h"
#include "ui/theme/Theme.h"
#include "ui/video/FolderVideoPlayer.h"

namespace tessary {

FolderCleanView::FolderCleanView(FolderCleanState& state, FolderChooser choose, QWidget* parent)
    : QWidget(parent), state_(state), choose_(std::move(choose)) {
    cropEditor_ = [](const std::filesystem::path& url, QWidget* parent) -> QDialog* {
        return new VideoCropEditor(url, parent);
    };
    // Two decoders: enough to fill the cards on screen, never the whole machine.
    pool_.setMaxThreadCount(2);
    thumbnails_ = PhotoThumbnailCache::forFiles(pool_);
    Paint::background(this, Theme::white());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    route();
    // The screens' fonts load while nothing is shown, not in the scan's or
    // the result's first frame.
    FolderWarmup::start(this);
    connect(&state_, &FolderCleanState::flowChanged, this, &FolderCleanView::route);
    // The report is drawn from the outcome it was built with.
    connect(&state_, &FolderCleanState::outcomeChanged, this, [this] {
        if (shown_ == FolderCleanFlow::done) {
            shown_ = FolderCleanFlow::idle;
            route();
        }
    });
}

FolderCleanView::~FolderCleanView() {
    pool_.clear();
    pool_.waitForDone();
}

void FolderCleanView::route() {
    const FolderCleanFlow flow = state_.flow();
    // A screen follows its state while its flow lasts; a new flow brings a
    // new screen.
    if (pending_ ? flow == pendingFlow_ : flow == shown_ && screen_) return;
    if (pending_) {
        layout()->removeWidget(pending_);
        Paint::discard(pending_);
        pending_ = nullptr;
    }
    if ((flow == FolderCleanFlow::scanning || flow == FolderCleanFlow::results) && screen_ && isVisible()) {
        // The scan starts in the turn of the click, and the result comes
        // in a turn of its own; each builds its screen there, and that
        // screen replaces the shown one, and is first painted, in a later
        // turn: the two together would fill one. A timer, not a posted
        // call, so that whatever else waits goes between. A flow that
        // moves on before then drops it unseen.
        pending_ = build(flow);
        pendingFlow_ = flow;
        pending_->hide();
        layout()->addWidget(pending_);
        QTimer::singleShot(1, pending_, [this] { reveal(); });
        return;
    }
    shown_ = flow;
    if (screen_) {
        layout()->removeWidget(screen_);
        Paint::discard(screen_);
    }
    screen_ = build(flow);
    layout()->addWidget(screen_);
}

void FolderCleanView::reveal() {
    if (!pending_) return;
    if (screen_) {
        layout()->removeWidget(screen_);
        Paint::discard(screen_);
    }
    shown_ = pendingFlow_;
    screen_ = std::exchange(pending_, nullptr);
    screen_->show();
}

QWidget* FolderCleanView::build(FolderCleanFlow flow) {
    switch (flow) {
        case FolderCleanFlow::scanning:
            return new FolderScanningView(state_);
        case FolderCleanFlow::results: {
            auto* results = new FolderResultsView(state_, *thumbnails_, choose_);
            connect(results, &FolderResultsView::previewRequested, this, &FolderCleanView::openPreview);
            connect(results, &FolderResultsView::cropRequested, this, &FolderCleanView::openCrop);
            connect(results, &FolderResultsView::revealRequested, this, &FolderCleanView::revealRequested);
            return results;
        }
        case FolderCleanFlow::empty:
            return new FolderEmptyView(state_, choose_);
        case FolderCleanFlow::working:
        case FolderCleanFlow::corruptedWorking:
            return new FolderProgressView(state_, Paint::qs(L("folder.working")));
        case FolderCleanFlow::corruptedScanning:
            return new FolderProgressView(state_, Paint::qs(L("folder.corrupted.scanning")));
        case FolderCleanFlow::done: {
            auto* done = new FolderDoneView(state_, state_.outcome().value_or(FolderCleanOutcome{}));
            connect(done, &FolderDoneView::trashRequested, this, &FolderCleanView::trashRequested);
            return done;
        }
        case FolderCleanFlow::corruptedReview:
            return new FolderCorruptedReviewView(state_);
        case FolderCleanFlow::idle:
            break;
    }
    return new QWidget;
}

void FolderCleanView::openPreview(const QString& path) {
    if (preview_) preview_->close();
    auto* player = new FolderVideoPlayer(path.toStdString(), this);
    if (cropEditor_) player->setCropEditorFactory(cropEditor_);
    player->setAttribute(Qt::WA_DeleteOnClose);
    preview_ = player;
    player->open();
}

void FolderCleanView::openCrop(const QString& path) {
    if (crop_) crop_->close();
    QDialog* sheet = cropEditor_ ? cropEditor_(path.toStdString(), this) : nullptr;
    if (!sheet) return;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    crop_ = sheet;
    sheet->open();
}

}  // namespace tessary

#include "moc_FolderCleanView.cpp"
