/*
 * Shows a cleanup's result in two parts with different lifetimes. The constructor makes the scroll
 * area and the footer once; rebuild() fills the scrolled content from the clean state's current
 * result and runs again at each cleanResultChanged. Requests to reveal a path, from the failure
 * rows or from the details sheet, go through connectFailureRequests() to the navigation state. The
 * title, figure and row accessors look the widgets up under content_ by object name or type, so
 * they report what the page holds, and those names must stay in step with the code that builds it.
 */
#include "ui/disk/DoneView.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "app/disk/CleanState.h"
#include "app/insights/DeepReportState.h"
#include "app/shell/NavigationState.h"
#include "core/i18n/Localization.h"
#include "core/telemetry/AnalyticsTracker.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/Keyboard.h"
#include "ui/components/OutcomeBadge.h"
#include "ui/components/Paint.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/RuleLine.h"
#include "ui/components/SecondaryButton.h"
#include "ui/disk/CleanupDetailsView.h"
#include "ui/disk/CleanupFailureRow.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

// The block has no parent until the caller adds it to a layout, which then hands it to the page.
// figureTexts() finds the value label by its object name, so the caption beside it is left out of
// that list.
QWidget* statBlock(const QString& value, const QString& label) {
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("figure"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(5);
    auto* v = Paint::label(value, Theme::Typography::system(21, QFont::Black), Theme::ink());
    v->setObjectName(QStringLiteral("figureValue"));
    column->addWidget(v, 0, Qt::AlignHCenter);
    column->addWidget(Paint::label(label, Theme::Typography::system(12, QFont::Medium), Theme::faint()), 0,
                      Qt::AlignHCenter);
    return block;
}

}  // namespace

DoneView::DoneView(const CleanState& clean, NavigationState& navigation, DeepReportState& report, QWidget* parent)
    : QWidget(parent), clean_(clean), navigation_(navigation), report_(report) {
    Paint::background(this, Theme::canvas());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget;
    scroll->setWidget(content_);
    outer->addWidget(scroll, 1);
    outer->addWidget(new RuleLine(Theme::line()));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(36, 12, 36, 12);
    footer->setSpacing(12);
    // Decided once, when the view is made: the footer is not part of rebuild(), so a later change
    // of mode or summary neither adds nor removes this button. When either condition fails,
    // backToReport_ stays null.
    if (navigation_.cleanMode() == CleanMode::deep && report_.deepSummary()) {
        auto* back = new SecondaryButton("arrow.left", Paint::qs(L("deep.nav.backToReport")));
        connect(back, &QAbstractButton::clicked, &report_, &DeepReportState::backToDeepReport);
        Keyboard::setEscapeAction(back);
        footer->addWidget(back);
        backToReport_ = back;
    }
    footer->addStretch(1);
    auto* details = new SecondaryButton("doc.text", Paint::qs(L("done.details")));
    connect(details, &QAbstractButton::clicked, this, &DoneView::showDetails);
    footer->addWidget(details);
    details_ = details;
    auto* overview = new PrimaryButton("square.grid.2x2", Paint::qs(L("nav.smartScan")), 46);
    connect(overview, &QAbstractButton::clicked, &navigation_, &NavigationState::showDiskOverview);
    footer->addWidget(overview);
    overview_ = overview;
    outer->addLayout(footer);

    // The signal tells only of later changes, so the first build is made by hand; without it the
    // page would stay empty until the result next changed.
    connect(&clean_, &CleanState::cleanResultChanged, this, &DoneView::rebuild);
    rebuild();
}

// A missing result counts as nothing cleaned and nothing failed, so the badge and title have a
// state to show in that case too. With 12 cleaned items and 3 failures the state is chosen from
// (12, 3).
CleanupOutcomeState DoneView::outcome() const {
    const auto& r = clean_.cleanResult();
    if (!r) return cleanupOutcomeState(0, 0);
    return cleanupOutcomeState(static_cast<std::int64_t>(r->cleanedItems.size()), r->failedCount);
}

// The source is told apart by its dynamic type, because a failure row and the details view each
// declare their own revealRequested signal; an object of another type is left unconnected. Using
// this view as the context ends the connection when the view is destroyed, before the captured
// pointer could dangle.
void DoneView::connectFailureRequests(QObject* source) {
    auto reveal = [this](const QString& path) { navigation_.revealQuietly({path.toStdString()}); };
    if (auto* row = qobject_cast<CleanupFailureRow*>(source)) {
        connect(row, &CleanupFailureRow::revealRequested, this, reveal);
    } else if (auto* details = qobject_cast<CleanupDetailsView*>(source)) {
        connect(details, &CleanupDetailsView::revealRequested, this, reveal);
    }
}

void DoneView::rebuild() {
    // This has to come first: Qt does not install a second layout on a widget that still has one,
    // so the new layout below needs the old one gone.
    Paint::discardContent(content_);
    auto* outer = new QHBoxLayout(content_);
    outer->setContentsMargins(36, 28, 36, 28);
    auto* page = new QWidget;
    // The page takes the width up to this limit and the spacer after it takes the rest, which
    // keeps the page at the left. With content 1100 wide, the margins leave 1028, of which the
    // page gets 920.
    page->setMaximumWidth(920);
    outer->addWidget(page, 1);
    outer->addStretch(0);
    column_ = new QVBoxLayout(page);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(20);

    const auto& r = clean_.cleanResult();
    const CleanupOutcomeState state = outcome();
    const QColor color = Theme::color(tessary::color(state));
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new OutcomeBadge(std::string(icon(state)), color));
    auto* title = Paint::label(Paint::qs(L(titleKey(state))), Theme::Typography::pageTitle(), Theme::ink());
    title->setObjectName(QStringLiteral("outcomeTitle"));
    header->addWidget(title, 1);
    column_->addLayout(header);

    // The figures are built with or without a result. Without one they read zero bytes, zero files
    // and a dash for the duration, while both lists below are left out.
    auto* stats = new QWidget;
    auto* statsColumn = new QVBoxLayout(stats);
    statsColumn->setContentsMargins(0, 0, 0, 0);
    statsColumn->setSpacing(0);
    statsColumn->addWidget(new RuleLine(Theme::line()));
    auto* figures = new QHBoxLayout;
    figures->setContentsMargins(0, 14, 0, 14);
    figures->setSpacing(0);
    figures->addWidget(statBlock(Paint::qs(formatBytes(r ? r->freedBytes : 0)), Paint::qs(L("done.freed"))), 1);
    auto* rule1 = new RuleLine(Theme::line(), 0, Qt::Vertical);
    rule1->setFixedHeight(46);
    figures->addWidget(rule1);
    figures->addWidget(statBlock(Paint::qs(LNumber(r ? r->fileCount : 0)), Paint::qs(L("done.fileCount"))), 1);
    auto* rule2 = new RuleLine(Theme::line(), 0, Qt::Vertical);
    rule2->setFixedHeight(46);
    figures->addWidget(rule2);
    figures->addWidget(
        statBlock(r ? Paint::qs(r->durationText()) : QStringLiteral("\u2014"), Paint::qs(L("done.duration"))), 1);
    statsColumn->addLayout(figures);
    statsColumn->addWidget(new RuleLine(Theme::line()));
    column_->addWidget(stats);

    if (r && !r->failures.empty()) {
        auto* list = Paint::sectionList(Paint::qs(L("done.unprocessedTitle")), Theme::amberDark());
        // The smaller of the two numbers keeps the index in range: 7 failures give 5 rows, 3
        // failures give 3.
        const auto n = std::min<std::size_t>(r->failures.size(), kShownFailures);
        for (std::size_t i = 0; i < n; ++i) {
            auto* row = new CleanupFailureRow(r->failures[i]);
            row->setContentsMargins(0, 9, 0, 9);
            connectFailureRequests(row);
            list->addWidget(row);
            list->addWidget(new RuleLine(Theme::line()));
        }
        column_->addLayout(list);
    }
    // An empty list is skipped together with its title, so no heading stands over nothing.
    if (r && !r->cleanedItems.empty()) {
        auto* list = Paint::sectionList(Paint::qs(L("done.detailsTitle")), Theme::ink());
        const auto n = std::min<std::size_t>(r->cleanedItems.size(), kShownItems);
        for (std::size_t i = 0; i < n; ++i) {
            const auto& item = r->cleanedItems[i];
            auto* row = new QWidget;
            // itemRowCount() counts the rows by this name; renaming it here alone would make that
            // count zero.
            row->setObjectName(QStringLiteral("cleanedItem"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 10, 0, 10);
            line->setSpacing(12);
            line->addWidget(Paint::label(Paint::qs(item.name), Theme::Typography::bodyStrong(), Theme::ink()));
            // Only the path has a stretch, so it takes the width left over by the name and the
            // size.
            line->addWidget(
                new ElidedLabel(Paint::qs(tildePath(item.url.path)), Theme::Typography::path(), Theme::muted()), 1);
            line->addSpacing(12);
            line->addWidget(
                Paint::label(Paint::qs(formatBytes(item.size)), Theme::Typography::secondaryStrong(), Theme::ink()));
            list->addWidget(row);
            list->addWidget(new RuleLine(Theme::line()));
        }
        column_->addLayout(list);
    }
    // Takes the spare height, so a short result stays at the top instead of being spread over the
    // page.
    column_->addStretch(1);
}

// Each call records the opening first, with zeros when there is no result, and then builds a new
// sheet. The event carries counts and byte sizes, not item names or paths.
void DoneView::showDetails() {
    const auto& r = clean_.cleanResult();
    const std::int64_t freed = r ? r->freedBytes : 0;
    AnalyticsTracker::shared().track(AnalyticsEvent::doneDetailsOpened,
                                     {{"cleaned_count", static_cast<std::int64_t>(r ? r->cleanedItems.size() : 0)},
                                      {"freed_bytes", freed},
                                      {"bytes_bucket", std::string(AnalyticsTracker::bytesBucket(freed))},
                                      {"failed_count", r ? r->failedCount : std::int64_t{0}}});
    // At most one sheet stays open. The dialog deletes itself on closing, and sheet_ is a
    // QPointer, so it turns null by itself when the user closes the sheet and this test then skips
    // it.
    if (sheet_) sheet_->close();
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFixedSize(CleanupDetailsView::kSize);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 0);
    auto* view = new CleanupDetailsView(r);
    connect(view, &CleanupDetailsView::closeRequested, dialog, &QDialog::close);
    connectFailureRequests(view);
    column->addWidget(view);
    sheet_ = dialog;
    // open() returns at once and does not wait for the sheet to close, so whatever the sheet uses
    // must outlive this function; the view does, as a child of the dialog.
    dialog->open();
}

// Null before the first opening and again once the closed dialog has been deleted. The search
// works because adding the view to the dialog's layout made it the dialog's child.
CleanupDetailsView* DoneView::openDetails() const {
    return sheet_ ? sheet_->findChild<CleanupDetailsView*>() : nullptr;
}

// Looked up at each call, since rebuild() replaces the label and a kept pointer would go stale.
QString DoneView::titleText() const {
    auto* title = content_->findChild<QLabel*>(QStringLiteral("outcomeTitle"));
    return title ? title->text() : QString();
}

QStringList DoneView::figureTexts() const {
    QStringList out;
    for (auto* v : content_->findChildren<QLabel*>(QStringLiteral("figureValue"))) out << v->text();
    return out;
}

// Counts the rows on the page, which kShownFailures caps, not the failures in the result. Rows
// inside the details sheet do not count, as the sheet is not under content_.
int DoneView::failureRowCount() const { return static_cast<int>(content_->findChildren<CleanupFailureRow*>().size()); }

int DoneView::itemRowCount() const {
    return static_cast<int>(content_->findChildren<QWidget*>(QStringLiteral("cleanedItem")).size());
}

}  // namespace tessary

#include "moc_DoneView.cpp"
