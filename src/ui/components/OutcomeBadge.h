#pragma once

#include <QColor>
#include <QWidget>
#include <string>

namespace tessary {

// The badge beside a done screen's title: the outcome's symbol on a faint
// disc of its colour. The title says the same, so it is not announced.
class OutcomeBadge final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OutcomeBadge)

public:
    OutcomeBadge(std::string symbol, QColor color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbol_;
    QColor color_;
};

}  // namespace tessary
