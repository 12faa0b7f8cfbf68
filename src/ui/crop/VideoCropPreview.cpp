/*
 * Draws a video's frame fitted into a widget and marks the part a crop keeps, or shows that part
 * alone. Both widgets take their geometry from the functions in VideoCropFrame, so the picture and
 * the outline over it come from the same fitted rectangle. The setters store a value and ask for a
 * repaint, and paintEvent works the drawing out again from what is stored. The preview takes its
 * frame from the player and falls back to the still while there is none.
 */
#include "ui/crop/VideoCropPreview.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/video/MediaPlayer.h"
#include "ui/components/Paint.h"
#include "ui/theme/Theme.h"

namespace tessary {
namespace VideoCropFrame {

// The width is the smaller of the box's width and the width its full height would allow, and the
// height follows from it. A 1920×1080 picture in a 400×400 box gets min(711, 400) = 400 by 225,
// with 87.5 left above and below. The first check also keeps the divisions from meeting a zero.
QRectF fitted(QSizeF box, VideoCropSize display) {
    if (display.width <= 0 || display.height <= 0 || box.isEmpty()) return {};
    const double aspect = display.width / display.height;
    const double width = std::min(box.height() * aspect, box.width());
    const double height = width / aspect;
    return {(box.width() - width) / 2, (box.height() - height) / 2, width, height};
}

// In the 400×400 box above, a kept part at y 140 with height 800 of 1920×1080 is scaled by
// 400/1920, so it starts at 87.5 + 29.2 = 116.7 and is 166.7 high.
QRectF outline(QSizeF box, VideoCropSize display, const VideoCropRect& keep) {
    const QRectF picture = fitted(box, display);
    if (picture.isEmpty()) return {};
    const double sx = picture.width() / display.width;
    const double sy = picture.height() / display.height;
    return {picture.x() + keep.x * sx, picture.y() + keep.y * sy, keep.width * sx, keep.height * sy};
}

QImage image(const Image& frame) {
    if (frame.empty() ||
        frame.rgb.size() < static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 3)
        return {};
    // QImage only borrows the buffer it is given, so copy() is what lets the result outlive the
    // frame. The row length is passed because these rows are packed, while QImage would otherwise
    // expect them padded to four bytes.
    return QImage(frame.rgb.data(), frame.width, frame.height, frame.width * 3, QImage::Format_RGB888).copy();
}

QImage image(const VideoCropAnalysis& analysis) {
    return analysis.previewFrame ? image(*analysis.previewFrame) : QImage();
}

}  // namespace VideoCropFrame

namespace {

void strokeOutline(QPainter& p, const QRectF& rect, double width, QList<qreal> dashes) {
    QPen pen(Qt::white, width);
    pen.setDashPattern(dashes);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Stroked inside its bounds.
    const double half = width / 2;
    p.drawRect(rect.adjusted(half, half, -half, -half));
}

// Clips the painter to the widget's rounded rectangle and fills it.
void backdrop(QPainter& p, const QRect& rect, double radius, const QColor& fill) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect), radius, radius);
    // The clip stays set on the painter, so whatever the caller draws afterwards is cut at the
    // rounded corners too.
    p.setClipPath(clip);
    p.fillRect(rect, fill);
}

void blackBackdrop(QPainter& p, const QRect& rect, double radius) { backdrop(p, rect, radius, Qt::black); }

}  // namespace

VideoCropThumbnail::VideoCropThumbnail(VideoCropSize display, QImage frame, VideoCropInsets insets, QSize size,
                                       QWidget* parent)
    : QWidget(parent), display_(display), frame_(std::move(frame)), insets_(insets) {
    setFixedSize(size);
}

std::optional<QRectF> VideoCropThumbnail::outlineRect() const {
    const auto keep = insets_.rect(display_);
    if (!keep) return std::nullopt;
    return VideoCropFrame::outline(QSizeF(size()), display_, *keep);
}

void VideoCropThumbnail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    blackBackdrop(p, rect(), 8);
    const QRectF picture = VideoCropFrame::fitted(QSizeF(size()), display_);
    // The outline below depends on the sizes and insets alone, so it is drawn over the film symbol
    // as well.
    if (!frame_.isNull()) {
        p.drawImage(picture, frame_);
    } else {
        Paint::symbol(p, QRectF(rect()), "film", 22, QColor(255, 255, 255, 178));
    }
    if (const auto outline = outlineRect()) strokeOutline(p, *outline, 1, {4, 3});
    if (playBadge_) {
        // A 20×20 box, 6 in from the right and bottom edges. The dark copy goes first and one
        // pixel lower, as the shadow of the white one.
        const QRectF corner(width() - 6 - 20, height() - 6 - 20, 20, 20);
        Paint::symbol(p, corner.translated(0, 1), "play.circle.fill", 18, QColor(0, 0, 0, 84));
        Paint::symbol(p, corner, "play.circle.fill", 18, Qt::white);
    }
}

void VideoCropThumbnail::setFrame(QImage frame) {
    frame_ = std::move(frame);
    update();
}

void VideoCropThumbnail::setPlayBadge(bool shown) {
    playBadge_ = shown;
    update();
}

VideoCropPreview::VideoCropPreview(VideoCropSize display, QWidget* parent) : QWidget(parent), display_(display) {
    setMinimumHeight(120);
}

void VideoCropPreview::setPlayer(MediaPlayer* player) {
    if (player_ == player) return;
    // Without this the former player's frames would go on repainting the widget.
    disconnect(frames_);
    player_ = player;
    if (player_) {
        frames_ = connect(player_, &MediaPlayer::frameChanged, this, qOverload<>(&QWidget::update));
        // The player is told device pixels: a 400×300 widget at a ratio of 2 asks for 800×600.
        player_->setViewportSize(size() * devicePixelRatioF());
    }
    update();
}

void VideoCropPreview::setStill(QImage still) {
    still_ = std::move(still);
    update();
}

void VideoCropPreview::setCrop(const std::optional<VideoCropRect>& keep, bool hasCrop) {
    keep_ = keep;
    hasCrop_ = hasCrop;
    update();
}

void VideoCropPreview::setShowsCrop(bool shows) {
    showsCrop_ = shows;
    update();
}

// This and croppedPictureRect() exclude each other through showsCrop_. With no kept part or no
// crop both are empty, and the plain frame is drawn.
std::optional<QRectF> VideoCropPreview::outlineRect() const {
    if (showsCrop_ || !keep_ || !hasCrop_) return std::nullopt;
    return VideoCropFrame::outline(QSizeF(size()), display_, *keep_);
}

// player_ turns null by itself when the player is destroyed, which brings the still back.
QImage VideoCropPreview::picture() const {
    if (player_) {
        QImage frame = player_->frame();
        if (!frame.isNull()) return frame;
    }
    return still_;
}

void VideoCropPreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (player_) player_->setViewportSize(size() * devicePixelRatioF());
}

std::optional<QRectF> VideoCropPreview::croppedPictureRect() const {
    if (!showsCrop_ || !keep_ || !hasCrop_) return std::nullopt;
    return VideoCropFrame::fitted(QSizeF(size()), keep_->size());
}

void VideoCropPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (const auto cropped = croppedPictureRect()) {
        // The kept part of the shown frame, enlarged to fit the box, on the
        // window's own background: on black, the bars a crop removes would
        // look as if they were still there.
        backdrop(p, rect(), 10, Theme::surface());
        const QImage frame = picture();
        if (frame.isNull()) return;
        // The frame may be decoded at another size than the shown one. With a 960×540 frame of a
        // 1920×1080 video the scale is 0.5, so a kept part at y 140 is read from row 70.
        const double sx = frame.width() / display_.width;
        const double sy = frame.height() / display_.height;
        const QRectF source(keep_->x * sx, keep_->y * sy, keep_->width * sx, keep_->height * sy);
        p.drawImage(*cropped, frame, source);
        p.setPen(QPen(Theme::border(), 1));
        p.setBrush(Qt::NoBrush);
        // Half a pixel outwards puts the one-pixel line just around the picture instead of over
        // its edge.
        p.drawRect(cropped->adjusted(-0.5, -0.5, 0.5, 0.5));
        return;
    }
    blackBackdrop(p, rect(), 10);
    const QImage frame = picture();
    if (frame.isNull()) return;
    p.drawImage(VideoCropFrame::fitted(QSizeF(size()), display_), frame);
    // Dash lengths count in pen widths: at 1.5 these are 6 drawn and 4 left open.
    if (const auto outline = outlineRect()) strokeOutline(p, *outline, 1.5, {4, 8.0 / 3.0});
}

}  // namespace tessary

#include "moc_VideoCropPreview.cpp"
