#pragma once

#include <QColor>
#include <QWidget>

namespace tessary {

// A 1-point line in a colour across its container (or down it, when
// vertical), optionally indented from the leading edge: the separators
// between rows and along the edges of bars.
class RuleLine final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RuleLine)

public:
    explicit RuleLine(QColor color, int indent = 0, Qt::Orientation orientation = Qt::Horizontal,
                      QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    int indent_;
};

}  // namespace tessary
