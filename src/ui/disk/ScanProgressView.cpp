/*
 * Shows the progress of a running scan or cleanup as one card below a back button. Change signals
 * from the navigation and clean states lead through scheduleRefresh() and a single-shot timer to
 * refresh(), which reads the latest values from those states. refresh() keeps the scan card or the
 * cleanup card, depending on whether a cleanup progress is present, and swaps them when that
 * changes. The two build methods only create widgets and store pointers to them; refresh() fills
 * in the values afterwards. The text accessors return an empty result for a card that isn't up.
 */
#include "ui/disk/ScanProgressView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/disk/CleanState.h"
#include "app/shell/NavigationState.h"
#include "core/i18n/Localization.h"
#include "ui/components/AdminAuthorizationWaitingNote.h"
#include "ui/components/Card.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/Keyboard.h"
#include "ui/components/Paint.h"
#include "ui/components/RuleLine.h"
#include "ui/components/Spinner.h"
#include "ui/components/SymbolTextButton.h"
#include "ui/components/SymbolView.h"
#include "ui/components/UiText.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
// Both states are held by reference, so they must outlive this widget.
ScanProgressView::ScanProgressView(const QString& title, NavigationState& navigation, const CleanState& clean,
                                   QWidget* parent)
    : QWidget(parent), title_(title), navigation_(navigation), clean_(clean) {
    Paint::background(this, Theme::canvas());

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(36, 36, 36, 36);
    // Centred, as wide as the area allows up to its maximum.
    auto* page = new QWidget;
    page->setMaximumWidth(1040);
    outer->addStretch(0);
    outer->addWidget(page, 1);
    outer->addStretch(0);
    column_ = new QVBoxLayout(page);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(22);
    back_ = new SymbolTextButton("chevron.left", text("nav.smartScan"), Theme::Typography::secondaryStrong(),
                                 Theme::blueDeep());
    Keyboard::setEscapeAction(back_);
    // Leaves the work running: the overview is shown over it.
    connect(back_, &QAbstractButton::clicked, &navigation_, &NavigationState::showDiskOverview);
    column_->addWidget(back_, 0, Qt::AlignLeft);
    // The button is at index 0 and this stretch at 1; refresh() inserts the card at 1, which
    // pushes the stretch below it and keeps the card at the top.
    column_->addStretch(1);

    redraw_.setSingleShot(true);
    connect(&redraw_, &QTimer::timeout, this, &ScanProgressView::refresh);
    // Both states feed the same timer, so changes in both within one interval cost a single
    // redraw.
    connect(&navigation_, &NavigationState::flowChanged, this, &ScanProgressView::scheduleRefresh);
    connect(&clean_, &CleanState::cleanProgressChanged, this, &ScanProgressView::scheduleRefresh);
    // Builds the first card at once, as card_ is still null here.
    refresh();
}

// 3 of 8 gives 37.5 and so 37; 0 of 0 divides by 1 and gives 0; 5 of 4 gives 125.
std::int64_t ScanProgressView::percent(std::int64_t completed, std::int64_t total) {
    const double value = 100.0 * static_cast<double>(completed) / static_cast<double>(std::max<std::int64_t>(total, 1));
    return static_cast<std::int64_t>(value);
}

// A pending redraw is left as it is, not restarted, so a steady stream of signals can't keep
// putting it off. With the last redraw 40 ms ago the timer waits 110 ms; with 400 ms it waits 0
// and fires from the event loop.
void ScanProgressView::scheduleRefresh() {
    if (redraw_.isActive()) return;
    const qint64 since = sinceRedraw_.isValid() ? sinceRedraw_.elapsed() : kRedrawInterval;
    redraw_.start(static_cast<int>(std::max<qint64>(0, kRedrawInterval - since)));
}

void ScanProgressView::refresh() {
    // A direct call also covers a redraw that was pending, and the interval counts anew from here.
    redraw_.stop();
    sinceRedraw_.start();
    const bool cleaning = clean_.cleanProgress().has_value();
    // True on the first call, and whenever the kind of card shown no longer matches the state.
    // Otherwise the card stays and only its contents change.
    if (cleaning != (cleanupCard_ != nullptr) || card_ == nullptr) {
        if (card_) {
            column_->removeWidget(card_);
            Paint::discard(card_);
        }
        // These pointers double as flags for what is on screen, so they must not outlast the old
        // card. summary_ and percent_ keep their old values, which is why their accessors test
        // cleanupCard_ too.
        card_ = nullptr;
        cleanupCard_ = nullptr;
        detail_ = nullptr;
        adminNote_ = nullptr;
        if (cleaning) {
            buildCleanupCard();
        } else {
            buildScanCard();
        }
        column_->insertWidget(1, card_);
    }
    if (!cleaning) {
        detail_->setText(Paint::qs(navigation_.flow().detail()));
        return;
    }
    const DiskCleanProgress& p = *clean_.cleanProgress();
    summary_->setText(Paint::qs(LP("cleanup.progress.summary", p.totalItems, p.completedItems)));
    percent_->setText(QString::number(percent(p.completedItems, p.totalItems)) + QStringLiteral("%"));
    // The bar takes int, the counts are 64-bit. The maximum is at least 1 because a QProgressBar
    // with the range 0 to 0 shows a busy indicator. It is set before the value, whose clamp reads
    // it: 5 of 4 fills the bar at 4, though the label says 125%.
    bar_->setMaximum(static_cast<int>(std::clamp<std::int64_t>(p.totalItems, 1, INT32_MAX)));
    bar_->setValue(static_cast<int>(std::clamp<std::int64_t>(p.completedItems, 0, bar_->maximum())));
    bar_->setAccessibleName(summary_->text());
    freed_->setText(Paint::qs(L("cleanup.progress.freed", formatBytes(p.freedBytes))));
    planned_->setText(Paint::qs(L("cleanup.progress.planned", formatBytes(p.plannedBytes))));

    // The note is created and removed only when the waiting flag changes, and survives the redraws
    // between. Index 1 puts it between the header and the bar.
    if (p.awaitingAuthorization && !adminNote_) {
        adminNote_ = new AdminAuthorizationWaitingNote;
        cardColumn_->insertWidget(1, adminNote_);
    } else if (!p.awaitingAuthorization && adminNote_) {
        cardColumn_->removeWidget(adminNote_);
        delete adminNote_;
        adminNote_ = nullptr;
    }

    // Index 0 is the heading and stays. takeAt() hands over the layout item but doesn't delete its
    // widget, so both are deleted here.
    while (activeList_->count() > 1) {
        QLayoutItem* item = activeList_->takeAt(1);
        delete item->widget();
        delete item;
    }
    // This placeholder doesn't get the object name of the rows, so activeNames() leaves it out.
    if (p.activeNames.empty()) {
        activeList_->addWidget(Paint::label(text("scan.step.deleting"), Theme::Typography::body(), Theme::muted()));
    }
    for (const auto& name : p.activeNames) {
        auto* row = new QWidget;
        // activeNames() finds the rows by this name.
        row->setObjectName(QStringLiteral("activeName"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addWidget(new SymbolView("folder", 14, Theme::slate()));
        line->addWidget(new ElidedLabel(Paint::qs(name), Theme::Typography::body(), Theme::slate()), 1);
        activeList_->addWidget(row);
    }
}

// Leaves cleanupCard_ null, which is how refresh() knows that the scan card is up.
void ScanProgressView::buildScanCard() {
    auto* card = new Card(8, Theme::surface(), Theme::surface());
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(16);
    row->addWidget(new Spinner(Theme::blue()), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->addWidget(Paint::label(title_, Theme::Typography::pageTitle(), Theme::ink()));
    detail_ = new ElidedLabel({}, Theme::Typography::secondary(), Theme::muted(), 2);
    texts->addWidget(detail_);
    row->addLayout(texts, 1);
    row->addSpacing(12);
    card_ = card;
}

void ScanProgressView::buildCleanupCard() {
    auto* card = new Card(8, Theme::surface(), Theme::line());
    card->setMaximumWidth(740);
    cardColumn_ = new QVBoxLayout(card);
    cardColumn_->setContentsMargins(24, 24, 24, 24);
    cardColumn_->setSpacing(22);

    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    header->addWidget(new Spinner(Theme::blue()), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->addWidget(Paint::label(title_, Theme::Typography::pageTitle(), Theme::ink()));
    summary_ = Paint::label({}, Theme::Typography::secondary(), Theme::muted());
    texts->addWidget(summary_);
    header->addLayout(texts, 1);
    header->addSpacing(12);
    percent_ = Paint::label({}, Theme::Typography::monospacedDigits(Theme::Typography::system(17, QFont::DemiBold)),
                            Theme::blueDeep());
    header->addWidget(percent_, 0, Qt::AlignTop);
    // The header must be the first entry and the bar the next, as refresh() inserts the
    // administrator note at index 1.
    cardColumn_->addLayout(header);

    bar_ = new QProgressBar;
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    QPalette pal = bar_->palette();
    pal.setColor(QPalette::Highlight, Theme::blue());
    bar_->setPalette(pal);
    cardColumn_->addWidget(bar_);

    auto* sizes = new QHBoxLayout;
    sizes->setSpacing(12);
    freed_ = Paint::label({}, Theme::Typography::bodyStrong(), Theme::ink());
    planned_ = Paint::label({}, Theme::Typography::secondary(), Theme::muted());
    sizes->addWidget(freed_);
    sizes->addStretch(1);
    sizes->addWidget(planned_);
    cardColumn_->addLayout(sizes);
    cardColumn_->addWidget(new RuleLine(Theme::line()));

    activeList_ = new QVBoxLayout;
    activeList_->setSpacing(10);
    activeList_->addWidget(
        Paint::label(text("cleanup.progress.active"), Theme::Typography::secondaryStrong(), Theme::muted()));
    cardColumn_->addLayout(activeList_);
    // Leading, at most 740 wide: the card never stretches to the page.
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(card, 1);
    row->addStretch(0);
    // card_ is what the page column holds and refresh() discards; the card goes with it as a child
    // of the holder. cleanupCard_ points to the inner card.
    card_ = holder;
    cleanupCard_ = card;
}

QString ScanProgressView::detailText() const { return detail_ ? detail_->text() : QString(); }
QString ScanProgressView::percentText() const { return percent_ && cleanupCard_ ? percent_->text() : QString(); }
QString ScanProgressView::summaryText() const { return summary_ && cleanupCard_ ? summary_->text() : QString(); }

QStringList ScanProgressView::activeNames() const {
    QStringList names;
    if (!cleanupCard_) return names;
    for (auto* row : cleanupCard_->findChildren<QWidget*>(QStringLiteral("activeName"))) {
        if (auto* label = row->findChild<ElidedLabel*>()) names << label->text();
    }
    return names;
}

}  // namespace tessary

#include "moc_ScanProgressView.cpp"
