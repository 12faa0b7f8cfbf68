#include "ui/settings/SettingsPage.h"

#include <QVBoxLayout>

#include "ui/settings/SettingsCard.h"
#include "ui/theme/Theme.h"

namespace tessary {

SettingsPage::SettingsPage(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // No stop of its own for Tab: the page holds a few cards, and Tab onto a
    // control inside brings it into view.
    setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(6, 12, 6, 12);
    column_->setSpacing(16);
    column_->addStretch(1);
    setWidget(content);
    viewport()->setAutoFillBackground(false);
}

void SettingsPage::addCard(QWidget* card) {
    card->setMaximumWidth(SettingsCard::kMaxWidth);
    // No alignment: the card widens with the page up to its maximum and then
    // stays at the leading edge.
    column_->insertWidget(column_->count() - 1, card);
}

}  // namespace tessary

#include "moc_SettingsPage.cpp"
