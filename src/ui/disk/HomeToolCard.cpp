/*
 * Draws a tool card that behaves as a single button. The constructor builds the content from child
 * widgets, while the card itself paints only the rounded background. Enter and leave events flip
 * hovering_ and ask for a repaint, and paintEvent then reads fill and border from that flag.
 */
#include "ui/disk/HomeToolCard.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/components/IconBox.h"
#include "ui/components/Paint.h"
#include "ui/components/SymbolView.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

// Shared by painting and hit testing, so the clickable shape stays the same as the visible one.
constexpr double kCardRadius = 14;

}  // namespace

HomeToolCard::HomeToolCard(std::string icon, QColor color, QColor background, const QString& title,
                           const QString& detail, QWidget* parent)
    : QAbstractButton(parent) {
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(detail);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    // The 28 equals the top and bottom margins of 14 set below, which leaves at least 96 for the
    // content, 124 in all.
    setMinimumHeight(96 + 28);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(9);
    auto* top = new QHBoxLayout;
    top->setSpacing(0);
    top->addWidget(new IconBox(std::move(icon), std::move(color), std::move(background), 32, 17, 9));
    top->addStretch();
    top->addWidget(new SymbolView("arrow.up.right", 11, Theme::muted()), 0, Qt::AlignVCenter);
    column->addLayout(top);
    column->addWidget(Paint::label(title, Theme::Typography::bodyStrong(), Theme::ink(), true));
    column->addWidget(Paint::label(detail, Theme::Typography::caption(), Theme::muted(), true));
    column->addStretch();
    // The card is one element: its parts neither take clicks nor focus.
    for (auto* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor HomeToolCard::currentFill() const { return hovering_ ? Theme::surface() : Theme::white(); }
QColor HomeToolCard::currentBorder() const { return hovering_ ? Theme::skipBorder() : Theme::border(); }

void HomeToolCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Paint::roundedRect(p, QRectF(rect()), kCardRadius, currentFill(), currentBorder());
}

// The flag has to change before the repaint runs, since currentFill() and currentBorder() read it;
// the base class still gets the event for its own handling.
void HomeToolCard::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void HomeToolCard::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Leaves out the corners that the rounding cuts off: a press at (0, 0) lies inside the rectangle
// but outside the path, so it does not click the card.
bool HomeToolCard::hitButton(const QPoint& pos) const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCardRadius, kCardRadius);
    return path.contains(pos);
}

}  // namespace tessary

#include "moc_HomeToolCard.cpp"
