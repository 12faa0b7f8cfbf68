/*
 * Paints the whole picture by hand in one pass from left to right: backdrop, before panel, arrow,
 * after panel. A running x carries the position from one part to the next, and the parts share one
 * middle line. sceneTile() draws the landscape on both sides of the arrow, so the two panels
 * differ by their size and by what lies around or over the scene.
 */
#include "ui/photos/BeforeAfterIllustration.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "ui/components/Paint.h"
#include "ui/theme/Theme.h"

namespace tessary {
namespace {

constexpr double kPanelGap = 4;
constexpr double kArrowSize = 9;

// A landscape: a sky-to-meadow gradient with a mountain at its foot, clipped
// to its rounded corners.
void sceneTile(QPainter& p, const QRectF& r, double symbolSize) {
    // The clip set below is undone by restore(); left in place it would cut off the arrow and the
    // second panel.
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(r, 2, 2);
    p.setClipPath(clip);
    QLinearGradient sky(r.topLeft(), r.bottomLeft());
    sky.setColorAt(0, colorFromHex(0x93C5FD));
    sky.setColorAt(1, colorFromHex(0x6EE7B7));
    p.fillRect(r, sky);
    const QRectF mountain(r.center().x() - symbolSize / 2, r.bottom() - symbolSize, symbolSize, symbolSize);
    Paint::symbol(p, mountain, "mountain.2.fill", symbolSize, colorFromHex(0x0F766E, 0.85));
    p.restore();
}

}  // namespace

BeforeAfterIllustration::BeforeAfterIllustration(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    setFixedSize(90, 52);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName({});
    setAccessibleDescription({});
}

void BeforeAfterIllustration::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Paint::roundedRect(p, QRectF(rect()), 8, Theme::purpleBg2());

    const QSizeF before = kind_ == Kind::blackBars ? QSizeF(22, 40) : QSizeF(30, 20);
    const QSizeF after = kind_ == Kind::blackBars ? QSizeF(36, 20) : QSizeF(30, 20);
    // Centres the row: black bars take 22 + 4 + 9 + 4 + 36 = 75 of the 90, so x starts at 7.5;
    // repair takes 77 and starts at 6.5.
    const double total = before.width() + kPanelGap + kArrowSize + kPanelGap + after.width();
    double x = (width() - total) / 2;
    const double mid = height() / 2.0;

    const QRectF first(x, mid - before.height() / 2, before.width(), before.height());
    if (kind_ == Kind::blackBars) {
        // A picture between black bars.
        Paint::roundedRect(p, first, 3, colorFromHex(0x111827));
        sceneTile(p, QRectF(first.left(), mid - 6, 22, 12), 6.6);
    } else {
        // The same scene streaked with the colours of broken pictures.
        sceneTile(p, first, 11);
        // Drawn after the scene, which would otherwise cover them. The offsets are made for the 30
        // by 20 panel: the streaks reach 27.6 across and 17.6 down, so they stay inside it.
        p.fillRect(QRectF(first.left() + 9.6, first.top() + 4, 18, 3.6), colorFromHex(0xD946EF));
        p.fillRect(QRectF(first.left() + 1.2, first.top() + 10.4, 13.5, 4), colorFromHex(0x22C55E));
        p.fillRect(QRectF(first.left() + 19.8, first.top() + 11.6, 6, 6), colorFromHex(0x475569));
    }
    x += before.width() + kPanelGap;
    Paint::symbol(p, QRectF(x, mid - kArrowSize / 2, kArrowSize, kArrowSize), "arrow.right", kArrowSize,
                  Theme::purpleDeep());
    x += kArrowSize + kPanelGap;
    sceneTile(p, QRectF(x, mid - after.height() / 2, after.width(), after.height()), 11);
}

}  // namespace tessary

#include "moc_BeforeAfterIllustration.cpp"
