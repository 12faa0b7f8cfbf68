/*
 * Builds a progress view once, from a stage and a detail text. The constructor lays out the
 * header, then three step cards and a hint, leaving out the parts a stage has no use for; whether
 * a card is done or active is worked out from the stage. A change of stage needs a new panel,
 * while setDetail() can replace the detail text in the existing label.
 */
#include "ui/insights/ReportPreparationPanel.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <algorithm>

#include "ui/components/IconBox.h"
#include "ui/components/Paint.h"
#include "ui/components/Spinner.h"
#include "ui/components/SymbolView.h"
#include "ui/insights/InsightsUi.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

using namespace InsightsUi;
using Stage = ReportPreparationPanel::Stage;
namespace Type = Theme::Typography;

// One step card: a stripe along its top, a numbered circle and two texts.
class StepCard final : public QWidget {
public:
    // For the stripe, the circle and the description, done is tested before active, so a card with
    // both set would show as done there. The stage serves just to word the accessible description
    // of an active card.
    StepCard(const QString& number, std::string_view title, std::string_view detail, bool done, bool active,
             Stage stage) {
        setAttribute(Qt::WA_StyledBackground, false);
        fill_ = active ? Theme::iconBoxBlue() : Theme::surface();
        stripe_ = done ? Theme::green() : active ? Theme::blueDeep() : Theme::track();
        auto* outer = column(this, 0);
        auto* body = row(10, {14, 17, 14, 14});
        outer->addLayout(body);
        // The circle.
        auto* circle = new QWidget;
        circle->setFixedSize(30, 30);
        auto* inCircle = column(circle, 0);
        inCircle->setAlignment(Qt::AlignCenter);
        // The circle holds a check mark, a spinner or the number; its background colour is merely
        // stored here, as the card itself paints it.
        if (done) {
            circleFill_ = Theme::greenBg2();
            inCircle->addWidget(new SymbolView("checkmark", 15, Theme::greenDark()), 0, Qt::AlignCenter);
        } else if (active) {
            circleFill_ = Theme::blueDeep();
            inCircle->addWidget(new Spinner(Theme::white(), 14), 0, Qt::AlignCenter);
        } else {
            circleFill_ = Theme::track();
            auto* n = Paint::label(number, Type::secondaryStrong(), Theme::muted());
            n->setAlignment(Qt::AlignCenter);
            inCircle->addWidget(n, 0, Qt::AlignCenter);
        }
        circle_ = circle;
        body->addWidget(circle, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(6);
        texts->addWidget(
            Paint::label(text(title), Type::bodyStrong(), active ? Theme::blueDeep() : Theme::ink(), true));
        auto* d = Paint::label(text(detail), Type::secondary(), Theme::muted(), true);
        texts->addWidget(d);
        texts->addStretch();
        body->addLayout(texts, 1);
        // Title and detail form the name, and the step's status goes into the description, since
        // the colours of stripe and circle say nothing to a screen reader.
        setAccessibleName(text(title) + QLatin1Char(' ') + text(detail));
        if (done) {
            setAccessibleDescription(text("deep.report.status.scanned"));
        } else if (active) {
            setAccessibleDescription(text(ReportPreparationPanel::titleKey(stage)));
        } else {
            setAccessibleDescription(text("deep.report.awaiting"));
        }
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), fill_);
        p.fillRect(QRect(0, 0, width(), 3), stripe_);
        // The circle is a child laid out in this card, so its geometry is already in the card's
        // coordinates. Radius 15 is half of its 30 side, and the child then draws its mark on top.
        Paint::roundedRect(p, QRectF(circle_->geometry()), 15, circleFill_);
    }

private:
    QColor fill_;
    QColor stripe_;
    QColor circleFill_;
    QWidget* circle_ = nullptr;
};

}  // namespace

const char* ReportPreparationPanel::titleKey(Stage stage) {
    switch (stage) {
        case Stage::scan:
            return "deep.report.preparing";
        case Stage::analysis:
            return "deep.analyzingTitle";
        case Stage::failed:
            return "deep.failedTitle";
        case Stage::empty:
            return "deep.empty";
    }
    // Reached just by a value outside the enum, as each named stage returns above.
    return "deep.empty";
}

ReportPreparationPanel::ReportPreparationPanel(Stage stage, const QString& detail, QWidget* parent)
    : QWidget(parent), stage_(stage), detail_(detail) {
    setObjectName(QStringLiteral("deep.preparation"));
    // Working stages get the step count and the hint; failed and empty get neither.
    const bool working = stage == Stage::scan || stage == Stage::analysis;
    auto* outer = column(this, 26, {0, 20, 0, 20});

    auto* header = row(18);
    const bool failed = stage == Stage::failed;
    const char* icon = failed                  ? "exclamationmark.bubble"
                       : stage == Stage::empty ? "checkmark.seal"
                                               : "sparkle.magnifyingglass";
    header->addWidget(new IconBox(icon, failed ? Theme::amberDark() : Theme::blueDeep(),
                                  failed ? Theme::amberBg() : Theme::iconBoxBlue(), 52, 24, 16),
                      0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    if (working) {
        // The review step has no stage of its own, so the current step passed here is 1 or 2, with
        // a total of 3.
        texts->addWidget(Paint::label(text("deep.report.stepCount", stage == Stage::scan ? "1" : "2", "3"),
                                      Type::secondaryStrong(), Theme::blueDeep()));
    }
    auto* title = Paint::label(text(titleKey(stage)), Type::sectionTitle(), Theme::ink(), true);
    title->setObjectName(QStringLiteral("deep.preparation.title"));
    texts->addWidget(title);
    // An empty result has no detail line, so detailLabel_ stays null and setDetail() does nothing.
    if (stage != Stage::empty) {
        if (stage == Stage::scan) {
            detailLabel_ = middleElided(detail, Type::body(), Theme::navText());
        } else {
            detailLabel_ = Paint::label(detail, Type::body(), Theme::navText(), true);
            detailLabel_->setToolTip(detail);
        }
        detailLabel_->setObjectName(QStringLiteral("deep.preparation.detail"));
        // The accessible name carries the full text even where the label shows a shortened one.
        detailLabel_->setAccessibleName(detail);
        texts->addWidget(detailLabel_);
    }
    header->addLayout(texts, 1);
    outer->addLayout(header);

    if (stage != Stage::empty) {
        auto* steps = row(12);
        // For scan the cards read active, waiting, waiting; for analysis done, active, waiting;
        // for failed done, waiting, waiting. The third card is fixed as waiting, because this
        // panel has no stage for the review.
        steps->addWidget(new StepCard("1", "deep.report.step.inventory", "deep.report.step.inventoryDetail",
                                      stage != Stage::scan, stage == Stage::scan, stage));
        steps->addWidget(new StepCard("2", "deep.report.step.analysis", "deep.report.step.analysisDetail", false,
                                      stage == Stage::analysis, stage));
        steps->addWidget(
            new StepCard("3", "deep.report.step.review", "deep.report.step.reviewDetail", false, false, stage));
        outer->addLayout(steps);
    }
    if (working) {
        auto* hint = row(9);
        auto* info = new SymbolView("info.circle", 15, Theme::muted());
        hint->addWidget(info, 0, Qt::AlignTop);
        hint->addWidget(Paint::label(text("deep.report.workingHint"), Type::secondary(), Theme::muted(), true), 1);
        outer->addLayout(hint);
    }
}

void ReportPreparationPanel::setDetail(const QString& detail) {
    // Skips a repeated text, and the empty stage, where there is no label to change; detail_ then
    // keeps its old value.
    if (detail == detail_ || !detailLabel_) return;
    detail_ = detail;
    setElidedText(detailLabel_, detail);
}

}  // namespace tessary

#include "moc_ReportPreparationPanel.cpp"
