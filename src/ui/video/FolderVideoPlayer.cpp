/*
 * Shows one video in a dialog whose body starts as a spinner and becomes the preview once a player
 * exists. Showing the dialog queues createPlayer(), which makes the player through the factory,
 * wraps it in a preview and starts playback when the preview reports that it appeared. The dialog
 * owns the player while the preview only points to it, which fixes the order of destruction.
 */
#include "ui/video/FolderVideoPlayer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "app/video/VideoPlayer.h"
#include "core/i18n/Localization.h"
#include "ui/components/Paint.h"
#include "ui/components/Spinner.h"
#include "ui/components/SymbolTextButton.h"
#include "ui/crop/VideoCropEditor.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"
#include "ui/video/VideoPreviewPlayer.h"
#include "ui/video/VideoSheetHeader.h"

namespace tessary {

FolderVideoPlayer::FolderVideoPlayer(std::filesystem::path url, QWidget* parent)
    : FolderVideoPlayer(
          std::move(url),
          [](const std::filesystem::path& file) -> std::unique_ptr<MediaPlayer> {
              return std::make_unique<VideoPlayer>(file);
          },
          parent) {}

FolderVideoPlayer::FolderVideoPlayer(std::filesystem::path url, PlayerFactory makePlayer, QWidget* parent)
    : QDialog(parent), url_(std::move(url)), makePlayer_(std::move(makePlayer)) {
    setMinimumSize(kMinimumSize);
    Paint::background(this, Theme::white());
    VideoSheetHeader header(*this, Paint::qs(url_.filename().string()), Theme::Typography::bodyStrong(), 16);
    auto* crop =
        new SymbolTextButton("crop", Paint::qs(L("video.crop.title")), Theme::Typography::body(), Theme::blue());
    crop->setObjectName(QStringLiteral("cropButton"));
    connect(crop, &QAbstractButton::clicked, this, &FolderVideoPlayer::openCrop);
    crop_ = crop;
    header.row->insertWidget(1, crop);
    close_ = header.close;
    QVBoxLayout* column = header.column;

    auto* bodyHost = new QWidget;
    body_ = new QStackedLayout(bodyHost);
    auto* spinner = new QWidget;
    auto* spinnerBox = new QVBoxLayout(spinner);
    spinnerBox->addWidget(new Spinner(Theme::muted(), 28), 0, Qt::AlignCenter);
    body_->addWidget(spinner);
    column->addWidget(bodyHost, 1);
}

// Members are destroyed before ~QDialog deletes child widgets, so without this the preview would
// outlive player_. If the dialog was never shown, preview_ is null and the delete does nothing.
FolderVideoPlayer::~FolderVideoPlayer() {
    // The preview holds the player: it goes first.
    delete preview_;
}

void FolderVideoPlayer::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Made once the sheet is up, like the view's own task.
    if (!player_) QTimer::singleShot(0, this, &FolderVideoPlayer::createPlayer);
}

void FolderVideoPlayer::createPlayer() {
    // Showing, hiding and showing again before the event loop runs queues this twice, so the
    // second call must find the player and stop. A dialog hidden in the meantime gets no player
    // until it is shown again.
    if (player_ || !isVisible()) return;
    player_ = makePlayer_(url_);
    preview_ = new VideoPreviewPlayer(player_.get());
    // Connected before the preview enters the visible body, so that its first appearance is not
    // missed.
    connect(preview_, &VideoPreviewPlayer::appeared, this, [this] {
        if (player_) player_->play();
    });
    body_->addWidget(preview_);
    body_->setCurrentWidget(preview_);
}

void FolderVideoPlayer::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (player_) player_->pause();
}

void FolderVideoPlayer::openCrop() {
    if (player_) player_->pause();
    // The factory may be unset, or may return null for this file; both lead to the built-in
    // editor.
    QDialog* sheet = cropEditor_ ? cropEditor_(url_, this) : nullptr;
    // The crop editor of the single video, unless another was given.
    if (sheet == nullptr) sheet = new VideoCropEditor(url_, this);
    // The editor deletes itself on closing, and the QPointer cropSheet_ then reads null by itself.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    cropSheet_ = sheet;
    sheet->open();
}

}  // namespace tessary

#include "moc_FolderVideoPlayer.cpp"
