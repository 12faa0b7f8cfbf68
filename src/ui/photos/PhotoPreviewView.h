#pragma once

#include <QString>
#include <QWidget>
#include <map>
#include <memory>
#include <string>

#include "app/photos/PhotoPreviewLoader.h"
#include "app/photos/PhotoThumbnailCache.h"
#include "app/video/VideoContentLoader.h"
#include "core/photos/PhotoModels.h"

class QAbstractButton;
class QLabel;
class QListView;

namespace tessary {

class PhotoCleanupState;
class PhotoLibraryProviding;
class VideoContentPreview;

// The full-window pager over the Photos screens while the state holds a
// preview: one item of the list large (a video plays when the duplicate
// videos are open), its position, a strip of the whole list, paging (also
// by the arrow keys, Escape closing), and the keep and delete marks in the
// one selection. The keeper of a cluster gets
// its outline and badge and can never be marked from here. The view keeps
// nothing of its own: it draws the state's preview and selection and writes
// back into them.
//
// The large picture is decoded off the main thread at the size of the
// screen; the strip is one list view painting cached thumbnails, so a list of
// thousands of photos builds no widget per photo.
class PhotoPreviewView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhotoPreviewView)

public:
    struct Engines {
        PhotoPreviewLoader::Decoder decoder;
        VideoContentLoader::Engines video;
    };
    // Both over the session's one library.
    static Engines libraryEngines(std::shared_ptr<PhotoLibraryProviding> library);

    PhotoPreviewView(PhotoCleanupState& photo, PhotoThumbnailCache& thumbnails, Engines engines,
                     QWidget* parent = nullptr);

    // What is shown, for the tests and the screenshots.
    QString positionText() const;
    // The shown asset's file name and its folder, size and date.
    QString fileNameText() const;
    QString fileDetailsText() const;
    bool prevEnabled() const;
    bool nextEnabled() const;
    bool keepActive() const;
    bool deleteActive() const;
    bool deleteEnabled() const;
    bool keeperBadgeShown() const;
    bool sharpestShown() const;
    bool videoShown() const;
    // The asset whose picture is painted; empty while the placeholder shows.
    std::string pictureID() const;
    PhotoPreviewLoader& loader() { return *loader_; }

    void pressPrev();
    void pressNext();
    void pressKeep();
    void pressDelete();
    void pressClose();
    void pressThumbnail(int position);
    void pressThumbnailCircle(int position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Picture;
    class StripModel;
    class StripDelegate;
    class MarkButton;

    void render();
    void renderMarks();
    int pictureMaxPixel() const;
    std::optional<std::string> currentID() const;
    bool currentIsKeeper() const;
    bool videoMode() const;

    PhotoCleanupState& photo_;
    PhotoThumbnailCache& thumbnails_;
    PhotoPreviewLoader* loader_ = nullptr;
    VideoContentLoader* videoLoader_ = nullptr;
    std::map<std::string, PhotoAsset, std::less<>> assets_;

    QLabel* position_ = nullptr;
    QLabel* infoPosition_ = nullptr;
    QLabel* fileName_ = nullptr;
    QLabel* fileDetails_ = nullptr;
    QWidget* sharpest_ = nullptr;
    QWidget* bigItem_ = nullptr;
    Picture* picture_ = nullptr;
    VideoContentPreview* video_ = nullptr;
    QWidget* videoFrame_ = nullptr;
    QListView* strip_ = nullptr;
    StripModel* stripModel_ = nullptr;
    QAbstractButton* prev_ = nullptr;
    QAbstractButton* next_ = nullptr;
    MarkButton* keep_ = nullptr;
    MarkButton* delete_ = nullptr;
    bool pressedOnBackdrop_ = false;
};

}  // namespace tessary
