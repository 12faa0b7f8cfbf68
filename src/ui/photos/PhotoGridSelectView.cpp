/*
 * Lets the user pick photos of one category in a grid. The model and delegate live as long as the
 * screen, while rebuild() makes the widgets around them and sets the controls from the values the
 * model and columns_ still hold. Clicks, keys and select-all change only the selection in
 * PhotoCleanupState; the model hears of that and resets, removes rows or repaints, and a reset or
 * removal brings the select-all circle, the empty message and the footer up to date. The column
 * count and the viewport's width together decide the cell size.
 */
#include "ui/photos/PhotoGridSelectView.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/photos/PhotoCleanupPlan.h"
#include "app/photos/PhotoCleanupState.h"
#include "core/i18n/Localization.h"
#include "ui/components/ItemFocus.h"
#include "ui/components/Paint.h"
#include "ui/components/PrimaryButton.h"
#include "ui/photos/PhotoComponents.h"
#include "ui/photos/PhotoGridDelegate.h"
#include "ui/photos/PhotoGridModel.h"
#include "ui/photos/PhotoGridTiles.h"
#include "ui/photos/PhotoReviewBars.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

// Fills the density menu and is the list setColumns() accepts. columns_ must hold one of these, as
// findData() would otherwise give -1 and leave the menu without a current entry.
constexpr int kColumnChoices[] = {4, 6, 8};

// The select-all control: a circle that only shows whether everything is
// selected, and its title; the whole row is clickable.
class SelectAllButton final : public QAbstractButton {
public:
    SelectAllButton() {
        setText(Paint::qs(L("photo.grid.selectAll")));
        setFont(Theme::Typography::system(13, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
    }
    // The state comes from outside, not from the click: the button is not checkable, so the circle
    // changes only once the selection really covers everything.
    void setAllSelected(bool all) {
        if (all_ == all) return;
        all_ = all;
        update();
    }
    bool allSelected() const { return all_; }
    QSize sizeHint() const override {
        // The title starts at 28, which is 20 for the circle and a gap of 8, as in paintEvent();
        // change both together. A title 60 wide makes a hint of 90.
        return {20 + 8 + fontMetrics().horizontalAdvance(text()) + 2, std::max(22, fontMetrics().height())};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The pen is 1.5 wide and straddles the edge, so the circle from 1 to 19.5 paints from
        // 0.25 to 20.25 and is not cut at the left.
        const QRectF circle(1, (height() - 20) / 2.0, 18.5, 18.5);
        QColor fill = all_ ? Theme::blue() : Theme::black(0.12);
        QColor stroke = all_ ? Theme::blue() : Theme::muted();
        if (!all_) stroke.setAlphaF(0.5f);
        p.setPen(QPen(stroke, 1.5));
        p.setBrush(fill);
        p.drawEllipse(circle);
        if (all_) Paint::symbol(p, circle, "checkmark", 10, Qt::white);
        p.setPen(Theme::ink());
        p.setFont(font());
        p.drawText(QRectF(28, 0, width() - 28, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    bool all_ = false;
};

// The list laid out as a grid of equal square cells across its width.
class GridList final : public QListView {
public:
    GridList() {
        setViewMode(QListView::ListMode);
        setFlow(QListView::LeftToRight);
        setWrapping(true);
        setResizeMode(QListView::Adjust);
        setMovement(QListView::Static);
        setUniformItemSizes(true);
        // What is selected lives in PhotoCleanupState, so the view keeps no selection of its own.
        // Its current index still moves with the arrows and tells the key handler which photo is
        // meant.
        setSelectionMode(QAbstractItemView::NoSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Always there, so that the viewport keeps its width when the number of rows changes. The
        // cell size follows from that width, and a bar coming and going would resize every tile.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setFrameShape(QFrame::NoFrame);
        setMouseTracking(false);
        ItemFocus::setUp(this);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    }
};

}  // namespace

PhotoGridSelectView::PhotoGridSelectView(PhotoCleanupState& photo, PhotoThumbnailCache& thumbnails, QWidget* parent)
    : PhotoReviewScreen(photo, parent), thumbnails_(thumbnails) {
    // Both are made before rebuild(), which reads the category from the model and gives the two to
    // the list. They are owned by the screen and not by the list, so the sort order and the filter
    // outlast a rebuild.
    model_ = new PhotoGridModel(photo_, this);
    delegate_ = new PhotoGridDelegate(thumbnails_, *model_, this);
    connect(delegate_, &PhotoGridDelegate::openRequested, this, &PhotoGridSelectView::open);
    connect(delegate_, &PhotoGridDelegate::toggleRequested, this, &PhotoGridSelectView::toggle);
    // A thumbnail that arrives has its tile made at the next paint; the
    // tiles that arrive are painted. The whole view is repainted, once per
    // frame however many arrive: a paint of scattered cells would be clipped
    // to a region of many rectangles, and copying a tile into such a region
    // takes the raster engine's slow path, which costs more than painting
    // every cell on screen by plain copies.
    const auto repaint = [this] {
        if (grid_) grid_->viewport()->update();
    };
    connect(&thumbnails_, &PhotoThumbnailCache::loaded, this, repaint);
    connect(&delegate_->tiles(), &PhotoGridTiles::made, this, repaint);
    // The model follows the selection after this screen has heard of it.
    const auto follow = [this] {
        if (grid_) refreshSelection();
    };
    connect(model_, &QAbstractItemModel::modelReset, this, follow);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, follow);
    rebuild();
}

void PhotoGridSelectView::rebuild() {
    // Cleared first because grid_ tells the other methods whether there is a grid: the repaint,
    // refreshSelection(), layoutGrid() and the event filter do nothing while it is null.
    grid_ = nullptr;
    empty_ = nullptr;
    selectAll_ = nullptr;
    bannerShown_ = false;
    const PhotoCategoryResult* category = model_->category();
    const auto items = std::int64_t(category ? category->items.size() : 0);
    QVBoxLayout* column =
        beginContent(category, category ? Paint::qs(L(photoCategoryMeta(category->kind).titleKey)) : QString(),
                     Paint::qs(LP("photo.grid.sub", items)), Paint::qs(LP("photo.unit.photos", items)));
    // Without a column to fill no grid is made, and grid_ stays null.
    if (!column) return;

    auto* body = new QVBoxLayout;
    // The cells keep half the grid's spacing around each tile, which the
    // body's margin makes up.
    const int half = PhotoGridDelegate::kSpacing / 2;
    body->setContentsMargins(36 - half, 24, 36 - half, 0);
    body->setSpacing(16);
    if (photo_.openedKind() == PhotoFindingKind::blurry) {
        auto* banner =
            PhotoReviewBars::banner("exclamationmark.triangle.fill", Theme::amber(), Paint::qs(L("photo.blurry.warn")),
                                    Theme::tipText(), Theme::tipBg(), Theme::tipBorder());
        banner->setContentsMargins(half, 0, half, 0);
        auto* wrap = new QHBoxLayout;
        wrap->setContentsMargins(half, 0, half, 0);
        wrap->addWidget(banner);
        body->addLayout(wrap);
        bannerShown_ = true;
    }

    auto* toolbar = new QHBoxLayout;
    // The toolbar has no cell spacing of its own, so it adds the half back: the body's margin of
    // 30 plus 6 puts it at 36, in line with the first tile.
    toolbar->setContentsMargins(half, 0, half, 0);
    toolbar->setSpacing(14);
    auto* selectAll = new SelectAllButton;
    connect(selectAll, &QAbstractButton::clicked, this, &PhotoGridSelectView::pressSelectAll);
    selectAll_ = selectAll;
    toolbar->addWidget(selectAll);
    toolbar->addStretch(1);
    toolbar->addSpacing(8);
    selectedOnly_ = new QCheckBox(Paint::qs(L("photo.grid.selectedOnly")));
    selectedOnly_->setFont(Theme::Typography::secondary());
    // Set before the signal is connected, so that restoring the value does not run the setter. The
    // two menus below keep the same order, since filling a combo box already changes its current
    // index.
    selectedOnly_->setChecked(model_->selectedOnly());
    connect(selectedOnly_, &QCheckBox::toggled, this, &PhotoGridSelectView::setSelectedOnly);
    toolbar->addWidget(selectedOnly_);
    auto* sortLabel = Paint::label(Paint::qs(L("uninstall.sort.title")), Theme::Typography::secondary(), Theme::ink());
    toolbar->addWidget(sortLabel);
    sortMenu_ = new QComboBox;
    sortMenu_->setAccessibleName(sortLabel->text());
    for (PhotoGridSort sort : kPhotoGridSorts) {
        sortMenu_->addItem(Paint::qs(L(titleKey(sort))), QString::fromUtf8(rawValue(sort)));
    }
    // The enum's value serves as the menu index, so the values of PhotoGridSort must follow the
    // order of kPhotoGridSorts.
    sortMenu_->setCurrentIndex(int(model_->sort()));
    sortMenu_->setFixedWidth(170);
    // A combo box reports -1 when nothing is current; the clamp turns that into the first order.
    // Its upper bound of 2 has to grow with the table if an order is added.
    connect(sortMenu_, &QComboBox::currentIndexChanged, this,
            [this](int i) { setSort(kPhotoGridSorts[std::size_t(std::clamp(i, 0, 2))]); });
    toolbar->addWidget(sortMenu_);
    density_ = new QComboBox;
    for (int n : kColumnChoices) density_->addItem(QString::number(n), n);
    density_->setCurrentIndex(density_->findData(columns_));
    density_->setFixedWidth(62);
    density_->setToolTip(Paint::qs(L("photo.grid.density")));
    density_->setAccessibleName(density_->toolTip());
    connect(density_, &QComboBox::currentIndexChanged, this,
            [this](int i) { setColumns(density_->itemData(i).toInt()); });
    auto* densityLabel = Paint::label(density_->toolTip(), Theme::Typography::system(12), Theme::muted());
    densityLabel->setObjectName(QStringLiteral("photo.grid.densityLabel"));
    densityLabel->setBuddy(density_);
    toolbar->addWidget(densityLabel);
    toolbar->addWidget(density_);
    body->addLayout(toolbar);

    auto* list = new GridList;
    list->setModel(model_);
    list->setItemDelegate(delegate_);
    // Two filters, as the events arrive at different objects: the viewport is resized when the
    // room for cells changes, while the keys go to the list, which holds the focus.
    list->viewport()->installEventFilter(this);
    list->installEventFilter(this);
    grid_ = list;
    body->addWidget(list, 1);
    // Shares the grid's place with the same stretch; refreshSelection() shows one of the two at a
    // time.
    empty_ =
        Paint::label(Paint::qs(L("photo.grid.selectedEmpty")), Theme::Typography::secondary(), Theme::muted(), true);
    empty_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    empty_->setContentsMargins(0, 36, 0, 36);
    body->addWidget(empty_, 1);
    column->addLayout(body, 1);
    finishContent(column);
    // The first cell size; later ones come with the viewport's resize events.
    layoutGrid();
}

bool PhotoGridSelectView::eventFilter(QObject* watched, QEvent* event) {
    if (grid_ && watched == grid_->viewport() && event->type() == QEvent::Resize) layoutGrid();
    // The arrows move the current photo as the list view does; Space and
    // Return act on it as a click on its circle and on its picture do.
    if (grid_ && watched == grid_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        Qt::KeyboardModifiers mods = key->modifiers();
        // The Enter key of the number pad carries the keypad modifier, which would otherwise fail
        // the test below. Any real modifier leaves the key to the list.
        mods.setFlag(Qt::KeypadModifier, false);
        if (mods != Qt::NoModifier) return false;
        // This is -1 when no photo is current. toggle() and open() ignore such a row, and the key
        // still counts as handled.
        const int row = grid_->currentIndex().row();
        switch (key->key()) {
            case Qt::Key_Space:
                toggle(row);
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                open(row);
                return true;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PhotoGridSelectView::layoutGrid() {
    if (!grid_) return;
    // Equal columns across the whole width; a cell holds its square tile with
    // the name under it, and half the spacing on each side.
    const int width = std::max(grid_->viewport()->width(), columns_);
    // Rounded down, so that a full row always fits and does not wrap early: 1000 wide in 6 columns
    // gives cells of 166 and leaves 4 unused. The tile in such a cell is 154 wide, the cell less
    // its spacing of 12.
    const int cell = std::max(1, width / columns_);
    const QSize size(cell, PhotoGridDelegate::cellHeight(cell));
    // Setting the grid size lays out all items again, so an unchanged size is skipped.
    if (grid_->gridSize() != size) grid_->setGridSize(size);
    grid_->verticalScrollBar()->setSingleStep(std::max(8, cell / 6));
}

// Covers every photo of the opened category, whatever the filter hides, and is built anew for each
// footer update. The transparent comparison allows lookups by other string types without making a
// std::string.
std::map<std::string, std::int64_t, std::less<>> PhotoGridSelectView::bytesByID() const {
    std::map<std::string, std::int64_t, std::less<>> sizes;
    if (const PhotoCategoryResult* c = model_->category()) {
        for (const PhotoAsset& a : c->items) sizes[a.localIdentifier] = PhotoCleanupPlan::onDiskBytes(a);
    }
    return sizes;
}

// The grid is empty under the filter as soon as nothing in the category is selected, and the
// message then takes its place.
void PhotoGridSelectView::refreshSelection() {
    if (!grid_) return;
    const bool empty = model_->rowCount() == 0;
    grid_->setVisible(!empty);
    empty_->setVisible(empty);
    // The cast holds because rebuild() stores nothing but a SelectAllButton here, and does so
    // before it sets grid_.
    static_cast<SelectAllButton*>(selectAll_)->setAllSelected(allSelected());
    showFooter(Paint::qs(L("photo.selectedCount", std::int64_t(photo_.selection().size()))),
               photo_.selectedBytes(bytesByID()), false);
}

// Asks isHidden() and not isVisible(), so the answer does not depend on whether the window itself
// is on screen.
bool PhotoGridSelectView::emptyMessageShown() const { return empty_ && !empty_->isHidden(); }

bool PhotoGridSelectView::allSelected() const {
    const PhotoCategoryResult* c = model_->category();
    // all_of is true for an empty range, so a category without photos has to be ruled out first;
    // otherwise its circle would show as filled.
    if (!c || c->items.empty()) return false;
    const auto& selection = photo_.selection();
    return std::all_of(c->items.begin(), c->items.end(),
                       [&](const PhotoAsset& a) { return selection.contains(a.localIdentifier); });
}

// Called by the menu as well as from outside. Moving the menu calls this again through its signal,
// but by then the model and the menu both hold the new order, so the second call changes nothing.
// setSelectedOnly() ends its loop the same way.
void PhotoGridSelectView::setSort(PhotoGridSort sort) {
    model_->setSort(sort);
    if (sortMenu_ && sortMenu_->currentIndex() != int(sort)) sortMenu_->setCurrentIndex(int(sort));
}

void PhotoGridSelectView::setSelectedOnly(bool on) {
    model_->setSelectedOnly(on);
    if (selectedOnly_ && selectedOnly_->isChecked() != on) selectedOnly_->setChecked(on);
}

void PhotoGridSelectView::setColumns(int columns) {
    // Any other count is ignored, so columns_ always has an entry in the menu.
    if (std::find(std::begin(kColumnChoices), std::end(kColumnChoices), columns) == std::end(kColumnChoices)) return;
    columns_ = columns;
    // columns_ is already set when the menu's signal leads back here, so the inner call finds the
    // menu in place and only lays out the grid.
    if (density_ && density_->currentData().toInt() != columns) density_->setCurrentIndex(density_->findData(columns));
    layoutGrid();
}

void PhotoGridSelectView::pressSelectAll() {
    const PhotoCategoryResult* c = model_->category();
    if (!c) return;
    // Only this category's photos, also those the filter hides.
    std::vector<std::string> ids;
    ids.reserve(c->items.size());
    for (const PhotoAsset& a : c->items) ids.push_back(a.localIdentifier);
    // A partial selection is completed and only a full one is cleared: with 2 of 5 selected the
    // press selects all 5, and the next one deselects them.
    photo_.setSelected(ids, !allSelected());
}

// The row counts within the shown photos, so the preview gets exactly that list, in the same order
// and narrowed by the same filter.
void PhotoGridSelectView::open(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    photo_.openPreview(model_->shownIDs(), row, std::nullopt);
}

// Hands over the identifier because rows shift: with the filter on, deselecting a photo takes its
// row out of the model.
void PhotoGridSelectView::toggle(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    photo_.toggle(model_->asset(row).localIdentifier);
}

}  // namespace tessary

#include "moc_PhotoGridSelectView.cpp"
