#pragma once

#include <QColor>
#include <QWidget>

namespace tessary {

// The tools' determinate progress bar: a thin track capsule with the done
// share over it in the tool's colour. The value is a fraction from 0 to 1;
// anything outside (or not a number) is held to that range. Main thread.
class ThinBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThinBar)

public:
    explicit ThinBar(double value, QColor color, QWidget* parent = nullptr);

    double value() const { return value_; }
    void setValue(double value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double value_ = 0;
    QColor color_;
};

}  // namespace tessary
