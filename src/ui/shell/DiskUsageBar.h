#pragma once

#include <QWidget>

namespace tessary {

// The sidebar's usage bar: a track capsule and a gradient fill of the used
// fraction, never narrower than 6.
class DiskUsageBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiskUsageBar)

public:
    static constexpr double kMinimumFill = 6;

    explicit DiskUsageBar(QWidget* parent = nullptr);

    double fraction() const { return fraction_; }
    void setFraction(double fraction);
    // The width of the fill for the bar's current width.
    double fillWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_ = 0;
};

}  // namespace tessary
