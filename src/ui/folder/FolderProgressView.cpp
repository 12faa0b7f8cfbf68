/*
 * Shows running work by copying the state's figures into labels and bars. The view's constructor
 * builds the widgets, fills them with one call of each refresh and then connects those refreshes
 * to the state's signals. `refreshWork` rewrites the overall lines, while `refreshVideos` either
 * updates the existing rows or builds new ones. Fractions go through the static `barValue` and
 * `percentText`, so the overall bar and the rows treat odd values alike.
 */
#include "ui/folder/FolderProgressView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/i18n/Localization.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/Paint.h"
#include "ui/folder/FolderScreenParts.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

// Made without a parent; the layout that takes the bar gives it one. With 1000 steps, one step is
// a tenth of a percent.
QProgressBar* bar(int width, int height, const QColor& color) {
    auto* b = new QProgressBar;
    b->setRange(0, FolderProgressView::kBarSteps);
    b->setTextVisible(false);
    b->setFixedSize(width, height);
    FolderScreenParts::tint(b, color);
    return b;
}

}  // namespace

int FolderProgressView::barValue(double fraction) {
    // Has to come before the clamp: comparisons with not-a-number are false, so std::clamp would
    // hand it through and lround would have no defined result.
    if (std::isnan(fraction)) return 0;
    return static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * kBarSteps));
}

QString FolderProgressView::percentText(double fraction) {
    const double clamped = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    // A hair above the true value so that 0.29 × 100 does not read 28.
    const auto percent = static_cast<int>(std::floor(clamped * 100 + 1e-9));
    return QString::number(percent) + QLatin1Char('%');
}

FolderVideoProgressRow::FolderVideoProgressRow(const FolderVideoWorkProgress& item, QWidget* parent) : QWidget(parent) {
    setFixedWidth(320);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(5);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    phase_ = Paint::label({}, Theme::Typography::system(11.5, QFont::DemiBold), Theme::purpleDeep());
    row->addWidget(phase_);
    // The name is set only here and `setProgress` leaves it alone, so a row must stay with the
    // video it was made for. The stretch of 1 gives the name the width left over by the phase and
    // the percentage.
    row->addWidget(new ElidedLabel(Paint::qs(item.name), Theme::Typography::system(11.5), Theme::muted()), 1);
    row->addSpacing(6);
    percent_ = Paint::label({}, Theme::Typography::monospacedDigits(Theme::Typography::system(11.5, QFont::DemiBold)),
                            Theme::purpleDeep());
    row->addWidget(percent_);
    column->addLayout(row);
    bar_ = bar(320, 4, Theme::purple2());
    column->addWidget(bar_);
    // Comes last because it writes to the phase, the percentage and the bar, which must all exist
    // by then.
    setProgress(item);
}

void FolderVideoProgressRow::setProgress(const FolderVideoWorkProgress& item) {
    // Any phase other than verifying gets the current-video text.
    const bool verifying = item.phase == FolderVideoWorkPhase::verifying;
    phase_->setText(Paint::qs(L(verifying ? "folder.working.verifying" : "folder.working.currentVideo")));
    percent_->setText(FolderProgressView::percentText(item.fraction));
    bar_->setValue(FolderProgressView::barValue(item.fraction));
}

QString FolderVideoProgressRow::phaseText() const { return phase_->text(); }
QString FolderVideoProgressRow::percentText() const { return percent_->text(); }
int FolderVideoProgressRow::barValue() const { return bar_->value(); }

FolderProgressView::FolderProgressView(FolderCleanState& state, QString title, QWidget* parent)
    : QWidget(parent), state_(state) {
    Paint::background(this, Theme::white());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    column->addStretch();
    auto* heading = Paint::label(title, Theme::Typography::system(18, QFont::Bold), Theme::ink(), true);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    overall_ = bar(320, 6, Theme::purple());
    column->addWidget(overall_, 0, Qt::AlignHCenter);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    count_ = Paint::label({}, Theme::Typography::system(13, QFont::DemiBold), Theme::muted());
    remaining_ = Paint::label({}, Theme::Typography::monospacedDigits(Theme::Typography::system(12)), Theme::muted());
    last_ = new ElidedLabel({}, Theme::Typography::system(12), Theme::muted());
    last_->setMaximumWidth(360);
    for (QLabel* l : {count_, remaining_}) {
        l->setAlignment(Qt::AlignCenter);
        lines->addWidget(l, 0, Qt::AlignHCenter);
    }
    lines->addWidget(last_, 0, Qt::AlignHCenter);
    column->addLayout(lines);

    videos_ = new QWidget;
    column->addWidget(videos_, 0, Qt::AlignHCenter);
    column->addStretch();

    // The signals tell only of later changes, so a view opened in the middle of work takes its
    // first figures here.
    refreshWork();
    refreshVideos();
    connect(&state_, &FolderCleanState::workChanged, this, &FolderProgressView::refreshWork);
    connect(&state_, &FolderCleanState::overallProgressChanged, this, &FolderProgressView::refreshWork);
    connect(&state_, &FolderCleanState::videoProgressItemsChanged, this, &FolderProgressView::refreshVideos);
}

int FolderProgressView::overallBarValue() const { return overall_->value(); }
QString FolderProgressView::countText() const { return count_->text(); }
QString FolderProgressView::remainingText() const { return remaining_->text(); }
QString FolderProgressView::lastItemText() const { return last_->text(); }
// Asks for the line's own hidden flag. isVisible would also be false while the whole view is not
// on screen.
bool FolderProgressView::lastItemShown() const { return !last_->isHidden(); }

void FolderProgressView::refreshWork() {
    overall_->setValue(barValue(state_.overallFraction()));
    count_->setText(Paint::qs(state_.workCountText()));
    remaining_->setText(Paint::qs(state_.remainingTimeText()));
    const auto& name = state_.workCurrentName();
    // Without a name the line is hidden but keeps its former text, so `lastItemText` is current
    // only while `lastItemShown` is true.
    last_->setVisible(name.has_value());
    if (name) last_->setText(Paint::qs(L("folder.working.justFinished", *name)));
}

void FolderProgressView::refreshVideos() {
    const auto& items = state_.videoProgressItems();
    videos_->setVisible(!items.empty());
    // The same videos in flight: their rows follow their progress, which
    // comes many times a second; a video that starts or ends lays them out
    // again.
    if (std::ranges::equal(items, rowIds_, {}, &FolderVideoWorkProgress::id)) {
        // Equal ids in equal order mean that rows_[i] belongs to items[i]. With no videos at the
        // first call both lists are empty and therefore equal, so no layout is made until a video
        // starts.
        for (std::size_t i = 0; i < items.size(); ++i) rows_[i]->setProgress(items[i]);
        return;
    }
    // A widget takes only one layout, so the former content goes before a new one is made on
    // `videos_`. The row pointers and ids are cleared with it, as they describe the discarded
    // rows.
    Paint::discardContent(videos_);
    rows_.clear();
    rowIds_.clear();
    auto* rows = new QVBoxLayout(videos_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    for (const auto& item : items) {
        // Rows and ids grow together, in the order of the items; the comparison above relies on
        // this.
        rows_.push_back(new FolderVideoProgressRow(item));
        rowIds_.push_back(item.id);
        rows->addWidget(rows_.back());
    }
}

}  // namespace tessary

#include "moc_FolderProgressView.cpp"
