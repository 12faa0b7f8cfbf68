/*
 * Builds one verdict's card of the report: a header that folds it, column titles, then a row per
 * item. The constructor lays it all out once, from the states and the view's folded and expanded
 * flags. Clicks do not alter the widgets here; they go to the view or the states, and a change
 * shows when a new section is built. The fixed widths and margins of the title row, the item rows
 * and the evidence depend on each other, so they must change together.
 */
#include "ui/insights/VerdictSection.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "app/disk/ReviewState.h"
#include "app/insights/FollowUpState.h"
#include "app/shell/NavigationState.h"
#include "core/i18n/FormatBytes.h"
#include "ui/components/Paint.h"
#include "ui/components/SymbolView.h"
#include "ui/insights/DeepReportModel.h"
#include "ui/insights/DeepReportViewState.h"
#include "ui/insights/InsightsStates.h"
#include "ui/insights/InsightsUi.h"
#include "ui/insights/ReportButton.h"
#include "ui/insights/SymbolButton.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

using namespace InsightsUi;
namespace Type = Theme::Typography;

// Each named kind has its own fixed number, so the numbering does not shift with the sections
// present; the empty string serves a value outside the enum.
const char* ordinal(DeepVerdictKind kind) {
    switch (kind) {
        case DeepVerdictKind::cleanable:
            return "01";
        case DeepVerdictKind::confirm:
            return "02";
        case DeepVerdictKind::notRecommended:
            return "03";
    }
    return "";
}

// A count in the verdict colour on a capsule of it.
class CountPill final : public QLabel {
public:
    CountPill(const QString& text, QColor color) : color_(std::move(color)) {
        setText(text);
        setTextFormat(Qt::PlainText);
        Paint::style(this, Type::secondaryStrong(), color_);
        setContentsMargins(6, 2, 6, 2);
        setAlignment(Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The inner block ends this painter before QLabel paints, because a widget can have
            // just one active painter at a time. The capsule has to come first, or it would cover
            // the digits.
            QPainter p(this);
            QColor fill = color_;
            fill.setAlphaF(0.09f);
            Paint::roundedRect(p, QRectF(rect()), height() / 2.0, fill);
        }
        QLabel::paintEvent(event);
    }

private:
    QColor color_;
};

// A box with a tinted background behind a row of content.
class TintBox final : public QWidget {
public:
    TintBox(QColor fill, double radius) : fill_(std::move(fill)), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        Paint::roundedRect(p, QRectF(rect()), radius_, fill_);
    }

private:
    QColor fill_;
    double radius_;
};

// Stands in for the checkbox of a row that cannot be chosen.
QWidget* lockMark() {
    auto* lock = new SymbolView("lock", 17, Theme::muted());
    // As wide as the check of a row that can be chosen, so the text beside both starts at the same
    // place.
    lock->setFixedSize(18, 20);
    lock->setObjectName(QStringLiteral("deep.row.lock"));
    lock->setAccessibleName(text("deep.locked"));
    return lock;
}

// The row's title, its path and, while a confirm row is closed, what
// deleting costs (empty: not shown).
QVBoxLayout* rowTexts(const QString& title, const ScanItem& item, const QString& cost) {
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    auto* titleLabel = Paint::label(title, Type::body(), Theme::ink(), true);
    titleLabel->setObjectName(QStringLiteral("deep.row.title"));
    texts->addWidget(titleLabel);
    texts->addWidget(middleElided(qs(tildePath(item.url.path)), Type::path(), Theme::muted()));
    if (!cost.isEmpty()) {
        auto* costLabel = Paint::label(cost, Type::secondary(), Theme::amberDark(), true);
        costLabel->setObjectName(QStringLiteral("deep.row.cost"));
        texts->addWidget(costLabel);
    }
    return texts;
}

// The AI's open question about a folder, amber on a confirm row.
QWidget* questionBox(const std::string& question, bool confirm) {
    auto* box = new TintBox(confirm ? Theme::amberBg() : Theme::surface(), 6);
    auto* br = row(8, {10, 10, 10, 10});
    box->setLayout(br);
    const QColor color = confirm ? Theme::amberDark() : Theme::navText();
    br->addWidget(new SymbolView("questionmark.circle", 16, color), 0, Qt::AlignTop);
    br->addWidget(Paint::label(qs(question), Type::body(), color, true), 1);
    return box;
}

QWidget* evidenceColumn(const QString& title, const std::string& value) {
    auto* w = new QWidget;
    auto* c = column(w, 5);
    c->addWidget(Paint::label(title, Type::secondaryStrong(), Theme::muted()));
    // An empty answer gets a placeholder, so the column does not stand there with a bare title.
    c->addWidget(Paint::label(value.empty() ? text("deep.report.unspecified") : qs(value), Type::body(),
                              Theme::navText(), true));
    // The stretch holds a short text at the top when the other column is taller.
    c->addStretch();
    return w;
}

}  // namespace

const char* VerdictSection::captionKey(DeepVerdictKind kind) {
    switch (kind) {
        case DeepVerdictKind::cleanable:
            return "deep.report.cleanableCaption";
        case DeepVerdictKind::confirm:
            return "deep.report.confirmCaption";
        case DeepVerdictKind::notRecommended:
            return "deep.report.keepCaption";
    }
    return "";
}

QColor VerdictSection::verdictColor(DeepVerdictKind kind) {
    switch (kind) {
        case DeepVerdictKind::cleanable:
            return Theme::greenDark();
        case DeepVerdictKind::confirm:
            return Theme::amberDark();
        case DeepVerdictKind::notRecommended:
            return Theme::muted();
    }
    return Theme::muted();
}

VerdictSection::VerdictSection(DeepReportViewState& view, DeepVerdictKind kind, std::vector<ScanItem> items,
                               QWidget* parent)
    : QWidget(parent), view_(view), kind_(kind), items_(std::move(items)) {
    setObjectName(QStringLiteral("deep.section.") + QString::fromUtf8(rawValue(kind).data()));
    // One unit of margin keeps the children off the outline that paintEvent() draws along the
    // edge.
    auto* c = column(this, 0, {1, 1, 1, 1});
    c->addWidget(header());
    // A folded section ends after its header; no rows are built at all, so lookups by object name
    // find none.
    if (view_.isCollapsed(kind_)) return;
    c->addWidget(line(Theme::border()));
    // Column titles.
    auto* titles = new QWidget;
    // Without this flag Qt would not fill the widget with the palette's Window colour set below.
    titles->setAutoFillBackground(true);
    QPalette pal = titles->palette();
    QColor band = Theme::surface();
    band.setAlphaF(0.6f);
    pal.setColor(QPalette::Window, band);
    titles->setPalette(pal);
    // The left margin of 48 puts the title over the rows' text: 18 margin + 18 check + 12 spacing.
    auto* tr = row(0, {48, 9, 18, 9});
    titles->setLayout(tr);
    tr->addWidget(Paint::label(text("deep.report.directory"), Type::secondaryStrong(), Theme::muted()));
    tr->addStretch(1);
    auto* sizeTitle = Paint::label(text("deep.report.size"), Type::secondaryStrong(), Theme::muted());
    // Same width as the size label in rowContent(), so the title sits over its figures.
    sizeTitle->setFixedWidth(85);
    sizeTitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    tr->addWidget(sizeTitle);
    // Covers what follows the size in a row: 16 spacing + 14 chevron = 30.
    tr->addSpacing(30);
    auto* askTitle = Paint::label(text("deep.folder.askColumn"), Type::secondaryStrong(), Theme::muted());
    askTitle->setMinimumWidth(142);
    askTitle->setAlignment(Qt::AlignCenter);
    tr->addWidget(askTitle);
    c->addWidget(titles);
    for (const auto& item : items_) {
        // A separator goes before each item but the first. The test is by id, so it relies on ids
        // being distinct; front() is reached only while there is an item.
        if (item.id != items_.front().id) {
            auto* sep = row(0, {51, 0, 0, 0});
            sep->addWidget(line(Theme::line()));
            c->addLayout(sep);
        }
        c->addWidget(reportRow(item));
    }
}

QWidget* VerdictSection::header() {
    const bool collapsed = view_.isCollapsed(kind_);
    auto* button = clickArea();
    button->setObjectName(QStringLiteral("deep.section.header"));
    button->setAccessibleName(text(titleKey(kind_)));
    button->setAccessibleDescription(text(collapsed ? "deep.report.collapsed" : "deep.report.expanded"));
    auto* r = row(12, {18, 16, 18, 16});
    button->setLayout(r);
    r->addWidget(Paint::label(QString::fromLatin1(ordinal(kind_)), Type::path(), Theme::faint()));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* titleRow = row(8);
    titleRow->addWidget(Paint::label(text(titleKey(kind_)), Type::bodyStrong(), Theme::ink()));
    // Counts items_, not the built rows, so the figure also holds while the section is folded; the
    // total below does the same.
    auto* count = new CountPill(qs(digits(static_cast<std::int64_t>(items_.size()))), verdictColor(kind_));
    count->setObjectName(QStringLiteral("deep.section.count"));
    titleRow->addWidget(count);
    titleRow->addStretch();
    texts->addLayout(titleRow);
    texts->addWidget(Paint::label(text(captionKey(kind_)), Type::secondary(), Theme::muted(), true));
    r->addLayout(texts, 1);
    auto* total = Paint::label(qs(formatBytes(DeepReportModel::totalSize(items_))),
                               Type::monospacedDigits(Type::bodyStrong()), Theme::ink());
    total->setObjectName(QStringLiteral("deep.section.total"));
    r->addWidget(total);
    auto* chevron = new SymbolView(collapsed ? "chevron.right" : "chevron.down", 15, Theme::muted());
    r->addWidget(chevron);
    // Asks the view for the flag at click time instead of capturing collapsed, so a click flips
    // the current state.
    connect(button, &QAbstractButton::clicked, this, [this] { view_.setCollapsed(kind_, !view_.isCollapsed(kind_)); });
    return button;
}

// Puts the check or lock, the text area and the ask button side by side, with the evidence below
// when open. The verdict can be absent: the title then falls back to the item's name, and neither
// cost nor evidence is built.
QWidget* VerdictSection::reportRow(const ScanItem& item) {
    InsightsStates& states = view_.states();
    const auto verdict = states.review().deepVerdict(item);
    const bool selected = states.review().isItemSelected(item);
    // Two reasons bar a choice: the item is locked, or the section is the not recommended one.
    // Either way the row gets the lock in place of the check and no selected tint.
    const bool readOnly = states.review().isItemLocked(item) || kind_ == DeepVerdictKind::notRecommended;
    const bool expanded = view_.isExpanded(item.id);
    const QString title = qs(verdict ? verdict->identity : item.name);

    auto* rowWidget = new QWidget;
    rowWidget->setObjectName(QStringLiteral("deep.row"));
    rowWidget->setProperty("itemID", qs(item.id.text()));
    if (selected && !readOnly) {
        rowWidget->setAutoFillBackground(true);
        QPalette pal = rowWidget->palette();
        QColor tint = Theme::blue();
        tint.setAlphaF(0.025f);
        pal.setColor(QPalette::Window, tint);
        rowWidget->setPalette(pal);
    }
    auto* stack = column(rowWidget, 0);
    auto* main = row(12, {18, 13, 18, 13});
    stack->addLayout(main);

    main->addWidget(readOnly ? lockMark() : rowCheck(item, selected, title), 0, Qt::AlignTop);
    // The cost appears in the closed row or in the evidence, not in both: an open confirm row
    // shows it below as the impact.
    const bool costShown = kind_ == DeepVerdictKind::confirm && !expanded && verdict && !verdict->cost.empty();
    main->addWidget(rowContent(item, title, expanded, costShown ? qs(verdict->cost) : QString()), 1);
    main->addWidget(askButton(item), 0, Qt::AlignTop);
    if (expanded && verdict) stack->addWidget(evidence(item, *verdict));
    return rowWidget;
}

// Symbol, colour and accessible texts are fixed from selected at build time; a click changes the
// selection in the review state, not the check itself.
QWidget* VerdictSection::rowCheck(const ScanItem& item, bool selected, const QString& title) {
    auto* check = new SymbolButton(selected ? "checkmark.square.fill" : "square", 20,
                                   selected ? Theme::blueDeep() : Theme::faint(), {18, 22});
    check->setObjectName(QStringLiteral("deep.row.check"));
    check->setAccessibleName(text(selected ? "deep.report.deselect" : "deep.report.select") + QLatin1Char(' ') + title);
    check->setAccessibleDescription(text(selected ? "quick.checked" : "quick.unchecked"));
    connect(check, &QAbstractButton::clicked, this, [this, item] {
        InsightsStates& s = view_.states();
        // The row may be rebuilt by the toggle; work from copies.
        const DeepVerdictKind kind = kind_;
        DeepReportViewState& view = view_;
        // From here on the section may be gone, so what follows must use the locals and the
        // captured item, not members.
        s.review().toggleItem(item);
        // A confirm row opens on either click, choosing or dropping, which brings its cost and any
        // question into view.
        if (kind == DeepVerdictKind::confirm) view.setExpanded(item.id, true);
    });
    return check;
}

// Title, path, cost, size and chevron react as one click area that opens or closes the evidence.
QWidget* VerdictSection::rowContent(const ScanItem& item, const QString& title, bool expanded, const QString& cost) {
    auto* content = clickArea();
    content->setObjectName(QStringLiteral("deep.row.content"));
    content->setToolTip(text(expanded ? "deep.report.hideEvidence" : "deep.report.evidence"));
    auto* cr = row(16);
    content->setLayout(cr);
    cr->addLayout(rowTexts(title, item, cost), 1);
    auto* size = Paint::label(qs(formatBytes(item.size)), Type::monospacedDigits(Type::body()), Theme::ink());
    size->setFixedWidth(85);
    size->setAlignment(Qt::AlignRight | Qt::AlignTop);
    cr->addWidget(size, 0, Qt::AlignTop);
    auto* chevron = new SymbolView(expanded ? "chevron.up" : "chevron.down", 14, Theme::faint());
    chevron->setFixedSize(14, 17);
    cr->addWidget(chevron, 0, Qt::AlignTop);
    // Captures the id alone, which is what the view knows expanded rows by; the flag is read at
    // click time.
    connect(content, &QAbstractButton::clicked, this,
            [this, id = item.id] { view_.setExpanded(id, !view_.isExpanded(id)); });
    return content;
}

// Unlike the check, this is built for locked and not recommended items too.
QWidget* VerdictSection::askButton(const ScanItem& item) {
    auto* ask = new ReportButton(text("deep.folder.ask"), "sparkles", std::nullopt,
                                 {.fill = Theme::iconBoxBlue(),
                                  .border =
                                      [] {
                                          // The lambda is called on the spot, because setAlphaF()
                                          // changes a colour in place and does not return one.
                                          QColor c = Theme::blue();
                                          c.setAlphaF(0.12f);
                                          return c;
                                      }(),
                                  .text = Theme::blueDeep(),
                                  .font = Type::bodyStrong(),
                                  .radius = 7,
                                  .height = 38,
                                  .padding = 12,
                                  .minWidth = 112});
    ask->setObjectName(QStringLiteral("deep.row.ask"));
    // ReportButton has already set its title as the name; this must follow it, to tell the rows'
    // equal buttons apart.
    ask->setAccessibleName(text("deep.folder.askNamed", item.name));
    ask->setToolTip(text("deep.folder.rowHint"));
    // Read once here: the button does not follow the pending state until the section is built
    // again.
    ask->setEnabled(!view_.states().followUp().deepFollowUpPending());
    connect(ask, &QAbstractButton::clicked, this, [this, item] { view_.askAbout(item); });
    return ask;
}

QWidget* VerdictSection::evidence(const ScanItem& item, const DeepAnalysisVerdict& verdict) {
    auto* details = new QWidget;
    details->setObjectName(QStringLiteral("deep.row.details"));
    // The left margin of 48 lines the evidence up with the row's text, past the check; the top
    // margin is 0, as the row above brings 13 of its own.
    auto* dc = column(details, 12, {48, 0, 18, 16});
    auto* columns = row(24);
    columns->addWidget(evidenceColumn(text("deep.report.recovery"), verdict.regenerable), 1);
    columns->addWidget(evidenceColumn(text("deep.report.impact"), verdict.cost), 1);
    dc->addLayout(columns);
    if (!verdict.question.empty()) dc->addWidget(questionBox(verdict.question, kind_ == DeepVerdictKind::confirm));
    auto* bottom = row(8);
    bottom->addWidget(Paint::label(text("deep.report.wholeDirectory"), Type::secondary(), Theme::muted()));
    bottom->addStretch();
    // With no fill, no padding and a low height, the button reads as a text link at the end of
    // this row.
    auto* reveal = new ReportButton(
        text("common.revealInFinder"), std::nullopt, std::nullopt,
        {.fill = Qt::transparent, .text = Theme::blueDeep(), .font = Type::secondary(), .height = 22, .padding = 0});
    reveal->setObjectName(QStringLiteral("deep.row.reveal"));
    connect(reveal, &QAbstractButton::clicked, this,
            [this, path = item.url.path] { view_.states().navigation().revealInFinder({path}); });
    bottom->addWidget(reveal);
    dc->addLayout(bottom);
    return details;
}

void VerdictSection::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Paint::roundedRect(p, QRectF(rect()), 12, Theme::white(), Theme::cardBorder());
}

}  // namespace tessary

#include "moc_VerdictSection.cpp"
