/*
 * Shows the compression candidates of one kind as a list painted by hand, with no widget per row.
 * The model reads the state's current result in place, the delegate paints each row, and the list
 * answers mouse and keyboard. All of them go through rowParts() for geometry, so what is painted
 * is also what is hit. Clicks and keys change the selection in the state or emit cropRequested;
 * the state's signals then bring the repaint or the model reset. Pictures arrive late: a paint
 * notes the missing thumbnails, and a finished tile triggers another paint.
 */
#include "ui/folder/FolderCompressList.h"

#include <QAbstractListModel>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <cmath>

#include "app/folder/FolderCleanState.h"
#include "core/crop/VideoCropPlan.h"
#include "core/folder/FolderScanEngine.h"
#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"
#include "core/model/VideoQuality.h"
#include "ui/components/ItemFocus.h"
#include "ui/components/Paint.h"
#include "ui/folder/FolderScreenParts.h"
#include "ui/folder/FolderThumbKey.h"
#include "ui/photos/PhotoGridTiles.h"
#include "ui/photos/PhotoTiles.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

// rowParts() measures with these fonts and the delegate draws with them. Both sides must use the
// same one, or a text no longer fits its rectangle.
struct CompressRowFonts {
    QFont name = Theme::Typography::system(13, QFont::DemiBold);
    QFont tag = Theme::Typography::system(10.5, QFont::DemiBold);
    QFont size = Theme::Typography::system(12.5);
    QFont saving = Theme::Typography::system(13, QFont::Bold);
};

// Made on the first call and kept, not at program start, when there is no application object for
// fonts to rely on.
const CompressRowFonts& compressFonts() {
    static const CompressRowFonts f;
    return f;
}

}  // namespace

// The candidates of the state's current result, read in place.
class FolderCompressModel final : public QAbstractListModel {
public:
    // The kind is fixed for the model's life: it decides which of the result's two vectors every
    // row number refers to.
    FolderCompressModel(FolderCleanState& state, bool videos, QObject* parent)
        : QAbstractListModel(parent), state_(state), videos_(videos) {}

    // Zero without a result, and zero below a row, as a flat list has no children.
    int rowCount(const QModelIndex& parent = {}) const override {
        if (parent.isValid() || !state_.result()) return 0;
        const auto& r = *state_.result();
        return static_cast<int>(videos_ ? r.slimmableVideos.size() : r.compressiblePhotos.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // The row check also covers a missing result, where rowCount() is 0. file() and
        // cropOffered() below check neither.
        if (!index.isValid() || index.row() >= rowCount()) return {};
        // A video row's crop button is painted: its label is the row's
        // spoken description, and Return presses it.
        if (role == Qt::AccessibleDescriptionRole)
            return cropOffered(index.row()) ? FolderCompressList::cropTitle() : QVariant();
        // The delegate paints straight from the file, so this text is not what appears in the row.
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
        const FolderMediaFile& f = file(index.row());
        return ItemFocus::accessibleText({Paint::qs(FolderScreenParts::fileName(f.url)), Paint::qs(formatBytes(f.size)),
                                          ItemFocus::selectionText(state_.isSelected(f.url))});
    }
    // There is no copy to refresh. The reset only makes the view drop its indexes and ask for the
    // rows again.
    void reload() {
        beginResetModel();
        endResetModel();
    }
    // The circles and the spoken texts follow the selection.
    void selectionChanged() {
        // The whole range is announced because this slot is not told which file changed. With no
        // rows, index(0) would be invalid.
        if (const int rows = rowCount(); rows > 0)
            emit dataChanged(index(0), index(rows - 1), {Qt::DisplayRole, Qt::AccessibleTextRole});
    }
    // Needs a result and a row in range. The reference points into the state's result, so it must
    // not be kept across a change of that result.
    const FolderMediaFile& file(int row) const {
        const auto& r = *state_.result();
        return videos_ ? r.slimmableVideos[std::size_t(row)].file : r.compressiblePhotos[std::size_t(row)];
    }
    // Only a video the crop's own rule accepts: the editor would otherwise
    // open to say that no crop can be offered.
    bool cropOffered(int row) const {
        // The kind is tested first: a photo's row number means nothing in slimmableVideos.
        return videos_ && !VideoCropPlan::refusal(state_.result()->slimmableVideos[std::size_t(row)].cropTrack);
    }
    // The short side a video is scaled down to, when its picture is known to
    // be larger than the quality's.
    std::optional<int> scaledTo(int row) const {
        if (!videos_) return std::nullopt;
        const auto& r = *state_.result();
        const VideoCropSize natural = r.slimmableVideos[std::size_t(row)].cropTrack.naturalSize;
        const int target = shortSide(r.videoQuality);
        // The shorter side decides, whichever way the picture is turned, and the sign of a
        // dimension is ignored. With a target of 720, both 1920 by 1080 and 1080 by 1920 give
        // 1080, so the answer is 720. A 1280 by 720 video is not larger and gives none.
        const double shortest = std::min(std::abs(natural.width), std::abs(natural.height));
        if (shortest <= target) return std::nullopt;
        return target;
    }
    // A video's saving comes with the result; a photo's is worked out here as a fixed share of its
    // size.
    std::int64_t saving(int row) const {
        const auto& r = *state_.result();
        return videos_ ? r.slimmableVideos[std::size_t(row)].savedBytes
                       : FolderCompressList::photoSaving(r.compressiblePhotos[std::size_t(row)].size);
    }

private:
    FolderCleanState& state_;
    bool videos_;
};

// Paints a whole row itself, without the style's item drawing. It holds no row data: everything is
// looked up from the list, the model and the state at each paint.
class FolderCompressDelegate final : public QStyledItemDelegate {
public:
    FolderCompressDelegate(FolderCompressList& list, FolderCleanState& state)
        : QStyledItemDelegate(&list), list_(list), state_(state) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {list_.viewport()->width(), FolderCompressList::kRowHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const int row = index.row();
        const auto parts = list_.rowParts(row);
        // The line sits on a row's top edge, so the first row has none.
        if (row > 0) p->fillRect(QRect(parts.row.left(), parts.row.top(), parts.row.width(), 1), Theme::divider());
        const FolderMediaFile& file = list_.model_->file(row);
        SelectCircle::paint(*p, QRectF(parts.circle), state_.isSelected(file.url));
        if (list_.currentIndex() == index && ItemFocus::showsRing(&list_))
            ItemFocus::paintRing(*p, QRectF(parts.circle), parts.circle.height() / 2.0);

        const bool video = file.isVideo;
        // Until a tile is ready, the kind's icon is drawn in the same box, so nothing in the row
        // moves when the picture arrives.
        if (!paintPicture(*p, file, parts.icon)) {
            const QColor color = video ? Theme::blue() : Theme::purple();
            Paint::roundedRect(*p, QRectF(parts.icon), FolderCompressList::kPictureCorner,
                               video ? Theme::iconBoxBlue() : Theme::purpleBg2());
            Paint::symbol(*p, QRectF(parts.icon), video ? "video.badge.waveform" : "arrow.down.right.and.arrow.up.left",
                          16, color);
        }

        p->setFont(compressFonts().name);
        p->setPen(Theme::ink());
        const QString name = Paint::qs(FolderScreenParts::fileName(file.url));
        p->drawText(parts.name, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(compressFonts().name).elidedText(name, Qt::ElideMiddle, parts.name.width()));

        // Same condition as the first test in tagText(), so the amber colour and the delete
        // wording come together. A photo stays green whatever the policy.
        const bool deleting = video && list_.deleteOriginals_;
        Paint::roundedRect(*p, QRectF(parts.tag), parts.tag.height() / 2.0,
                           deleting ? Theme::amberBg() : Theme::greenBg());
        p->setFont(compressFonts().tag);
        p->setPen(deleting ? Theme::amberDark() : Theme::green());
        p->drawText(parts.tag, Qt::AlignCenter, list_.tagText(row));

        if (!parts.crop.isEmpty()) Paint::symbol(*p, QRectF(parts.crop), "crop", 15, Theme::muted());

        // Right to left: the size after, the arrow, the size.
        const QString saving = list_.afterText(row);
        const QString size = Paint::qs(formatBytes(file.size));
        QRect rest = parts.sizes;
        const int savingWidth = QFontMetrics(compressFonts().saving).horizontalAdvance(saving);
        p->setFont(compressFonts().saving);
        p->setPen(Theme::green());
        // Follows the sum in rowParts(). With a size 50 wide, an arrow of 10 and a saving text of
        // 60, the box is 138 wide. Counted from its left edge, the saving text starts at 77 and
        // takes 61, the arrow starts at 59, and the size gets 51: one spare pixel for each text.
        p->drawText(QRect(rest.right() - savingWidth, rest.top(), savingWidth + 1, rest.height()),
                    Qt::AlignRight | Qt::AlignVCenter, saving);
        const int arrow = static_cast<int>(Paint::symbolWidth(10));
        const int arrowLeft = rest.right() - savingWidth - 8 - arrow;
        Paint::symbol(*p, QRectF(arrowLeft, rest.top(), arrow, rest.height()), "arrow.right", 10, Theme::faint());
        p->setFont(compressFonts().size);
        p->setPen(Theme::muted());
        p->drawText(QRect(rest.left(), rest.top(), arrowLeft - 8 - rest.left(), rest.height()),
                    Qt::AlignRight | Qt::AlignVCenter, size);
        p->restore();
    }

private:
    // The file's picture, a copy of its rounded tile made off the main
    // thread; false while there is none yet, or none to be had, and the
    // picture is asked for once the paint is over.
    bool paintPicture(QPainter& p, const FolderMediaFile& file, const QRect& box) const {
        // The cache is held by a QPointer, which is null once the cache has been destroyed.
        if (!list_.thumbnails_) return false;
        const auto key = folderThumbKey(file, FolderCompressList::kThumbPixels);
        auto image = list_.thumbnails_->cached(key);
        if (!image) {
            list_.requests_.missing(key);
            return false;
        }
        const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        // The key names what the tile depends on: the file's id and version, the side and the
        // pixel ratio. A window moved from a screen of ratio 1 to one of ratio 2 therefore asks
        // for a new tile and does not stretch the old one.
        const QString tileKey = QStringLiteral("folder/compress/%1/%2/%3/%4")
                                    .arg(QString::fromStdString(key.id), QString::fromStdString(key.version))
                                    .arg(FolderCompressList::kPictureSide)
                                    .arg(dpr);
        const auto made = list_.tiles_->tile(tileKey, key.id, std::move(image), FolderCompressList::kPictureSide, dpr,
                                             FolderCompressList::kPictureCorner);
        if (!made) return false;
        p.save();
        // The tile was asked for at this device's pixel ratio, so it needs no smoothing to be
        // drawn at its own size.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawPixmap(box.topLeft(), *made);
        p.restore();
        return true;
    }

    FolderCompressList& list_;
    FolderCleanState& state_;
};

// The fraction is cut off, not rounded: were the ratio 0.3, 1001 bytes would give 300.
std::int64_t FolderCompressList::photoSaving(std::int64_t size) {
    return static_cast<std::int64_t>(static_cast<double>(size) * FolderScanEngine::photoCompressEstimateRatio);
}

FolderCompressList::FolderCompressList(FolderCleanState& state, PhotoThumbnailCache& thumbnails, bool videos,
                                       QWidget* parent)
    : QListView(parent),
      state_(state),
      videos_(videos),
      thumbnails_(&thumbnails),
      requests_(thumbnails, *this, kThumbPixels),
      tiles_(new PhotoGridTiles(this)) {
    model_ = new FolderCompressModel(state_, videos_, this);
    setModel(model_);
    setItemDelegate(new FolderCompressDelegate(*this, state_));
    // Lets the view measure one row and reuse the answer, which holds because sizeHint() gives
    // every row kRowHeight.
    setUniformItemSizes(true);
    FolderScreenParts::setUpList(this);
    ItemFocus::setUp(this);
    deleteOriginals_ = state_.videoOriginalPolicy() == FolderVideoOriginalPolicy::deleteAfterValidation;
    connect(&state_, &FolderCleanState::selectionChanged, model_, &FolderCompressModel::selectionChanged);
    connect(&state_, &FolderCleanState::resultChanged, this, &FolderCompressList::syncResult);
    // A new tag text changes widths inside a row but not its height. rowParts() is computed anew
    // at each paint, so a repaint is enough and the model needs no reset.
    connect(&state_, &FolderCleanState::videoOriginalPolicyChanged, this, [this] {
        deleteOriginals_ = state_.videoOriginalPolicy() == FolderVideoOriginalPolicy::deleteAfterValidation;
        viewport()->update();
    });

    // Tiles are finished after the paint that asked for them, so this repaint is what brings them
    // on screen.
    connect(tiles_, &PhotoGridTiles::made, viewport(), qOverload<>(&QWidget::update));
}

FolderCompressList::~FolderCompressList() = default;

int FolderCompressList::rowCountShown() const { return model_->rowCount(); }
std::string FolderCompressList::fileURL(int row) const { return model_->file(row).url; }
std::int64_t FolderCompressList::saving(int row) const { return model_->saving(row); }

// Losing the original outranks the rest: a video that is both scaled down and set to replace its
// original shows only the delete badge.
QString FolderCompressList::tagText(int row) const {
    if (model_->file(row).isVideo && deleteOriginals_) return Paint::qs(L("folder.video.deleteBadge"));
    // A smaller picture is not the same picture: a video scaled down says so.
    if (const auto side = model_->scaledTo(row)) return Paint::qs(L("folder.tag.scaledDown", std::to_string(*side)));
    return Paint::qs(L("folder.tag.lossless"));
}

QString FolderCompressList::afterText(int row) const {
    return Paint::qs(
        formatEstimatedBytes(FolderScreenParts::shownAfterBytes(model_->file(row).size, model_->saving(row))));
}

bool FolderCompressList::cropOffered(int row) const { return model_->cropOffered(row); }

// The delegate reports missing thumbnails while the base class paints, so that call has to stay
// between the begin and the end.
void FolderCompressList::paintEvent(QPaintEvent* event) {
    requests_.paintBegins();
    QListView::paintEvent(event);
    requests_.paintEnded();
}

void FolderCompressList::requestVisibleThumbnails() { requests_.requestNow(); }

// Lays the row out from both edges: circle, picture and text from the left, sizes and crop button
// from the right, with name and tag sharing what remains. With the row's left at 4, the circle
// covers 4 to 25, the picture starts at 39 and the text at 88. The "+ 1" after right() is there
// because QRect::right() is the last pixel inside, not the one after it. Needs a result and a
// valid row.
FolderCompressList::RowParts FolderCompressList::rowParts(int row) const {
    const QRect r = visualRect(model_->index(row)).adjusted(kRingRoom, 0, -kRingRoom, 0);
    const int mid = r.top() + r.height() / 2;
    RowParts parts;
    parts.row = r;
    parts.circle = QRect(r.left(), mid - 11, 22, 22);
    parts.icon = QRect(parts.circle.right() + 1 + 13, mid - kPictureSide / 2, kPictureSide, kPictureSide);
    const int textLeft = parts.icon.right() + 1 + 13;
    const FolderMediaFile& file = model_->file(row);
    const QString saving = afterText(row);
    const QString size = Paint::qs(formatBytes(file.size));
    const int sizesWidth = QFontMetrics(compressFonts().size).horizontalAdvance(size) + 8 +
                           static_cast<int>(Paint::symbolWidth(10)) + 8 +
                           QFontMetrics(compressFonts().saving).horizontalAdvance(saving) + 2;
    parts.sizes = QRect(r.right() + 1 - sizesWidth, r.top(), sizesWidth, r.height());
    int textRight = parts.sizes.left() - 13;
    if (cropOffered(row)) {
        parts.crop = QRect(textRight - 24, mid - 12, 24, 24);
        textRight = parts.crop.left() - 13;
    }
    textRight -= 8;
    const QFontMetrics tagMetrics(compressFonts().tag);
    const QSize tag(tagMetrics.horizontalAdvance(tagText(row)) + 16, tagMetrics.height() + 4);
    // The tag is given its full width first and the name takes what is left, at least 40. With
    // text from 88 to 400 and a tag 70 wide, the room is 234. A name measuring 120 takes 121 and
    // the tag follows at 217; one measuring 300 is cut to 234 and the tag starts at 330, ending at
    // 400.
    const int nameRoom = std::max(40, textRight - textLeft - 8 - tag.width());
    const int nameWidth = std::min(
        nameRoom,
        QFontMetrics(compressFonts().name).horizontalAdvance(Paint::qs(FolderScreenParts::fileName(file.url))) + 1);
    parts.name = QRect(textLeft, r.top(), nameWidth, r.height());
    parts.tag = QRect(QPoint(parts.name.right() + 1 + 8, mid - tag.height() / 2), tag);
    return parts;
}

QString FolderCompressList::cropTitle() { return Paint::qs(L("video.crop.title")); }

QString FolderCompressList::toolTipAt(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    // The view may still hold rows after the state's result has gone, until the model is reset. A
    // valid index alone therefore does not make rowParts() usable.
    if (!index.isValid() || !state_.result()) return {};
    const QRect crop = rowParts(index.row()).crop;
    return !crop.isEmpty() && crop.contains(point) ? cropTitle() : QString();
}

bool FolderCompressList::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QListView::viewportEvent(event);
    const QPoint at = static_cast<QHelpEvent*>(event)->pos();
    const QString tip = toolTipAt(at);
    // The crop rectangle is asked for only when there is a tip, which implies a valid row; over
    // empty space the row would be -1.
    return FolderScreenParts::answerToolTip(this, event, tip,
                                            tip.isEmpty() ? QRect() : rowParts(indexAt(at).row()).crop);
}

// Presses and double clicks stop here, so the base view neither moves the current row nor selects
// by mouse. The release does all the work.
void FolderCompressList::mousePressEvent(QMouseEvent* event) { event->accept(); }
void FolderCompressList::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void FolderCompressList::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !state_.result()) return;
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return;
    const auto parts = rowParts(index.row());
    // A copy, not a reference into the result, so it stays good whatever toggle() or a receiver of
    // the signal does to the state.
    const std::string url = model_->file(index.row()).url;
    // Four more pixels on each side make the 22-pixel circle a target of 30.
    if (parts.circle.adjusted(-4, -4, 4, 4).contains(point)) {
        state_.toggle(url);
    } else if (!parts.crop.isEmpty() && parts.crop.contains(point)) {
        emit cropRequested(Paint::qs(url));
    }
}

void FolderCompressList::keyPressEvent(QKeyEvent* event) {
    Qt::KeyboardModifiers mods = event->modifiers();
    // Qt marks keys of the number pad with this flag. Left in, the pad's Enter would not count as
    // a plain key below.
    mods.setFlag(Qt::KeypadModifier, false);
    const QModelIndex current = currentIndex();
    // Also holds the conditions file() needs, a current row and a result, so both branches can
    // look up the file.
    const bool plain = mods == Qt::NoModifier && current.isValid() && state_.result();
    if (plain && event->key() == Qt::Key_Space) {
        state_.toggle(model_->file(current.row()).url);
    } else if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // The row's one action besides its circle: a video's crop button.
        if (cropOffered(current.row())) emit cropRequested(Paint::qs(model_->file(current.row()).url));
    } else {
        // Arrows and keys pressed with a modifier go to the view. Return on a row without a crop
        // button does not: it ends above, with no effect.
        QListView::keyPressEvent(event);
    }
}

void FolderCompressList::syncResult() {
    // The row with the keyboard stays current across a new result.
    const int current = currentIndex().row();
    FolderScreenParts::reloadKeepingPlace(this, [this] { model_->reload(); });
    // The reset drops the current index, which is why its row was read first; it is -1 when there
    // was none. The row number is kept, not the file, and is limited to the new length: row 9
    // becomes row 5 when six rows remain. Without focus no row is made current.
    if (hasFocus() && current >= 0 && model_->rowCount() > 0)
        setCurrentIndex(model_->index(std::min(current, model_->rowCount() - 1)));
}

}  // namespace tessary

#include "moc_FolderCompressList.cpp"
