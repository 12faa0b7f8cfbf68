#pragma once

#include <QWidget>
#include <string>

#include "app/video/VideoContentLoader.h"

class QLabel;
class QStackedLayout;

namespace tessary {

class VideoPreviewPlayer;

// Plays one video of the Photos library in the preview: a spinner while the
// loader looks the video up, the preview player once it has, one line of
// text when the library cannot give the video. Loading starts when the view
// comes on screen and is dropped when it leaves (which pauses playback);
// the caller supplies the dark background. The loader is the caller's.
class VideoContentPreview final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoContentPreview)

public:
    VideoContentPreview(VideoContentLoader& loader, std::string assetID, QWidget* parent = nullptr);

    void setAssetID(std::string assetID);
    VideoPreviewPlayer* previewPlayer() const { return preview_; }
    bool showsFailure() const;
    bool showsSpinner() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void render();

    VideoContentLoader& loader_;
    std::string assetID_;
    QStackedLayout* stack_ = nullptr;
    QWidget* spinner_ = nullptr;
    QLabel* failed_ = nullptr;
    VideoPreviewPlayer* preview_ = nullptr;
};

}  // namespace tessary
