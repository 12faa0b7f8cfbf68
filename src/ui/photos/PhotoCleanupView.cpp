/*
 * Keeps one child widget filling the section and swaps it when the screen computed from the Photos
 * and folder states differs from the one on show. State signals drive everything: flow and tool
 * changes lead to reevaluate, failures to showAlerts, and preview changes to followPreview, which
 * lays an overlay outside the layout. The media surface is published only between a show and a
 * hide event, and repeats are dropped. The cleaning screen at the end redraws itself from the same
 * Photos state on each progress signal.
 */
#include "ui/photos/PhotoCleanupView.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/folder/FolderCleanState.h"
#include "app/photos/PhotoCleanupState.h"
#include "core/i18n/FormatPercent.h"
#include "core/i18n/Localization.h"
#include "core/telemetry/CrashReporter.h"
#include "ui/components/FailureAlert.h"
#include "ui/components/Keyboard.h"
#include "ui/components/Paint.h"
#include "ui/components/SecondaryButton.h"
#include "ui/components/Spinner.h"
#include "ui/crop/VideoCropBatchView.h"
#include "ui/folder/FolderCleanView.h"
#include "ui/folder/FolderPicker.h"
#include "ui/photos/PhotoAccessView.h"
#include "ui/photos/PhotoConfirmView.h"
#include "ui/photos/PhotoDoneView.h"
#include "ui/photos/PhotoEmptyView.h"
#include "ui/photos/PhotoGridSelectView.h"
#include "ui/photos/PhotoPreviewView.h"
#include "ui/photos/PhotoResultsView.h"
#include "ui/photos/PhotoScanProgressView.h"
#include "ui/photos/PhotoSimilarView.h"
#include "ui/photos/PhotoSlimView.h"
#include "ui/photos/VideoSlimView.h"
#include "ui/repair/VideoRepairView.h"
#include "ui/shell/PlaceholderPage.h"
#include "ui/theme/Motion.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

// The preview fades in and out over the screen, unless motion is reduced;
// one that fades out is deleted at the end of its fade.
void fade(QWidget* overlay, bool in) {
    // Without motion an opening overlay needs nothing here, since the caller shows it at full
    // opacity; a closing one still has to be disposed of.
    if (Motion::reduced()) {
        if (!in) Paint::discard(overlay);
        return;
    }
    // The starting opacity is set before the caller shows the overlay, so it does not flash at
    // full strength before the fade begins.
    auto* effect = new QGraphicsOpacityEffect(overlay);
    effect->setOpacity(in ? 0.0 : 1.0);
    overlay->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", overlay);
    animation->setDuration(180);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(in ? 0.0 : 1.0);
    animation->setEndValue(in ? 1.0 : 0.0);
    // The overlay is parent of the animation and context of this connection, so deleting it early
    // ends both and the lambda cannot run on a dead widget.
    QObject::connect(animation, &QPropertyAnimation::finished, overlay, [overlay, in] {
        if (in) {
            // Dropping the effect after the fade lets the overlay paint directly again instead of
            // through an offscreen image.
            overlay->setGraphicsEffect(nullptr);
        } else {
            overlay->deleteLater();
        }
    });
    // During its 180 ms fade a closing overlay lets clicks through to the screen below, so the
    // user need not wait for it.
    if (!in) overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace

// The order of the tests is the priority: with both tools visible crop wins, and an active folder
// cleanup hides a Photos flow that is, say, scanning. Once the flags clear, the flow's own screen
// returns, as the flow itself is not touched here.
PhotoCleanupView::Screen PhotoCleanupView::screenFor(PhotoFlow flow, bool folderActive, bool cropVisible,
                                                     bool repairVisible) {
    if (cropVisible) return Screen::videoCrop;
    if (repairVisible) return Screen::videoRepair;
    if (folderActive) return Screen::folder;
    switch (flow) {
        case PhotoFlow::access:
            return Screen::access;
        case PhotoFlow::videoAccess:
            return Screen::videoAccess;
        case PhotoFlow::videoEmpty:
            return Screen::videoEmpty;
        case PhotoFlow::scanning:
            return Screen::scanning;
        case PhotoFlow::empty:
            return Screen::empty;
        case PhotoFlow::results:
            return Screen::results;
        case PhotoFlow::similar:
            return Screen::similar;
        case PhotoFlow::grid:
            return Screen::grid;
        case PhotoFlow::slim:
            return Screen::slim;
        case PhotoFlow::videoSlim:
            return Screen::videoSlim;
        case PhotoFlow::confirm:
            return Screen::confirm;
        case PhotoFlow::cleaning:
            return Screen::cleaning;
        case PhotoFlow::done:
            return Screen::done;
    }
    // A flow value that matches no case falls back to the landing.
    return Screen::access;
}

PhotoCleanupView::PhotoCleanupView(PhotoCleanupState& photo, FolderCleanState& folder, QWidget* parent)
    : PhotoCleanupView(
          photo, folder,
          [](std::optional<std::string> surface) { CrashReporter::shared().setMediaSurface(std::move(surface)); },
          parent) {}

// The first screen is built before any signal is connected, so it must be computed here. Nothing
// goes to the sink yet: publishing waits for the first show event.
PhotoCleanupView::PhotoCleanupView(PhotoCleanupState& photo, FolderCleanState& folder, SurfaceSink sink,
                                   QWidget* parent)
    : QWidget(parent), photo_(photo), folder_(folder), sink_(std::move(sink)) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    screen_ = screenFor(photo_.flow(), folder_.flow() != FolderCleanFlow::idle, photo_.videoCropVisible(),
                        photo_.videoRepairVisible());
    content_ = build(screen_);
    layout->addWidget(content_);

    connect(&photo_, &PhotoCleanupState::flowChanged, this, &PhotoCleanupView::reevaluate);
    connect(&photo_, &PhotoCleanupState::toolVisibilityChanged, this, &PhotoCleanupView::reevaluate);
    connect(&folder_, &FolderCleanState::flowChanged, this, &PhotoCleanupView::reevaluate);
    connect(&folder_, &FolderCleanState::pickRefusalChanged, this, &PhotoCleanupView::showAlerts);
    connect(&folder_, &FolderCleanState::failureChanged, this, &PhotoCleanupView::showAlerts);
    connect(&photo_, &PhotoCleanupState::failureChanged, this, &PhotoCleanupView::showAlerts);
    connect(&photo_, &PhotoCleanupState::previewChanged, this, &PhotoCleanupView::followPreview);
    // A preview the state already holds sent its signal before the connection existed, so it is
    // picked up by hand.
    followPreview();
}

void PhotoCleanupView::followPreview() {
    const bool wanted = photo_.preview().has_value();
    // Acts only when the overlay's presence disagrees with the state, so repeated signals are
    // harmless. Replacing one preview by another keeps the overlay that is already up.
    if (wanted == (preview_ != nullptr)) return;
    if (wanted) {
        auto* overlay =
            new PhotoPreviewView(photo_, thumbnails(), PhotoPreviewView::libraryEngines(photo_.engines.library), this);
        overlay->setGeometry(rect());
        // Read before the overlay is shown, because afterwards the focus may already have moved
        // into it.
        focusBeforePreview_ = QApplication::focusWidget();
        preview_ = overlay;
        fade(overlay, true);
        overlay->show();
        overlay->raise();
    } else {
        QWidget* overlay = preview_;
        // Cleared before the fade starts: a preview opened while the old one is still fading then
        // gets an overlay of its own, and resizing no longer follows the old one.
        preview_ = nullptr;
        fade(overlay, false);
        // The remembered widget may have been deleted, which empties the QPointer, or hidden by a
        // change of screen; in both cases the focus is left alone.
        if (focusBeforePreview_ && focusBeforePreview_->isVisible())
            focusBeforePreview_->setFocus(Qt::OtherFocusReason);
    }
}

void PhotoCleanupView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The overlay is not in the layout, so its size has to be kept equal to the view's by hand.
    if (preview_) preview_->setGeometry(rect());
}

// Takes the same four inputs as screenFor; a new condition for choosing screens has to be
// considered in both places.
std::string PhotoCleanupView::mediaSurface() const {
    return std::string(CrashReporter::mediaSurface(photo_.flow(), folder_.flow() != FolderCleanFlow::idle,
                                                   photo_.videoCropVisible(), photo_.videoRepairVisible()));
}

PhotoThumbnailCache& PhotoCleanupView::thumbnails() { return photo_.thumbnails(); }

void PhotoCleanupView::reevaluate() {
    const Screen next = screenFor(photo_.flow(), folder_.flow() != FolderCleanFlow::idle, photo_.videoCropVisible(),
                                  photo_.videoRepairVisible());
    // An unchanged screen keeps its widget and whatever state that widget holds. A null content_
    // forces a rebuild even for the same screen, which setVideoCrop relies on.
    if (next != screen_ || !content_) {
        screen_ = next;
        QWidget* old = content_;
        content_ = build(screen_);
        layout()->addWidget(content_);
        if (old) {
            // Hidden at once: it goes with the next turn of the event loop.
            layout()->removeWidget(old);
            old->hide();
            // Deletion is deferred because the change may come from the old screen itself, as when
            // the crop view's close callback clears its visibility; deleting it here would destroy
            // an object whose code is still running.
            old->deleteLater();
        }
    }
    // Runs even when the screen stayed the same; publishSurface itself drops a surface that has
    // not changed.
    publishSurface();
}

// The session is not owned: nothing here deletes it. If the crop screen is up, it was built around
// the previous session, so it is thrown away and content_ set to null to make reevaluate build a
// new one, although the screen value is the same.
void PhotoCleanupView::setVideoCrop(VideoCropBatchSession* crop) {
    if (crop_ == crop) return;
    crop_ = crop;
    if (screen_ == Screen::videoCrop) {
        content_->hide();
        layout()->removeWidget(content_);
        content_->deleteLater();
        content_ = nullptr;
        reevaluate();
    }
}

// Most screens are created without a parent, so the caller must add the result to the layout,
// which takes it as a child of this view. Callbacks and connections made here go back to the
// states or to this view's signals, and the resulting state change brings in the next screen.
QWidget* PhotoCleanupView::build(Screen screen) {
    switch (screen) {
        case Screen::grid:
            return new PhotoGridSelectView(photo_, thumbnails());
        case Screen::similar:
            return new PhotoSimilarView(photo_, thumbnails());
        case Screen::slim:
            return new PhotoSlimView(photo_, thumbnails());
        case Screen::confirm:
            return new PhotoConfirmView(photo_);
        case Screen::done:
            return new PhotoDoneView(photo_);
        case Screen::videoCrop:
            // The state can ask for the crop tool before a session has been handed over; the
            // placeholder stands in until setVideoCrop brings one.
            if (crop_ == nullptr) return new PlaceholderPage(Paint::qs(L("video.crop.title")));
            return new VideoCropBatchView(*crop_, [this] { photo_.setVideoCropVisible(false); });
        case Screen::videoRepair:
            return new VideoRepairView(photo_.videoRepair(), [this] { photo_.setVideoRepairVisible(false); });
        case Screen::folder: {
            auto* tool = new FolderCleanView(folder_);
            connect(tool, &FolderCleanView::revealRequested, this, &PhotoCleanupView::revealRequested);
            connect(tool, &FolderCleanView::trashRequested, this, &PhotoCleanupView::trashRequested);
            return tool;
        }
        case Screen::videoSlim:
            return new VideoSlimView(photo_, thumbnails());
        case Screen::results:
            return new PhotoResultsView(photo_);
        case Screen::cleaning:
            return new PhotoCleaningView(photo_);
        case Screen::scanning:
            return new PhotoScanProgressView(photo_);
        case Screen::empty:
        case Screen::videoEmpty:
            return new PhotoEmptyView(photo_, screen == Screen::videoEmpty);
        case Screen::access:
        case Screen::videoAccess: {
            auto* landing = new PhotoAccessView(photo_, folder_, screen == Screen::videoAccess);
            connect(landing, &PhotoAccessView::folderPickerRequested, this,
                    [this] { presentFolderPicker(folder_, standardFolderChooser(), this); });
            return landing;
        }
        default:
            break;
    }
    return new PlaceholderPage(Paint::qs(L("nav.photos")));
}

void PhotoCleanupView::publishSurface() {
    // While hidden, state changes still swap screens but leave the tag alone, so a section out of
    // sight does not claim the media surface.
    if (!shown_) return;
    std::optional<std::string> surface = mediaSurface();
    if (surface == published_) return;
    published_ = surface;
    if (sink_) sink_(std::move(surface));
}

void PhotoCleanupView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A further show event with no hide between is ignored, so onAppear runs once per appearance.
    if (shown_) return;
    shown_ = true;
    // The order matters: shown_ is set first so that a flow change made by onAppear can publish at
    // once. The explicit publish after it covers the case where nothing changed, and is dropped as
    // a repeat otherwise.
    published_.reset();
    photo_.onAppear();
    publishSurface();
    // Covers a refusal or failure that was already pending when the view was built and so sent no
    // signal to it.
    showAlerts();
}

void PhotoCleanupView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!shown_) return;
    shown_ = false;
    // Forgetting the last surface makes the next show publish again even if it is the same one,
    // since the tag is removed here.
    published_.reset();
    if (sink_) sink_(std::nullopt);
}

void PhotoCleanupView::showAlerts() {
    // One alert at a time. Signals arriving while one is open, including those set off by its own
    // dismissal, stop here; the queued call made after dismissal picks up what they reported.
    if (alert_) return;
    // Dismissed in any way, an alert clears what it explained; what is still
    // pending then gets its own alert.
    const auto next = [this](std::function<void()> dismiss) {
        return [this, dismiss = std::move(dismiss)] {
            dismiss();
            // Queued so that the check runs after the dismissing call has returned, rather than
            // from inside the closing alert, where alert_ may still be set.
            QMetaObject::invokeMethod(this, &PhotoCleanupView::showAlerts, Qt::QueuedConnection);
        };
    };
    const bool refused = folder_.pickRefusedPath().has_value();
    // A refusal takes precedence over a read-only folder, and both over the failures below. One
    // dismissal call serves both, so if both paths are set the refusal is the one explained.
    const bool readOnly = !refused && folder_.pickReadOnlyPath().has_value();
    if (refused || readOnly) {
        const std::string path = refused ? *folder_.pickRefusedPath() : *folder_.pickReadOnlyPath();
        alert_ = FailureAlert::open(
            this, Paint::qs(L(refused ? "folder.pickRefused.title" : "folder.pickReadOnly.title")),
            Paint::qs(L(refused ? "folder.pickRefused.message" : "folder.pickReadOnly.message", path)),
            next([this] { folder_.dismissPickRefusal(); }));
        return;
    }
    if (folder_.failure()) {
        alert_ = FailureAlert::open(this, Paint::qs(L("task.failedTitle")), Paint::qs(*folder_.failure()),
                                    next([this] { folder_.dismissFailure(); }));
        return;
    }
    if (photo_.failure()) {
        alert_ = FailureAlert::open(this, Paint::qs(L("task.failedTitle")), Paint::qs(*photo_.failure()),
                                    next([this] { photo_.dismissFailure(); }));
    }
}

PhotoCleaningView::PhotoCleaningView(PhotoCleanupState& photo, QWidget* parent) : QWidget(parent), photo_(photo) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    column->addStretch();
    column->addWidget(new Spinner(Theme::blue(), 36), 0, Qt::AlignHCenter);
    auto* title =
        Paint::label(Paint::qs(L("photo.cleaning.title")), Theme::Typography::system(18, QFont::Bold), Theme::ink());
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* sub = Paint::label(Paint::qs(L("photo.cleaning.sub")), Theme::Typography::system(13), Theme::muted(), true);
    sub->setAlignment(Qt::AlignCenter);
    column->addWidget(sub);
    detail_ = Paint::label({}, Theme::Typography::system(12), Theme::muted(), true);
    detail_->setAlignment(Qt::AlignCenter);
    detail_->setContentsMargins(0, 4, 0, 0);
    column->addWidget(detail_);
    bar_ = new QProgressBar;
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    bar_->setMaximumWidth(420);
    QPalette barPalette = bar_->palette();
    barPalette.setColor(QPalette::Highlight, Theme::blue());
    bar_->setPalette(barPalette);
    column->addWidget(bar_, 0, Qt::AlignHCenter);
    percent_ = Paint::label({}, Theme::Typography::system(12), Theme::muted());
    percent_->setAlignment(Qt::AlignCenter);
    column->addWidget(percent_);
    stop_ = new SecondaryButton(std::nullopt, Paint::qs(L("photo.cleaning.stop")));
    connect(stop_, &QAbstractButton::clicked, this, &PhotoCleaningView::pressStop);
    Keyboard::setEscapeAction(stop_);
    column->addWidget(stop_, 0, Qt::AlignHCenter);
    column->addStretch();
    // Fills the labels, bar and button before the first signal; later each of the two progress
    // signals redraws all of them.
    refresh();
    connect(&photo, &PhotoCleanupState::progressDetailChanged, this, &PhotoCleaningView::refresh);
    connect(&photo, &PhotoCleanupState::cleanProgressChanged, this, &PhotoCleaningView::refresh);
}

void PhotoCleaningView::refresh() {
    detail_->setText(Paint::qs(photo_.progressDetail()));
    // An empty detail is hidden rather than left blank, so the column closes the gap.
    detail_->setVisible(!photo_.progressDetail().empty());
    if (const auto fraction = photo_.cleanProgress()) {
        constexpr int kSteps = 1000;
        bar_->setRange(0, kSteps);
        // The bar counts in thousandths: a share of 0.4567 gives 456.7, rounded to 457. Clamping
        // keeps a share outside 0 to 1 within the range, as QProgressBar ignores a value beyond
        // it.
        bar_->setValue(int(std::lround(std::clamp(*fraction, 0.0, 1.0) * kSteps)));
        percent_->setText(Paint::qs(L("photo.cleaning.percent", formatPercent(*fraction))));
    } else {
        // Minimum and maximum both 0 turn the bar into a busy indicator; barFraction recognises
        // this state by the zero maximum.
        bar_->setRange(0, 0);
        percent_->clear();
    }
    percent_->setVisible(!percent_->text().isEmpty());
    // Once a stop is requested the button stays disabled and says so, as the run may take a while
    // to end.
    stop_->setEnabled(!photo_.stopping());
    stop_->setTitle(Paint::qs(L(photo_.stopping() ? "photo.cleaning.stopping" : "photo.cleaning.stop")));
}

QString PhotoCleaningView::detailText() const { return detail_->text(); }
// Tests the label's own hidden flag; isVisible would also be false whenever the view itself is not
// on screen.
bool PhotoCleaningView::detailVisible() const { return !detail_->isHidden(); }

std::optional<double> PhotoCleaningView::barFraction() const {
    // Also keeps the division below from dividing by zero. Otherwise the result is the rounded
    // share, so 0.4567 comes back as 0.457.
    if (bar_->maximum() == 0) return std::nullopt;
    return double(bar_->value()) / double(bar_->maximum());
}

QString PhotoCleaningView::percentText() const { return percent_->text(); }
bool PhotoCleaningView::stopEnabled() const { return stop_->isEnabled(); }

void PhotoCleaningView::pressStop() {
    // This can be called directly as well as by a click, so the button's state is checked here to
    // avoid asking for a second stop.
    if (stop_->isEnabled()) photo_.stopCleanup();
}

}  // namespace tessary

#include "moc_PhotoCleanupView.cpp"
