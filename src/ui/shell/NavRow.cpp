/*
 * Paints one sidebar row by hand on QAbstractButton, which supplies the click and the text
 * storage. The selected flag is the only state that changes after construction: the colour getters
 * and paintEvent read it afresh, so a switch needs no more than a repaint.
 */
#include "ui/shell/NavRow.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "core/i18n/Localization.h"
#include "ui/components/Keyboard.h"
#include "ui/components/Paint.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

constexpr double kIconFrame = 20;
constexpr double kSpacing = 11;
constexpr double kSidePadding = 10;

}  // namespace

NavRow::Accent NavRow::accent(NavSection section) {
    if (section == NavSection::photos) return {Theme::purple(), Theme::purpleDeep(), Theme::purpleBg()};
    return {Theme::blue(), Theme::blueDeep(), Theme::navActiveBg()};
}

NavRow::NavRow(NavSection section, int verticalPadding, QWidget* parent)
    : QAbstractButton(parent), section_(section), verticalPadding_(verticalPadding) {
    const QString title = Paint::qs(L(titleKey(section)));
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the row, but a mouse click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    Keyboard::setListRow(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void NavRow::setSelected(bool selected) {
    // SidebarView::setFigures calls this on its rows at every update, so unchanged rows must not
    // repaint.
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

QColor NavRow::iconColor() const { return selected_ ? accent(section_).icon : Theme::iconGray(); }
QColor NavRow::titleColor() const { return selected_ ? accent(section_).title : Theme::navText(); }
QColor NavRow::backgroundColor() const { return selected_ ? accent(section_).background : QColor(Qt::transparent); }

QSize NavRow::sizeHint() const {
    // Measured in the selected font in either state, so selecting a row never shifts the layout.
    // With padding 9, a font height of 15 gives 16 + 18 = 34.
    const QFontMetricsF m(Theme::Typography::bodyStrong());
    const double h = std::max(m.height(), 16.0) + 2 * verticalPadding_;
    const double w = 2 * kSidePadding + kIconFrame + kSpacing + m.horizontalAdvance(text());
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
}

void NavRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF r(rect());
    if (selected_) Paint::roundedRect(p, r, 7, backgroundColor());
    Paint::symbol(p, QRectF(kSidePadding, 0, kIconFrame, r.height()), std::string(tessary::icon(section_)), 16,
                  iconColor());
    p.setFont(selected_ ? Theme::Typography::bodyStrong() : Theme::Typography::body());
    p.setPen(titleColor());
    // The title starts at 10 + 20 + 11 = 41, matching the width reckoned in sizeHint.
    const double x = kSidePadding + kIconFrame + kSpacing;
    p.drawText(QRectF(x, 0, r.width() - x - kSidePadding, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace tessary

#include "moc_NavRow.cpp"
