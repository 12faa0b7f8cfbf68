#pragma once

#include <QAbstractButton>
#include <QColor>
#include <optional>

namespace tessary {

// A clickable row: a button whose whole rectangle is the hit area and whose
// content is whatever layout its owner gives it (the children never take
// the clicks). Draws only its optional background.
class RowButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RowButton)

public:
    explicit RowButton(std::optional<QColor> background = std::nullopt, QWidget* parent = nullptr);

    // Makes the children added so far transparent to the mouse; call after
    // filling the layout.
    void sealChildren();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> background_;
};

}  // namespace tessary
