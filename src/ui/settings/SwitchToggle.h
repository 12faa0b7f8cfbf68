#pragma once

#include <QAbstractButton>

namespace tessary {

// An on/off switch in the accent colour. Its title names it for
// accessibility only; the row beside it already shows the text. Toggled by a
// click or the space key; `toggled` carries the new value.
class SwitchToggle final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SwitchToggle)

public:
    SwitchToggle(const QString& title, bool on, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tessary
