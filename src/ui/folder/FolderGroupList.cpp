/*
 * Shows the groups of a folder scan as cards of picture cells, where members are selected, made
 * keeper, previewed or revealed by mouse and keyboard. The model copies nothing: it reads the
 * groups from the state's current result, so a row number is good only for the result it was taken
 * with. cellParts gives the rectangles that painting, hit testing, menus, tooltips and scrolling
 * share. Choices go to FolderCleanState or out as signals, and its resultChanged comes back
 * through syncResult, which resets the model. Painting also reports the pictures still missing and
 * keeps laid-out texts by file url.
 */
#include "ui/folder/FolderGroupList.h"

#include <QAbstractListModel>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTextOption>
#include <cmath>

#include "app/folder/FolderCleanState.h"
#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"
#include "ui/components/ItemFocus.h"
#include "ui/components/Paint.h"
#include "ui/components/TextWrap.h"
#include "ui/folder/FolderScreenParts.h"
#include "ui/folder/FolderThumbKey.h"
#include "ui/photos/PhotoGridTiles.h"
#include "ui/photos/PhotoTiles.h"
#include "ui/photos/VideoDuration.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

// The sizes of these fonts decide cellHeight, which measures them a single time; they must stay
// the same while the program runs.
struct CellFonts {
    QFont name = Theme::Typography::system(11, QFont::Medium);
    QFont size = Theme::Typography::monospacedDigits(Theme::Typography::system(10.5));
    QFont location = Theme::Typography::system(10.5);
    QFont badge = Theme::Typography::system(10.5, QFont::Bold);
};

// Built at the first call and shared from then on, so painting a cell constructs no fonts.
const CellFonts& fonts() {
    static const CellFonts f;
    return f;
}

constexpr int kCardPadding = 16;  // the card's own 14 and the group's 2
constexpr int kCardGap = 12;
constexpr int kCellGap = 12;
// Distance of the circle, the badges and the capsules from the edges of the picture they lie on.
constexpr int kInset = 8;
constexpr int kCircle = 22;

int lineHeight(const QFont& font) { return QFontMetrics(font).height(); }

// The folder symbol before a cell's location, with its gap.
const int kFolderSymbolRoom = static_cast<int>(Paint::symbolWidth(9)) + 3;

// A text laid out once: plain, in the given font, wrapped at `width` when
// there is one.
QStaticText laidOut(const QString& text, const QFont& font, std::optional<int> width = std::nullopt) {
    QStaticText out(text);
    // File and folder names are shown as they are: text that looks like markup must not be read as
    // rich text.
    out.setTextFormat(Qt::PlainText);
    if (width) {
        QTextOption wrap(Qt::AlignLeft | Qt::AlignTop);
        // Lines end only at the separators already in the text, never by the width. The width just
        // gives the block its extent.
        wrap.setWrapMode(QTextOption::NoWrap);
        out.setTextOption(wrap);
        out.setTextWidth(*width);
    }
    // Lays the text out now for this font. The painter must have the same font set when it draws
    // the text, or Qt lays it out again at each draw.
    out.prepare(QTransform(), font);
    return out;
}

// Asked for every row at every layout of thousands of rows: measured once,
// the cells' fonts being fixed.
int cellHeight() {
    // The same sum as the steps down the cell in cellParts: picture, 6, name, 1, size line, 1, two
    // location lines. Change both together, or the cells overlap or leave holes. Two location
    // lines are counted even when the text needs one, so all cells are equally high.
    static const int height = FolderGroupList::kThumbSide + 6 + lineHeight(fonts().name) + 1 +
                              lineHeight(fonts().size) + 1 + 2 * lineHeight(fonts().location);
    return height;
}

// n cells need n sides and n - 1 gaps, so one gap is added to the room before dividing. Were the
// side 150, a width of 680 would leave 648 inside, and 660 / 162 gives 4 cells, which take 636. A
// view too narrow for one cell still gets 1, which also keeps the callers from dividing by zero.
int perLine(int width) {
    const int inner = width - 2 * kCardPadding;
    return std::max(1, (inner + kCellGap) / (FolderGroupList::kThumbSide + kCellGap));
}

// Rounds the number of lines up: 7 members at 3 per line give (7 + 2) / 3 = 3 lines. The gap to
// the next card belongs to the row, below the card, and paint() leaves it out of the frame.
int rowHeight(int members, int width) {
    const int lines = std::max(1, (members + perLine(width) - 1) / perLine(width));
    return 2 * kCardPadding + lines * cellHeight() + (lines - 1) * kCellGap + kCardGap;
}

// A badge's capsule around its text (and symbol), at a corner of the thumb.
QSize capsuleSize(const QString& text, bool withSymbol) {
    // The 16 is the 8 that paintCapsule keeps free at each end, and the 4 is its gap after the
    // symbol. The two functions must agree, or the text no longer fits its capsule.
    const QFontMetrics m(fonts().badge);
    const int symbol = withSymbol ? static_cast<int>(Paint::symbolWidth(10)) + 4 : 0;
    return {m.horizontalAdvance(text) + symbol + 16, m.height() + 6};
}

}  // namespace

// The groups of the state's current result, read in place.
class FolderGroupModel final : public QAbstractListModel {
public:
    FolderGroupModel(FolderCleanState& state, FolderScanResult::KeeperGroupKind kind, FolderGroupList& list)
        : QAbstractListModel(&list), state_(state), kind_(kind), list_(list) {}

    // Zero without a result. The accessors below read the result unchecked, so callers first make
    // sure that there is one and that the row is below this count.
    int rowCount(const QModelIndex& parent = {}) const override {
        if (parent.isValid() || !state_.result()) return 0;
        const auto& r = *state_.result();
        return static_cast<int>(kind_ == FolderScanResult::KeeperGroupKind::duplicate ? r.duplicateGroups.size()
                                                                                      : r.similarGroups.size());
    }
    // A group reads as its member with the keyboard while it is current,
    // otherwise as all its members. The member with the keyboard also gives
    // its folder line's tooltip and, as the description, its picture's hint
    // and its folder line's label.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const int row = index.row();
        if (role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole) {
            const auto focus = list_.focusedMember();
            // Tooltip and description belong to a single member, so a row without the keyboard has
            // neither.
            if (!focus || focus->first != row) return {};
            if (role == Qt::ToolTipRole) return list_.locationToolTip(row, focus->second);
            return ItemFocus::accessibleText(
                {list_.thumbnailAccessibleHint(row, focus->second), list_.locationAccessibleLabel(row, focus->second)});
        }
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
        if (const auto focus = list_.focusedMember(); focus && focus->first == row)
            return list_.memberAccessibleText(row, focus->second);
        QStringList texts;
        for (int i = 0; i < int(members(row).size()); ++i) texts << list_.memberAccessibleText(row, i);
        return texts.join(QStringLiteral("; "));
    }
    // Groups have no identity that lasts from one result to the next, so the whole model is reset.
    // The reset also drops the view's current index, which is why syncResult reads the focused
    // member beforehand.
    void reload() {
        beginResetModel();
        endResetModel();
    }
    // A row out of range is ignored, so setFocusedMember can pass the -1 it gets when there was no
    // current row before.
    void textsChanged(int row) {
        if (row >= 0 && row < rowCount())
            emit dataChanged(index(row), index(row),
                             {Qt::DisplayRole, Qt::AccessibleTextRole, Qt::AccessibleDescriptionRole, Qt::ToolTipRole});
    }
    // Each member's accessible text says whether it is selected, and the signal behind this call
    // does not tell which file changed, so all rows are announced in one range.
    void allTextsChanged() {
        if (const int rows = rowCount(); rows > 0)
            emit dataChanged(index(0), index(rows - 1), {Qt::DisplayRole, Qt::AccessibleTextRole});
    }

    const std::vector<FolderMediaFile>& members(int row) const {
        const auto& r = *state_.result();
        return duplicate() ? r.duplicateGroups[std::size_t(row)].members : r.similarGroups[std::size_t(row)].members;
    }
    const std::string& keeperURL(int row) const {
        const auto& r = *state_.result();
        return duplicate() ? r.duplicateGroups[std::size_t(row)].keeper.url
                           : r.similarGroups[std::size_t(row)].keeper.url;
    }
    // The check of the kind comes first: in a list of similar groups the row counts in another
    // vector and must not index duplicateGroups. The same holds for isExactCopy.
    bool isSegment(int row, const std::string& url) const {
        return duplicate() && state_.result()->duplicateGroups[std::size_t(row)].segmentURLs.contains(url);
    }
    bool isExactCopy(int row, const std::string& url) const {
        return duplicate() && state_.result()->duplicateGroups[std::size_t(row)].exactCopyURLs.contains(url);
    }
    // Nothing for similar groups and for files without a known duration; the size line then shows
    // the size alone.
    std::optional<double> duration(int row, const std::string& url) const {
        if (!duplicate()) return std::nullopt;
        const auto& d = state_.result()->duplicateGroups[std::size_t(row)].videoDurations;
        const auto it = d.find(url);
        return it == d.end() ? std::nullopt : std::optional(it->second);
    }

private:
    bool duplicate() const { return kind_ == FolderScanResult::KeeperGroupKind::duplicate; }
    FolderCleanState& state_;
    FolderScanResult::KeeperGroupKind kind_;
    const FolderGroupList& list_;
};

// Paints a row as one card with all its member cells. Qt knows only the row; which member lies
// where comes from the list's cellParts.
class FolderGroupDelegate final : public QStyledItemDelegate {
public:
    FolderGroupDelegate(FolderGroupList& list, FolderCleanState& state, PhotoThumbnailCache& thumbnails)
        : QStyledItemDelegate(&list), list_(list), state_(state), thumbnails_(thumbnails) {
        // The badge is a widget used as a stamp: it is never shown, only rendered into the cells.
        // Having no layout around it, it must be given its size here.
        segmentBadge_.setAttribute(Qt::WA_DontShowOnScreen);
        segmentBadge_.adjustSize();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        // The height depends on how many cells fit the viewport's width, so a resize makes the
        // sizes given earlier stale; resizeEvent asks for a new layout. cellParts counts cells per
        // line from the row's own width, and both must arrive at the same number.
        const int width = list_.viewport()->width();
        return {width, rowHeight(int(list_.model_->members(index.row()).size()), width)};
    }

    QSize segmentSize() const { return segmentBadge_.sizeHint(); }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Leaves the gap that rowHeight added below the card unpainted. The half pixels in the
        // next line put the one-pixel border on pixel centres, where it stays sharp.
        const QRect card = option.rect.adjusted(0, 0, -1, -kCardGap);
        Paint::roundedRect(*p, QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 8, Theme::white(), Theme::border());
        const int row = index.row();
        const auto& members = list_.model_->members(row);
        for (int i = 0; i < int(members.size()); ++i) paintCell(*p, row, i, members[std::size_t(i)]);
        p->restore();
    }

private:
    void paintCell(QPainter& p, int row, int member, const FolderMediaFile& file) const {
        // Taken from the list rather than from option.rect, so that what is drawn is exactly what
        // the mouse handlers test against.
        const auto parts = list_.cellParts(row, member);
        const bool keeper = file.url == list_.model_->keeperURL(row);
        // The hovered cell is set for the picture and the folder line alike, so either one brings
        // up the make-keeper button of a member that is not the keeper.
        const bool hovering = list_.hovered_ == std::pair(row, member);

        // The picture in its rounded square and the circle are copies of
        // pixmaps made beforehand (the tile off the main thread), at whole
        // pixels and without smoothing: drawn here, each would be spread over
        // threads by the raster engine and waited for, card by card.
        const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        const auto key = folderThumbKey(file);
        auto image = thumbnails_.cached(key);
        // Noted before the image is moved into the call for the tile below, after which the
        // pointer can no longer tell.
        const bool hasImage = image != nullptr;
        // Everything that changes the pixels is part of the key: the file, its version, the side
        // and the screen's pixel ratio. Moving the window to a screen with another ratio thus asks
        // for a new tile instead of stretching the old one.
        const QString tileKey = QStringLiteral("folder/%1/%2/%3/%4")
                                    .arg(QString::fromStdString(key.id), QString::fromStdString(key.version))
                                    .arg(FolderGroupList::kThumbSide)
                                    .arg(dpr);
        // Empty while the tile is still to be made; the placeholder stands in, and the made signal
        // repaints the viewport once it is ready.
        const auto made = list_.tiles_->tile(tileKey, key.id, std::move(image), FolderGroupList::kThumbSide, dpr);
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawPixmap(parts.thumb.topLeft(),
                     made ? *made : PhotoGridTiles::placeholder(FolderGroupList::kThumbSide, dpr));
        p.restore();
        // The symbol depends on the picture, not on the tile: a picture that is cached but has no
        // tile yet shows the bare placeholder. Reporting it as missing works within the
        // paintBegins and paintEnded calls of paintEvent.
        if (!hasImage) {
            Paint::symbol(p, QRectF(parts.thumb), file.isVideo ? "film" : "photo", 22, Theme::faint());
            list_.requests_.missing(key);
        }

        if (keeper) {
            p.setPen(QPen(Theme::green(), 3));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(parts.thumb).adjusted(1.5, 1.5, -1.5, -1.5), 9, 9);
            paintCapsule(p, parts.keeperMark, Paint::qs(L("folder.keep")), true, Qt::white, Theme::green(),
                         std::nullopt);
        } else {
            // Drawn for the hovered cell only. The mouse release handler makes the same check, so
            // a button that is not visible cannot be pressed.
            if (hovering) {
                QColor fill = Qt::white;
                fill.setAlphaF(0.94F);
                paintCapsule(p, parts.keeperMark, Paint::qs(L("folder.setKeeper")), false, Theme::greenDark(), fill,
                             Theme::green());
            }
            p.save();
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            p.drawPixmap(parts.circle.topLeft(), PhotoGridTiles::circle(kCircle, state_.isSelected(file.url), dpr));
            p.restore();
        }
        if (list_.focusedMember() == std::pair(row, member) && ItemFocus::showsRing(&list_))
            ItemFocus::paintRing(p, QRectF(parts.thumb), 10);
        if (list_.model_->isSegment(row, file.url)) {
            segmentBadge_.render(&p, parts.segment.topLeft(), QRegion(), QWidget::DrawChildren);
        }
        if (!parts.exactCopy.isEmpty()) {
            // The words may take some of the capsule's padding; they are cut
            // only where even that is too narrow.
            QString text = Paint::qs(L("video.exactCopy.badge"));
            const QFontMetrics m(fonts().badge);
            // Leaves 6 at each side instead of the usual 8. In a capsule cut to 134 the words may
            // take 122 before they are shortened, where the normal padding would allow 118.
            const int room = parts.exactCopy.width() - 12;
            if (m.horizontalAdvance(text) > room) text = m.elidedText(text, Qt::ElideRight, room);
            paintCapsule(p, parts.exactCopy, text, false, Qt::white, Theme::blue(), std::nullopt);
        }

        // The reference must not be kept across another call of cellTexts, which may drop or
        // overwrite the entry.
        const auto& texts = list_.cellTexts(row, file, parts.name.width());
        p.setFont(fonts().name);
        p.setPen(Theme::navText());
        // A static text is drawn from its top left corner and knows no alignment within a
        // rectangle, so it is centred by hand.
        p.drawStaticText(QPointF(parts.name.left() + (parts.name.width() - texts.name.size().width()) / 2,
                                 parts.name.top() + (parts.name.height() - texts.name.size().height()) / 2),
                         texts.name);
        p.setFont(fonts().size);
        p.setPen(Theme::muted());
        p.drawStaticText(QPointF(parts.sizeLine.left() + (parts.sizeLine.width() - texts.size.size().width()) / 2,
                                 parts.sizeLine.top() + (parts.sizeLine.height() - texts.size.size().height()) / 2),
                         texts.size);

        const bool overLocation = hovering && list_.hoveringLocation_;
        const QColor locationColor = overLocation ? Theme::blue() : Theme::muted();
        const int symbol = kFolderSymbolRoom;
        // Centres symbol and text as one block. With a width of 150, a text of 90 and a symbol
        // room of 16 the block starts at 22, and the text at 38.
        const int left = parts.location.left() + (parts.location.width() - texts.locationWidth - symbol) / 2;
        Paint::symbol(p, QRectF(left, parts.location.top(), symbol - 3, lineHeight(fonts().location)), "folder", 9,
                      locationColor);
        p.setFont(fonts().location);
        p.setPen(locationColor);
        p.drawStaticText(QPointF(left + symbol, parts.location.top()), texts.location);
    }

    static void paintCapsule(QPainter& p, const QRect& rect, const QString& text, bool withSymbol, const QColor& ink,
                             const QColor& fill, std::optional<QColor> border) {
        const QRectF r(rect);
        Paint::roundedRect(p, r, r.height() / 2, fill, border);
        p.setFont(fonts().badge);
        p.setPen(ink);
        QRectF content = r.adjusted(8, 0, -8, 0);
        if (withSymbol) {
            const double w = Paint::symbolWidth(10);
            Paint::symbol(p, QRectF(content.left(), content.top(), w, content.height()), "checkmark", 10, ink);
            content.setLeft(content.left() + w + 4);
        }
        p.drawText(content, Qt::AlignCenter, text);
    }

    FolderGroupList& list_;
    FolderCleanState& state_;
    PhotoThumbnailCache& thumbnails_;
    // Mutable because painting is const while rendering a widget is not.
    mutable VideoSegmentBadge segmentBadge_;
};

FolderGroupList::FolderGroupList(FolderCleanState& state, PhotoThumbnailCache& thumbnails, Kind kind, QWidget* parent)
    : QListView(parent),
      state_(state),
      thumbnails_(thumbnails),
      kind_(kind),
      requests_(thumbnails, *this),
      tiles_(new PhotoGridTiles(this)) {
    FolderScreenParts::setUpList(this);
    ItemFocus::setUp(this);
    setItemDelegate(new FolderGroupDelegate(*this, state_, thumbnails_));
    // The model last: each step of the set-up above (the scroll mode, the
    // style sheet) lays out whatever rows there are at once, thousands of
    // them. For the same reason the list is made inside its section, and
    // the section inside its screen, rather than moved there: a new parent
    // restyles the list, which lays it out again.
    model_ = new FolderGroupModel(state_, kind_, *this);
    // From here on the view asks the delegate for row heights, and the delegate reads
    // list_.model_; the member must be set before this call.
    setModel(model_);
    // Without tracking, move events come only while a button is held, and hovering would show
    // nothing.
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);

    connect(tiles_, &PhotoGridTiles::made, viewport(), qOverload<>(&QWidget::update));
    connect(&state_, &FolderCleanState::selectionChanged, model_, &FolderGroupModel::allTextsChanged);
    // The one place that tells the view about a new result. The model already reads the new groups
    // by then, while the view still has its old rows until syncResult resets it.
    connect(&state_, &FolderCleanState::resultChanged, this, &FolderGroupList::syncResult);
}

FolderGroupList::~FolderGroupList() = default;

// Gives the three texts of a cell, laid out at the first request and kept by file url. An entry
// made for another width is made again and overwritten. The group is needed only to look up a
// video's duration.
const FolderGroupList::CellTexts& FolderGroupList::cellTexts(int group, const FolderMediaFile& file, int width) const {
    const auto found = cellTexts_.find(file.url);
    if (found != cellTexts_.end() && found->second.width == width) return found->second;
    // The cards on screen are a few dozen; a long scroll must not keep the
    // texts of every card it passed. The oldest go one at a time: dropping
    // thousands of laid-out texts at once took a frame of its own.
    if (found == cellTexts_.end()) {
        // Goes by the order of first entry, not of last use. With room for three and A, B and C
        // kept, asking for D drops A and leaves B, C, D.
        while (cellTexts_.size() >= kKeptCellTexts && !cellTextOrder_.empty()) {
            cellTexts_.erase(cellTextOrder_.front());
            cellTextOrder_.pop_front();
        }
        // Each url stands in the queue exactly once, as it does in the map. An entry remade for a
        // new width keeps its place, hence the push only for a url that was not found.
        cellTextOrder_.push_back(file.url);
    }
    ++textLayoutsMade_;
    CellTexts texts;
    texts.width = width;
    texts.name = laidOut(Paint::elidedFileName(Paint::qs(FolderScreenParts::fileName(file.url)), fonts().name, width),
                         fonts().name);
    QString size = Paint::qs(formatBytes(file.size));
    if (const auto d = model_->duration(group, file.url))
        size += QStringLiteral(" \u00B7 ") + Paint::qs(formatVideoDuration(*d));
    texts.size = laidOut(size, fonts().size);
    const QString location = Paint::qs(file.location(state_.rootURL(), homeFolder().string()));
    const int room = width - kFolderSymbolRoom;
    // Broken only after a "/", left-aligned so that the symbol stays on the first line.
    const QStringList lines = TextWrap::fitted(location, fonts().location, room, 2, TextWrap::Span{0, location.size()});
    // Rounded up with one pixel to spare, but never beyond the room: a widest line of 71.2 gives
    // 73. The painter centres by this width rather than by the full room, so short locations sit
    // in the middle together with their symbol.
    texts.locationWidth = std::min(room, static_cast<int>(std::ceil(TextWrap::widest(lines, fonts().location))) + 1);
    texts.location = laidOut(lines.join(QChar::LineSeparator), fonts().location, texts.locationWidth);
    return cellTexts_.insert_or_assign(file.url, std::move(texts)).first->second;
}

// Reads the same kept entry as the painter, with the same width, so it returns the name as
// shortened on screen.
QString FolderGroupList::shownName(int group, int member) const {
    const auto& file = model_->members(group)[std::size_t(member)];
    return cellTexts(group, file, cellParts(group, member).name.width()).name.text();
}

// Map and queue are emptied together; urls left in the queue would later drop entries that had
// only just been made.
void FolderGroupList::forgetCellTexts() {
    cellTexts_.clear();
    cellTextOrder_.clear();
}

void FolderGroupList::changeEvent(QEvent* event) {
    QListView::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange) forgetCellTexts();
}

int FolderGroupList::groupCount() const { return model_->rowCount(); }
int FolderGroupList::memberCount(int group) const { return int(model_->members(group).size()); }

// Returns -1 when the keeper's url is not among the members.
int FolderGroupList::keeperIndex(int group) const {
    const auto& members = model_->members(group);
    const auto& keeper = model_->keeperURL(group);
    for (std::size_t i = 0; i < members.size(); ++i)
        if (members[i].url == keeper) return int(i);
    return -1;
}

std::string FolderGroupList::memberURL(int group, int member) const {
    return model_->members(group)[std::size_t(member)].url;
}

FolderGroupList::CellParts FolderGroupList::cellParts(int group, int member) const {
    const QRect row = visualRect(model_->index(group));
    const int lineLength = perLine(row.width());
    const int line = member / lineLength;
    const int column = member % lineLength;
    CellParts parts;
    parts.cell = QRect(row.left() + kCardPadding + column * (kThumbSide + kCellGap),
                       row.top() + kCardPadding + line * (cellHeight() + kCellGap), kThumbSide, cellHeight());
    parts.thumb = QRect(parts.cell.topLeft(), QSize(kThumbSide, kThumbSide));
    // QRect::right() is the last pixel inside, hence the + 1 here and at the bottoms below. For a
    // picture from 0 to 149 the circle starts at 150 - 8 - 22 = 120 and ends 8 pixels before the
    // edge.
    parts.circle = QRect(parts.thumb.right() + 1 - kInset - kCircle, parts.thumb.top() + kInset, kCircle, kCircle);
    const auto& file = model_->members(group)[std::size_t(member)];
    const bool keeper = file.url == model_->keeperURL(group);
    const QSize badge =
        keeper ? capsuleSize(Paint::qs(L("folder.keep")), true) : capsuleSize(Paint::qs(L("folder.setKeeper")), false);
    // A long translation is cut to the picture's width less an inset at each side, so the capsule
    // never reaches into the next cell.
    const QSize fitted(std::min(badge.width(), kThumbSide - 2 * kInset), badge.height());
    parts.keeperMark =
        QRect(QPoint(parts.thumb.left() + kInset, parts.thumb.bottom() + 1 - kInset - fitted.height()), fitted);
    // The cast is unchecked: the delegate set in the constructor must remain the list's delegate.
    const QSize segment = static_cast<FolderGroupDelegate*>(itemDelegate())->segmentSize();
    parts.segment = QRect(parts.thumb.topLeft() + QPoint(kInset, kInset), segment);
    // For other members the rectangle stays empty, which is how the painter knows that there is no
    // such badge.
    if (model_->isExactCopy(group, file.url)) {
        // Just above the keep badge's place (where a copy's make-keeper
        // button shows), with the picture's width: the top line holds the
        // circle and a segment badge.
        const QSize copy = capsuleSize(Paint::qs(L("video.exactCopy.badge")), false);
        parts.exactCopy = QRect(QPoint(parts.keeperMark.left(), parts.keeperMark.top() - 4 - copy.height()),
                                QSize(std::min(copy.width(), kThumbSide - 2 * kInset), copy.height()));
    }
    int y = parts.thumb.bottom() + 1 + 6;
    parts.name = QRect(parts.cell.left(), y, kThumbSide, lineHeight(fonts().name));
    y += parts.name.height() + 1;
    parts.sizeLine = QRect(parts.cell.left(), y, kThumbSide, lineHeight(fonts().size));
    y += parts.sizeLine.height() + 1;
    parts.location = QRect(parts.cell.left(), y, kThumbSide, 2 * lineHeight(fonts().location));
    return parts;
}

// Points on the card's padding, between cells or in the gap below a card belong to a row but to no
// cell, and give nothing.
std::optional<std::pair<int, int>> FolderGroupList::cellAt(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return std::nullopt;
    const int members = memberCount(index.row());
    for (int i = 0; i < members; ++i)
        if (cellParts(index.row(), i).cell.contains(point)) return std::pair(index.row(), i);
    return std::nullopt;
}

void FolderGroupList::setHovered(std::optional<std::pair<int, int>> cell, bool overLocation) {
    // Move events come for every few pixels; repainting only on a real change keeps the list from
    // redrawing under a pointer that stays in one place.
    if (cell == hovered_ && overLocation == hoveringLocation_) return;
    hovered_ = cell;
    hoveringLocation_ = overLocation;
    viewport()->update();
}

void FolderGroupList::paintEvent(QPaintEvent* event) {
    // The cells painted in between report the pictures they lack, so these two calls must enclose
    // the whole paint.
    requests_.paintBegins();
    QListView::paintEvent(event);
    requests_.paintEnded();
}

void FolderGroupList::requestVisibleThumbnails() { requests_.requestNow(); }

void FolderGroupList::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const auto cell = cellAt(point);
    bool overLocation = false;
    bool overThumb = false;
    if (cell) {
        const auto parts = cellParts(cell->first, cell->second);
        overLocation = parts.location.contains(point);
        overThumb = parts.thumb.contains(point);
    }
    // The make-keeper button shows while the pointer is over the picture.
    setHovered(overThumb || overLocation ? cell : std::nullopt, overLocation);
    viewport()->setCursor(overLocation ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void FolderGroupList::leaveEvent(QEvent* event) {
    QListView::leaveEvent(event);
    setHovered(std::nullopt, false);
}

// The base class would move the current row and start a selection on a press. Here a click acts on
// release, and what is selected is kept by the state, not by the view.
void FolderGroupList::mousePressEvent(QMouseEvent* event) { event->accept(); }
void FolderGroupList::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void FolderGroupList::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !state_.result()) return;
    const QPoint point = event->position().toPoint();
    const auto cell = cellAt(point);
    if (!cell) return;
    const auto [group, member] = *cell;
    const auto parts = cellParts(group, member);
    // A copy, because making a keeper can change the result that members() refers into.
    const FolderMediaFile file = model_->members(group)[std::size_t(member)];
    const bool keeper = file.url == model_->keeperURL(group);
    // The circle and the make-keeper button lie on the picture, so they are tested before it;
    // otherwise a click on them would open the preview. While the button is not shown, a click at
    // its place counts as one on the picture.
    if (!keeper && parts.circle.contains(point)) {
        state_.toggle(file.url);
    } else if (!keeper && hovered_ == cell && parts.keeperMark.contains(point)) {
        state_.makeKeeper(file.url, kind_);
    } else if (parts.thumb.contains(point)) {
        // Only videos have a preview. A click on a photo's picture does nothing.
        if (file.isVideo) emit previewRequested(Paint::qs(file.url));
    } else if (parts.location.contains(point)) {
        emit revealRequested(Paint::qs(file.url));
    }
}

void FolderGroupList::contextMenuEvent(QContextMenuEvent* event) {
    if (!state_.result()) return;
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // The menu key opens the menu of the member with the keyboard, at
        // its picture.
        const auto focus = focusedMember();
        if (!focus) return;
        const QPoint at = cellParts(focus->first, focus->second).thumb.center();
        openMenu(focus->first, focus->second, viewport()->mapToGlobal(at));
        return;
    }
    if (const auto cell = cellAt(event->pos())) openMenu(cell->first, cell->second, event->globalPos());
}

void FolderGroupList::openMenu(int group, int member, const QPoint& globalPos) {
    // The menu runs its own event loop, during which the result may change and the indices come to
    // mean another file. The actions therefore carry the url.
    const FolderMediaFile file = model_->members(group)[std::size_t(member)];
    QMenu menu(this);
    if (file.url != model_->keeperURL(group)) {
        menu.addAction(Paint::qs(L("folder.setKeeper")), this,
                       [this, url = file.url] { state_.makeKeeper(url, kind_); });
    }
    menu.addAction(Paint::qs(L("common.revealInFinder")), this,
                   [this, url = file.url] { emit revealRequested(Paint::qs(url)); });
    menu.exec(globalPos);
}

// Joins the view's current row with the member remembered in focusMember_. Groups differ in size,
// so the member is clamped here: a remembered 4 reads as 2 in a group of three. Nothing without a
// current row.
std::optional<std::pair<int, int>> FolderGroupList::focusedMember() const {
    const int group = currentIndex().row();
    if (group < 0 || group >= groupCount() || memberCount(group) == 0) return std::nullopt;
    return std::pair(group, std::clamp(focusMember_, 0, memberCount(group) - 1));
}

void FolderGroupList::setFocusedMember(int group, int member) {
    if (group < 0 || group >= groupCount() || memberCount(group) == 0) return;
    // The former row is read before the current one changes, since both need new texts: the old
    // row goes back to reading as all its members, the new one reads as the focused member.
    // focusMember_ is set before the row changes, so whatever reads the text during the change
    // finds the right member.
    const int before = currentIndex().row();
    focusMember_ = std::clamp(member, 0, memberCount(group) - 1);
    setCurrentGroup(group);
    model_->textsChanged(before);
    model_->textsChanged(group);
    revealFocused();
    viewport()->update();
}

QString FolderGroupList::memberAccessibleText(int group, int member) const {
    const FolderMediaFile& file = model_->members(group)[std::size_t(member)];
    QString size = Paint::qs(formatBytes(file.size));
    if (const auto d = model_->duration(group, file.url))
        size += QStringLiteral(" \u00B7 ") + Paint::qs(formatVideoDuration(*d));
    // The keeper is announced as kept instead of as selected or not, as it has no circle to choose
    // it with.
    const QString mark = file.url == model_->keeperURL(group) ? Paint::qs(L("folder.keep"))
                                                              : ItemFocus::selectionText(state_.isSelected(file.url));
    const QString name = Paint::qs(FolderScreenParts::fileName(file.url));
    if (model_->isExactCopy(group, file.url))
        return ItemFocus::accessibleText({name, Paint::qs(L("video.exactCopy.badge")), size, mark});
    return ItemFocus::accessibleText({name, size, mark});
}

// Gives the folder, not the file: for /a/b/c.mov the tooltip names /a/b.
QString FolderGroupList::locationToolTip(int group, int member) const {
    const FolderMediaFile& file = model_->members(group)[std::size_t(member)];
    return Paint::qs(tildePath(std::filesystem::path(file.url).parent_path()));
}

QString FolderGroupList::locationAccessibleLabel(int group, int member) const {
    const FolderMediaFile& file = model_->members(group)[std::size_t(member)];
    return Paint::qs(L("common.revealInFinder")) + QStringLiteral(" \u00B7 ") +
           Paint::qs(file.location(state_.rootURL(), homeFolder().string()));
}

QString FolderGroupList::thumbnailAccessibleHint(int group, int member) const {
    const FolderMediaFile& file = model_->members(group)[std::size_t(member)];
    // Empty for photos, whose picture does nothing when clicked.
    return file.isVideo ? Paint::qs(L("video.duplicates.review")) : QString();
}

QString FolderGroupList::toolTipAt(const QPoint& point) const {
    if (!state_.result()) return {};
    const auto cell = cellAt(point);
    if (!cell || !cellParts(cell->first, cell->second).location.contains(point)) return {};
    return locationToolTip(cell->first, cell->second);
}

bool FolderGroupList::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QListView::viewportEvent(event);
    const QPoint at = static_cast<QHelpEvent*>(event)->pos();
    const QString tip = toolTipAt(at);
    const auto cell = cellAt(at);
    // The cell is read only when there is a tip, and toolTipAt gives one only for a point within a
    // cell.
    return FolderScreenParts::answerToolTip(this, event, tip,
                                            tip.isEmpty() ? QRect() : cellParts(cell->first, cell->second).location);
}

void FolderGroupList::keyPressEvent(QKeyEvent* event) {
    Qt::KeyboardModifiers mods = event->modifiers();
    // Arrow and Enter keys of the keypad carry this flag, as do all arrow keys on macOS; without
    // clearing it they would count as pressed with a modifier.
    mods.setFlag(Qt::KeypadModifier, false);
    const auto focus = focusedMember();
    if (mods != Qt::NoModifier || !state_.result()) {
        QListView::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            // Handled before the check for a focused member: with none yet, an arrow key starts at
            // the first member of the first group.
            moveFocus(event->key());
            return;
        default:
            break;
    }
    if (!focus) {
        QListView::keyPressEvent(event);
        return;
    }
    const auto [group, member] = *focus;
    const FolderMediaFile file = model_->members(group)[std::size_t(member)];
    const bool keeper = file.url == model_->keeperURL(group);
    switch (event->key()) {
        case Qt::Key_Space:
            // The keeper has no circle: it is never chosen for removal.
            if (!keeper) state_.toggle(file.url);
            // Also returns for the keeper, so that the space bar does not reach the base class,
            // which would act on the row.
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (file.isVideo) {
                emit previewRequested(Paint::qs(file.url));
            } else {
                emit revealRequested(Paint::qs(file.url));
            }
            return;
        case Qt::Key_K:
            if (!keeper) state_.makeKeeper(file.url, kind_);
            return;
        default:
            QListView::keyPressEvent(event);
    }
}

// Moves through cells rather than rows and crosses into the neighbouring group at a group's edge.
// At the very first or last cell the member stays the same, but setFocusedMember still runs and
// scrolls it back into view.
void FolderGroupList::moveFocus(int key) {
    const int groups = groupCount();
    if (groups == 0) return;
    const auto focus = focusedMember();
    if (!focus) {
        setFocusedMember(0, 0);
        return;
    }
    auto [group, member] = *focus;
    const int count = memberCount(group);
    const int line = perLine(visualRect(model_->index(group)).width());
    // Cells run left to right whatever the direction, so the arrows follow
    // the picture, not the reading order.
    switch (key) {
        case Qt::Key_Left:
            if (member > 0) {
                --member;
            } else if (group > 0) {
                --group;
                member = memberCount(group) - 1;
            }
            break;
        case Qt::Key_Right:
            if (member + 1 < count) {
                ++member;
            } else if (group + 1 < groups) {
                ++group;
                member = 0;
            }
            break;
        case Qt::Key_Up:
            if (member >= line) {
                member -= line;
            } else if (group > 0) {
                // The same column on the last line of the group above.
                const int column = member % line;
                --group;
                const int last = memberCount(group) - 1;
                // With 3 per line and 5 members above, coming from column 2: the last line starts
                // at 3, 3 + 2 = 5 does not exist, so member 4 is taken.
                member = std::min(last / line * line + column, last);
            }
            break;
        case Qt::Key_Down:
            // Compares lines, not members, so a shorter last line can still be reached: from
            // member 2 of 5 at 3 per line, 5 is beyond the end and the last member, 4, is taken.
            if (member / line < (count - 1) / line) {
                member = std::min(member + line, count - 1);
            } else if (group + 1 < groups) {
                const int column = member % line;
                ++group;
                member = std::min(column, memberCount(group) - 1);
            }
            break;
        default:
            return;
    }
    setFocusedMember(group, member);
}

void FolderGroupList::setCurrentGroup(int group) {
    // A group can be taller than the view: the list scrolls to the member,
    // not to the whole row.
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    // NoUpdate moves the current row without selecting it; the files chosen for removal are held
    // by the state.
    selectionModel()->setCurrentIndex(model_->index(group), QItemSelectionModel::NoUpdate);
    setAutoScroll(scrolls);
}

void FolderGroupList::revealFocused() {
    const auto focus = focusedMember();
    if (!focus) return;
    // Includes the card's padding, so the card's edge comes into view with its first or last line
    // of cells. The sums below take the scroll bar's value to be in pixels.
    const QRect cell = cellParts(focus->first, focus->second).cell.adjusted(0, -kCardPadding, 0, kCardPadding);
    const int height = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    if (cell.top() < 0) {
        bar->setValue(bar->value() + cell.top());
    } else if (cell.bottom() > height) {
        // Scrolls just far enough to show the bottom, but never past the top. In a view 400 high,
        // a cell from 350 to 560 moves up by 160. In one only 150 high it moves by 350, since its
        // top matters more than its bottom.
        bar->setValue(bar->value() + std::min(cell.top(), cell.bottom() - height));
    }
}

void FolderGroupList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Row heights follow how many cells fit on a line.
    scheduleDelayedItemsLayout();
}

void FolderGroupList::syncResult() {
    // The hovered cell is a pair of indices into the former result. It stays unset until the
    // pointer moves again.
    hovered_.reset();
    // Locations read from the chosen folder, and a rescan may bring new
    // sizes under the same paths.
    forgetCellTexts();
    const auto focus = focusedMember();
    // A keeper change keeps the list where the user was, and the keyboard
    // on the member it was on.
    FolderScreenParts::reloadKeepingPlace(this, [this] { model_->reload(); });
    // Restores the current row only if the list has the keyboard. It uses setCurrentGroup and not
    // setFocusedMember, which would scroll to the member and undo the place just kept.
    if (focus && hasFocus() && groupCount() > 0) {
        const int group = std::min(focus->first, groupCount() - 1);
        focusMember_ = focus->second;
        setCurrentGroup(group);
    }
}

}  // namespace tessary

#include "moc_FolderGroupList.cpp"
