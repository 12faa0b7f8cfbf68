/*
 * Arranges the tool cards and the recent cleanups, and turns clicks on them into signals. The
 * constructor builds both columns once; after that setBandWidth() only switches their arrangement,
 * and setRecords() only replaces the content of the history card. rebuildHistory() empties that
 * card and fills it again from records_, with either the empty state or up to two rows. The
 * pointers and the divider count read by the getters are reset in the same pass, so they describe
 * the list now on screen.
 */
#include "ui/disk/HomeUtilitySection.h"

#include <QBoxLayout>
#include <QLabel>

#include "core/i18n/Localization.h"
#include "ui/components/Card.h"
#include "ui/components/IconBox.h"
#include "ui/components/LinkButton.h"
#include "ui/components/Paint.h"
#include "ui/disk/HomeHistoryRow.h"
#include "ui/disk/HomeToolCard.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

// With titleStretch 0 the title leaves the free room to what the caller adds, as the tools header
// does for its hint. The history header passes 1, so its title takes the room beside the link.
QHBoxLayout* headerRow(const std::string& titleKey, int titleStretch = 0) {
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    // Wraps in a narrow column instead of being cut (long German words). A
    // wrapping label asks for less than its width, so a title with the row's
    // free room as its stretch keeps one line wherever it fits.
    header->addWidget(Paint::label(Paint::qs(L(titleKey)), Theme::Typography::sectionTitle(), Theme::ink(), true),
                      titleStretch, Qt::AlignBaseline);
    return header;
}

// The line sits in a holder because the history layout has no margins of its own; the holder
// insets it by 14, the same as the rows' content.
QWidget* divider() {
    auto* holder = new QWidget;
    auto* l = new QHBoxLayout(holder);
    l->setContentsMargins(14, 0, 14, 0);
    auto* line = new QWidget;
    line->setFixedHeight(1);
    Paint::background(line, Theme::line());
    l->addWidget(line);
    return holder;
}

}  // namespace

HomeUtilitySection::HomeUtilitySection(QWidget* parent) : QWidget(parent) {
    arrangement_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    arrangement_->setContentsMargins(0, 4, 0, 0);

    // Tools.
    toolsColumn_ = new QWidget;
    auto* tools = new QVBoxLayout(toolsColumn_);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(12);
    auto* toolsHeader = headerRow("home.tools.title");
    auto* hint = Paint::label(Paint::qs(L("home.tools.hint")), Theme::Typography::caption(), Theme::muted(), true);
    toolsHeader->addWidget(hint, 1, Qt::AlignBaseline);
    tools->addLayout(toolsHeader);
    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    // The order matters: the connections below pick the signal by index, and toolCard() hands out
    // cards by the same index.
    tools_ = {
        new HomeToolCard("app.badge", Theme::blue(), Theme::iconBoxBlue(), Paint::qs(L("nav.uninstall")),
                         Paint::qs(L("home.tool.uninstallHint"))),
        new HomeToolCard("folder", Theme::amberDark(), Theme::amberBg(), Paint::qs(L("home.tool.folder")),
                         Paint::qs(L("home.tool.folderHint"))),
        new HomeToolCard("video", Theme::purple(), Theme::purpleBg(), Paint::qs(L("home.tool.video")),
                         Paint::qs(L("home.tool.videoHint"))),
    };
    // Unaligned, each card fills the row's height: a hint that wraps to more
    // lines in one card (a long German word) makes the whole row taller.
    for (auto* card : tools_) cards->addWidget(card, 1);
    connect(tools_[0], &QAbstractButton::clicked, this, &HomeUtilitySection::uninstallRequested);
    connect(tools_[1], &QAbstractButton::clicked, this, &HomeUtilitySection::folderRequested);
    connect(tools_[2], &QAbstractButton::clicked, this, &HomeUtilitySection::videoRequested);
    tools->addLayout(cards);
    tools->addStretch();

    // Recent cleanups.
    historyColumn_ = new QWidget;
    auto* history = new QVBoxLayout(historyColumn_);
    history->setContentsMargins(0, 0, 0, 0);
    history->setSpacing(12);
    auto* historyHeader = headerRow("home.history.title", 1);
    viewAll_ = new LinkButton(Paint::qs(L("home.history.all")), Theme::Typography::captionStrong(), Theme::blueDeep(),
                              "chevron.right", 9);
    // The empty id asks for the whole history; a row sends its record's id through the same
    // signal.
    connect(viewAll_, &QAbstractButton::clicked, this, [this] { emit historyRequested(QString()); });
    historyHeader->addWidget(viewAll_, 0, Qt::AlignBaseline);
    history->addLayout(historyHeader);
    historyCard_ = new Card(14, Theme::white(), Theme::border());
    historyCard_->setMinimumHeight(124);
    historyLayout_ = new QVBoxLayout(historyCard_);
    historyLayout_->setContentsMargins(0, 0, 0, 0);
    historyLayout_->setSpacing(0);
    history->addWidget(historyCard_);
    history->addStretch();

    arrangement_->addWidget(toolsColumn_);
    arrangement_->addWidget(historyColumn_, 1);
    // Needs viewAll_ and historyLayout_, so it runs after both columns are built. With records_
    // still empty it shows the empty state until setRecords() is called.
    rebuildHistory();
    // Starts in the wide arrangement, so direction, spacing and column widths are set even before
    // the owner passes a real width.
    setBandWidth(kWideWidth);
}

// The 24 is the gap between the columns, taken off before the split. A band of 1000 gives 976 x
// 0.61 = 595.36, which setBandWidth() cuts to 595; a band of 799 gives 0 because it is stacked.
double HomeUtilitySection::toolsColumnWidth(double bandWidth) {
    return bandWidth >= kWideWidth ? (bandWidth - 24) * 0.61 : 0;
}

double HomeUtilitySection::toolsColumnWidth() const { return toolsColumnWidth(width_); }

// Each branch sets every property the other one changes, so the width may cross kWideWidth in
// either direction any number of times. width_ must be stored first, as toolsColumnWidth() reads
// it.
void HomeUtilitySection::setBandWidth(double width) {
    width_ = width;
    wide_ = width >= kWideWidth;
    if (wide_) {
        arrangement_->setDirection(QBoxLayout::LeftToRight);
        arrangement_->setSpacing(24);
        toolsColumn_->setFixedWidth(static_cast<int>(toolsColumnWidth()));
        // The history takes what the tools leave; its rows' own widths
        // must not widen the page beyond the window (a narrow window in a
        // language of long words).
        historyColumn_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    } else {
        arrangement_->setDirection(QBoxLayout::TopToBottom);
        arrangement_->setSpacing(22);
        // Undoes setFixedWidth(), which pins both minimum and maximum; otherwise the stacked tools
        // would keep their old wide-mode width.
        toolsColumn_->setMinimumWidth(0);
        toolsColumn_->setMaximumWidth(QWIDGETSIZE_MAX);
        historyColumn_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
}

void HomeUtilitySection::setRecords(const std::vector<CleanRecord>& records) {
    records_ = records;
    rebuildHistory();
}

bool HomeUtilitySection::emptyStateShown() const { return emptyState_ != nullptr; }

void HomeUtilitySection::rebuildHistory() {
    // takeAt() passes the layout item to the caller, and deleting the item does not delete its
    // widget, so the two are disposed of separately. The trailing stretch is an item without a
    // widget.
    while (auto* item = historyLayout_->takeAt(0)) {
        // Hidden at once: a widget left to its deletion would still paint
        // over the list built in its place.
        if (auto* w = item->widget()) Paint::discard(w);
        delete item;
    }
    // These point at widgets just discarded, so they are cleared before anything new is built;
    // emptyStateShown() depends on the null.
    rows_.clear();
    dividers_ = 0;
    emptyState_ = nullptr;
    // Without records there is no history to open, so the link is hidden.
    viewAll_->setVisible(!records_.empty());

    if (records_.empty()) {
        emptyState_ = new QWidget;
        emptyState_->setMinimumHeight(124);
        auto* row = new QHBoxLayout(emptyState_);
        row->setContentsMargins(16, 16, 16, 16);
        row->setSpacing(12);
        row->addWidget(new IconBox("clock.arrow.circlepath", Theme::muted(), Theme::surface(), 32, 16, 9), 0,
                       Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(7);
        texts->addWidget(
            Paint::label(Paint::qs(L("trash.empty.title")), Theme::Typography::bodyStrong(), Theme::ink()));
        texts->addWidget(
            Paint::label(Paint::qs(L("trash.empty.desc")), Theme::Typography::secondary(), Theme::muted(), true));
        row->addLayout(texts, 1);
        historyLayout_->addWidget(emptyState_, 0, Qt::AlignVCenter);
        return;
    }
    // Takes the first records as they come, without sorting, so the caller has to pass them newest
    // first.
    const std::size_t shown = std::min<std::size_t>(2, records_.size());
    for (std::size_t i = 0; i < shown; ++i) {
        // Dividers go between rows only: one record gives none, two give one.
        if (i >= 1) {
            historyLayout_->addWidget(divider());
            ++dividers_;
        }
        auto* row = new HomeHistoryRow(records_[i]);
        // Captured by value, so the click handler does not depend on records_, which setRecords()
        // replaces.
        const QString id = Paint::qs(records_[i].id.text());
        connect(row, &QAbstractButton::clicked, this, [this, id] { emit historyRequested(id); });
        historyLayout_->addWidget(row);
        rows_.push_back(row);
    }
    // Keeps the rows at the top when the card is taller than they are, as its minimum height of
    // 124 allows with a single row.
    historyLayout_->addStretch();
}

}  // namespace tessary

#include "moc_HomeUtilitySection.cpp"
