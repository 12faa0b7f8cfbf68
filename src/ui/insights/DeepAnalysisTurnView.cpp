/*
 * Lays out one question of a deep-analysis conversation with what came of it. The constructor
 * builds the view once: the header, then an answer, a failure notice or a waiting panel, picked
 * from the turn's reply and failed flag. An answer takes its figures from DeepReportModel and adds
 * the distribution, the findings and the action cards where there are some. Open and closed states
 * come in with the flags: the toggles pass the wanted value to callbacks and change nothing here,
 * so a new state shows in a newly built view.
 */
#include "ui/insights/DeepAnalysisTurnView.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/disk/ReviewState.h"
#include "app/insights/DeepReportState.h"
#include "app/insights/FollowUpState.h"
#include "core/i18n/FormatBytes.h"
#include "ui/components/Paint.h"
#include "ui/components/Spinner.h"
#include "ui/components/SymbolView.h"
#include "ui/insights/DeepFollowUpActionCard.h"
#include "ui/insights/DeepReportModel.h"
#include "ui/insights/DeepReportViewState.h"
#include "ui/insights/InsightsStates.h"
#include "ui/insights/InsightsUi.h"
#include "ui/insights/ReportButton.h"
#include "ui/insights/ReportPanel.h"
#include "ui/insights/SymbolButton.h"
#include "ui/insights/VerdictSection.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

using namespace InsightsUi;
namespace Type = Theme::Typography;

// The bar of the distribution: one segment per shown folder, then the rest.
class DistributionBar final : public QWidget {
public:
    // Folder sizes and the rest are measured against the same denominator, which has to be above
    // zero when the bar paints.
    DistributionBar(std::vector<std::pair<std::int64_t, QColor>> segments, std::int64_t rest, std::int64_t denominator)
        : segments_(std::move(segments)), rest_(rest), denominator_(denominator) {
        setFixedHeight(10);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The clip rounds the bar's outer corners, while the segments stay plain rectangles that
        // meet edge to edge.
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 4, 4);
        p.setClipPath(clip);
        const double w = width();
        double x = 0;
        for (const auto& [size, color] : segments_) {
            // At a width of 400 pixels and a denominator of 10 GB, a 3 GB folder takes 120 pixels.
            // x stays fractional from one segment to the next, so rounding errors don't add up.
            const double segment = w * static_cast<double>(size) / static_cast<double>(denominator_);
            p.fillRect(QRectF(x, 0, segment, height()), color);
            x += segment;
        }
        // A negative rest counts as zero, since it would give the rectangle a negative width.
        p.fillRect(
            QRectF(x, 0, w * static_cast<double>(std::max<std::int64_t>(rest_, 0)) / static_cast<double>(denominator_),
                   height()),
            Theme::track());
    }

private:
    std::vector<std::pair<std::int64_t, QColor>> segments_;
    std::int64_t rest_;
    std::int64_t denominator_;
};

// Makes a panel with the same inset on its four sides and hands its layout back through `inner`.
// Callers that nest a layout cast `inner` to QVBoxLayout, because QLayout itself has no addLayout;
// the cast relies on column() building a vertical box.
QWidget* panelWith(QLayout*& inner, int spacing, int inset) {
    auto* panel = new ReportPanel;
    auto* c = column(panel, spacing, {inset, inset, inset, inset});
    inner = c;
    return panel;
}

QString share(long long percent) { return QString::number(percent) + QLatin1Char('%'); }

// One line under the bar, its dot in the colour of the segment it explains. The name takes the
// spare width, so the size and the share stay at the right edge.
QWidget* distributionRow(const QColor& dot, const QString& label, std::int64_t size, long long percent,
                         const QFont& font, const QColor& color) {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("deep.distribution.row"));
    auto* r = row(9);
    w->setLayout(r);
    r->addWidget(swatch(dot, {6, 6}, 3));
    auto* name = middleElided(label, font, color);
    r->addWidget(name, 1);
    r->addWidget(Paint::label(qs(formatBytes(size)), Type::monospacedDigits(font), color));
    auto* percentLabel = Paint::label(share(percent), Type::monospacedDigits(font), Theme::faint());
    percentLabel->setObjectName(QStringLiteral("deep.distribution.share"));
    // A fixed width with right alignment keeps the percentages of stacked rows in one column and
    // lets the sizes before them end at the same place.
    percentLabel->setFixedWidth(42);
    percentLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    r->addWidget(percentLabel);
    w->setAccessibleName(label + QLatin1Char('\t') + share(percent));
    return w;
}

}  // namespace

DeepAnalysisTurnView::DeepAnalysisTurnView(DeepReportViewState& view, DeepConversationTurn turn, bool historical,
                                           Flags flags, QWidget* parent)
    : QWidget(parent), view_(view), turn_(std::move(turn)), historical_(historical), flags_(std::move(flags)) {
    setObjectName(QStringLiteral("deep.turn"));
    setProperty("turnID", qs(turn_.id.text()));
    const int inset = historical_ ? 4 : 0;
    auto* c = column(this, 18, {inset, inset, inset, inset});
    c->addWidget(header());
    // A closed past turn stops at its header, and its panels are not built. pastOpen has no say in
    // the current turn.
    if (historical_ && !flags_.pastOpen) return;
    // A reply wins over the failed flag; a turn with neither is still waiting for its answer.
    if (turn_.reply) {
        c->addWidget(answer());
    } else if (turn_.failed) {
        c->addWidget(failure());
    } else {
        c->addWidget(waiting());
    }
}

// The current turn gets the icon and the question. A past one adds the folders it covered and the
// toggle for its answer.
QWidget* DeepAnalysisTurnView::header() {
    auto* w = new QWidget;
    auto* r = row(historical_ ? 12 : 8);
    w->setLayout(r);
    r->addWidget(new SymbolView("bubble.left", 16, Theme::muted()), 0, Qt::AlignTop);
    if (!historical_) {
        auto* q = selectable(qs(turn_.question), Type::body(), Theme::navText(), true);
        q->setObjectName(QStringLiteral("deep.turn.question"));
        r->addWidget(q, 1);
        return w;
    }
    const auto figures = DeepReportModel::turnFigures(turn_, view_.states().review().deepKnownItems());
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto* q = selectable(qs(turn_.question), Type::bodyStrong(), Theme::ink(), true);
    q->setObjectName(QStringLiteral("deep.turn.question"));
    texts->addWidget(q);
    QStringList scope;
    for (const auto& root : figures.roots) scope << qs(tildePath(root.url.path));
    auto* scopeLine =
        selectable(scope.isEmpty() ? text("deep.ui.entireReport") : scope.join(QStringLiteral(" \u00B7 ")),
                   Type::path(), Theme::muted(), true);
    // Holds a long scope to about two lines: a line height of 16.3 gives ceil(32.6) + 2 = 35
    // pixels.
    scopeLine->setMaximumHeight(static_cast<int>(std::ceil(Paint::lineHeight(scopeLine->text(), Type::path()) * 2)) +
                                2);
    texts->addWidget(scopeLine);
    r->addLayout(texts, 1);
    r->addSpacing(8);
    auto* toggle = new SymbolButton(flags_.pastOpen ? "chevron.up" : "chevron.down", 16, Theme::muted(), {22, 22});
    toggle->setObjectName(QStringLiteral("deep.turn.expand"));
    toggle->setToolTip(text("deep.ui.expandAnswer"));
    // Both values are copied at build time, so a click asks for the opposite of the state this
    // toggle was drawn in, however often it is pressed.
    connect(toggle, &QAbstractButton::clicked, this, [set = flags_.setPastOpen, open = flags_.pastOpen] {
        if (set) set(!open);
    });
    r->addWidget(toggle, 0, Qt::AlignTop);
    return w;
}

// Needs turn_.reply to be set, which the constructor checks before the call. The panels on the
// left take the width that the fixed 320 of the action cards leaves, or all of it when the reply
// has no actions.
QWidget* DeepAnalysisTurnView::answer() {
    const auto& reply = *turn_.reply;
    const auto figures = DeepReportModel::turnFigures(turn_, view_.states().review().deepKnownItems());
    auto* w = new QWidget;
    auto* r = row(18);
    w->setLayout(r);
    auto* left = new QVBoxLayout;
    left->setSpacing(16);
    QLayout* inner = nullptr;
    auto* answerPanel = panelWith(inner, 14, 20);
    answerPanel->setObjectName(QStringLiteral("deep.turn.answer"));
    inner->addWidget(
        symbolLabel("text.alignleft", text("deep.ui.conclusion"), Type::secondaryStrong(), Theme::muted()));
    for (const auto& paragraph : DeepReportModel::paragraphs(reply.answer)) {
        auto* p = selectable(qs(paragraph), Type::body(), Theme::navText(), true);
        p->setObjectName(QStringLiteral("deep.turn.paragraph"));
        inner->addWidget(p);
    }
    left->addWidget(answerPanel);
    // Both helpers work out the figures again from the same turn and known items, so what is
    // tested here is what they draw.
    if (!figures.topFolders.empty()) left->addWidget(distribution());
    if (!figures.findings.empty()) left->addWidget(evidence());
    left->addStretch();
    r->addLayout(left, 1);
    if (!reply.actions.empty()) {
        auto* right = new QWidget;
        right->setFixedWidth(320);
        auto* rc = column(right, 12);
        rc->addWidget(Paint::label(text("deep.ui.nextActions"), Type::secondaryStrong(), Theme::muted()));
        for (const auto& action : reply.actions) {
            // The key is made from the turn's id and the action, and identifies the card to the
            // flag callbacks. Without a cardExpanded callback the card starts closed.
            const std::string key = DeepReportModel::cardKey(turn_.id, action);
            const bool expanded = flags_.cardExpanded && flags_.cardExpanded(key);
            // The card's callback holds copies of the setter and the key, as the loop's own key is
            // gone by the time the card is clicked.
            rc->addWidget(new DeepFollowUpActionCard(view_, action, turn_.id, figures.snapshot, figures.roots,
                                                     historical_, expanded,
                                                     [set = flags_.setCardExpanded, key](bool open) {
                                                         if (set) set(key, open);
                                                     }));
        }
        rc->addStretch();
        r->addWidget(right, 0, Qt::AlignTop);
    }
    return w;
}

// Draws the same folders and remainder twice, as a bar and as rows. Both use the one denominator,
// so a row's percentage matches the length of its segment.
QWidget* DeepAnalysisTurnView::distribution() {
    const auto figures = DeepReportModel::turnFigures(turn_, view_.states().review().deepKnownItems());
    const auto d = DeepReportModel::distribution(figures);
    const auto& colors = Theme::distributionPalette();
    QLayout* inner = nullptr;
    auto* panel = panelWith(inner, 14, 20);
    panel->setObjectName(QStringLiteral("deep.turn.distribution"));
    auto* head = row(8);
    head->addWidget(Paint::label(text("deep.ui.distribution"), Type::bodyStrong(), Theme::ink()), 0, Qt::AlignBaseline);
    head->addStretch();
    auto* total = Paint::label(qs(formatBytes(figures.total)), Type::monospacedDigits(Type::value()), Theme::ink());
    total->setObjectName(QStringLiteral("deep.distribution.total"));
    head->addWidget(total, 0, Qt::AlignBaseline);
    static_cast<QVBoxLayout*>(inner)->addLayout(head);
    std::vector<std::pair<std::int64_t, QColor>> segments;
    // Colour i belongs to folder i here and in the rows below, so the palette needs at least as
    // many colours as d.shown has entries.
    for (std::size_t i = 0; i < d.shown.size(); ++i) segments.emplace_back(d.shown[i].size, colors[i]);
    inner->addWidget(new DistributionBar(segments, d.rest, d.denominator));
    auto* rows = new QVBoxLayout;
    rows->setSpacing(10);
    for (std::size_t i = 0; i < d.shown.size(); ++i) {
        const auto& item = d.shown[i];
        rows->addWidget(distributionRow(colors[i], qs(DeepReportModel::relativePath(item, figures.roots)), item.size,
                                        DeepReportModel::sharePercent(item.size, d.denominator), Type::body(),
                                        Theme::navText()));
    }
    // The dot takes the track colour with which the bar fills its remainder. A rest of zero or
    // less gets no row, just as it gets no width in the bar.
    if (d.rest > 0) {
        rows->addWidget(distributionRow(Theme::track(), text("deep.ui.remaining"), d.rest,
                                        DeepReportModel::sharePercent(d.rest, d.denominator), Type::secondary(),
                                        Theme::muted()));
    }
    static_cast<QVBoxLayout*>(inner)->addLayout(rows);
    if (!turn_.inspectionComplete) {
        inner->addWidget(Paint::label(text("deep.chat.partial"), Type::secondary(), Theme::amberDark(), true));
    }
    return panel;
}

// Lists the findings under a toggle that carries their count. While closed, the panel holds the
// toggle alone and the entries are not built.
QWidget* DeepAnalysisTurnView::evidence() {
    const auto figures = DeepReportModel::turnFigures(turn_, view_.states().review().deepKnownItems());
    QLayout* inner = nullptr;
    auto* panel = panelWith(inner, 0, 18);
    panel->setObjectName(QStringLiteral("deep.turn.breakdown"));
    auto* toggle = new ReportButton(
        countText("deep.chat.breakdown", static_cast<std::int64_t>(figures.findings.size())),
        flags_.detailsOpen ? "chevron.down" : "chevron.right", std::nullopt,
        {.fill = Qt::transparent, .text = Theme::navText(), .font = Type::body(), .height = 24, .padding = 0});
    toggle->setObjectName(QStringLiteral("deep.turn.breakdownToggle"));
    connect(toggle, &QAbstractButton::clicked, this, [set = flags_.setDetailsOpen, open = flags_.detailsOpen] {
        if (set) set(!open);
    });
    // The stretch takes the spare width, so the toggle keeps its own instead of filling the panel.
    auto* holder = row(0);
    holder->addWidget(toggle);
    holder->addStretch();
    static_cast<QVBoxLayout*>(inner)->addLayout(holder);
    if (!flags_.detailsOpen) return panel;
    auto* measured = Paint::label(text("deep.chat.measured"), Type::secondary(), Theme::muted(), true);
    measured->setContentsMargins(0, 12, 0, 12);
    inner->addWidget(measured);
    for (const auto& item : figures.findings) {
        auto* entry = new QWidget;
        entry->setObjectName(QStringLiteral("deep.breakdown.entry"));
        auto* ec = column(entry, 6, {0, 11, 0, 11});
        auto* first = row(10);
        first->addWidget(
            selectable(qs(DeepReportModel::relativePath(item, figures.roots)), Type::path(), Theme::ink(), true), 1);
        first->addSpacing(4);
        first->addWidget(
            Paint::label(qs(formatBytes(item.size)), Type::monospacedDigits(Type::body()), Theme::navText()), 0,
            Qt::AlignTop);
        ec->addLayout(first);
        // The verdict and its cost depend on the turn as well as on the item, so both lookups take
        // turn_; the kind sets the wording and the colour alike.
        const DeepVerdictKind kind = DeepReportModel::findingKind(turn_, item);
        auto* second = row(9);
        second->addWidget(Paint::label(text(titleKey(kind)), Type::secondary(), VerdictSection::verdictColor(kind)), 0,
                          Qt::AlignTop);
        second->addWidget(
            Paint::label(qs(DeepReportModel::findingCost(turn_, item)), Type::secondary(), Theme::muted(), true), 1);
        ec->addLayout(second);
        inner->addWidget(entry);
        inner->addWidget(line(Theme::border()));
    }
    return panel;
}

QWidget* DeepAnalysisTurnView::failure() {
    auto* panel = new ReportPanel;
    panel->setObjectName(QStringLiteral("deep.turn.failed"));
    auto* r = row(12, {20, 20, 20, 20});
    panel->setLayout(r);
    r->addWidget(new SymbolView("exclamationmark.circle", 17, Theme::amberDark()));
    const bool configured = view_.states().report().aiServiceConfigured();
    // The order decides the message: a service that is not configured is named first, even for a
    // refused turn, and the general text is left for the remaining failures.
    const char* why = !configured                                           ? "deep.notConfigured.short"
                      : view_.states().followUp().deepTurnRefused(turn_.id) ? "deep.chat.refused"
                                                                            : "deep.chat.failed";
    auto* reason = Paint::label(text(why), Type::body(), Theme::navText(), true);
    reason->setObjectName(QStringLiteral("deep.turn.reason"));
    r->addWidget(reason, 1);
    const auto& conversation = view_.states().followUp().deepConversation();
    // A retry is offered only where it could succeed.
    if (configured && !conversation.empty() && conversation.back().id == turn_.id) {
        auto* retry = new ReportButton(
            text("deep.retry"), std::nullopt, std::nullopt,
            {.fill = Qt::transparent, .text = Theme::blueDeep(), .font = Type::body(), .height = 24, .padding = 0});
        retry->setObjectName(QStringLiteral("deep.turn.retry"));
        // Read once while the panel is built; a later change does not reach this button.
        retry->setEnabled(view_.states().followUp().canAskDeepQuestion());
        connect(retry, &QAbstractButton::clicked, this,
                [this, id = turn_.id] { view_.states().followUp().retryDeepQuestion(id); });
        r->addWidget(retry);
    }
    return panel;
}

// Shows one of two stages, read when the panel is built: the inspection still running, or the wait
// for the advice after it.
QWidget* DeepAnalysisTurnView::waiting() {
    const bool inspecting = view_.states().followUp().deepInspectionPending();
    QLayout* inner = nullptr;
    auto* panel = panelWith(inner, 17, 24);
    panel->setObjectName(QStringLiteral("deep.turn.waiting"));
    auto* top = row(12);
    top->addWidget(new Spinner(Theme::blueDeep(), 16));
    top->addWidget(Paint::label(text(inspecting ? "deep.chat.inspecting" : "deep.chat.thinking"), Type::bodyStrong(),
                                Theme::ink()),
                   1);
    static_cast<QVBoxLayout*>(inner)->addLayout(top);
    auto* steps = row(18);
    // The open circle becomes a green check once the inspection is over. The advice step keeps its
    // circle in both stages, and the review step stays faint and without a mark.
    steps->addWidget(symbolLabel(inspecting ? "circle" : "checkmark.circle.fill", text("deep.ui.stepInspect"),
                                 Type::secondary(), inspecting ? Theme::navText() : Theme::greenDark()));
    steps->addWidget(new SymbolView("chevron.right", 13, Theme::faint()));
    steps->addWidget(symbolLabel("circle", text("deep.ui.stepAdvice"), Type::secondary(), Theme::navText()));
    steps->addWidget(new SymbolView("chevron.right", 13, Theme::faint()));
    steps->addWidget(Paint::label(text("deep.ui.stepReview"), Type::secondary(), Theme::faint()));
    steps->addStretch();
    static_cast<QVBoxLayout*>(inner)->addLayout(steps);
    inner->addWidget(Paint::label(text("deep.ui.waitHint"), Type::secondary(), Theme::muted(), true));
    return panel;
}

}  // namespace tessary

#include "moc_DeepAnalysisTurnView.cpp"
