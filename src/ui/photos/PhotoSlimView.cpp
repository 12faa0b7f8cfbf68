/*
 * Lists the photos of the opened category as before-and-after rows and turns the current selection
 * into a footer with a count and an estimated saving. rebuild() makes the widgets and a Row for
 * each photo from the category that PhotoCleanupState has open, and refreshSelection() later only
 * re-marks those rows and rewrites the footer. A tap goes the other way: the row reports it,
 * toggle() hands the id to the shared state, and the marks are read back from that state's
 * selection. The same code serves Live Photos and compressible photos; the opened kind picks the
 * wording and the size estimate.
 */
#include "ui/photos/PhotoSlimView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/photos/PhotoCleanupPlan.h"
#include "app/photos/PhotoCleanupState.h"
#include "core/i18n/Localization.h"
#include "ui/components/Card.h"
#include "ui/components/Paint.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/RuleLine.h"
#include "ui/photos/PhotoAssetText.h"
#include "ui/photos/PhotoReviewBars.h"
#include "ui/photos/PhotoTiles.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

// Joins the parts with middle dots, as in "action · 4032×3024 · folder · date".
std::string PhotoSlimView::rowMeta(const PhotoAsset& item, bool live) {
    std::string meta = L(live ? "photo.slim.meta.live" : "photo.slim.meta.compress") + " \u00B7 " +
                       std::to_string(item.pixelWidth) + "\u00D7" + std::to_string(item.pixelHeight) + " \u00B7 " +
                       PhotoAssetText::folder(item.relativePath);
    // The separator is added together with the date, so a photo without one does not end in a
    // stray dot.
    if (auto date = PhotoAssetText::date(item.creationDate); !date.empty()) meta += " \u00B7 " + date;
    return meta;
}

std::int64_t PhotoSlimView::selectionSaving(const std::vector<PhotoAsset>& items, PhotoFindingKind kind,
                                            const std::set<std::string>& selection) {
    std::int64_t saving = 0;
    for (const PhotoAsset& item : items) {
        if (!selection.contains(item.localIdentifier)) continue;
        // A photo of 5 MB estimated at 3 MB adds 2 MB; one estimated at 6 MB gives -1 MB and is
        // skipped, so it cannot eat into what the others save.
        const std::int64_t difference =
            PhotoCleanupPlan::onDiskBytes(item) - PhotoCleanupPlan::estimatedAfterBytes(item, kind);
        if (difference > 0) saving += difference;
    }
    return saving;
}

PhotoSlimView::PhotoSlimView(PhotoCleanupState& photo, PhotoThumbnailCache& thumbnails, QWidget* parent)
    : PhotoReviewScreen(photo, parent), thumbnails_(thumbnails) {
    // The class is final, so this virtual call runs the rebuild() below even from the constructor.
    // It needs thumbnails_, which the initializer list has bound by now.
    rebuild();
}

void PhotoSlimView::rebuild() {
    // Emptied before the early return below, so that refreshSelection() never walks rows of the
    // previous content.
    rows_.clear();
    const PhotoCategoryResult* category = openedCategory();
    const bool live = photo_.openedKind() == PhotoFindingKind::liveSlimmable;
    const auto items = std::int64_t(category ? category->items.size() : 0);
    title_ = category ? Paint::qs(L(live ? "photo.slim.title.live" : "photo.slim.title.compress")) : QString();
    // What re-encoding saves is known only once it is done: the figures here
    // are estimates and say so.
    QVBoxLayout* column = beginContent(category, title_, Paint::qs(LP("photo.grid.sub", items)),
                                       Paint::qs(LP("photo.unit.photos", items)));
    // From here on category is dereferenced unchecked, so beginContent must not return a column
    // when it was given no category.
    if (!column) return;

    auto* body = new QWidget;
    Paint::background(body, Qt::white);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(36, 24, 36, 24);
    bodyColumn->setSpacing(16);
    QColor border = Theme::green();
    border.setAlphaF(0.25f);
    bodyColumn->addWidget(PhotoReviewBars::banner("checkmark.shield.fill", Theme::green(),
                                                  Paint::qs(L("photo.slim.note")), Theme::greenDark(),
                                                  Theme::greenBg2(), border));
    auto* card = new Card;
    auto* list = new QVBoxLayout(card);
    list->setContentsMargins(18, 0, 18, 0);
    list->setSpacing(0);
    for (const PhotoAsset& item : category->items) {
        // The rule goes in front of a row, not after it: the first row has none above it and the
        // last none below.
        if (!rows_.empty()) list->addWidget(new RuleLine(Theme::divider()));
        Row row;
        row.id = item.localIdentifier;
        row.name = Paint::qs(PhotoAssetText::name(item));
        row.meta = Paint::qs(rowMeta(item, live));
        row.before = Paint::qs(formatBytes(PhotoCleanupPlan::onDiskBytes(item)));
        row.after = Paint::qs(formatEstimatedBytes(PhotoCleanupPlan::estimatedAfterBytes(item, photo_.openedKind())));
        row.tooltip = Paint::qs(PhotoAssetText::tooltip(item));
        // The thumbnail is asked for at 104 pixels, twice the 52 points it is drawn at.
        row.widget = new BeforeAfterRow(thumbnails_, PhotoThumbnailCache::keyFor(item, 52 * 2), row.name, row.meta,
                                        row.before, row.after);
        row.widget->setToolTip(row.tooltip);
        // The handler needs its own copy of the id, since item refers into the category's list and
        // row is moved away below.
        const std::string id = item.localIdentifier;
        // The reported value is ignored: the state flips the id itself, and refreshSelection()
        // sets the circle from the result.
        connect(row.widget, &BeforeAfterRow::selectionToggled, this, [this, id](bool) { toggle(id); });
        list->addWidget(row.widget);
        rows_.push_back(std::move(row));
    }
    bodyColumn->addWidget(card);
    bodyColumn->addStretch(1);
    column->addWidget(PhotoReviewBars::scrollArea(body), 1);
    finishContent(column);
}

void PhotoSlimView::refreshSelection() {
    const auto& selection = photo_.selection();
    // setSelected emits nothing, so marking the rows here does not come back as another toggle.
    for (const Row& row : rows_) row.widget->setSelected(selection.contains(row.id));
    const PhotoCategoryResult* category = openedCategory();
    // With no category open the saving is 0, while the count below still comes from the selection
    // itself.
    const std::int64_t saving = category ? selectionSaving(category->items, category->kind, selection) : 0;
    showFooter(Paint::qs(L("photo.selectedCount.slim", std::int64_t(selection.size()))), saving, true);
}

void PhotoSlimView::toggle(const std::string& id) { photo_.toggle(id); }

}  // namespace tessary

#include "moc_PhotoSlimView.cpp"
