#include "ui/insights/DeepScanProgressView.h"

#include "app/shell/NavigationState.h"
#include "ui/components/Keyboard.h"
#include "ui/components/LinkButton.h"
#include "ui/components/Paint.h"
#include "ui/insights/InsightsStates.h"
#include "ui/insights/InsightsUi.h"
#include "ui/insights/ReportPreparationPanel.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

using namespace InsightsUi;
namespace Type = Theme::Typography;

DeepScanProgressView::DeepScanProgressView(InsightsStates& states, QWidget* parent)
    : QWidget(parent),
      states_(states),
      panel_(new ReportPreparationPanel(ReportPreparationPanel::Stage::scan, qs(states.navigation().flow().detail()))) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::canvas());
    setPalette(pal);
    auto* c = column(this, 24, {32, 32, 32, 32});
    // The back arrow leads to the disk overview; the scan keeps running.
    auto* back = new LinkButton(text("nav.smartScan"), Type::secondaryStrong(), Theme::blueDeep());
    back->setObjectName(QStringLiteral("deep.progress.back"));
    Keyboard::setEscapeAction(back);
    // Each link keeps room for the focus ring around it, which spaces the two.
    auto* backRow = row(0);
    auto* chevron = new LinkButton(QString(), Type::secondaryStrong(), Theme::blueDeep(), "chevron.left", 15);
    // One way back, one stop for Tab: the arrow only widens what a click hits.
    chevron->setFocusPolicy(Qt::NoFocus);
    backRow->addWidget(chevron);
    backRow->addWidget(back);
    backRow->addStretch();
    c->addLayout(backRow);
    for (auto* b : {back, chevron}) {
        connect(b, &QAbstractButton::clicked, this, [this] { states_.navigation().showDiskOverview(); });
    }
    auto* titles = new QVBoxLayout;
    titles->setSpacing(7);
    titles->addWidget(Paint::label(text("deep.report.title"), Type::pageTitle(), Theme::ink()));
    titles->addWidget(Paint::label(text("deep.report.readOnly"), Type::body(), Theme::muted(), true));
    c->addLayout(titles);
    c->addWidget(panel_);
    c->addStretch();
    connect(&states_, &InsightsStates::reportChanged, this,
            [this] { panel_->setDetail(qs(states_.navigation().flow().detail())); });
}

}  // namespace tessary

#include "moc_DeepScanProgressView.cpp"
