/*
 * Draws the scan results from PhotoCleanupState, rebuilding the widgets from scratch on each
 * change instead of updating them. rebuild() drives it: page() composes the total and the category
 * groups, bar() the bottom bar, and the texts they show are stored on the way, so the accessors
 * report what was drawn. Clicks travel the other way, through the press methods into the state.
 * State signals then come back queued to rebuild().
 */
#include "ui/photos/PhotoResultsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "app/photos/PhotoCleanupPlan.h"
#include "app/photos/PhotoCleanupState.h"
#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"
#include "ui/components/BackButton.h"
#include "ui/components/Card.h"
#include "ui/components/Paint.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/RuleLine.h"
#include "ui/components/SymbolView.h"
#include "ui/photos/PhotoComponents.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

// The unit follows where a kind keeps its findings. A similar category with 3 clusters is counted
// as 3 groups, however many photos those clusters hold.
std::string PhotoResultsView::countText(const PhotoCategoryResult& category) {
    switch (category.kind) {
        case PhotoFindingKind::exactDuplicate:
        case PhotoFindingKind::similar:
        case PhotoFindingKind::duplicateVideo:
            return LP("photo.unit.group", std::int64_t(category.clusters.size()));
        case PhotoFindingKind::slimmableVideo:
            return LP("photo.unit.videos", std::int64_t(category.videos.size()));
        case PhotoFindingKind::screenshot:
        case PhotoFindingKind::blurry:
        case PhotoFindingKind::liveSlimmable:
        case PhotoFindingKind::compressible:
            break;
    }
    // The kinds that break out of the switch land here, and the function still returns a text for
    // a value outside the enumerators.
    return LP("photo.unit.photos", std::int64_t(category.items.size()));
}

// The view holds a reference to the state and no copy, so the state has to outlive it.
PhotoResultsView::PhotoResultsView(PhotoCleanupState& photo, QWidget* parent) : QWidget(parent), photo_(photo) {
    Paint::background(this, Theme::canvas());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);  // its rows are the stops, and scroll into view
    layout->addWidget(scroll_, 1);
    // The first drawing is direct, not queued, so the page exists when the constructor returns. It
    // needs the layout and the scroll area above, since rebuild() writes into both.
    rebuild();
    // Queued: a scan publishes its categories and its figures one after the
    // other, and the page is drawn once for both.
    // The clean-all's figure follows the choices made in the category pages.
    for (auto signal : {&PhotoCleanupState::categoriesChanged, &PhotoCleanupState::videoQualityChanged,
                        &PhotoCleanupState::selectionChanged}) {
        // Queuing also keeps a rebuild from running inside the click that caused it: the row or
        // button just pressed belongs to the widgets that rebuild() throws away.
        connect(&photo_, signal, this, &PhotoResultsView::rebuild, Qt::QueuedConnection);
    }
}

void PhotoResultsView::pressBack() { photo_.backToLanding(); }

void PhotoResultsView::pressRow(PhotoFindingKind kind) { photo_.open(kind); }

// The choices are written before the flow moves on, so whatever reacts to the confirm step already
// finds them in the selection.
void PhotoResultsView::pressCleanAll() {
    photo_.selectAllDefaults();
    photo_.setFlow(PhotoFlow::confirm);
}

// The stored texts are emptied first because group() only appends: without that, 4 rows would be
// listed as 8 after a second run. barText_ has to be reset here too, as bar() is not called when
// there is nothing to save.
void PhotoResultsView::rebuild() {
    photoRows_.clear();
    videoRows_.clear();
    barText_.reset();
    inner_ = page();
    // The old page goes with the scroll area's replacement of it.
    scroll_->setWidget(inner_);
    // The bar sits in the view's own layout, outside the scroll area, so replacing the page does
    // not remove it. The pointer is cleared so that a later rebuild without a bar does not touch a
    // discarded widget.
    if (bar_) {
        layout()->removeWidget(bar_);
        Paint::discard(bar_);
        bar_ = nullptr;
    }
    // At 0 bytes no bar is built and barText() stays empty.
    if (photo_.defaultReclaimable() >= 1) {
        bar_ = bar();
        layout()->addWidget(bar_);
    }
    // The new page has no minimum height yet, and swapping it in need not bring a resize of this
    // view.
    fitHeight();
}

void PhotoResultsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitHeight();
}

// A scroll area sizes its page by its minimum size, which knows nothing of
// wrapped text: the page is held at the height its width needs.
void PhotoResultsView::fitHeight() {
    // Without a page, or with a layout whose height does not depend on its width, the minimum is
    // left alone.
    if (!inner_ || !inner_->layout() || !inner_->layout()->hasHeightForWidth()) return;
    // The total height includes the layout's margins. It is set as a minimum, not a fixed height,
    // so a short page can still grow to fill the viewport.
    inner_->setMinimumHeight(inner_->layout()->totalHeightForWidth(scroll_->viewport()->width()));
}

// Returns a page without a parent, which the scroll area takes over in rebuild(). Building it also
// sets total_ and fills photoRows_ and videoRows_.
QWidget* PhotoResultsView::page() {
    auto* page = new QWidget;
    Paint::background(page, Theme::canvas());
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* block = new QWidget;
    block->setMaximumWidth(1040);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(36, 26, 36, 26);
    column->setSpacing(20);

    auto* backRow = new QHBoxLayout;
    auto* back = new BackButton(Paint::qs(L("photo.results.backHome")));
    connect(back, &QAbstractButton::clicked, this, &PhotoResultsView::pressBack);
    backRow->addWidget(back);
    backRow->addStretch();
    column->addLayout(backRow);

    auto* header = new QVBoxLayout;
    header->setSpacing(16);
    auto* headline = new QHBoxLayout;
    headline->setSpacing(10);
    // One estimated category is enough to mark the whole total as an estimate: 2 GB known exactly
    // plus 500 MB estimated is no exact sum.
    const bool anyEstimate = std::ranges::any_of(
        photo_.categories(), [](const PhotoCategoryResult& c) { return PhotoCleanupPlan::freesAnEstimate(c.action); });
    total_ = Paint::qs(anyEstimate ? formatEstimatedBytes(photo_.totalReclaimable())
                                   : formatBytes(photo_.totalReclaimable()));
    headline->addWidget(Paint::label(total_, Theme::Typography::system(30, QFont::DemiBold), Theme::ink()), 0,
                        Qt::AlignBaseline);
    headline->addWidget(
        Paint::label(Paint::qs(L("photo.results.reclaimable")), Theme::Typography::secondary(), Theme::muted()), 0,
        Qt::AlignBaseline);
    headline->addStretch(1);
    headline->addSpacing(16);
    auto* complete = new QHBoxLayout;
    complete->setSpacing(5);
    complete->addWidget(new SymbolView("checkmark.circle", 13, Theme::greenDark()));
    complete->addWidget(
        Paint::label(Paint::qs(L("photo.results.complete")), Theme::Typography::secondaryStrong(), Theme::greenDark()));
    headline->addLayout(complete);
    header->addLayout(headline);
    header->addWidget(new RuleLine(Theme::line()));
    column->addLayout(header);

    // Both lists keep the order of the state's categories. The pointers are borrowed for this call
    // only; nothing built below holds on to them.
    std::vector<const PhotoCategoryResult*> photos, videos;
    for (const auto& category : photo_.categories()) (isVideo(category.kind) ? videos : photos).push_back(&category);
    auto* list = new QVBoxLayout;
    list->setSpacing(22);
    // A null group is skipped, so an empty one leaves neither a title nor a gap in the list.
    if (auto* g = group("photo.results.group.photos", photos, photoRows_)) list->addWidget(g);
    if (auto* g = group("photo.results.group.videos", videos, videoRows_)) list->addWidget(g);
    column->addLayout(list);
    column->addStretch(1);

    // As wide as the window up to its maximum, then centred.
    block->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // In a viewport 1400 wide the block stops at 1040 and the two spacers share the other 360, 180
    // on each side. At 900 the spacers shrink to nothing.
    outer->addStretch(0);
    outer->addWidget(block, 1, Qt::AlignTop);
    outer->addStretch(0);
    return page;
}

// Gives null for an empty list, otherwise a titled card, and appends one entry to `rows` per line
// in the order shown. The caller has to place the returned box, which has no parent.
QWidget* PhotoResultsView::group(const std::string& titleKey, const std::vector<const PhotoCategoryResult*>& categories,
                                 std::vector<Row>& rows) {
    if (categories.empty()) return nullptr;
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    auto* title = Paint::label(Paint::qs(L(titleKey)), Theme::Typography::sectionTitle(), Theme::ink());
    title->setContentsMargins(0, 6, 0, 0);
    column->addWidget(title);
    auto* card = new Card(8, Qt::white, Theme::border());
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    for (const PhotoCategoryResult* category : categories) {
        // Copied out of the category so that the click handler below holds a value, not a pointer
        // that a later scan could leave stale.
        const PhotoFindingKind kind = category->kind;
        const std::int64_t size = photo_.reclaimableSize(*category);
        Row row{kind,
                // Nothing to free is said as it is, not as "about" nothing.
                Paint::qs(PhotoCleanupPlan::freesAnEstimate(category->action) && size > 0 ? formatEstimatedBytes(size)
                                                                                          : formatBytes(size)),
                Paint::qs(countText(*category))};
        auto* line = new PhotoCategoryRow(PhotoCategoryRow::contentFor(kind, row.sizeText, row.countText));
        connect(line, &QAbstractButton::clicked, this, [this, kind] { pressRow(kind); });
        stack->addWidget(line);
        // Moved only after the line has been built from its texts, since moving the row gives its
        // strings away.
        rows.push_back(std::move(row));
    }
    column->addWidget(card);
    return box;
}

// Also sets barText_, so the accessor and the label share one text. The figure covers the default
// choices alone and can therefore differ from the total at the top of the page.
QWidget* PhotoResultsView::bar() {
    auto* bar = new QWidget;
    Paint::background(bar, Theme::canvas());
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new RuleLine(Theme::line()));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(36, 12, 36, 12);
    // The review's own total: what the clean-all would show next.
    const auto plan = photo_.cleanAllPlan();
    const std::int64_t total = PhotoCleanupPlan::estimatedTotal(plan);
    // Whether this is an estimate is asked of the plan, not of the categories: an estimated
    // category that adds nothing to the plan does not decide the wording here.
    barText_ = Paint::qs(L("photo.results.group.save",
                           PhotoCleanupPlan::freesAnEstimate(plan) ? formatEstimatedBytes(total) : formatBytes(total)));
    row->addWidget(Paint::label(*barText_, Theme::Typography::bodyStrong(), Theme::ink()), 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto* cleanAll = new PrimaryButton(std::string("checklist"), Paint::qs(L("review.action")), 42, false,
                                       PrimaryButton::Tint::blue);
    connect(cleanAll, &QAbstractButton::clicked, this, &PhotoResultsView::pressCleanAll);
    row->addWidget(cleanAll, 0, Qt::AlignVCenter);
    column->addLayout(row);
    return bar;
}

}  // namespace tessary

#include "moc_PhotoResultsView.cpp"
