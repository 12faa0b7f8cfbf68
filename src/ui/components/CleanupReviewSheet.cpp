/*
 * Builds a fixed-size sheet from the review it stores, in four steps that each append a part to
 * one column. These steps also create the labels, buttons and model that the getters read later.
 * After construction the permission to confirm is the one input that changes: setCanConfirm stores
 * it, and refreshConfirm derives the button's state and the notice's visibility from it. Clicks
 * and Escape leave as signals for the owner to act on.
 */
#include "ui/components/CleanupReviewSheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "core/i18n/Localization.h"
#include "ui/components/Card.h"
#include "ui/components/CleanupReviewDelegate.h"
#include "ui/components/IconBox.h"
#include "ui/components/Keyboard.h"
#include "ui/components/Paint.h"
#include "ui/components/SecondaryButton.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

CleanupReviewSheet::CleanupReviewSheet(CleanupReview review, QString impact, QString confirmTitle,
                                       PrimaryButton::Tint tint, bool canConfirm, QWidget* parent)
    : QWidget(parent), review_(std::move(review)), canConfirm_(canConfirm) {
    setFixedSize(kWidth, kHeight);
    // Auto fill paints with the palette's Window colour, so white is set there, on a copy of the
    // palette that is then handed back.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::white());
    setPalette(pal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(26, 26, 26, 26);
    column->setSpacing(18);
    addHeader(column);
    addList(column);
    addNotes(column, impact);
    addButtons(column, confirmTitle, tint);
    // Must come last: it uses confirm_ and changed_, which are null until addButtons and addNotes
    // have run. By then the layout has also made the sheet the parent of changed_, so showing it
    // cannot open a separate window.
    refreshConfirm();
}

// Icon, title and count, total.
void CleanupReviewSheet::addHeader(QVBoxLayout* column) {
    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    header->addWidget(new IconBox("checklist", Theme::blue(), Theme::iconBoxBlue(), 46, 21, 8), 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    titles->addWidget(Paint::label(Paint::qs(L("photo.confirm.title")), Theme::Typography::pageTitle(), Theme::ink()));
    count_ = Paint::label(Paint::qs(LP("home.stat.itemsCount", static_cast<std::int64_t>(review_.items.size()))),
                          Theme::Typography::secondary(), Theme::muted());
    titles->addWidget(count_);
    titles->addStretch();
    header->addLayout(titles, 1);
    auto* totals = new QVBoxLayout;
    totals->setSpacing(5);
    total_ = Paint::label(Paint::qs(formatBytes(review_.total())),
                          Theme::Typography::monospacedDigits(Theme::Typography::metric()), Theme::ink());
    total_->setAlignment(Qt::AlignRight);
    // An estimated saving gets its own caption, so that the figure above is not read as an exact
    // size.
    totalLabel_ = Paint::label(Paint::qs(L(review_.estimatedSavings ? "review.estimated" : "confirm.size")),
                               Theme::Typography::secondary(), Theme::muted());
    totalLabel_->setAlignment(Qt::AlignRight);
    totals->addWidget(total_);
    totals->addWidget(totalLabel_);
    totals->addStretch();
    header->addLayout(totals);
    column->addLayout(header);
}

// The list, in the tool's order, on a surface card.
void CleanupReviewSheet::addList(QVBoxLayout* column) {
    auto* card = new Card(8, Theme::surface(), Theme::border());
    auto* cardLayout = new QVBoxLayout(card);
    // The margin of 1 keeps the list off the card's outline, which the child would otherwise
    // cover.
    cardLayout->setContentsMargins(1, 1, 1, 1);
    model_ = new QStandardItemModel(this);
    for (const auto& item : review_.items) {
        auto* row = new QStandardItem;
        row->setData(QVariant::fromValue(item), CleanupReviewDelegate::ItemRole);
        // The delegate draws from ItemRole and the row has no display text, so the id gives
        // assistive tools something to read.
        row->setData(Paint::qs(item.id()), Qt::AccessibleTextRole);
        row->setEditable(false);
        model_->appendRow(row);
    }
    list_ = new QListView;
    list_->setModel(model_);
    // A view does not own its delegate or its model: the list is made the delegate's parent and
    // the sheet the model's, so each is deleted with its parent.
    list_->setItemDelegate(new CleanupReviewDelegate(list_));
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lays the rows out again when the list is resized, since their heights depend on the width at
    // which the texts wrap.
    list_->setResizeMode(QListView::Adjust);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    // Without focus the list cannot take key presses, so Escape is not swallowed there.
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setFrameShape(QFrame::NoFrame);
    list_->viewport()->setAutoFillBackground(false);
    cardLayout->addWidget(list_);
    column->addWidget(card, 1);
}

void CleanupReviewSheet::addNotes(QVBoxLayout* column, const QString& impact) {
    auto* notes = new QVBoxLayout;
    notes->setSpacing(8);
    // quality_ stays null when the review carries no video quality, and videoQualityLineShown
    // relies on that.
    if (review_.videoQuality) {
        quality_ = Paint::label(Paint::qs(L("review.videoQuality", L(titleKey(*review_.videoQuality)))),
                                Theme::Typography::bodyStrong(), Theme::navText(), true);
        notes->addWidget(quality_);
    }
    notes->addWidget(Paint::label(impact, Theme::Typography::secondary(), Theme::navText(), true));
    // Created in every case and shown or hidden by refreshConfirm, so the notice can appear while
    // the sheet is open.
    changed_ =
        Paint::label(Paint::qs(L("review.changed")), Theme::Typography::secondaryStrong(), Theme::amberDark(), true);
    notes->addWidget(changed_);
    column->addLayout(notes);
}

void CleanupReviewSheet::addButtons(QVBoxLayout* column, const QString& confirmTitle, PrimaryButton::Tint tint) {
    auto* buttons = new QHBoxLayout;
    back_ = new SecondaryButton("arrow.left", Paint::qs(L("common.back")), 44);
    confirm_ = new PrimaryButton(std::nullopt, confirmTitle, 44, false, tint);
    // The confirm button deletes or uninstalls: it is never Enter's default,
    // so a Return meant for the list or typed by habit changes nothing. It
    // takes Space or Enter only once the keyboard has moved onto it.
    Keyboard::setEscapeAction(back_);
    Keyboard::setPrimaryControl(back_);
    buttons->addWidget(back_);
    buttons->addStretch();
    buttons->addSpacing(16);
    buttons->addWidget(confirm_);
    column->addLayout(buttons);

    connect(back_, &QAbstractButton::clicked, this, &CleanupReviewSheet::cancelled);
    connect(confirm_, &QAbstractButton::clicked, this, [this] {
        // The condition that enables the button is tested again here, because confirmButton()
        // hands the button out and other code could enable it.
        if (canConfirm_ && !review_.items.empty()) emit confirmed();
    });
}

void CleanupReviewSheet::setCanConfirm(bool canConfirm) {
    canConfirm_ = canConfirm;
    refreshConfirm();
}

// The two results differ for an empty review: with canConfirm_ true and 0 items the button is
// disabled, yet the notice stays hidden because it follows the flag alone.
void CleanupReviewSheet::refreshConfirm() {
    confirm_->setEnabled(canConfirm_ && !review_.items.empty());
    changed_->setVisible(!canConfirm_);
}

QString CleanupReviewSheet::countText() const { return count_->text(); }
QString CleanupReviewSheet::totalText() const { return total_->text(); }
QString CleanupReviewSheet::totalLabelText() const { return totalLabel_->text(); }
// isHidden tells whether the label itself was hidden, so the answer holds before the sheet is on
// screen, when isVisible would be false regardless.
bool CleanupReviewSheet::changedNoticeShown() const { return !changed_->isHidden(); }
bool CleanupReviewSheet::videoQualityLineShown() const { return quality_ != nullptr; }
int CleanupReviewSheet::rowCount() const { return model_->rowCount(); }

}  // namespace tessary

namespace tessary {

// Escape is the back button's key: it reaches the sheet from whichever of its
// children has the focus, since none of them takes it.
void CleanupReviewSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        emit cancelled();
        return;
    }
    // Other keys, and Escape with a modifier such as Shift, get the default handling, which lets
    // the event travel on to the parent widget.
    QWidget::keyPressEvent(event);
}

}  // namespace tessary

#include "moc_CleanupReviewSheet.cpp"
