#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

namespace tessary {

// The indeterminate circular progress indicator: an arc turning once a
// second in a square frame.
class Spinner final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Spinner)

public:
    explicit Spinner(QColor color, int side = 28, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor color_;
    QVariantAnimation turn_;
    double angle_ = 0;
};

}  // namespace tessary
