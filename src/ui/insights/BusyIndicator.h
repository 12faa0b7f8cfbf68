#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace tessary {

// A small indeterminate progress ring: an arc turning while it is shown.
class BusyIndicator final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BusyIndicator)

public:
    explicit BusyIndicator(QColor color, int side = 16, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor color_;
    QVariantAnimation* spin_;
};

}  // namespace tessary
