/*
 * Holds the widgets for judging originals against their processed copies: a modal-style sheet
 * around the compare player, a bar to keep or delete the chosen originals, and a label telling
 * what became of one. Each takes its data in the constructor and has no setter for it, so a
 * changed count or outcome needs a new widget. The bar touches no files itself: its buttons only
 * emit signals, and the owner acts on them.
 */
#include "ui/video/VideoOriginalsReview.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "core/i18n/Localization.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/Paint.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/SecondaryButton.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"
#include "ui/video/VideoComparePlayer.h"
#include "ui/video/VideoSheetHeader.h"

namespace tessary {

VideoCompareSheet::VideoCompareSheet(const VideoComparison& comparison, const QString& processedTitle, QWidget* parent)
    : QDialog(parent) {
    setFixedSize(kSize);
    Paint::background(this, Theme::surface());
    // The local header object builds the top of the sheet and hands out its row, column, name
    // label and close button. The pointers kept from it are used after the object itself is gone.
    VideoSheetHeader header(*this, Paint::qs(comparison.original.filename().string()),
                            Theme::Typography::system(15, QFont::DemiBold), 20);
    header.row->setSpacing(12);
    // Index 1 places the extra gap directly after the row's first item.
    header.row->insertSpacing(1, 12);
    name_ = header.name;
    close_ = header.close;
    QVBoxLayout* column = header.column;

    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    Paint::background(divider, Theme::divider());
    column->addWidget(divider);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(20, 20, 20, 20);
    // The original goes first and the processed copy second, and the two titles follow the same
    // order; swapping one pair alone would mislabel the videos.
    player_ = new VideoComparePlayer(comparison.original, comparison.processed, Paint::qs(L("video.compare.original")),
                                     processedTitle);
    body->addWidget(player_);
    column->addLayout(body, 1);
    // QDialog closes on Escape by itself (reject).
}

VideoOriginalsDecisionBar::VideoOriginalsDecisionBar(int count, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    // The count is written into the text once, so `countText()` keeps returning this constructor's
    // number.
    count_ = Paint::label(Paint::qs(L("video.original.deleteCount", std::to_string(count))),
                          Theme::Typography::bodyStrong(), Theme::ink(), true);
    texts->addWidget(count_);
    texts->addWidget(
        Paint::label(Paint::qs(L("video.original.trashHint")), Theme::Typography::secondary(), Theme::muted(), true));
    // The two lines sit in a widget of their own because a layout cannot carry a minimum width;
    // this stops the buttons from squeezing the wrapping text below 220 pixels.
    auto* textBox = new QWidget;
    textBox->setMinimumWidth(220);
    textBox->setLayout(texts);
    texts->setContentsMargins(0, 0, 0, 0);
    row->addWidget(textBox, 1);
    row->addSpacing(8);
    auto* keep = new SecondaryButton(std::nullopt, Paint::qs(L("video.original.keepAll")), 46);
    keep->setObjectName(QStringLiteral("keepAllButton"));
    // Connecting signal to signal passes the click on without a slot; the `bool` that `clicked`
    // carries is dropped.
    connect(keep, &QAbstractButton::clicked, this, &VideoOriginalsDecisionBar::keepAllRequested);
    keepAll_ = keep;
    row->addWidget(keep);
    auto* remove = new PrimaryButton(std::string("trash"), Paint::qs(L("video.original.deleteSelected")));
    remove->setObjectName(QStringLiteral("deleteButton"));
    // With a count of 0 the delete button is disabled and emits nothing, so `deleteRequested`
    // cannot come from a click; keep-all stays available.
    remove->setEnabled(count != 0);
    connect(remove, &QAbstractButton::clicked, this, &VideoOriginalsDecisionBar::deleteRequested);
    delete_ = remove;
    row->addWidget(remove);
}

QString VideoOriginalsDecisionBar::countText() const { return count_->text(); }

// `trashedKey` is looked up only for the trashed outcome; the other two have fixed texts. A
// failure alone gets the amber colour, to stand out from the muted notes.
VideoOriginalOutcomeText::VideoOriginalOutcomeText(VideoOriginalOutcome outcome, const std::string& trashedKey,
                                                   QWidget* parent)
    : QLabel(parent) {
    std::string text;
    switch (outcome) {
        case VideoOriginalOutcome::kept:
            text = L("video.original.kept");
            color_ = Theme::muted();
            break;
        case VideoOriginalOutcome::trashed:
            text = L(trashedKey);
            color_ = Theme::muted();
            break;
        case VideoOriginalOutcome::failed:
            text = L("video.original.notDeleted");
            color_ = Theme::amberDark();
            break;
    }
    setText(Paint::qs(text));
    // Without this `QLabel` guesses the format and could take text that resembles markup as rich
    // text.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    // Has to follow the switch, which picks the colour; `color()` later reports the same value.
    Paint::style(this, Theme::Typography::secondary(), color_);
}

}  // namespace tessary

#include "moc_VideoOriginalsReview.cpp"
