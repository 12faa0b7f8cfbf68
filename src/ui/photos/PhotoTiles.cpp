/*
 * Provides the tiles, rows, marks and pills from which the photo review screens are put together.
 * A SelectCircle flips itself on a click and emits toggledByUser; the tile or row around it passes
 * that on as its own signal, and the caller answers through a setter that emits nothing. Opening
 * is separate: OpenableTile turns a left click or Return into opened(), and the thumbnails and
 * overlays let the mouse through so that the click reaches the tile. The tiles place their
 * children by hand in resizeEvent, while BeforeAfterRow uses layouts.
 */
#include "ui/photos/PhotoTiles.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "core/i18n/Localization.h"
#include "ui/components/ItemFocus.h"
#include "ui/components/Paint.h"
#include "ui/components/SymbolView.h"
#include "ui/photos/PhotoThumb.h"
#include "ui/photos/VideoDuration.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

// The pills' symbols are 11 points, as their text.
constexpr double kPillSymbol = 11;

// A short white text on a filled capsule: the keep, duration and segment pills.
class Pill final : public QWidget {
public:
    Pill(QString symbol, QString text, QFont font, QColor fill, double padX, double padY, QWidget* parent = nullptr)
        : QWidget(parent),
          symbol_(std::move(symbol)),
          text_(std::move(text)),
          fill_(std::move(fill)),
          padX_(padX),
          padY_(padY) {
        setFont(font);
        setAccessibleName(text_);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Clicks pass through to the tile below, so a pill does not leave a dead spot on it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override {
        const QFontMetricsF m(font());
        // Text plus padding on both sides; a symbol adds its own width and a gap of 4, which
        // paintEvent takes off again in the same amounts. Rounding up keeps the text from being
        // cut by a fraction of a point.
        double w = m.horizontalAdvance(text_) + 2 * padX_;
        if (!symbol_.isEmpty()) w += Paint::symbolWidth(kPillSymbol) + 4;
        return {int(std::ceil(w)), int(std::ceil(m.height() + 2 * padY_))};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        p.setPen(Qt::NoPen);
        p.setBrush(fill_);
        // A radius of half the height makes the ends full half circles.
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        QRectF content = r.adjusted(padX_, 0, -padX_, 0);
        if (!symbol_.isEmpty()) {
            const double w = Paint::symbolWidth(kPillSymbol);
            Paint::symbol(p, QRectF(content.left(), r.top(), w, r.height()), symbol_.toStdString(), kPillSymbol,
                          Qt::white);
            content.setLeft(content.left() + w + 4);
        }
        p.setFont(font());
        p.setPen(Qt::white);
        // The text is shortened because a tile may make the pill narrower than its hint. The extra
        // 0.5 absorbs rounding, so that a text that just fits is not elided.
        p.drawText(content, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(font()).elidedText(text_, Qt::ElideRight, content.width() + 0.5));
    }

private:
    QString symbol_;
    QString text_;
    QColor fill_;
    double padX_;
    double padY_;
};

// The keeper's green outline, laid over the thumbnail (a widget paints
// under its children, so the tile itself cannot draw it).
class KeeperOutline final : public QWidget {
public:
    explicit KeeperOutline(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Theme::green(), 3));
        p.setBrush(Qt::NoBrush);
        // Half of the 3-point pen lies on either side of the path, so moving it in by 1.5 keeps
        // the whole stroke inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 12, 12);
    }
};

// Puts child at its hinted size into a corner of area, inset from both edges; without a right or
// bottom flag it goes left or top. QRect's right() is left + width - 1, hence the + 1: in an area
// 152 wide starting at 0, a circle of 22 with inset 8 gets x = 151 + 1 - 8 - 22 = 122.
void place(QWidget* child, const QRect& area, Qt::Alignment alignment, int inset) {
    const QSize size = child->sizeHint();
    const int x = (alignment & Qt::AlignRight) ? area.right() + 1 - inset - size.width() : area.left() + inset;
    const int y = (alignment & Qt::AlignBottom) ? area.bottom() + 1 - inset - size.height() : area.top() + inset;
    child->setGeometry(x, y, size.width(), size.height());
}

}  // namespace

SelectCircle::SelectCircle(double diameter, QWidget* parent) : QAbstractButton(parent), diameter_(diameter) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The value and the accessible text change before the signal goes out, so a listener that
        // reads selected() sees the new state.
        selected_ = !selected_;
        describe();
        update();
        emit toggledByUser(selected_);
    });
    describe();
}

void SelectCircle::setSelected(bool selected) {
    // Callers re-mark whole lists after a change, so an unchanged mark returns without a repaint.
    if (selected == selected_) return;
    selected_ = selected;
    describe();
    update();
}

// The name tells what a click will do and the description how things stand now, so both must be
// renewed whenever selected_ changes.
void SelectCircle::describe() {
    setAccessibleName(Paint::qs(L(selected_ ? "deep.report.deselect" : "deep.report.select")));
    setAccessibleDescription(Paint::qs(L(selected_ ? "quick.checked" : "quick.unchecked")));
}

QSize SelectCircle::sizeHint() const {
    const int side = int(std::ceil(diameter_));
    return {side, side};
}

// Only the disc takes clicks, not the corners of its square: with a diameter of 22 the squared
// distance from the centre may be at most 22 × 22 / 4 = 121, a radius of 11. A press in a corner
// does not count as a click on the button.
bool SelectCircle::hitButton(const QPoint& pos) const {
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    return d.x() * d.x() + d.y() * d.y() <= diameter_ * diameter_ / 4;
}

void SelectCircle::paint(QPainter& painter, const QRectF& circle, bool selected) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke lies inside the circle, as a drawn outline would.
    const QRectF ring = circle.adjusted(1, 1, -1, -1);
    // Unselected, the inside is a translucent black, so the white ring stays visible on a bright
    // photo.
    painter.setBrush(selected ? Theme::blue() : QColor(0, 0, 0, 51));
    QColor stroke = Qt::white;
    stroke.setAlphaF(selected ? 1.0 : 0.8);
    painter.setPen(QPen(stroke, 2));
    painter.drawEllipse(ring);
    if (selected) Paint::symbol(painter, circle, "checkmark", 11, Qt::white);
    painter.restore();
}

void SelectCircle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF r(rect());
    // The widget's side is the diameter rounded up, so the circle is centred at its exact size
    // instead of filling the rectangle.
    paint(p, QRectF(r.center().x() - diameter_ / 2, r.center().y() - diameter_ / 2, diameter_, diameter_), selected_);
    // The dotted ring is drawn last and at the very edge, over the mark, to show the keyboard
    // focus.
    if (hasFocus()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Theme::blue(), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

OpenableTile::OpenableTile(int height, QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The height is also the least width, so a layout may widen the tile but never make it
    // narrower than a square.
    setMinimumSize(height, height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(height);
}

// Presses of other buttons are left unaccepted and travel on to the parent.
void OpenableTile::mousePressEvent(QMouseEvent* event) {
    // Taken, so that the release comes here too.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void OpenableTile::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the tile cancels the click, as on a button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit opened();
}

// Return and the keypad's Enter open the tile; other keys go to the base class, which leaves them
// to the parent.
void OpenableTile::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit opened();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The circle is created after the thumbnail and so lies above it; children of one widget stack in
// the order they are made.
PhotoGridTile::PhotoGridTile(PhotoThumbnailCache& cache, PhotoThumbnailCache::Key key, QWidget* parent)
    : OpenableTile(kSide, parent), thumb_(new PhotoThumb(cache, this)), circle_(new SelectCircle(22, this)) {
    thumb_->setCorner(10);
    // The thumbnail covers the tile's picture area, so without this the presses would land on it
    // first.
    thumb_->setAttribute(Qt::WA_TransparentForMouseEvents);
    thumb_->setAsset(key);
    // Signal to signal: the tile keeps no selection of its own, and selected() reads the circle.
    connect(circle_, &SelectCircle::toggledByUser, this, &PhotoGridTile::selectionToggled);
}

void PhotoGridTile::setSelected(bool selected) { circle_->setSelected(selected); }
bool PhotoGridTile::selected() const { return circle_->selected(); }

void PhotoGridTile::resizeEvent(QResizeEvent*) {
    // The square stays 152 wide, centred in a cell that may be wider.
    thumb_->setGeometry((width() - kSide) / 2, 0, kSide, kSide);
    // Placed against the thumbnail just positioned, not against the tile, so the mark stays on the
    // picture's corner in a wide cell.
    place(circle_, thumb_->geometry(), Qt::AlignTop | Qt::AlignRight, 8);
}

VideoSegmentBadge::VideoSegmentBadge(QWidget* parent) : QWidget(parent), text_(Paint::qs(L("video.segment.badge"))) {
    setFont(Theme::Typography::system(10.5, QFont::Bold));
    setToolTip(Paint::qs(L("video.segment.help")));
    // Assistive tools read out the full help text instead of the short badge text.
    setAccessibleName(toolTip());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize VideoSegmentBadge::sizeHint() const {
    const QFontMetricsF m(font());
    // Leaves 8 points on the left and right and 3 above and below the centred text.
    return {int(std::ceil(m.horizontalAdvance(text_) + 16)), int(std::ceil(m.height() + 6))};
}

void VideoSegmentBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::purple());
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setFont(font());
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, text_);
}

// The order of creation is the stacking order: thumbnail, then the keeper's outline, then the
// marks and pills. A keeper gets the outline and pill, any other member the circle, so exactly one
// of keepPill_ and circle_ is set and the other stays null.
PhotoClusterThumb::PhotoClusterThumb(PhotoThumbnailCache& cache, PhotoThumbnailCache::Key key, bool isKeeper,
                                     bool isSegment, std::optional<double> duration, QWidget* parent)
    : OpenableTile(kSide, parent), isKeeper_(isKeeper), thumb_(new PhotoThumb(cache, this)) {
    thumb_->setCorner(12);
    thumb_->setAttribute(Qt::WA_TransparentForMouseEvents);
    thumb_->setAsset(key);
    if (isKeeper) {
        outline_ = new KeeperOutline(this);
        keepPill_ = new Pill(QStringLiteral("checkmark"), Paint::qs(L("photo.keep")),
                             Theme::Typography::system(11, QFont::Bold), Theme::green(), 9, 4, this);
    } else {
        circle_ = new SelectCircle(22, this);
        // The tile's own accessible name contains the mark's state, so it is renewed before the
        // change is passed on.
        connect(circle_, &SelectCircle::toggledByUser, this, [this](bool marked) {
            describe();
            emit markToggled(marked);
        });
    }
    if (duration) {
        // The UI font's digits are of equal width already.
        const QFont digits = Theme::Typography::system(11, QFont::DemiBold);
        durationPill_ =
            new Pill({}, Paint::qs(formatVideoDuration(*duration)), digits, QColor(0, 0, 0, 140), 7, 4, this);
    }
    if (isSegment) segmentBadge_ = new VideoSegmentBadge(this);
    // Called last because the text depends on whether circle_ exists; the place is still empty
    // until setPlace() is called.
    describe();
}

void PhotoClusterThumb::setMarkedDelete(bool marked) {
    // On the keeper this does nothing, so callers can treat all members alike.
    if (!circle_ || circle_->selected() == marked) return;
    circle_->setSelected(marked);
    describe();
}

void PhotoClusterThumb::setPlace(const QString& place) {
    place_ = place;
    describe();
}

void PhotoClusterThumb::describe() {
    // A tile without a circle is the keeper and reads as kept; the others read as selected or not.
    const QString state = circle_ ? ItemFocus::selectionText(circle_->selected()) : Paint::qs(L("photo.keep"));
    setAccessibleName(ItemFocus::accessibleText({place_, state}));
}

void PhotoClusterThumb::keyPressEvent(QKeyEvent* event) {
    Qt::KeyboardModifiers mods = event->modifiers();
    // A key from the keypad carries this flag, which should not count as a held modifier.
    mods.setFlag(Qt::KeypadModifier, false);
    if (event->key() == Qt::Key_Space && mods == Qt::NoModifier) {
        // As a click on the circle; the keeper has none and stays kept.
        if (circle_) circle_->click();
        // Space is used up here on the keeper too, so it does not travel on to the parent. With
        // Shift or Ctrl held it goes the usual way.
        return;
    }
    OpenableTile::keyPressEvent(event);
}

void PhotoClusterThumb::resizeEvent(QResizeEvent*) {
    thumb_->setGeometry(rect());
    if (outline_) outline_->setGeometry(rect());
    if (circle_) place(circle_, rect(), Qt::AlignTop | Qt::AlignRight, 10);
    if (segmentBadge_) place(segmentBadge_, rect(), Qt::AlignTop | Qt::AlignLeft, 10);
    int durationWidth = 0;
    if (durationPill_) {
        place(durationPill_, rect(), Qt::AlignBottom | Qt::AlignRight, 10);
        // The 4 is the least gap between the two bottom pills.
        durationWidth = durationPill_->width() + 4;
    }
    if (keepPill_) {
        place(keepPill_, rect(), Qt::AlignBottom | Qt::AlignLeft, 10);
        // The keep text gives way to the duration, which is never squeezed.
        const int room = width() - 20 - durationWidth;
        // In a tile 168 wide with a duration pill of 40, room is 168 - 20 - 44 = 104, the 20 being
        // both insets. A keep pill of 120 is cut to 104 and elides its text; in a very narrow tile
        // the width stops at 0.
        if (keepPill_->width() > room) keepPill_->resize(std::max(room, 0), keepPill_->height());
    }
}

// The circle and the thumbnail are made without a parent; adding them to the row's layout makes
// this widget their owner.
BeforeAfterRow::BeforeAfterRow(PhotoThumbnailCache& cache, PhotoThumbnailCache::Key key, const QString& name,
                               const QString& meta, const QString& before, const QString& after, QWidget* parent)
    : QWidget(parent), circle_(new SelectCircle(22)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 12, 0, 12);
    row->setSpacing(14);
    auto* thumb = new PhotoThumb(cache);
    thumb->setCorner(10);
    thumb->setFixedSize(52, 52);
    thumb->setAsset(key);
    row->addWidget(thumb);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* nameLabel = Paint::label(name, Theme::Typography::system(14, QFont::DemiBold), Theme::ink());
    // The name's own width is ignored, so a long file name does not force the row wider; the
    // column gets what the sizes and the mark leave over.
    nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(nameLabel);
    texts->addWidget(Paint::label(meta, Theme::Typography::system(12), Theme::muted()));
    row->addLayout(texts, 1);

    auto* sizes = new QHBoxLayout;
    sizes->setSpacing(8);
    QFont struck = Theme::Typography::system(13);
    struck.setStrikeOut(true);
    sizes->addWidget(Paint::label(before, struck, Theme::muted()));
    sizes->addWidget(new SymbolView("arrow.right", 11, Theme::muted()));
    sizes->addWidget(Paint::label(after, Theme::Typography::system(14, QFont::Bold), Theme::greenDark()));
    row->addLayout(sizes);
    row->addWidget(circle_);
    // The row only passes the tap on. Which photo or video it stands for is known to the screen
    // that connects to it.
    connect(circle_, &SelectCircle::toggledByUser, this, &BeforeAfterRow::selectionToggled);
}

void BeforeAfterRow::setSelected(bool selected) { circle_->setSelected(selected); }
bool BeforeAfterRow::selected() const { return circle_->selected(); }

}  // namespace tessary

#include "moc_PhotoTiles.cpp"
