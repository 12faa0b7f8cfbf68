/*
 * Shows the scan report as one scrolling page that is discarded and built anew from the current
 * states whenever one of them signals a change. Signals only schedule the work, and a zero timer
 * folds a burst of them into one rebuild(). That picks the blocks by report state, swaps the page
 * and puts the scroll position back. The block builders read the states and return widgets without
 * a parent, which the page's layouts adopt. No block is kept in a member, so the lookup methods
 * search the current page, and what they return is gone after the next rebuild.
 */
#include "ui/insights/DeepReportContent.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "app/disk/ReviewState.h"
#include "app/insights/DeepReportState.h"
#include "core/i18n/FormatBytes.h"
#include "ui/components/Paint.h"
#include "ui/components/SymbolView.h"
#include "ui/insights/DeepReportModel.h"
#include "ui/insights/DeepReportViewState.h"
#include "ui/insights/InsightsStates.h"
#include "ui/insights/InsightsUi.h"
#include "ui/insights/ReportPanel.h"
#include "ui/insights/ReportPreparationPanel.h"
#include "ui/insights/VerdictSection.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

using namespace InsightsUi;
using ReportState = DeepReportModel::ReportState;
namespace Type = Theme::Typography;

// Sets the order of the sections on the page; findings() shows no kind that is missing here.
constexpr DeepVerdictKind kSections[] = {DeepVerdictKind::cleanable, DeepVerdictKind::confirm,
                                         DeepVerdictKind::notRecommended};

// A band with a line along its top and bottom on the surface colour.
class Band final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::surface());
        p.fillRect(QRect(0, 0, width(), 1), Theme::border());
        // Pixel rows run from 0 to height() - 1, so in a band 80 high the lower line is row 79.
        p.fillRect(QRect(0, height() - 1, width(), 1), Theme::border());
    }
};

// A block with a line along its top edge.
class ReportTopRule final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(0, 0, width(), 1), Theme::border());
    }
};

// The label column has a fixed width so that the values of separate rows start at the same place.
// Both sides are aligned to the top, which keeps the label beside the first line of a long value.
QWidget* labeledText(const QString& label, const QString& value) {
    auto* w = new QWidget;
    auto* r = row(16);
    w->setLayout(r);
    auto* l = Paint::label(label, Type::bodyStrong(), Theme::muted());
    l->setFixedWidth(100);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    r->addWidget(l, 0, Qt::AlignTop);
    r->addWidget(Paint::label(value, Type::body(), Theme::navText(), true), 1);
    return w;
}

// overviewTexts() finds these blocks by their object name and reads title and value from the
// accessible name, joined by a line break; the caption is not part of it. The closing stretch
// keeps the contents at the top when the neighbouring figure is taller.
QWidget* figure(const QString& title, const QString& value, const QString& caption, const std::string& icon,
                const QColor& color) {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("deep.metric"));
    auto* c = column(w, 10, {22, 0, 22, 0});
    c->addWidget(symbolLabel(icon, title, Type::body(), Theme::navText()));
    auto* v = Paint::label(value, Type::monospacedDigits(Type::metric()), color);
    v->setObjectName(QStringLiteral("deep.metric.value"));
    c->addWidget(v);
    c->addWidget(Paint::label(caption, Type::secondary(), Theme::muted(), true));
    c->addStretch();
    w->setAccessibleName(title + QLatin1Char('\n') + value);
    return w;
}

}  // namespace

DeepReportContent::DeepReportContent(DeepReportViewState& view, QWidget* parent)
    : QWidget(parent), view_(view), scroll_(new QScrollArea) {
    setObjectName(QStringLiteral("deep.scanReport"));
    auto* c = column(this, 0);
    // The page follows the width of the viewport, which is why it can do without a horizontal
    // scroll bar.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    c->addWidget(scroll_);
    InsightsStates& states = view_.states();
    // All five signals go through schedule() and none rebuilds directly: the emitting call may
    // have started in a control on the page, which rebuild() deletes on the spot.
    connect(&states, &InsightsStates::reportChanged, this, &DeepReportContent::schedule);
    connect(&states, &InsightsStates::selectionChanged, this, &DeepReportContent::schedule);
    connect(&states, &InsightsStates::conversationChanged, this, &DeepReportContent::schedule);
    connect(&view_, &DeepReportViewState::expansionChanged, this, &DeepReportContent::schedule);
    connect(&view_, &DeepReportViewState::sectionsChanged, this, &DeepReportContent::schedule);
    // The first page is built at once, so the lookup methods have something to search before the
    // event loop runs.
    rebuild();
}

// The first signal starts the timer and later ones return until flush() has run, so three signals
// in one event cost one rebuild. With this object as its context, the timer does not fire after
// the object is destroyed.
void DeepReportContent::schedule() {
    if (scheduled_) return;
    scheduled_ = true;
    QTimer::singleShot(0, this, &DeepReportContent::flush);
}

// Does nothing unless a rebuild is due, so a timer that fires after the work is done has no
// effect. The flag is cleared before rebuild(), so a signal sent during the rebuild schedules
// another one.
void DeepReportContent::flush() {
    if (!scheduled_) return;
    scheduled_ = false;
    rebuild();
}

std::vector<VerdictSection*> DeepReportContent::sections() const {
    std::vector<VerdictSection*> out;
    if (auto* page = scroll_->widget()) {
        for (auto* s : page->findChildren<VerdictSection*>()) out.push_back(s);
    }
    // Sorted by the value of the kind, so the result does not depend on the order in which the
    // children are found.
    std::ranges::sort(out, [](auto* a, auto* b) { return a->kind() < b->kind(); });
    return out;
}

// Null in the summarised and inventory states, whose pages have no such panel.
ReportPreparationPanel* DeepReportContent::preparationPanel() const {
    return scroll_->widget() ? scroll_->widget()->findChild<ReportPreparationPanel*>() : nullptr;
}

// Gives two entries for a built page, since each page holds one overview and that has two figures.
QStringList DeepReportContent::overviewTexts() const {
    QStringList out;
    if (!scroll_->widget()) return out;
    for (auto* m : scroll_->widget()->findChildren<QWidget*>(QStringLiteral("deep.metric"))) {
        out << m->accessibleName();
    }
    return out;
}

void DeepReportContent::rebuild() {
    // Read before the swap, because the new page starts with its own scroll range and position.
    const int scrolled = scroll_->verticalScrollBar()->value();
    InsightsStates& states = view_.states();
    const auto& report = states.report();
    const auto items = states.review().deepItems();

    auto* page = new QWidget;
    auto* outer = row(0, {28, 18, 28, 18});
    page->setLayout(outer);
    auto* content = new QWidget;
    content->setMaximumWidth(1120);
    // The content takes the full width up to its maximum, and what is left goes to the two outer
    // stretches, which centres it. On a page 1400 wide, the margins leave 1344, the content takes
    // 1120 and about 112 remain on each side.
    outer->addStretch(0);
    outer->addWidget(content, 1);
    outer->addStretch(0);
    auto* c = column(content, 14);

    // The model ranks these four facts into a single state, so the switch below need not weigh,
    // say, a pending analysis against an existing summary.
    const ReportState state = DeepReportModel::reportState(
        items.empty(), report.deepAnalysisPending(), report.deepAnalysisFailed(), report.deepSummary().has_value());
    using Stage = ReportPreparationPanel::Stage;
    switch (state) {
        case ReportState::empty:
            c->addWidget(new ReportPreparationPanel(Stage::empty, text("deep.empty")));
            c->addWidget(overview());
            break;
        case ReportState::pending:
            c->addWidget(new ReportPreparationPanel(Stage::analysis, text("deep.modelWorking")));
            c->addWidget(overview());
            break;
        case ReportState::failed: {
            const auto& failure = report.deepAnalysisFailure();
            // A service that is not configured takes precedence over a recorded failure; the
            // general text is used only when neither applies.
            c->addWidget(new ReportPreparationPanel(Stage::failed,
                                                    text(!states.report().aiServiceConfigured() ? "deep.notConfigured"
                                                         : failure                              ? failure->messageKey()
                                                                                                : "deep.failedSub")));
            c->addWidget(overview());
            break;
        }
        case ReportState::summarised: {
            const auto& session = report.deepSession();
            // Stands unless there is a session with a generation time, so the note is shown either
            // way.
            QString note = text("deep.report.snapshotUnknown");
            if (session && session->generatedAt) {
                note = text("deep.report.snapshotDate",
                            LDate(*session->generatedAt, DateStyle::mediumStyle, DateStyle::shortStyle));
            }
            auto* snapshot = symbolLabel("clock", note, Type::secondary(), Theme::muted(), 6, true);
            snapshot->setObjectName(QStringLiteral("deep.snapshotNote"));
            c->addWidget(snapshot);
            c->addWidget(overview());
            c->addWidget(conclusion());
            c->addWidget(findings());
            break;
        }
        case ReportState::inventory:
            c->addWidget(overview());
            c->addWidget(inventory());
            break;
    }
    // Added for every state, as the last block. The stretch after it keeps a short page at the top
    // of the view.
    c->addWidget(scope());
    c->addStretch();

    // takeWidget() hands over ownership, so the old page and all its children are deleted here; on
    // the first run it is null, which delete accepts. None of those children may be in the middle
    // of a signal at this point, which the timer in schedule() takes care of.
    delete scroll_->takeWidget();
    scroll_->setWidget(page);
    // The scroll bar limits the value to its range, so an old offset beyond the end of a shorter
    // page lands at the maximum.
    scroll_->verticalScrollBar()->setValue(scrolled);
}

QWidget* DeepReportContent::overview() {
    InsightsStates& states = view_.states();
    auto* band = new Band;
    auto* r = row(0, {0, 16, 0, 16});
    band->setLayout(r);
    const auto items = states.review().deepItems();
    // A complete report shows results: the total size of the cleanable items with their number as
    // caption, then the number of items to confirm. Otherwise the figures fall back to what the
    // scan alone knows, the number of folders and their size. Both branches add two figures of
    // equal stretch with a line between them.
    if (states.complete()) {
        const auto cleanable = states.items(DeepVerdictKind::cleanable);
        r->addWidget(figure(text("deep.report.recommended"), qs(formatBytes(DeepReportModel::totalSize(cleanable))),
                            countText("deep.report.itemCount", static_cast<std::int64_t>(cleanable.size())),
                            "checkmark.circle", Theme::greenDark()),
                     1);
        r->addWidget(line(Theme::border(), Qt::Vertical));
        r->addWidget(figure(text("deep.report.review"),
                            qs(digits(static_cast<std::int64_t>(states.items(DeepVerdictKind::confirm).size()))),
                            text("deep.report.reviewCaption"), "checklist", Theme::ink()),
                     1);
    } else {
        r->addWidget(figure(text("deep.report.scannedFolders"), qs(digits(static_cast<std::int64_t>(items.size()))),
                            text("deep.report.scannedCaption"), "folder", Theme::ink()),
                     1);
        r->addWidget(line(Theme::border(), Qt::Vertical));
        r->addWidget(figure(text("deep.report.scannedSize"), qs(formatBytes(states.review().deepPotentialSize())),
                            text("deep.report.scannedSizeCaption"), "chart.bar", Theme::ink()),
                     1);
    }
    return band;
}

QWidget* DeepReportContent::conclusion() {
    // Dereferenced without a check, so a summary must exist. rebuild() calls this only in the
    // summarised state.
    const auto& summary = *view_.states().report().deepSummary();
    auto* w = new QWidget;
    auto* c = column(w, 13, {0, 12, 0, 12});
    c->addWidget(symbolLabel("text.alignleft", text("deep.report.conclusion"), Type::bodyStrong(), Theme::muted(), 7));
    auto* headline = Paint::label(qs(summary.headline), Type::sectionTitle(), Theme::ink(), true);
    headline->setObjectName(QStringLiteral("deep.headline"));
    c->addWidget(headline);
    c->addWidget(Paint::label(qs(summary.assessment), Type::body(), Theme::navText(), true));
    c->addWidget(line(Theme::line()));
    c->addWidget(labeledText(text("deep.report.priority"), qs(summary.priority)));
    return w;
}

QWidget* DeepReportContent::findings() {
    InsightsStates& states = view_.states();
    auto* w = new QWidget;
    auto* c = column(w, 12, {0, 4, 0, 0});
    auto* header = row(8);
    header->addWidget(Paint::label(text("deep.report.findings"), Type::sectionTitle(), Theme::ink()), 0,
                      Qt::AlignBottom);
    header->addStretch();
    // Counts all items of the report, not just those in the sections below.
    header->addWidget(
        Paint::label(countText("deep.report.coverage", static_cast<std::int64_t>(states.review().deepItems().size()),
                               formatBytes(states.review().deepPotentialSize())),
                     Type::secondary(), Theme::muted()),
        0, Qt::AlignBottom);
    c->addLayout(header);
    for (const auto kind : kSections) {
        auto items = states.items(kind);
        // A kind without items gets no section, not even a heading. If only the confirm kind has
        // items, a single section follows the header.
        if (items.empty()) continue;
        c->addWidget(new VerdictSection(view_, kind, std::move(items)));
    }
    return w;
}

// Lists the items flat, with sizes but without verdicts, for a report that has no summary to sort
// them by.
QWidget* DeepReportContent::inventory() {
    const auto items = view_.states().review().deepItems();
    auto* panel = new ReportPanel;
    panel->setObjectName(QStringLiteral("deep.freeInventory"));
    auto* c = column(panel, 12, {18, 18, 18, 18});
    c->addWidget(Paint::label(text("deep.freeInventory.title"), Type::sectionTitle(), Theme::ink()));
    c->addWidget(Paint::label(text("deep.freeInventory.body"), Type::body(), Theme::muted(), true));
    for (const auto& item : items) {
        auto* r = row(12, {0, 8, 0, 8});
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(Paint::label(qs(item.name), Type::bodyStrong(), Theme::ink()));
        // Eliding in the middle keeps both the start of the path and the folder's own name
        // readable.
        texts->addWidget(middleElided(qs(tildePath(item.url.path)), Type::path(), Theme::muted()));
        r->addLayout(texts, 1);
        r->addSpacing(12);
        r->addWidget(Paint::label(qs(formatBytes(item.size)), Type::monospacedDigits(Type::bodyStrong()), Theme::ink()),
                     0, Qt::AlignTop);
        c->addLayout(r);
        // Draws lines between rows but not after the last, so three items get two lines. back() is
        // valid here because the loop body runs only when there are items.
        if (item.id != items.back().id) c->addWidget(line(Theme::border()));
    }
    return panel;
}

QWidget* DeepReportContent::scope() {
    InsightsStates& states = view_.states();
    auto* w = new ReportTopRule;
    auto* c = column(w, 10, {0, 20, 0, 20});
    c->addWidget(
        labeledText(text("deep.report.scope"),
                    countText("deep.report.scopeBody", static_cast<std::int64_t>(states.review().deepItems().size()),
                              formatBytes(states.review().deepPotentialSize()))));
    const auto& summary = states.report().deepSummary();
    // Checked here, unlike in conclusion(), because this block is also built in states without a
    // summary. An empty caveat adds no row.
    if (summary && !summary->caveat.empty()) {
        c->addWidget(labeledText(text("deep.report.notes"), qs(summary->caveat)));
    }
    return w;
}

}  // namespace tessary

#include "moc_DeepReportContent.cpp"
