/*
 * Flies a small folder tile along a straight line and reports its arrival once. The constructor
 * places and shows the tile and starts an animation from 0 to 1; each new value moves the widget
 * and repaints it smaller and fainter.
 */
#include "ui/insights/PlanAdditionFlight.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

#include "ui/components/Paint.h"
#include "ui/theme/Theme.h"

namespace tessary {
namespace {

constexpr int kSide = 44;
// Room around the tile for its shadow.
constexpr int kMargin = 12;

}  // namespace

PlanAdditionFlight::PlanAdditionFlight(QPointF start, QPointF end, std::function<void()> onArrival, QWidget* parent)
    : QWidget(parent),
      start_(start),
      end_(end),
      onArrival_(std::move(onArrival)),
      motion_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("deep.plan.flight"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(kSide + 2 * kMargin, kSide + 2 * kMargin);
    motion_->setStartValue(0.0);
    motion_->setEndValue(1.0);
    motion_->setDuration(kDurationMs);
    motion_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(motion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { step(v.toDouble()); });
    // The callable is moved into a local first, so it outlives the tile if the call deletes it.
    connect(motion_, &QVariantAnimation::finished, this, [this] {
        // The handler removes this tile; call it last.
        if (auto arrived = std::exchange(onArrival_, {})) arrived();
    });
    // Puts the tile at its start before it is shown, so it doesn't appear at the parent's corner
    // first.
    step(0);
    show();
    raise();
    motion_->start();
}

void PlanAdditionFlight::step(double progress) {
    progress_ = progress;
    const QPointF centre = start_ + (end_ - start_) * progress;
    // The path runs through centres, while move takes the top left corner: the widget is 44 + 2 *
    // 12 = 68 wide, so a centre at x 100 puts the corner at 66.
    move(static_cast<int>(centre.x() - width() / 2.0), static_cast<int>(centre.y() - height() / 2.0));
    update();
}

void PlanAdditionFlight::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Only the drawing shrinks, not the widget: at the end the scale is 0.45, the side 19.8 and
    // the opacity 0.25.
    const double scale = 1.0 - 0.55 * progress_;
    p.setOpacity(1.0 - 0.75 * progress_);
    const double side = kSide * scale;
    const QRectF tile((width() - side) / 2, (height() - side) / 2, side, side);
    QColor shadow = Theme::blueDeep();
    shadow.setAlphaF(0.22f);
    Paint::shadow(p, tile, 8 * scale, shadow, 8 * scale, 4 * scale);
    Paint::roundedRect(p, tile, 8 * scale, Theme::blueDeep());
    Paint::symbol(p, tile, "folder.badge.plus", 22 * scale, Theme::white());
}

}  // namespace tessary

#include "moc_PlanAdditionFlight.cpp"
