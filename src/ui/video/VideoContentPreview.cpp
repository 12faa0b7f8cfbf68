/*
 * Shows one of three pages, spinner, failure text or player, according to the state of a loader it
 * does not own. Each state change of the loader runs render(), which derives the page from the
 * loader alone. The asset ID is kept here and handed to the loader only while the view is visible
 * or being shown.
 */
#include "ui/video/VideoContentPreview.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "core/i18n/Localization.h"
#include "ui/components/Paint.h"
#include "ui/components/Spinner.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"
#include "ui/video/VideoPreviewPlayer.h"

namespace tessary {

VideoContentPreview::VideoContentPreview(VideoContentLoader& loader, std::string assetID, QWidget* parent)
    : QWidget(parent), loader_(loader), assetID_(std::move(assetID)) {
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    spinner_ = new QWidget;
    auto* spinnerBox = new QVBoxLayout(spinner_);
    spinnerBox->addWidget(new Spinner(Theme::white(), 28), 0, Qt::AlignCenter);
    // The first widget added to an empty stack becomes current, so the spinner shows until
    // render() chooses otherwise.
    stack_->addWidget(spinner_);
    failed_ =
        Paint::label(Paint::qs(L("video.duplicates.unavailable")), Theme::Typography::body(), Theme::white(), true);
    failed_->setAlignment(Qt::AlignCenter);
    failed_->setContentsMargins(16, 16, 16, 16);
    stack_->addWidget(failed_);
    connect(&loader_, &VideoContentLoader::stateChanged, this, &VideoContentPreview::render);
}

void VideoContentPreview::setAssetID(std::string assetID) {
    // The same ID does not restart a load. A new one given while hidden is only stored, and
    // showEvent() loads it.
    if (assetID == assetID_) return;
    assetID_ = std::move(assetID);
    if (isVisible()) loader_.load(assetID_);
}

bool VideoContentPreview::showsFailure() const { return stack_->currentWidget() == failed_; }
bool VideoContentPreview::showsSpinner() const { return stack_->currentWidget() == spinner_; }

void VideoContentPreview::render() {
    // A preview is bound to the player it was built with, so it goes when the loader is no longer
    // ready or has a different player. This runs before the switch, which can then reuse whatever
    // preview is left.
    if (preview_ != nullptr &&
        (loader_.state() != VideoContentLoader::State::ready || preview_->player() != loader_.player())) {
        stack_->removeWidget(preview_);
        Paint::discard(preview_);
        preview_ = nullptr;
    }
    switch (loader_.state()) {
        case VideoContentLoader::State::loading:
            stack_->setCurrentWidget(spinner_);
            break;
        case VideoContentLoader::State::failed:
            stack_->setCurrentWidget(failed_);
            break;
        case VideoContentLoader::State::ready:
            if (preview_ == nullptr) {
                preview_ = new VideoPreviewPlayer(loader_.player());
                preview_->setDarkAppearance(true);
                stack_->addWidget(preview_);
            }
            stack_->setCurrentWidget(preview_);
            break;
    }
}

void VideoContentPreview::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A loader that is ready with this very asset is not asked again. It may then send no signal,
    // which is why render() is called directly afterwards.
    if (loader_.assetID() != assetID_ || loader_.state() != VideoContentLoader::State::ready) loader_.load(assetID_);
    render();
}

void VideoContentPreview::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    loader_.cancel();
}

}  // namespace tessary

#include "moc_VideoContentPreview.cpp"
