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
#include "ui/photos/PhotoReviewBars.h"
#include "ui/photos/PhotoTiles.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

std::string PhotoSlimView::shortName(const std::string& id) {
    std::size_t start = 0;
    while (start < id.size()) {
        const std::size_t end = id.find('/', start);
        const std::size_t stop = end == std::string::npos ? id.size() : end;
        if (stop > start) return id.substr(start, stop - start);
        start = stop + 1;
    }
    return id.empty() ? L("photo.slim.item") : id;
}

std::int64_t PhotoSlimView::selectionSaving(const std::vector<PhotoAsset>& items, PhotoFindingKind kind,
                                            const std::set<std::string>& selection) {
    std::int64_t saving = 0;
    for (const PhotoAsset& item : items) {
        if (!selection.contains(item.localIdentifier)) continue;
        const std::int64_t difference = item.byteSize - PhotoCleanupPlan::estimatedAfterBytes(item, kind);
        if (difference > 0) saving += difference;
    }
    return saving;
}

PhotoSlimView::PhotoSlimView(PhotoCleanupState& photo, PhotoThumbnailCache& thumbnails, QWidget* parent)
    : PhotoReviewScreen(photo, parent), thumbnails_(thumbnails) {
    rebuild();
}

void PhotoSlimView::rebuild() {
    rows_.clear();
    const PhotoCategoryResult* category = openedCategory();
    const bool live = photo_.openedKind() == PhotoFindingKind::liveSlimmable;
    const auto items = std::int64_t(category ? category->items.size() : 0);
    title_ = category ? Paint::qs(L(live ? "photo.slim.title.live" : "photo.slim.title.compress")) : QString();
    QVBoxLayout* column =
        beginContent(category, title_, Paint::qs(L("photo.grid.sub", items)),
                     Paint::qs(L("photo.savings.save", formatBytes(category ? category->reclaimableBytes() : 0))),
                     Paint::qs(LP("photo.unit.photos", items)));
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
    const std::string metaStart = L(live ? "photo.slim.meta.live" : "photo.slim.meta.compress");
    for (const PhotoAsset& item : category->items) {
        if (!rows_.empty()) list->addWidget(new RuleLine(Theme::divider()));
        Row row;
        row.id = item.localIdentifier;
        row.name = Paint::qs(shortName(item.localIdentifier));
        row.meta = Paint::qs(metaStart + " \u00B7 " + std::to_string(item.pixelWidth) + "\u00D7" +
                             std::to_string(item.pixelHeight));
        row.before = Paint::qs(formatBytes(item.byteSize));
        row.after = Paint::qs(formatBytes(PhotoCleanupPlan::estimatedAfterBytes(item, photo_.openedKind())));
        row.widget = new BeforeAfterRow(thumbnails_, PhotoThumbnailCache::keyFor(item, 52 * 2), row.name, row.meta,
                                        row.before, row.after);
        const std::string id = item.localIdentifier;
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
    for (const Row& row : rows_) row.widget->setSelected(selection.contains(row.id));
    const PhotoCategoryResult* category = openedCategory();
    const std::int64_t saving = category ? selectionSaving(category->items, category->kind, selection) : 0;
    showFooter(Paint::qs(L("photo.selectedCount.slim", std::int64_t(selection.size()))),
               Paint::qs(L("photo.savings.save", formatBytes(saving))));
}

void PhotoSlimView::toggle(const std::string& id) { photo_.toggle(id); }

}  // namespace tessary
