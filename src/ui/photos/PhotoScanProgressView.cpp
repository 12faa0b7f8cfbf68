/*
 * Draws a running photo scan as a card with a spinner, the current detail text, a bar and a list
 * of stage rows, with a cancel button below. The constructor lays out the fixed parts once and
 * calls refresh(), which then runs again when the detail, the fraction or the scanning flag
 * changes. refresh() reads its values from the state anew, but replaces the stage rows only when
 * their keys or states differ from those in shown_. Cancelling just calls the state's cancel();
 * the view itself changes nothing.
 */
#include "ui/photos/PhotoScanProgressView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cmath>

#include "app/photos/PhotoCleanupState.h"
#include "core/i18n/Localization.h"
#include "ui/components/Card.h"
#include "ui/components/Paint.h"
#include "ui/components/RuleLine.h"
#include "ui/components/SecondaryButton.h"
#include "ui/components/Spinner.h"
#include "ui/components/SymbolView.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

// QProgressBar counts in whole numbers, so the fraction is shown in thousandths: 0.1234 becomes
// 123 of 1000, and barFraction() reads back 0.123.
constexpr int kBarSteps = 1000;

QWidget* stageRow(const std::string& key, StageState state) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 12, 0, 12);
    h->setSpacing(14);
    QWidget* icon = nullptr;
    std::string stateKey;
    QColor stateColor;
    // Each case has to set the icon, as the lines after the switch use it for every state.
    switch (state) {
        case StageState::done:
            icon = new SymbolView("checkmark.circle.fill", 18, Theme::green());
            stateKey = "photo.scan.state.done";
            stateColor = Theme::green();
            break;
        case StageState::active:
            icon = new Spinner(Theme::blue(), 16);
            stateKey = "photo.scan.state.active";
            stateColor = Theme::blue();
            break;
        case StageState::pending:
            icon = new SymbolView("circle", 17, Theme::faint3());
            stateKey = "photo.scan.state.pending";
            stateColor = Theme::faint();
            break;
    }
    // The symbols and the spinner come in sizes from 16 to 18; one box of 20 keeps the texts of
    // all rows in line.
    icon->setFixedSize(20, 20);
    h->addWidget(icon, 0, Qt::AlignVCenter);
    h->addWidget(Paint::label(
        Paint::qs(L(key)), Theme::Typography::system(14, state == StageState::active ? QFont::DemiBold : QFont::Normal),
        state == StageState::pending ? Theme::faint() : Theme::ink()));
    h->addStretch();
    h->addWidget(Paint::label(Paint::qs(L(stateKey)), Theme::Typography::system(12, QFont::Medium), stateColor));
    return row;
}

}  // namespace

PhotoScanProgressView::PhotoScanProgressView(PhotoCleanupState& photo, QWidget* parent)
    : QWidget(parent), photo_(photo) {
    // Makes the widget fill itself with the Window colour set below.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::canvas());
    setPalette(palette);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(36, 36, 36, 36);
    auto* page = new QWidget;
    page->setMaximumWidth(720);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* card = new Card(8, Theme::surface(), Theme::border());
    card_ = new QVBoxLayout(card);
    card_->setContentsMargins(20, 20, 20, 20);
    card_->setSpacing(18);
    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    header->addWidget(new Spinner(Theme::blue(), 32), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(
        Paint::label(Paint::qs(L("photo.scan.analyzing")), Theme::Typography::system(18, QFont::Bold), Theme::ink()));
    detail_ = Paint::label({}, Theme::Typography::system(13), Theme::muted(), true);
    texts->addWidget(detail_);
    header->addLayout(texts, 1);
    header->addSpacing(8);
    card_->addLayout(header);
    bar_ = new QProgressBar;
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    QPalette barPalette = bar_->palette();
    barPalette.setColor(QPalette::Highlight, Theme::blue());
    bar_->setPalette(barPalette);
    card_->addWidget(bar_);
    column->addWidget(card);

    auto* cancel = new SecondaryButton(std::string("xmark"), Paint::qs(L("photo.scan.cancel")));
    connect(cancel, &QAbstractButton::clicked, this, &PhotoScanProgressView::pressCancel);
    column->addWidget(cancel, 0, Qt::AlignLeft);
    column->addStretch();
    // As wide as the window up to its maximum, then centred.
    page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A view 1000 wide has 928 inside its margins: the page takes 720 and the two stretches share
    // the other 208.
    outer->addStretch(0);
    outer->addWidget(page, 1, Qt::AlignTop);
    outer->addStretch(0);

    refresh();
    connect(&photo_, &PhotoCleanupState::progressDetailChanged, this, &PhotoScanProgressView::refresh);
    connect(&photo_, &PhotoCleanupState::scanFractionChanged, this, &PhotoScanProgressView::refresh);
    connect(&photo_, &PhotoCleanupState::scanningChanged, this, &PhotoScanProgressView::refresh);
}

QString PhotoScanProgressView::detailText() const { return detail_->text(); }

std::optional<double> PhotoScanProgressView::barFraction() const {
    // refresh() sets a maximum of 0 for the scan without stages; returning here also keeps that 0
    // out of the division.
    if (bar_->maximum() == 0) return std::nullopt;
    return double(bar_->value()) / double(bar_->maximum());
}

void PhotoScanProgressView::pressCancel() { photo_.cancel(); }

void PhotoScanProgressView::refresh() {
    detail_->setText(Paint::qs(photo_.progressDetail()));
    if (photo_.compressionScanOnly()) {
        // A minimum and maximum of 0 put QProgressBar into its busy display, which shows no share
        // done.
        bar_->setRange(0, 0);
    } else {
        bar_->setRange(0, kBarSteps);
        bar_->setValue(int(std::lround(photo_.scanFraction() * kBarSteps)));
    }
    auto next = photo_.compressionScanOnly() ? std::vector<std::pair<std::string, StageState>>{} : photo_.stages();
    // A change of text or fraction alone ends here and leaves the rows, with the active one's
    // spinner, in place. When stages_ is null the lists can be equal too, both empty, and the code
    // below then builds nothing.
    if (next == shown_ && stages_) return;
    shown_ = std::move(next);
    if (stages_) {
        // deleteLater() frees the old list only once control is back in the event loop; hidden and
        // out of the layout, it does not show beside its successor until then.
        card_->removeWidget(stages_);
        stages_->hide();
        stages_->deleteLater();
        stages_ = nullptr;
    }
    if (shown_.empty()) return;
    stages_ = new QWidget;
    auto* list = new QVBoxLayout(stages_);
    list->setContentsMargins(2, 0, 2, 0);
    list->setSpacing(0);
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        if (i > 0) list->addWidget(new RuleLine(Theme::divider()));
        list->addWidget(stageRow(shown_[i].first, shown_[i].second));
    }
    card_->addWidget(stages_);
}

}  // namespace tessary

#include "moc_PhotoScanProgressView.cpp"
