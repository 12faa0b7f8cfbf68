/*
 * Builds the history sheet as a lasting bar over a scroll area, then fills both from selectedID_.
 * Construction and showAll() share one rebuild path, which replaces the bar's buttons and the
 * history section together, so the two always agree on the focus. Closing, revealing a path and
 * opening the Trash leave as signals for the host to act on.
 */
#include "ui/disk/CleanHistorySheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/i18n/Localization.h"
#include "ui/components/Keyboard.h"
#include "ui/components/Paint.h"
#include "ui/components/SecondaryButton.h"
#include "ui/components/SymbolTextButton.h"
#include "ui/disk/CleanHistorySection.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

CleanHistorySheet::CleanHistorySheet(CleanupHistoryState& history, std::optional<Uuid> recordID, QWidget* parent)
    : QWidget(parent), history_(history), selectedID_(recordID) {
    Paint::background(this, Theme::white());
    resize(kSize);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bar_ = new QWidget;
    column->addWidget(bar_);
    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // A scroll bar only while the records overflow.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);  // its rows are the stops, and scroll into view
    column->addWidget(scroll_, 1);
    // Runs last because it fills bar_ and scroll_, which must already exist.
    rebuild();
}

// Does nothing when the whole history is already shown, so a repeated call keeps the current
// section with its filters and expansion.
void CleanHistorySheet::showAll() {
    if (!selectedID_) return;
    selectedID_.reset();
    rebuild();
}

void CleanHistorySheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        emit closeRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CleanHistorySheet::rebuild() {
    Paint::discardContent(bar_);
    // Cleared so that backButton() returns null for the whole history instead of a discarded
    // button.
    back_ = nullptr;
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(20, 20, 20, 20);
    if (selectedID_) {
        auto* back = new SymbolTextButton("arrow.left", Paint::qs(L("home.history.all")),
                                          Theme::Typography::secondaryStrong(), Theme::blueDeep());
        // Queued because showAll() discards the very button whose click is being delivered; it
        // runs from the event loop once that click has finished.
        connect(back, &QAbstractButton::clicked, this,
                [this] { QMetaObject::invokeMethod(this, &CleanHistorySheet::showAll, Qt::QueuedConnection); });
        row->addWidget(back);
        Keyboard::setEscapeAction(back);
        back_ = back;
    }
    row->addStretch(1);
    auto* close = new SecondaryButton(std::nullopt, Paint::qs(L("common.close")), 32);
    connect(close, &QAbstractButton::clicked, this, &CleanHistorySheet::closeRequested);
    // Escape goes back to every record first, then closes.
    if (!selectedID_) Keyboard::setEscapeAction(close);
    row->addWidget(close);
    close_ = close;

    // A new focus is a new section: filters reset, the expansion follows the
    // focus, and it loads again.
    auto* page = new QWidget;
    auto* pad = new QVBoxLayout(page);
    pad->setContentsMargins(24, 0, 24, 24);
    section_ = new CleanHistorySection(history_, selectedID_);
    connect(section_, &CleanHistorySection::revealRequested, this, &CleanHistorySheet::revealRequested);
    connect(section_, &CleanHistorySection::trashRequested, this, &CleanHistorySheet::trashRequested);
    pad->addWidget(section_);
    // setWidget() would delete the old page at once, so takeWidget() first hands it back to be
    // discarded. It returns null on the first build.
    if (QWidget* old = scroll_->takeWidget()) Paint::discard(old);
    scroll_->setWidget(page);
}

}  // namespace tessary

#include "moc_CleanHistorySheet.cpp"
