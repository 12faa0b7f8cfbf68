#pragma once

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <optional>

#include "core/crop/VideoBlackBarDetector.h"
#include "core/crop/VideoCropGeometry.h"
#include "core/crop/VideoCropInsets.h"

namespace tessary {

class MediaPlayer;

// Where a picture of the shown size sits in a box (fitted, centred) and
// where a crop's outline goes on it.
namespace VideoCropFrame {

// The picture fitted into the box without distortion, centred.
QRectF fitted(QSizeF box, VideoCropSize display);
// The part `keep` (shown pixels) of that picture, in box coordinates.
QRectF outline(QSizeF box, VideoCropSize display, const VideoCropRect& keep);
// A decoded frame as an image of its own; null when the frame is empty or
// short of its pixels.
QImage image(const Image& frame);
// The analysis's sampled frame as an image; null when there is none.
QImage image(const VideoCropAnalysis& analysis);

}  // namespace VideoCropFrame

// A small picture of a video with the crop it will get outlined: the frame
// the analysis kept (never the video itself), fitted on black, the outline
// dashed in white. Used by the folder crop's rows.
class VideoCropThumbnail final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoCropThumbnail)

public:
    VideoCropThumbnail(VideoCropSize display, QImage frame, VideoCropInsets insets, QSize size,
                       QWidget* parent = nullptr);

    // The outline in widget coordinates; none when the insets keep nothing
    // usable.
    std::optional<QRectF> outlineRect() const;
    // A play symbol in the bottom-right corner (the review's rows).
    void setPlayBadge(bool shown);
    // The picture, once its loader has made it.
    void setFrame(QImage frame);
    const QImage& frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VideoCropSize display_;
    QImage frame_;
    VideoCropInsets insets_;
    bool playBadge_ = false;
};

// The crop editor's picture: the player's current frame fitted on black
// with the crop outlined, or, when showing the crop, only the kept part of
// that frame enlarged to fit, on the window's background so that the new
// shape shows. Both follow the insets at once, from the
// frames the player already decoded off the main thread; nothing is decoded
// here.
class VideoCropPreview final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoCropPreview)

public:
    VideoCropPreview(VideoCropSize display, QWidget* parent = nullptr);

    void setPlayer(MediaPlayer* player);
    // The still shown while the player has no frame yet.
    void setStill(QImage still);
    void setCrop(const std::optional<VideoCropRect>& keep, bool hasCrop);
    void setShowsCrop(bool shows);

    // The outline in widget coordinates, when one is drawn.
    std::optional<QRectF> outlineRect() const;
    // Where the kept picture is drawn while the crop is shown.
    std::optional<QRectF> croppedPictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage picture() const;

    VideoCropSize display_;
    QPointer<MediaPlayer> player_;
    QMetaObject::Connection frames_;
    QImage still_;
    std::optional<VideoCropRect> keep_;
    bool hasCrop_ = false;
    bool showsCrop_ = false;
};

}  // namespace tessary
