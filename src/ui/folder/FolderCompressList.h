#pragma once

#include <QListView>
#include <QPointer>
#include <optional>
#include <string>
#include <vector>

#include "app/photos/PhotoThumbnailCache.h"
#include "ui/folder/FolderThumbKey.h"

namespace tessary {

class FolderCleanState;
class FolderCompressModel;
class PhotoGridTiles;

// The compression candidates of one kind (large photos, or videos to
// re-encode), one row per file: the selection circle, the file's picture
// (a video's first frame; the kind's icon until it is there, or when the
// file gives none), the name with its tag, a crop button for a video that
// can be cropped, and the size with the estimated saving. Fixed-height rows
// of a list model, so thousands open at once; only the rows painted ask for
// their pictures. Main thread; a click on the circle toggles the file in the
// state. From the keyboard the arrows move between rows, Space toggles the
// current one and Return opens a video's crop editor.
class FolderCompressList final : public QListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderCompressList)

public:
    static constexpr int kRowHeight = 58;
    // Room each side of the rows for the keyboard's ring around a circle at
    // the row's edge; the card's padding gives it back.
    static constexpr int kRingRoom = 4;
    // The picture's rounded square, and the side its thumbnail is decoded
    // at (twice, for a high-density screen).
    static constexpr int kPictureSide = 36;
    static constexpr double kPictureCorner = 9;
    static constexpr int kThumbPixels = 2 * kPictureSide;
    // A photo's estimated saving, as the state adds it up for the header.
    static std::int64_t photoSaving(std::int64_t size);

    struct RowParts {
        QRect row;
        QRect circle;
        QRect icon;
        QRect name;
        QRect tag;
        QRect crop;  // empty for a photo and a video no crop can be made of
        QRect sizes;
    };

    FolderCompressList(FolderCleanState& state, PhotoThumbnailCache& thumbnails, bool videos,
                       QWidget* parent = nullptr);
    ~FolderCompressList() override;

    int rowCountShown() const;
    std::string fileURL(int row) const;
    std::int64_t saving(int row) const;
    // The size the file should have after compression, as an estimate: its
    // shown size less the saving, never below zero.
    QString afterText(int row) const;
    QString tagText(int row) const;
    RowParts rowParts(int row) const;
    // Whether the row's video can be cropped: it has the crop button.
    bool cropOffered(int row) const;
    // Asks for the pictures the last paint missed (what a pause in
    // scrolling does); a file that gave no picture is not asked for again.
    void requestVisibleThumbnails();
    // The crop button's tooltip and spoken label.
    static QString cropTitle();
    // The tooltip at a point of the viewport: the crop button's, or none.
    QString toolTipAt(const QPoint& point) const;

signals:
    void cropRequested(const QString& path);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class FolderCompressDelegate;
    void syncResult();

    FolderCleanState& state_;
    bool videos_;
    bool deleteOriginals_ = false;
    FolderCompressModel* model_ = nullptr;
    QPointer<PhotoThumbnailCache> thumbnails_;
    // Files whose picture could not be made keep the kind's icon.
    FolderThumbRequests requests_;
    // The rows' rounded pictures, made off the main thread.
    PhotoGridTiles* tiles_;
};

}  // namespace tessary
