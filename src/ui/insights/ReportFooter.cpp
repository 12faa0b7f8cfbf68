/*
 * Shows the plan's figures or a status note beside a possible next step, rebuilt as a whole from
 * the states. The constructor connects the change signals to rebuild(), which throws the old body_
 * away, fills a new one and has addNextStep() set action_ afresh, so a caller must not keep that
 * pointer across a rebuild. Clicks call into the report or review state, and the footer follows
 * when a change is signalled. The text getters read labels back by object name, so those names
 * must match the ones set while building.
 */
#include "ui/insights/ReportFooter.h"

#include <QLabel>
#include <QPainter>

#include "app/disk/ReviewState.h"
#include "app/insights/DeepReportState.h"
#include "app/insights/FollowUpState.h"
#include "app/shell/NavigationState.h"
#include "core/i18n/FormatBytes.h"
#include "ui/components/Paint.h"
#include "ui/insights/DeepReportViewState.h"
#include "ui/insights/InsightsStates.h"
#include "ui/insights/InsightsUi.h"
#include "ui/insights/ReportButton.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

using namespace InsightsUi;
namespace Type = Theme::Typography;

// The tray's tile: green and larger while highlighted (never larger with
// reduced motion).
class TrayIcon final : public QWidget {
public:
    TrayIcon(bool highlighted, bool reduceMotion) : highlighted_(highlighted), reduceMotion_(reduceMotion) {
        setFixedSize(54, 54);
        setObjectName(QStringLiteral("deep.plan.tray"));
        setProperty("highlighted", highlighted);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // At 1.14 the tile is 46 * 1.14 = 52.44 wide, which still fits the fixed 54 frame; a
        // factor above 54 / 46 would be cut off.
        const double scale = highlighted_ && !reduceMotion_ ? 1.14 : 1.0;
        const double side = 46 * scale;
        const QRectF r((width() - side) / 2, (height() - side) / 2, side, side);
        QColor fill = highlighted_ ? Theme::greenDark() : Theme::iconBoxBlue();
        if (highlighted_) fill.setAlphaF(0.1f);
        Paint::roundedRect(p, r, 8 * scale, fill);
        Paint::symbol(p, r, "tray.full.fill", 22 * scale, highlighted_ ? Theme::greenDark() : Theme::blueDeep());
    }

private:
    bool highlighted_;
    bool reduceMotion_;
};

// Enabled and disabled differ in colour alone; the sizes are shared, so the bar keeps its height
// when the action becomes available.
ReportButton::Look actionLook(bool enabled) {
    return {.fill = enabled ? Theme::blueDeep() : Theme::pillBg(),
            .text = enabled ? Theme::white() : Theme::muted(),
            .font = Type::bodyStrong(),
            .radius = 10,
            .height = 46,
            .padding = 22,
            .spacing = 12};
}

// The plan's title, how many folders it holds and what they free; a little
// larger for a moment after an addition.
QVBoxLayout* planFigures(const ReviewState& review, bool grown) {
    auto* figures = new QVBoxLayout;
    figures->setSpacing(4);
    figures->addWidget(Paint::label(text("deep.plan.title"), Type::secondaryStrong(), Theme::muted()));
    auto* line = row(10);
    const auto selected = review.deepSelectedItems();
    QFont countFont = Type::body();
    QFont sizeFont = Type::monospacedDigits(Type::value());
    if (grown) {
        // Adding 0.5 before the cast rounds to the nearest pixel: 15 becomes 16.1, so 16, while 12
        // becomes 12.98 and stays 12.
        countFont.setPixelSize(static_cast<int>(countFont.pixelSize() * 1.04 + 0.5));
        sizeFont.setPixelSize(static_cast<int>(sizeFont.pixelSize() * 1.04 + 0.5));
    }
    auto* count = Paint::label(text("deep.report.selected", digits(static_cast<std::int64_t>(selected.size()))),
                               countFont, Theme::navText());
    count->setObjectName(QStringLiteral("deep.plan.count"));
    line->addWidget(count, 0, Qt::AlignBaseline);
    auto* size = Paint::label(qs(formatBytes(review.deepSelectedSize())), sizeFont, Theme::ink());
    size->setObjectName(QStringLiteral("deep.plan.size"));
    line->addWidget(size, 0, Qt::AlignBaseline);
    figures->addLayout(line);
    return figures;
}

}  // namespace

ReportFooter::ReportFooter(DeepReportViewState& view, QWidget* parent) : QWidget(parent), view_(view) {
    setObjectName(QStringLiteral("deep.footer"));
    column(this, 0);
    InsightsStates& states = view_.states();
    for (auto signal : {&InsightsStates::reportChanged, &InsightsStates::selectionChanged, &InsightsStates::tabChanged,
                        &InsightsStates::actionErrorChanged}) {
        connect(&states, signal, this, &ReportFooter::rebuild);
    }
    connect(&view_, &DeepReportViewState::planHighlightChanged, this, &ReportFooter::rebuild);
    rebuild();
}

void ReportFooter::rebuild() {
    InsightsStates& states = view_.states();
    const bool highlighted = view_.planHighlighted();

    // The old body is deleted later, not at once, because a click on a button inside it can lead
    // here while that button is still handling the click. Hiding it first frees its space in the
    // layout until then.
    if (body_) {
        body_->hide();
        body_->deleteLater();
    }
    body_ = new QWidget(this);
    layout()->addWidget(body_);
    auto* c = column(body_, 8, {28, 14, 28, 14});

    // While the analysis is on show, the refusal note is left out here.
    if (states.followUp().deepActionError() && !states.navigation().deepShowingAnalysis()) {
        auto* note = symbolLabel("exclamationmark.circle", text("deep.chat.actionUnavailable"), Type::secondary(),
                                 Theme::amberDark());
        note->setObjectName(QStringLiteral("deep.footer.actionNote"));
        c->addWidget(note);
    }
    auto* r = row(18);
    // Joined to the body's layout before it is filled, so the widgets added below get body_ as
    // their parent.
    c->addLayout(r);
    if (states.complete()) {
        auto* tray = new TrayIcon(highlighted, view_.reduceMotion());
        tray->setAccessibleName(QString());
        // A rebuild makes a new tray, so the view is handed the current widget each time; the old
        // one is about to be deleted.
        view_.reportFrame("plan-tray", tray);
        r->addWidget(tray);
        r->addLayout(planFigures(states.review(), highlighted && !view_.reduceMotion()));
    } else {
        auto* note =
            symbolLabel("checkmark.shield",
                        text(states.report().deepAnalysisFailed() ? "deep.failedFooter" : "deep.report.readOnly"),
                        Type::body(), Theme::navText());
        note->setObjectName(QStringLiteral("deep.footer.note"));
        r->addWidget(note);
    }
    r->addStretch(1);
    addNextStep(r);
    body_->show();
}

// Retry a failed analysis, review a complete report's plan, wait for a
// pending one, or analyze a free inventory.
void ReportFooter::addNextStep(QHBoxLayout* r) {
    InsightsStates& states = view_.states();
    const auto& report = states.report();
    const auto& review = states.review();
    // Reset first: some branches add no button, and the old one belongs to the body that is being
    // deleted.
    action_ = nullptr;
    const bool hasItems = !review.deepItems().empty();
    // run is taken as auto because each lambda has its own type. The connection uses the footer as
    // its context, so it ends with the footer or the button, whichever goes first.
    const auto addAction = [&](const char* key, const char* icon, bool enabled, const char* tip, auto run) {
        action_ = new ReportButton(text(key), std::nullopt, std::string(icon), actionLook(enabled));
        action_->setObjectName(QStringLiteral("deep.footer.action"));
        action_->setToolTip(text(tip));
        action_->setEnabled(enabled);
        connect(action_, &QAbstractButton::clicked, this, run);
        r->addWidget(action_);
    };
    // The order of the tests matters. A complete report that has not failed gets past this one
    // even without a service; a failed report with items offers the retry even if it also counts
    // as complete; the free inventory comes last. When nothing fits, such as a failed report that
    // has no items and is neither complete nor pending, the footer has no action.
    if (!report.aiServiceConfigured() && (report.deepAnalysisFailed() || !states.complete())) {
        // A retry or a new analysis could never reach a service.
        auto* note = Paint::label(text("deep.notConfigured.short"), Type::secondary(), Theme::amberDark(), true);
        note->setObjectName(QStringLiteral("deep.footer.notConfigured"));
        r->addWidget(note, 1);
    } else if (report.deepAnalysisFailed() && hasItems) {
        addAction("deep.retry", "arrow.clockwise", true, "deep.retry",
                  [this] { view_.states().report().retryDeepAnalysis(); });
    } else if (states.complete()) {
        // A complete report keeps its button even when the plan cannot be reviewed yet; it is then
        // disabled and its tooltip switches to the hint.
        const bool enabled = review.canReviewDeepPlan();
        addAction("deep.report.reviewPlan", "arrow.right", enabled,
                  enabled ? "deep.report.reviewPlan" : "deep.report.selectHint",
                  [this] { view_.states().review().proceedToDeepPlan(); });
    } else if (report.deepAnalysisPending()) {
        auto* pending = Paint::label(text("deep.report.pendingPlan"), Type::secondary(), Theme::muted());
        pending->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        pending->setObjectName(QStringLiteral("deep.footer.pending"));
        r->addWidget(pending);
    } else if (hasItems) {
        // Starting the first analysis goes through the same call as a retry.
        addAction("deep.freeInventory.analyze", "sparkles", true, "deep.freeInventory.analyze",
                  [this] { view_.states().report().retryDeepAnalysis(); });
    }
}

// Searches just the current body_, so the equally named labels of an old body awaiting deletion
// are not found.
QString ReportFooter::trayText() const {
    if (!body_) return {};
    auto* count = body_->findChild<QLabel*>(QStringLiteral("deep.plan.count"));
    auto* size = body_->findChild<QLabel*>(QStringLiteral("deep.plan.size"));
    return count && size ? count->text() + QLatin1Char(' ') + size->text() : QString();
}

// Empty unless addNextStep() took its pending branch, the one place that builds this label.
QString ReportFooter::pendingText() const {
    auto* pending = body_ ? body_->findChild<QLabel*>(QStringLiteral("deep.footer.pending")) : nullptr;
    return pending ? pending->text() : QString();
}

bool ReportFooter::actionNoteShown() const {
    return body_ && body_->findChild<QWidget*>(QStringLiteral("deep.footer.actionNote")) != nullptr;
}

void ReportFooter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::white());
    p.fillRect(QRect(0, 0, width(), 1), Theme::border());
}

}  // namespace tessary

#include "moc_ReportFooter.cpp"
