#pragma once

#include <QDialog>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/video/MediaPlayer.h"

class QAbstractButton;
class QStackedLayout;

namespace tessary {

class VideoPreviewPlayer;

// The sheet in which the folder tool plays one video of the scanned folder:
// its name, a crop button and a close button over the preview player. The
// player is made when the sheet comes on screen and starts from the
// beginning; leaving the screen pauses it. Crop pauses playback and asks
// for the crop editor of the video (another one when given).
class FolderVideoPlayer final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderVideoPlayer)

public:
    using PlayerFactory = std::function<std::unique_ptr<MediaPlayer>(const std::filesystem::path&)>;
    // The crop editor for a file, shown over the sheet.
    using CropEditorFactory = std::function<QDialog*(const std::filesystem::path&, QWidget* parent)>;
    static constexpr QSize kMinimumSize{720, 480};

    explicit FolderVideoPlayer(std::filesystem::path url, QWidget* parent = nullptr);
    FolderVideoPlayer(std::filesystem::path url, PlayerFactory makePlayer, QWidget* parent = nullptr);
    ~FolderVideoPlayer() override;

    void setCropEditorFactory(CropEditorFactory factory) { cropEditor_ = std::move(factory); }

    const std::filesystem::path& url() const { return url_; }
    MediaPlayer* player() const { return player_.get(); }
    QAbstractButton* cropButton() const { return crop_; }
    QAbstractButton* closeButton() const { return close_; }
    QDialog* cropSheet() const { return cropSheet_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void createPlayer();
    void openCrop();

    std::filesystem::path url_;
    PlayerFactory makePlayer_;
    CropEditorFactory cropEditor_;
    std::unique_ptr<MediaPlayer> player_;
    QStackedLayout* body_ = nullptr;
    VideoPreviewPlayer* preview_ = nullptr;
    QAbstractButton* crop_ = nullptr;
    QAbstractButton* close_ = nullptr;
    QPointer<QDialog> cropSheet_;
};

}  // namespace tessary
