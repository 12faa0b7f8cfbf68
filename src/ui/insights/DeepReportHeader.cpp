/*
 * Draws the report's title bar and keeps its byline and status capsule in step with the report.
 * The constructor builds the row once; from then on a reportChanged signal leads to refresh, which
 * reads the shared states anew and keeps no status of its own. Refresh asks three static functions
 * for text key, symbol and colour and hands the results to the capsule in one call. Each of the
 * three tests the report in its own order, so a new status has to be placed in all three.
 */
#include "ui/insights/DeepReportHeader.h"

#include <QLabel>
#include <QPainter>

#include "app/disk/DiskScanState.h"
#include "app/disk/ReviewState.h"
#include "app/insights/DeepReportState.h"
#include "app/shell/NavigationState.h"
#include "ui/components/Keyboard.h"
#include "ui/components/Paint.h"
#include "ui/insights/InsightsStates.h"
#include "ui/insights/InsightsUi.h"
#include "ui/insights/SymbolButton.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

using namespace InsightsUi;
namespace Type = Theme::Typography;

// A capsule of a symbol and a text in one colour on a faint fill of it.
class StatusPill final : public QWidget {
public:
    // The fixed policy holds the pill at its size hint, so the layout neither stretches nor
    // squeezes it.
    StatusPill() { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }

    void set(QString text, std::string symbol, double symbolSize, QColor color) {
        text_ = std::move(text);
        symbol_ = std::move(symbol);
        symbolSize_ = symbolSize;
        color_ = std::move(color);
        setAccessibleName(text_);
        // A new text changes the hint's width; without this call the layout would keep the old
        // width and the longer text would be cut.
        updateGeometry();
        update();
    }
    const QString& text() const { return text_; }

    QSize sizeHint() const override {
        // 13 margin, 14 symbol, 6 gap, the text, 13 margin: a text 80 wide gives 126. The painting
        // uses the same offsets, so change both together.
        const QFontMetrics m(Type::body());
        return {13 + 14 + 6 + m.horizontalAdvance(text_) + 13, m.height() + 16};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor fill = color_;
        fill.setAlphaF(0.07f);
        Paint::roundedRect(p, QRectF(rect()), height() / 2.0, fill);
        Paint::symbol(p, QRectF(13, 0, 14, height()), symbol_, symbolSize_, color_);
        p.setFont(Type::body());
        p.setPen(color_);
        p.drawText(QRectF(13 + 14 + 6, 0, width() - 13 - 14 - 6, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
    }

private:
    QString text_;
    std::string symbol_;
    double symbolSize_ = 13;
    QColor color_;
};

DeepReportHeader::DeepReportHeader(InsightsStates& states, QWidget* parent)
    : QWidget(parent), states_(states), pill_(new StatusPill) {
    auto* r = row(12, {28, 14, 28, 14});
    // The row is installed before anything is added, so the widgets added to it, the parentless
    // pill included, become children of this header.
    setLayout(r);
    auto* back = new SymbolButton("chevron.left", 16, Theme::blueDeep(), {36, 36}, Theme::iconBoxBlue(), 8);
    back->setObjectName(QStringLiteral("deep.header.back"));
    Keyboard::setEscapeAction(back);
    back->setToolTip(text("nav.smartScan"));
    back->setAccessibleName(text("nav.smartScan"));
    connect(back, &QAbstractButton::clicked, this, [this] { states_.navigation().showDiskOverview(); });
    r->addWidget(back);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    titles->addWidget(Paint::label(text("deep.report.title"), Type::pageTitle(), Theme::ink()));
    byline_ = Paint::label(QString(), Type::body(), Theme::muted());
    titles->addWidget(byline_);
    r->addLayout(titles);
    r->addStretch(1);
    r->addSpacing(16);
    pill_->setObjectName(QStringLiteral("deep.statusPill"));
    r->addWidget(pill_, 0, Qt::AlignVCenter);
    // The first fill comes after the byline and the pill exist, since refresh writes to both.
    refresh();
    connect(&states_, &InsightsStates::reportChanged, this, &DeepReportHeader::refresh);
}

QColor DeepReportHeader::statusColor(const InsightsStates& states) {
    if (states.report().deepAnalysisFailed()) return Theme::amberDark();
    if (states.complete()) return Theme::greenDark();
    if (states.report().deepAnalysisPending()) return Theme::blueDeep();
    return Theme::muted();
}

const char* DeepReportHeader::statusKey(const InsightsStates& states) {
    const auto& report = states.report();
    // An empty item list wins here, so the analysing, failed and complete texts need at least one
    // item.
    if (states.review().deepItems().empty()) return "deep.report.status.scanned";
    if (report.deepAnalysisPending()) return "deep.report.status.analyzing";
    if (report.deepAnalysisFailed()) return "deep.report.status.failed";
    if (states.complete()) return "deep.status.complete";
    return "deep.report.status.scanned";
}

const char* DeepReportHeader::statusSymbol(const InsightsStates& states) {
    if (states.report().deepAnalysisPending()) return "sparkles";
    if (states.complete()) return "checkmark.circle.fill";
    // A failed and an idle report share this dot; the colour tells them apart.
    return "circle.fill";
}

QString DeepReportHeader::bylineText() const { return byline_->text(); }
QString DeepReportHeader::statusText() const { return pill_->text(); }

void DeepReportHeader::refresh() {
    const auto& report = states_.report();
    const bool analysed = states_.complete() || report.deepAnalysisPending() || report.deepAnalysisFailed();
    byline_->setText(
        text(analysed ? "deep.report.byline" : "deep.freeInventory.byline", states_.scan().diskDisplayName()));
    const std::string symbol = statusSymbol(states_);
    // The plain dot is drawn at 7, the two detailed symbols at 13.
    pill_->set(text(statusKey(states_)), symbol, symbol == "circle.fill" ? 7 : 13, statusColor(states_));
}

void DeepReportHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::white());
    // The bottom border is painted over the white: in a header 72 high it fills row 71.
    p.fillRect(QRect(0, height() - 1, width(), 1), Theme::border());
}

}  // namespace tessary

#include "moc_DeepReportHeader.cpp"
