#pragma once

#include <QPointF>
#include <QWidget>
#include <functional>

class QVariantAnimation;

namespace tessary {

// The folder tile that flies from the control that added folders to the plan
// into the plan tray: in 0.55 s it travels, shrinks to 0.45 and fades to
// 0.25, then calls its arrival handler. A tile that goes away before it
// arrives (the screen left) never calls it.
//
// Main thread; a child of the report screen, drawn over its content and
// transparent to clicks.
class PlanAdditionFlight final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlanAdditionFlight)

public:
    static constexpr int kDurationMs = 550;

    // `start` and `end` are tile centres in the parent's coordinates.
    PlanAdditionFlight(QPointF start, QPointF end, std::function<void()> onArrival, QWidget* parent);

    // Replaces the arrival handler (before the tile arrives).
    void setOnArrival(std::function<void()> onArrival) { onArrival_ = std::move(onArrival); }

    QPointF start() const { return start_; }
    QPointF end() const { return end_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void step(double progress);

    QPointF start_;
    QPointF end_;
    std::function<void()> onArrival_;
    QVariantAnimation* motion_;
    double progress_ = 0;
};

}  // namespace tessary
