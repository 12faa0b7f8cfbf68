/*
 * Turns a layout full of widgets into one button: the size comes from the layout, the clicks reach
 * the button once sealChildren() has run, and only the background is painted here.
 */
#include "ui/components/RowButton.h"

#include <QLayout>
#include <QPainter>
#include "ui/components/Keyboard.h"

namespace tessary {

RowButton::RowButton(std::optional<QColor> background, QWidget* parent)
    : QAbstractButton(parent), background_(std::move(background)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    Keyboard::setListRow(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void RowButton::sealChildren() {
    // The search is recursive, so widgets nested inside child containers are covered too.
    for (auto* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Without a layout the size is invalid, which Qt reads as no preference.
QSize RowButton::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(); }
QSize RowButton::minimumSizeHint() const { return layout() ? layout()->minimumSize() : QSize(); }

void RowButton::paintEvent(QPaintEvent*) {
    if (!background_) return;
    QPainter p(this);
    p.fillRect(rect(), *background_);
}

}  // namespace tessary

#include "moc_RowButton.cpp"
