/*
 * Shows one asset of the opened review large, as a picture or a video, above a strip of its
 * neighbours and the controls that step, keep, delete and close. The position and the selection
 * live in PhotoCleanupState: presses and keys only call into it, and its previewChanged and
 * selectionChanged signals come back through render and renderMarks. Large pictures arrive later
 * from loader_ and strip thumbnails from the shared cache, each followed by a repaint. The
 * constructor fills assets_ once, and render and the strip look identifiers up there.
 */
#include "ui/photos/PhotoPreviewView.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QScreen>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QVBoxLayout>

#include "app/photos/PhotoCleanupState.h"
#include "core/i18n/Localization.h"
#include "core/photos/PhotoLibraryProviding.h"
#include "core/photos/PhotoVideoLibrary.h"
#include "ui/components/Keyboard.h"
#include "ui/components/Paint.h"
#include "ui/photos/PhotoAssetText.h"
#include "ui/photos/PhotoThumb.h"
#include "ui/photos/PhotoTiles.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"
#include "ui/video/VideoContentPreview.h"

namespace tessary {
namespace {

constexpr double kCorner = 16;
constexpr int kStripThumb = 72;
constexpr int kStripSpacing = 12;
constexpr double kStripCircle = 18;

// The keeper's badge: a seal and the recommendation on a green capsule.
class KeeperBadge final : public QWidget {
public:
    KeeperBadge() {
        // A click on the badge falls through to the widget under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        text_ = Paint::qs(L("photo.preview.recommendKeep"));
        setFont(Theme::Typography::system(12, QFont::Bold));
        // No layout holds the badge, so it sizes itself here, after the text and the font its hint
        // is measured from are set.
        resize(sizeHint());
    }
    QSize sizeHint() const override {
        // Padding, symbol, gap, text and padding again; the final 1 makes up for what the
        // conversion to int cuts off. paintEvent places the symbol and the text with the same 12
        // and 5, so the numbers have to change together.
        return {int(12 + Paint::symbolWidth(12) + 5 + fontMetrics().horizontalAdvance(text_) + 12 + 1),
                fontMetrics().height() + 12};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::green());
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        const double symbol = Paint::symbolWidth(12);
        Paint::symbol(p, QRectF(12, 0, symbol, height()), "checkmark.seal.fill", 12, Qt::white);
        p.setPen(Qt::white);
        p.setFont(font());
        p.drawText(QRectF(12 + symbol + 5, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
    }

private:
    QString text_;
};

// A round control of the preview: a symbol on a faint white disc; drawn
// faded and inert while disabled.
class RoundButton final : public QAbstractButton {
public:
    RoundButton(std::string symbol, int diameter, double symbolSize, const QString& name)
        : symbol_(std::move(symbol)), symbolSize_(symbolSize) {
        setFixedSize(diameter, diameter);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(name);
        setToolTip(name.isEmpty() ? QString() : name);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(isEnabled() ? 1.0 : 0.35);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::white(isDown() ? 0.2 : 0.12));
        p.drawEllipse(QRectF(rect()));
        Paint::symbol(p, QRectF(rect()), symbol_, symbolSize_, Qt::white);
    }
    // Limits presses to the disc that is drawn. For a diameter of 36 the bound is 324, the square
    // of 18, while a click in the very corner is at 18 and 18 from the centre, which sums to 648
    // and misses.
    bool hitButton(const QPoint& pos) const override {
        const QPointF d = QPointF(pos) - QRectF(rect()).center();
        return d.x() * d.x() + d.y() * d.y() <= width() * width() / 4.0;
    }

private:
    std::string symbol_;
    double symbolSize_;
};

// The frame of the video player: a green outline when it plays the keeper.
class KeeperFrame final : public QWidget {
public:
    KeeperFrame() {
        auto* box = new QVBoxLayout(this);
        // Leaves the outline's 3 points free around the video, which would otherwise cover it.
        box->setContentsMargins(3, 3, 3, 3);
        badge_ = new KeeperBadge;
        badge_->setParent(this);
        badge_->move(14, 14);
        badge_->hide();
    }
    void setKeeper(bool keeper) {
        keeper_ = keeper;
        badge_->setVisible(keeper);
        // The video is added to the frame after the badge and so lies above it until the badge is
        // raised.
        badge_->raise();
        update();
    }
    // Asks whether the badge was hidden explicitly, so the answer is right even while the preview
    // itself isn't on screen.
    bool badgeShown() const { return !badge_->isHidden(); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!keeper_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Theme::green(), 3));
        p.setBrush(Qt::NoBrush);
        // A pen 3 wide reaches 1.5 to each side of its path; moved in by 1.5, the outline fills
        // exactly the outer 3 points and isn't clipped at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), kCorner, kCorner);
    }

private:
    KeeperBadge* badge_;
    bool keeper_ = false;
};

}  // namespace

// The large picture: fitted into its place with its aspect ratio, rounded;
// a faint 4:3 shape until there is one. It takes clicks so that a click on
// the photo never closes the preview.
class PhotoPreviewView::Picture final : public QWidget {
public:
    Picture() {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setMinimumSize(120, 90);
        badge_ = new KeeperBadge;
        badge_->setParent(this);
        badge_->hide();
    }
    void setImage(std::shared_ptr<const Image> image) {
        image_ = std::move(image);
        // Dropped explicitly, because paintEvent compares only sizes and would go on showing the
        // old picture when the new one has the same proportions.
        scaled_ = {};
        // A picture with other proportions moves the corner that the badge sits in.
        placeBadge();
        update();
    }
    void setKeeper(bool keeper) {
        keeper_ = keeper;
        badge_->setVisible(keeper);
        placeBadge();
        update();
    }
    bool badgeShown() const { return !badge_->isHidden(); }
    const std::shared_ptr<const Image>& image() const { return image_; }

protected:
    void resizeEvent(QResizeEvent*) override {
        scaled_ = {};
        placeBadge();
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF shown = shownRect();
        QPainterPath shape;
        shape.addRoundedRect(shown, kCorner, kCorner);
        if (!image_ || image_->empty()) {
            p.fillPath(shape, Theme::white(0.08));
        } else {
            const double dpr = devicePixelRatioF();
            const QSize pixels = (shown.size() * dpr).toSize();
            // Smooth scaling is slow, so its result is kept until the size in device pixels
            // changes, through a resize or a screen with another scale.
            if (scaled_.size() != pixels) {
                // Wraps the bytes held by image_ without copying them. The row length is given
                // because the rows are packed: a width of 101 takes 303 bytes, where QImage would
                // otherwise assume rows padded to a multiple of four, 304.
                const QImage picture(image_->rgb.data(), image_->width, image_->height, image_->width * 3,
                                     QImage::Format_RGB888);
                // The target already has the picture's proportions from shownRect, so ignoring the
                // ratio only absorbs the rounding to whole pixels and hits the size compared
                // above.
                scaled_ = picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                scaled_.setDevicePixelRatio(dpr);
            }
            p.setClipPath(shape);
            p.drawImage(shown.topLeft(), scaled_);
            // The keeper's outline below is drawn without the clip.
            p.setClipping(false);
        }
        if (keeper_) {
            p.setPen(QPen(Theme::green(), 3));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(shown.adjusted(1.5, 1.5, -1.5, -1.5), kCorner, kCorner);
        }
    }

private:
    // The largest centred rectangle with the picture's proportions: 3000 by 2000 in a widget of
    // 760 by 400 is limited by the height and becomes 600 by 400, with 80 free on the left and
    // right. Small pictures are enlarged in the same way. Painting and the badge both use it, so
    // they stay aligned.
    QRectF shownRect() const {
        const QSizeF aspect = image_ && !image_->empty() ? QSizeF(image_->width, image_->height) : QSizeF(4, 3);
        const QSizeF fitted = aspect.scaled(QSizeF(size()), Qt::KeepAspectRatio);
        return {(width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(), fitted.height()};
    }
    void placeBadge() {
        const QRectF shown = shownRect();
        badge_->move(int(shown.left() + 14), int(shown.top() + 14));
        badge_->raise();
    }

    std::shared_ptr<const Image> image_;
    QImage scaled_;
    // A plain widget pointer: this class is not local to the file, its badge is.
    QWidget* badge_;
    bool keeper_ = false;
};

// The strip's list: the preview's identifiers by position.
class PhotoPreviewView::StripModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    void setIDs(const std::vector<std::string>& ids) {
        // render passes the list on each step through the preview; only a different one is worth a
        // reset and a new layout.
        if (ids == ids_) return;
        beginResetModel();
        ids_ = ids;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(ids_.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        // Only the texts come from the model; the delegate paints the cell by itself from the
        // identifier.
        if (role != Qt::AccessibleTextRole && role != Qt::ToolTipRole) return {};
        // Named by the file, as everywhere in the Photos screens.
        const auto& assets = static_cast<const PhotoPreviewView*>(QObject::parent())->assets_;
        const auto it = assets.find(ids_[std::size_t(index.row())]);
        if (it == assets.end()) return Paint::qs(L("photo.slim.item"));
        return Paint::qs(role == Qt::ToolTipRole ? PhotoAssetText::tooltip(it->second)
                                                 : PhotoAssetText::name(it->second));
    }
    const std::string& id(int row) const { return ids_[std::size_t(row)]; }

private:
    std::vector<std::string> ids_;
};

// One cell of the strip: the thumbnail, a ring on the current position (or a
// green one on the keeper) and the selection circle on every other cell.
class PhotoPreviewView::StripDelegate final : public QStyledItemDelegate {
public:
    explicit StripDelegate(PhotoPreviewView& view) : QStyledItemDelegate(&view), view_(view) {}

    // Half the spacing goes on each side: a cell starting at 84 has its thumbnail from 90 to 162.
    // paint and editorEvent both take their geometry from here and from circleRect, so a click
    // lands on what is drawn.
    static QRectF thumbRect(const QRect& cell) {
        return {cell.left() + kStripSpacing / 2.0, cell.top() + 4.0, double(kStripThumb), double(kStripThumb)};
    }
    static QRectF circleRect(const QRectF& thumb) {
        return {thumb.right() - 5 - kStripCircle, thumb.top() + 5, kStripCircle, kStripCircle};
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // One cell is 84 by 80, which fits the strip's fixed height of 88.
        return {kStripThumb + kStripSpacing, kStripThumb + 8};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The current position, the keeper and the selection are read from the shared state at
        // paint time, so a change of any of them needs only a repaint of the strip, not a model
        // update.
        const auto& ctx = view_.photo_.preview();
        if (!ctx || index.row() >= view_.stripModel_->rowCount()) return;
        const std::string& id = view_.stripModel_->id(index.row());
        const QRectF thumb = thumbRect(option.rect);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        std::shared_ptr<const Image> image;
        if (const auto it = view_.assets_.find(id); it != view_.assets_.end()) {
            // Asks for 144 for a thumbnail of 72 points, enough to stay sharp on a screen with a
            // scale of 2.
            const auto key = PhotoThumbnailCache::keyFor(it->second, kStripThumb * 2);
            image = view_.thumbnails_.cached(key);
            // Thumbnails are requested only by cells that get painted, so a long strip loads what
            // is scrolled into view. Until one arrives the cell is painted without a picture.
            if (!image) view_.thumbnails_.request(key);
        }
        PhotoThumb::paintPicture(*p, thumb, image.get(), 10);
        const bool current = index.row() == ctx->index;
        const bool keeper = ctx->keeperID && *ctx->keeperID == id;
        if (current || keeper) {
            // The white ring of the current position wins over the green one when the keeper is
            // the current item.
            const double width = current ? 3 : 2;
            p->setPen(QPen(current ? QColor(Qt::white) : Theme::green(), width));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(thumb.adjusted(width / 2, width / 2, -width / 2, -width / 2), 10, 10);
        }
        // The keeper gets no circle, as it can't be marked from the strip; the current cell does
        // have one.
        if (!keeper) SelectCircle::paint(*p, circleRect(thumb), view_.photo_.selection().contains(id));
        p->restore();
    }

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        // Presses are claimed without doing anything; the action waits for the release.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) return true;
        if (event->type() != QEvent::MouseButtonRelease || !index.isValid()) return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        const QRectF thumb = thumbRect(option.rect);
        const auto& ctx = view_.photo_.preview();
        const bool keeper = ctx && ctx->keeperID && *ctx->keeperID == view_.stripModel_->id(index.row());
        // The circle lies inside the thumbnail, so it has to be tested first. Its target is 3
        // points larger on each side, 24 instead of 18. On the keeper, which has no circle, the
        // same spot opens the item like the rest of the thumbnail.
        if (!keeper && circleRect(thumb).adjusted(-3, -3, 3, 3).contains(mouse->position())) {
            view_.pressThumbnailCircle(index.row());
        } else if (thumb.contains(mouse->position())) {
            view_.pressThumbnail(index.row());
        }
        return true;
    }

private:
    PhotoPreviewView& view_;
};

// Keep and delete: a symbol and a title on a rounded shape, filled with
// their tint while they describe the current mark.
class PhotoPreviewView::MarkButton final : public QAbstractButton {
public:
    MarkButton(std::string symbol, const QString& title, QColor tint) : symbol_(std::move(symbol)), tint_(tint) {
        setText(title);
        setFont(Theme::Typography::system(14, QFont::Bold));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(44);
    }
    void setActive(bool active) {
        if (active_ == active) return;
        active_ = active;
        update();
    }
    bool active() const { return active_; }
    QSize sizeHint() const override {
        return {int(22 + Paint::symbolWidth(14) + 8 + fontMetrics().horizontalAdvance(text()) + 22 + 1), 44};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) p.setOpacity(0.45);
        p.setPen(Qt::NoPen);
        p.setBrush(active_ ? tint_ : Theme::white(0.12));
        p.drawRoundedRect(QRectF(rect()), 11, 11);
        const QColor label = active_ ? QColor(Qt::white) : Theme::white(0.7);
        const double symbol = Paint::symbolWidth(14);
        // The symbol and the title are centred as one group, so they stay in the middle if the
        // layout makes the button wider than its hint.
        const double content = symbol + 8 + fontMetrics().horizontalAdvance(text());
        const double left = (width() - content) / 2;
        Paint::symbol(p, QRectF(left, 0, symbol, height()), symbol_, 14, label);
        p.setPen(label);
        p.setFont(font());
        p.drawText(QRectF(left + symbol + 8, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    std::string symbol_;
    QColor tint_;
    bool active_ = false;
};

PhotoPreviewView::Engines PhotoPreviewView::libraryEngines(std::shared_ptr<PhotoLibraryProviding> library) {
    Engines e;
    e.decoder = PhotoPreviewLoader::libraryDecoder(library);
    // A library that doesn't also offer the video interface leaves the video engines at their
    // defaults; pictures work either way.
    if (auto videos = std::dynamic_pointer_cast<PhotoVideoLibrary>(library)) {
        e.video = VideoContentLoader::libraryEngines(std::move(videos));
    }
    return e;
}

PhotoPreviewView::PhotoPreviewView(PhotoCleanupState& photo, PhotoThumbnailCache& thumbnails, Engines engines,
                                   QWidget* parent)
    : QWidget(parent), photo_(photo), thumbnails_(thumbnails) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    loader_ = new PhotoPreviewLoader(std::move(engines.decoder), *QThreadPool::globalInstance(), this);
    videoLoader_ = new VideoContentLoader(std::move(engines.video), this);
    // Collects the assets of all categories by identifier; where one appears in several places,
    // the first entry stays. An identifier that isn't in the map is tolerated by its readers:
    // render clears the file texts, the strip's model gives a general name and its delegate paints
    // no picture.
    for (const auto& category : photo_.categories()) {
        for (const auto& cluster : category.clusters) {
            for (const auto& member : cluster.members) assets_.try_emplace(member.localIdentifier, member);
        }
        for (const auto& item : category.items) assets_.try_emplace(item.localIdentifier, item);
    }

    setFocusPolicy(Qt::StrongFocus);
    Keyboard::setDrawsOwnFocus(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(36, 24, 36, 24);
    column->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(
        Paint::label(Paint::qs(L("photo.preview.title")), Theme::Typography::system(17, QFont::Bold), Qt::white));
    position_ = Paint::label({}, Theme::Typography::system(12), Theme::white(0.6));
    titles->addWidget(position_);
    top->addLayout(titles);
    top->addStretch(1);
    auto* close = new RoundButton("xmark", 36, 15, Paint::qs(L("photo.preview.close")));
    connect(close, &QAbstractButton::clicked, this, &PhotoPreviewView::pressClose);
    // Over the screen's own back action, whatever that is marked with.
    Keyboard::setEscapeAction(close, 100);
    top->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(top);
    column->addSpacing(12);

    bigItem_ = new QWidget;
    bigItem_->setMaximumWidth(760);
    bigItem_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Picture and video share one place, and render decides which of the two is on top.
    auto* stack = new QStackedLayout(bigItem_);
    stack->setContentsMargins(0, 0, 0, 0);
    picture_ = new Picture;
    stack->addWidget(picture_);
    auto* frame = new KeeperFrame;
    // Kept as a plain widget pointer because KeeperFrame is local to this file; render and
    // keeperBadgeShown cast it back, so nothing else may be stored here.
    videoFrame_ = frame;
    video_ = new VideoContentPreview(*videoLoader_, {});
    frame->layout()->addWidget(video_);
    stack->addWidget(frame);
    auto* bigRow = new QHBoxLayout;
    bigRow->addStretch(0);
    bigRow->addWidget(bigItem_, 1);
    bigRow->addStretch(0);
    column->addLayout(bigRow, 1);
    column->addSpacing(14);

    auto* info = new QHBoxLayout;
    info->setSpacing(10);
    infoPosition_ = Paint::label({}, Theme::Typography::system(13), Theme::white(0.7));
    info->addWidget(infoPosition_);
    // The file the picture is: on a folder library its name and folder are
    // what tell two copies apart.
    fileName_ = Paint::label({}, Theme::Typography::system(13, QFont::DemiBold), Qt::white);
    fileName_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    info->addWidget(fileName_);
    fileDetails_ = Paint::label({}, Theme::Typography::system(13), Theme::white(0.7));
    info->addWidget(fileDetails_);
    {
        class Sharpest final : public QWidget {
        public:
            Sharpest() {
                text_ = Paint::qs(L("photo.preview.sharpest"));
                setFont(Theme::Typography::system(12, QFont::DemiBold));
                setFixedSize(sizeHint());
            }
            QSize sizeHint() const override {
                return {int(12 + Paint::symbolWidth(11) + 5 + fontMetrics().horizontalAdvance(text_) + 12 + 1),
                        fontMetrics().height() + 10};
            }

        protected:
            void paintEvent(QPaintEvent*) override {
                QPainter p(this);
                p.setRenderHint(QPainter::Antialiasing);
                QColor fill = Theme::green();
                fill.setAlphaF(0.18f);
                p.setPen(Qt::NoPen);
                p.setBrush(fill);
                p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
                const double symbol = Paint::symbolWidth(11);
                Paint::symbol(p, QRectF(12, 0, symbol, height()), "sparkles", 11, Theme::green());
                p.setPen(Theme::green());
                p.setFont(font());
                p.drawText(QRectF(12 + symbol + 5, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
            }

        private:
            QString text_;
        };
        sharpest_ = new Sharpest;
    }
    info->addWidget(sharpest_);
    info->addStretch(1);
    column->addLayout(info);
    column->addSpacing(12);
    column->addStretch(0);

    // The parent is more than an owner here: the model casts it back to the preview to reach
    // assets_.
    stripModel_ = new StripModel(this);
    strip_ = new QListView;
    strip_->setModel(stripModel_);
    // The view doesn't take ownership of a delegate; this one belongs to the preview, which its
    // constructor makes its parent.
    strip_->setItemDelegate(new StripDelegate(*this));
    strip_->setFlow(QListView::LeftToRight);
    strip_->setWrapping(false);
    // Lets the list measure one cell for all of them, which holds because the delegate's size hint
    // ignores the index.
    strip_->setUniformItemSizes(true);
    strip_->setMovement(QListView::Static);
    strip_->setSelectionMode(QAbstractItemView::NoSelection);
    strip_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    strip_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setFrameShape(QFrame::NoFrame);
    // The arrow keys belong to the preview's own paging, so a click in the strip mustn't take the
    // focus away from it.
    strip_->setFocusPolicy(Qt::NoFocus);
    strip_->setFixedHeight(88);
    strip_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    strip_->viewport()->setAutoFillBackground(false);
    column->addWidget(strip_);
    column->addSpacing(16);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(14);
    prev_ = new RoundButton("chevron.left", 44, 16, {});
    connect(prev_, &QAbstractButton::clicked, this, &PhotoPreviewView::pressPrev);
    actions->addWidget(prev_);
    next_ = new RoundButton("chevron.right", 44, 16, {});
    connect(next_, &QAbstractButton::clicked, this, &PhotoPreviewView::pressNext);
    actions->addWidget(next_);
    actions->addStretch(1);
    actions->addSpacing(12);
    keep_ = new MarkButton("checkmark", Paint::qs(L("photo.preview.keep")), Theme::green());
    connect(keep_, &QAbstractButton::clicked, this, &PhotoPreviewView::pressKeep);
    actions->addWidget(keep_);
    delete_ = new MarkButton("trash", Paint::qs(L("photo.preview.delete")), Theme::red());
    connect(delete_, &QAbstractButton::clicked, this, &PhotoPreviewView::pressDelete);
    actions->addWidget(delete_);
    column->addLayout(actions);

    connect(loader_, &PhotoPreviewLoader::imageChanged, this, [this] { picture_->setImage(loader_->image()); });
    // A thumbnail that arrives repaints the strip's visible cells.
    connect(&thumbnails_, &PhotoThumbnailCache::loaded, strip_->viewport(), qOverload<>(&QWidget::update));
    connect(&photo_, &PhotoCleanupState::previewChanged, this, &PhotoPreviewView::render);
    connect(&photo_, &PhotoCleanupState::selectionChanged, this, &PhotoPreviewView::renderMarks);
    // The signals report only changes, so the state at opening is drawn here, once all the widgets
    // render touches exist.
    render();
}

// Decided by the opened category's kind, not by the single asset, so the whole preview is in one
// mode.
bool PhotoPreviewView::videoMode() const { return photo_.openedKind() == PhotoFindingKind::duplicateVideo; }

std::optional<std::string> PhotoPreviewView::currentID() const {
    const auto& ctx = photo_.preview();
    return ctx ? ctx->currentID() : std::nullopt;
}

bool PhotoPreviewView::currentIsKeeper() const {
    const auto& ctx = photo_.preview();
    const auto id = currentID();
    return ctx && id && ctx->keeperID && *ctx->keeperID == *id;
}

int PhotoPreviewView::pictureMaxPixel() const {
    // The screen's longer side in pixels: the picture never needs more.
    const QScreen* screen = this->screen();
    if (!screen) return 2048;
    const QSize pixels = screen->geometry().size() * screen->devicePixelRatio();
    // A screen of 1512 by 982 at a scale of 2 gives 3024; one of 3840 by 2160 at 2 would give 7680
    // and is held to 4096, which bounds the memory of one picture.
    return std::clamp(std::max(pixels.width(), pixels.height()), 512, 4096);
}

void PhotoPreviewView::render() {
    const auto& ctx = photo_.preview();
    const auto id = currentID();
    // Once the preview is closed there is nothing to show, and the widgets keep their last
    // contents.
    if (!ctx || !id) return;
    // The index counts from zero and the text from one, so index 0 of 12 items is shown with 1 and
    // 12.
    const QString position = Paint::qs(L("photo.preview.index", ctx->index + 1, std::int64_t(ctx->ids.size())));
    position_->setText(position);
    infoPosition_->setText(position);
    if (const auto it = assets_.find(*id); it != assets_.end()) {
        fileName_->setText(Paint::qs(PhotoAssetText::name(it->second)));
        fileDetails_->setText(Paint::qs(PhotoAssetText::details(it->second)));
    } else {
        fileName_->clear();
        fileDetails_->clear();
    }
    prev_->setEnabled(ctx->canPrev());
    next_->setEnabled(ctx->canNext());
    const bool keeper = currentIsKeeper();
    auto* stack = static_cast<QStackedLayout*>(bigItem_->layout());
    if (videoMode()) {
        stack->setCurrentWidget(videoFrame_);
        video_->setAssetID(*id);
        static_cast<KeeperFrame*>(videoFrame_)->setKeeper(keeper);
        // No picture is wanted in this mode, so a load still under way is given up.
        loader_->cancel();
    } else {
        stack->setCurrentWidget(picture_);
        picture_->setKeeper(keeper);
        loader_->load(*id, pictureMaxPixel());
    }
    sharpest_->setVisible(keeper && !videoMode());
    // The list has to be in place before the scrolling below, which looks up the row in it.
    stripModel_->setIDs(ctx->ids);
    if (ctx->index >= 0 && ctx->index < stripModel_->rowCount()) {
        strip_->scrollTo(stripModel_->index(int(ctx->index)), QAbstractItemView::EnsureVisible);
    }
    // A step changes which item the marks describe, even though the selection is the same.
    renderMarks();
}

// Brings the two buttons and the strip in line with the selection; it runs alone when only the
// selection changes. Exactly one of keep and delete is active, and without a current item that is
// keep.
void PhotoPreviewView::renderMarks() {
    const auto id = currentID();
    const bool marked = id && photo_.selection().contains(*id);
    keep_->setActive(!marked);
    delete_->setActive(marked);
    // Blocks the button for the keeper; pressDelete has the same rule for calls that don't come
    // from a click.
    delete_->setEnabled(!currentIsKeeper());
    strip_->viewport()->update();
}

void PhotoPreviewView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Also works out the picture size again, for the screen the preview is on now.
    render();
    // The pager takes the keyboard from the screen it covers.
    setFocus(Qt::OtherFocusReason);
}

void PhotoPreviewView::keyPressEvent(QKeyEvent* event) {
    Qt::KeyboardModifiers mods = event->modifiers();
    // On macOS the arrow keys carry the keypad modifier, and without dropping it they would count
    // as modified and never turn the page.
    mods.setFlag(Qt::KeypadModifier, false);
    // In a right-to-left layout the arrows swap, so the Right key goes to the previous item there.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (mods != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
    } else if (event->key() == (rtl ? Qt::Key_Right : Qt::Key_Left)) {
        pressPrev();
    } else if (event->key() == (rtl ? Qt::Key_Left : Qt::Key_Right)) {
        pressNext();
    } else if (event->key() == Qt::Key_Escape) {
        pressClose();
    } else {
        // Passed on to the base class, which ignores keys it has no use for, so that the parent
        // gets them.
        QWidget::keyPressEvent(event);
    }
}

void PhotoPreviewView::paintEvent(QPaintEvent*) {
    // Opaque: the page below would otherwise show its title through the
    // sheet's own.
    QPainter p(this);
    p.fillRect(rect(), Theme::ink());
}

// Together with the release handler this closes the preview on a click beside its controls. Only
// presses that no child accepted get here, which is why the picture accepts its own.
void PhotoPreviewView::mousePressEvent(QMouseEvent* event) {
    pressedOnBackdrop_ = event->button() == Qt::LeftButton;
    event->accept();
}

void PhotoPreviewView::mouseReleaseEvent(QMouseEvent* event) {
    // Both halves of the click must be the left button's, and the release has to fall inside, so
    // dragging out of the preview before letting go cancels the close.
    const bool close = pressedOnBackdrop_ && event->button() == Qt::LeftButton && rect().contains(event->pos());
    pressedOnBackdrop_ = false;
    event->accept();
    if (close) pressClose();
}

QString PhotoPreviewView::fileNameText() const { return fileName_->text(); }
QString PhotoPreviewView::fileDetailsText() const { return fileDetails_->text(); }
QString PhotoPreviewView::positionText() const { return position_->text(); }
bool PhotoPreviewView::prevEnabled() const { return prev_->isEnabled(); }
bool PhotoPreviewView::nextEnabled() const { return next_->isEnabled(); }
bool PhotoPreviewView::keepActive() const { return keep_->active(); }
bool PhotoPreviewView::deleteActive() const { return delete_->active(); }
bool PhotoPreviewView::deleteEnabled() const { return delete_->isEnabled(); }
bool PhotoPreviewView::keeperBadgeShown() const {
    return videoMode() ? static_cast<KeeperFrame*>(videoFrame_)->badgeShown() : picture_->badgeShown();
}
bool PhotoPreviewView::sharpestShown() const { return !sharpest_->isHidden(); }
bool PhotoPreviewView::videoShown() const {
    return static_cast<QStackedLayout*>(bigItem_->layout())->currentWidget() == videoFrame_;
}
// Empty while the video is on top or no picture has arrived yet; an identifier therefore means
// that its picture is on display, not merely requested.
std::string PhotoPreviewView::pictureID() const {
    return picture_->image() && !videoShown() ? loader_->imageID() : std::string();
}

void PhotoPreviewView::pressPrev() {
    const auto& ctx = photo_.preview();
    // Checked again although the button is disabled at the ends, because the arrow keys come
    // straight here. Nothing is drawn from this call; the state's signal leads to render.
    if (ctx && ctx->canPrev()) photo_.setPreviewIndex(ctx->index - 1);
}

void PhotoPreviewView::pressNext() {
    const auto& ctx = photo_.preview();
    if (ctx && ctx->canNext()) photo_.setPreviewIndex(ctx->index + 1);
}

void PhotoPreviewView::pressKeep() {
    const auto id = currentID();
    // toggle flips the mark, so it is called only when there is one to remove; pressing keep on an
    // unmarked item would otherwise mark it for deletion.
    if (id && photo_.selection().contains(*id)) photo_.toggle(*id);
}

// The counterpart of pressKeep: it only ever adds a mark, so a second press on a marked item
// changes nothing.
void PhotoPreviewView::pressDelete() {
    const auto id = currentID();
    // The keeper is never marked from here, whatever asks.
    if (!id || currentIsKeeper() || photo_.selection().contains(*id)) return;
    photo_.toggle(*id);
}

void PhotoPreviewView::pressClose() { photo_.closePreview(); }

void PhotoPreviewView::pressThumbnail(int position) { photo_.setPreviewIndex(position); }

// Marks or unmarks the item at a strip position without moving the preview to it. A position
// outside the list and the keeper are ignored.
void PhotoPreviewView::pressThumbnailCircle(int position) {
    const auto& ctx = photo_.preview();
    if (!ctx || position < 0 || position >= std::int64_t(ctx->ids.size())) return;
    // Copied rather than referenced, so the identifier doesn't hang on the preview's state while
    // toggle runs.
    const std::string id = ctx->ids[std::size_t(position)];
    if (ctx->keeperID && *ctx->keeperID == id) return;
    photo_.toggle(id);
}

}  // namespace tessary

#include "moc_PhotoPreviewView.cpp"
