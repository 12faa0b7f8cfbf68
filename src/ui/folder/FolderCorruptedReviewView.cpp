/*
 * Builds the screen on which damaged videos are picked for re-encoding, one row per entry of the
 * state's corruptedInfos(). The choices live in FolderCleanState, not in the widgets: a click on a
 * row asks the state to toggle that video, and what is drawn is read back from it. The view reads
 * the list once, in its constructor; after that corruptedChanged only updates the selection marks,
 * the footer count and the start button. Starting goes through a confirmation box, and the state
 * is told to compress only when its destructive button is clicked.
 */
#include "ui/folder/FolderCorruptedReviewView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"
#include "ui/components/Card.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/IconBox.h"
#include "ui/components/Paint.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/RuleLine.h"
#include "ui/components/SecondaryButton.h"
#include "ui/components/SymbolView.h"
#include "ui/folder/FolderScreenParts.h"
#include "ui/photos/PhotoTiles.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

// Turns a fraction into a percentage, so 0.5 gives "50.0%". NaN and infinity fall back to "0.0%"
// instead of reaching the screen. QString::number ignores the locale, so the decimal sign is a
// point in every language.
QString FolderCorruptedReviewView::ratioText(double badRatio) {
    const double percent = std::isfinite(badRatio) ? badRatio * 100 : 0.0;
    return QString::number(percent, 'f', 1) + QLatin1Char('%');
}

// The value is limited before the cast because converting a NaN or an out-of-range double to an
// integer is undefined; 1e12 fits easily in 64 bits. Non-finite and negative input ends up as 1
// second.
QString FolderCorruptedReviewView::runText(double seconds) {
    const double capped = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 1e12) : 0.0;
    // Rounding comes before the test against 60, so 59.6 becomes 60 and is shown as 1 min 0 s,
    // never as 60 s. An input of 0.3 rounds to 0 and is lifted to 1, and 125 gives 2 and 5.
    const auto n = std::max<std::int64_t>(static_cast<std::int64_t>(std::round(capped)), 1);
    if (n < 60) return Paint::qs(L("done.durationSec", std::to_string(n)));
    return Paint::qs(L("done.durationMin", std::to_string(n / 60), std::to_string(n % 60)));
}

namespace {
// Used for the circle and for the gap that replaces it. With the row spacing of 13 the gap is 22 +
// 13 = 35, so the film icon starts at the same x in both kinds of row.
constexpr int kRowCircleSide = 22;
}  // namespace

// The info is read only while the row is built. The url is copied because later toggles and
// refreshes look the video up by it, while the state is held by reference and must outlive the
// row.
FolderCorruptedRow::FolderCorruptedRow(FolderCleanState& state, const CorruptedVideoInfo& info, QWidget* parent)
    : QWidget(parent), state_(state), url_(info.file.url) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 11, 0, 11);
    row->setSpacing(13);
    // A video without its index cannot be re-encoded: it has no choice to
    // offer, only the place of one so that the rows stay aligned.
    if (info.indexMissing) {
        // A spacing item takes no spacing of the row's after it.
        row->addSpacing(kRowCircleSide + row->spacing());
    } else {
        circle_ = new SelectCircle(kRowCircleSide);
        // The circle only asks; the state decides and the row shows its answer.
        connect(circle_, &SelectCircle::toggledByUser, this, [this](bool) {
            state_.toggleCorrupted(url_);
            refresh();
        });
        row->addWidget(circle_, 0, Qt::AlignVCenter);
    }
    row->addWidget(new IconBox("film.stack", Theme::amber(), Theme::amberBg(), 36, 16, 9), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new ElidedLabel(Paint::qs(FolderScreenParts::fileName(info.file.url)),
                                     Theme::Typography::system(13, QFont::DemiBold), Theme::ink()));
    // A video without its index gets a fixed sentence in place of the ratio and the run length.
    detail_ = Paint::label(
        Paint::qs(info.indexMissing
                      ? L("folder.corrupted.indexMissing")
                      : L("folder.corrupted.itemDetail",
                          FolderCorruptedReviewView::ratioText(info.report.badRatio()).toStdString(),
                          FolderCorruptedReviewView::runText(info.report.longestRunSeconds()).toStdString())),
        Theme::Typography::system(11.5), Theme::amberDark());
    texts->addWidget(detail_);
    // The stretch gives the texts all the spare width, which pushes the sizes to the right edge.
    row->addLayout(texts, 1);
    row->addSpacing(8);
    auto* sizes = new QHBoxLayout;
    sizes->setSpacing(8);
    sizes->addWidget(
        Paint::label(Paint::qs(formatBytes(info.file.size)), Theme::Typography::system(12.5), Theme::muted()));
    // Only a video that can be re-encoded has a size to come.
    if (!info.indexMissing) {
        sizes->addWidget(new SymbolView("arrow.right", 10, Theme::faint()), 0, Qt::AlignVCenter);
        // The size the re-encoded copy should have: an estimate, never negative.
        estimate_ = Paint::label(Paint::qs(formatEstimatedBytes(
                                     FolderScreenParts::shownAfterBytes(info.file.size, info.estimatedSavedBytes))),
                                 Theme::Typography::system(13, QFont::Bold), Theme::green());
        sizes->addWidget(estimate_);
    }
    row->addLayout(sizes);
    // The state may already hold a selection when the row is made, so the circle must show it from
    // the start.
    refresh();
}

QString FolderCorruptedRow::detailText() const { return detail_->text(); }
// estimate_ stays null when the index is missing, and the empty string reports that.
QString FolderCorruptedRow::estimateText() const { return estimate_ ? estimate_->text() : QString(); }

// Reads the selection from the state and never changes it, so it can be called at any time. Rows
// without a circle have nothing to update.
void FolderCorruptedRow::refresh() {
    if (circle_) circle_->setSelected(state_.isCorruptedSelected(url_));
}

// Lays out a fixed header, a scrolling card of rows and a fixed footer. The rows are not rebuilt
// later, so a video added to the state after this point does not appear in this view.
FolderCorruptedReviewView::FolderCorruptedReviewView(FolderCleanState& state, QWidget* parent)
    : QWidget(parent), state_(state) {
    Paint::background(this, Theme::white());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = FolderScreenParts::band(false);
    auto* top = new QHBoxLayout(header);
    top->setContentsMargins(36, 16, 36, 16);
    top->setSpacing(14);
    back_ = new SecondaryButton(std::string("chevron.left"), Paint::qs(L("photo.nav.back")), 36);
    connect(back_, &QAbstractButton::clicked, this, [this] { state_.backFromCorruptedReview(); });
    top->addWidget(back_, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(Paint::label(Paint::qs(L("folder.corrupted.action")), Theme::Typography::system(20, QFont::Bold),
                                   Theme::ink()));
    titles->addWidget(Paint::label(Paint::qs(L("folder.corrupted.confirmBody")), Theme::Typography::system(12.5),
                                   Theme::muted(), true));
    top->addLayout(titles, 1);
    top->addSpacing(12);
    column->addWidget(header);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* page = new QWidget;
    Paint::background(page, Theme::white());
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(36, 22, 36, 22);
    auto* card = new Card(8, Theme::white(), Theme::border());
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(16, 0, 16, 0);
    rows->setSpacing(0);
    bool first = true;
    for (const auto& info : state_.corruptedInfos()) {
        // Rules go between rows only: three videos get two rules, and the card has none at its top
        // or bottom edge.
        if (!first) rows->addWidget(new RuleLine(Theme::divider()));
        first = false;
        auto* row = new FolderCorruptedRow(state_, info);
        rows->addWidget(row);
    }
    // Adding the rows to the card's layout made them children of the card, which is where rows()
    // searches for them.
    list_ = card;
    pageColumn->addWidget(card);
    pageColumn->addStretch();
    scroll->setWidget(page);
    column->addWidget(scroll, 1);

    auto* footer = FolderScreenParts::band(true);
    auto* bottom = new QHBoxLayout(footer);
    bottom->setContentsMargins(36, 15, 36, 15);
    bottom->setSpacing(14);
    footer_ = Paint::label({}, Theme::Typography::system(12.5), Theme::muted());
    bottom->addWidget(footer_);
    bottom->addStretch();
    start_ = new PrimaryButton(std::string("wand.and.stars"), Paint::qs(L("folder.corrupted.action")), 46, false,
                               PrimaryButton::Tint::purple);
    // The button owns this effect. refresh() casts it back without a check, so an effect of
    // another type must not be installed on the button.
    start_->setGraphicsEffect(new QGraphicsOpacityEffect(start_));
    connect(start_, &QAbstractButton::clicked, this, &FolderCorruptedReviewView::askToStart);
    bottom->addWidget(start_);
    column->addWidget(footer);

    // Must come after footer_, start_ and list_ are set, since refresh() uses all three without
    // null checks.
    refresh();
    connect(&state_, &FolderCleanState::corruptedChanged, this, &FolderCorruptedReviewView::refresh);
}

QString FolderCorruptedReviewView::footerText() const { return footer_->text(); }

// Finds the rows by their meta-object type, so no separate list has to be kept in step with the
// widgets.
QList<FolderCorruptedRow*> FolderCorruptedReviewView::rows() const {
    return list_->findChildren<FolderCorruptedRow*>();
}

// Brings everything that depends on the selection in line with the state: the count, the start
// button and each row's circle.
void FolderCorruptedReviewView::refresh() {
    footer_->setText(
        Paint::qs(L("folder.selectedHint", LNumber(static_cast<std::int64_t>(state_.corruptedSelected().size())))));
    const bool can = state_.canCompressCorrupted();
    start_->setEnabled(can);
    static_cast<QGraphicsOpacityEffect*>(start_->graphicsEffect())->setOpacity(can ? 1.0 : 0.5);
    for (auto* row : rows()) row->refresh();
}

void FolderCorruptedReviewView::askToStart() {
    // Checks the state again at the moment of the click, and ignores the click while a box is
    // already open. confirm_ is a QPointer, so it turns null by itself once the closed box is
    // deleted, and the next click can ask again.
    if (!state_.canCompressCorrupted() || confirm_) return;
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(Paint::qs(L("folder.corrupted.confirmTitle")));
    box->setText(box->windowTitle());
    box->setInformativeText(Paint::qs(L("folder.corrupted.confirmBody")));
    box->addButton(Paint::qs(L("common.cancel")), QMessageBox::RejectRole);
    auto* go = box->addButton(Paint::qs(L("folder.corrupted.action")), QMessageBox::DestructiveRole);
    // The box is opened without blocking, so the answer arrives here rather than as a return
    // value. Any button other than go leaves the state untouched.
    connect(box, &QMessageBox::buttonClicked, this, [this, go](QAbstractButton* button) {
        if (button == go) state_.compressCorruptedVideos();
    });
    confirm_ = box;
    box->open();
}

}  // namespace tessary

#include "moc_FolderCorruptedReviewView.cpp"
