/*
 * Draws a running scan as a card with a progress bar and a list of four stages, all read from
 * FolderCleanState. A stage or root change goes through refresh, which rebuilds the stage rows
 * only if their marks differ and then updates the counts. Video progress goes straight to
 * showVideoCounts, which writes to the existing bar and label. That label belongs to the rows and
 * exists only while the duplicate stage runs, so each rebuild has to be followed by
 * showVideoCounts.
 */
#include "ui/folder/FolderScanningView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/folder/FolderCleanState.h"
#include "core/i18n/Localization.h"
#include "ui/components/Card.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/IconBox.h"
#include "ui/components/Paint.h"
#include "ui/components/RuleLine.h"
#include "ui/components/SecondaryButton.h"
#include "ui/components/Spinner.h"
#include "ui/components/SymbolView.h"
#include "ui/folder/FolderScreenParts.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

// Rows before the current stage are done and rows after it pending, which relies on the stage
// values counting from 0 in row order. A current value of 2 gives done, done, current, pending.
std::array<FolderScanningView::StageMark, FolderScanningView::kStageCount> FolderScanningView::stageMarks(
    std::optional<FolderScanStage> current) {
    // Without a stage, -1 lies below every row number, so no row is done or current.
    const int c = current ? static_cast<int>(*current) : -1;
    std::array<StageMark, kStageCount> marks{};
    for (std::size_t i = 0; i < kStageCount; ++i) {
        const int row = static_cast<int>(i);
        marks[i] = row < c ? StageMark::done : row == c ? StageMark::current : StageMark::pending;
    }
    return marks;
}

// The widgets start without texts and refresh() fills them at the end, once the title, subtitle,
// bar and stage card it uses exist.
FolderScanningView::FolderScanningView(FolderCleanState& state, QWidget* parent) : QWidget(parent), state_(state) {
    Paint::background(this, Theme::white());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(36, 22, 36, 0);
    back_ = new SecondaryButton(std::string("chevron.left"), Paint::qs(L("photo.nav.back")), 36);
    connect(back_, &QAbstractButton::clicked, this, [this] { state_.cancelScan(); });
    top->addWidget(back_);
    top->addStretch();
    column->addLayout(top);
    column->addStretch();

    auto* card = new Card(8, Theme::white(), Theme::border());
    card->setMaximumWidth(480);
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(40, 34, 40, 34);
    inner->setSpacing(22);
    inner->addWidget(new IconBox("folder", Theme::purple(), Theme::purpleBg(), 84, 34, 42), 0, Qt::AlignHCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    title_ = Paint::label({}, Theme::Typography::system(18, QFont::Bold), Theme::ink(), true);
    title_->setAlignment(Qt::AlignCenter);
    texts->addWidget(title_);
    subtitle_ = new ElidedLabel({}, Theme::Typography::system(12.5), Theme::muted());
    texts->addWidget(subtitle_);
    inner->addLayout(texts);

    bar_ = new QProgressBar;
    // A range of 0 to 0 makes QProgressBar show a busy animation instead of a share. It stays so
    // until there are videos to count.
    bar_->setRange(0, 0);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    bar_->setMaximumWidth(300);
    FolderScreenParts::tint(bar_, Theme::purple());
    inner->addWidget(bar_, 0, Qt::AlignHCenter);

    stages_ = new Card(8, Theme::surface(), Theme::surface());
    inner->addWidget(stages_);

    cancel_ = new SecondaryButton(std::string("xmark"), Paint::qs(L("folder.cancel")));
    connect(cancel_, &QAbstractButton::clicked, this, [this] { state_.cancelScan(); });
    inner->addWidget(cancel_, 0, Qt::AlignHCenter);

    auto* centre = new QHBoxLayout;
    centre->setContentsMargins(24, 0, 24, 0);
    // The stretches on both sides keep the card centred; it takes the width first, up to its
    // maximum of 480, and they share what is left.
    centre->addStretch();
    centre->addWidget(card, 1);
    centre->addStretch();
    column->addLayout(centre);
    column->addStretch();

    refresh();
    connect(&state_, &FolderCleanState::stageChanged, this, &FolderScanningView::refresh);
    connect(&state_, &FolderCleanState::scanVideoProgressChanged, this, &FolderScanningView::showVideoCounts);
    connect(&state_, &FolderCleanState::rootChanged, this, &FolderScanningView::refresh);
}

// Empty both when the duplicate stage is not running, as there is no label then, and when the
// label has no text yet.
QString FolderScanningView::stageDetailText() const { return detail_ ? detail_->text() : QString(); }
QString FolderScanningView::titleText() const { return title_->text(); }
bool FolderScanningView::subtitleShown() const { return !subtitle_->isHidden(); }

std::optional<int> FolderScanningView::barPerMille() const {
    // A maximum of 0 is the busy state, where the bar's value says nothing about progress.
    if (bar_->maximum() == 0) return std::nullopt;
    return bar_->value();
}

void FolderScanningView::refresh() {
    const auto& root = state_.rootURL();
    title_->setText(Paint::qs(L("folder.scanning.title", FolderScreenParts::folderName(root))));
    subtitle_->setVisible(root.has_value());
    if (root) {
        subtitle_->setText(Paint::qs(L("folder.scanning.subtitle", tildePath(*root))));
        subtitle_->setToolTip(Paint::qs(*root));
    }
    // The rows change only when a stage ends; the counts, which change with
    // every video, change in place.
    if (const auto marks = stageMarks(state_.stage()); !stageHost_ || marks != shown_) buildStages(marks);
    showVideoCounts();
}

// Updates the bar whether or not the detail label exists, then the label if the duplicate stage
// has one.
void FolderScanningView::showVideoCounts() {
    constexpr int kScale = 1000;
    // Requiring a total above 0 keeps the division below defined. No progress or an empty total
    // puts the bar back to busy.
    if (const auto& p = state_.scanVideoProgress(); p && p->total > 0) {
        const double counted = static_cast<double>(p->done) / p->total;
        bar_->setRange(0, kScale);
        // The larger of the two shares wins. With 3 of 8 videos done the count gives 0.375: a
        // fraction of 0.4 sets the bar to 400, one of 0.2 leaves it at 375. The clamp keeps a
        // share above 1 at 1000.
        bar_->setValue(static_cast<int>(std::lround(std::clamp(std::max(p->fraction, counted), 0.0, 1.0) * kScale)));
    } else {
        bar_->setRange(0, 0);
    }
    if (!detail_) return;
    const auto text = state_.scanVideoProgressText();
    detail_->setText(text ? Paint::qs(*text) : QString());
    detail_->setVisible(text.has_value());
}

// Throws the old rows away and makes all four again, recording the marks so that refresh can tell
// when they next differ.
void FolderScanningView::buildStages(const std::array<StageMark, kStageCount>& marks) {
    shown_ = marks;
    Paint::discardContent(stages_);
    // The old label went with the rows, so the pointer is cleared before anything can write to it.
    // It is set again only if the duplicate stage is current.
    detail_ = nullptr;
    // A widget takes one layout only, so this depends on discardContent having removed the
    // previous one.
    stageHost_ = new QVBoxLayout(stages_);
    stageHost_->setContentsMargins(16, 0, 16, 0);
    stageHost_->setSpacing(0);
    for (std::size_t i = 0; i < kStageCount; ++i) {
        const auto stage = static_cast<FolderScanStage>(i);
        // A line goes before each row but the first, which gives three lines between four rows.
        if (i > 0) stageHost_->addWidget(new RuleLine(Theme::divider()));
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 9, 0, 9);
        h->setSpacing(12);
        QWidget* mark = nullptr;
        switch (shown_[i]) {
            case StageMark::done:
                mark = new SymbolView("checkmark.circle.fill", 16, Theme::green());
                break;
            case StageMark::current:
                mark = new Spinner(Theme::purple(), 14);
                break;
            case StageMark::pending:
                mark = new SymbolView("circle", 15, Theme::faint3());
                break;
        }
        // The symbols are 16 and 15 in size and the spinner 14; one fixed slot of 18 keeps the
        // titles aligned and still when a mark changes.
        mark->setFixedSize(18, 18);
        h->addWidget(mark, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        const bool current = shown_[i] == StageMark::current;
        texts->addWidget(Paint::label(Paint::qs(L(titleKey(stage))),
                                      Theme::Typography::system(13, current ? QFont::DemiBold : QFont::Normal),
                                      shown_[i] == StageMark::pending ? Theme::faint() : Theme::ink()));
        // Only the duplicate stage has counts to show, and only while it runs.
        if (current && stage == FolderScanStage::dedup) {
            detail_ =
                Paint::label({}, Theme::Typography::monospacedDigits(Theme::Typography::system(11.5)), Theme::muted());
            // Hidden while empty so that it takes no height in the row; showVideoCounts shows it
            // once the state has a text.
            detail_->hide();
            texts->addWidget(detail_);
        }
        h->addLayout(texts, 1);
        h->addSpacing(8);
        stageHost_->addWidget(row);
    }
}

}  // namespace tessary

#include "moc_FolderScanningView.cpp"
