#pragma once

#include <QAbstractButton>
#include <QColor>
#include <optional>
#include <string>

namespace tessary {

// A plain button that is one symbol in a fixed frame, optionally on a
// rounded tile: a checkbox, a chevron, the header's back button, the
// composer's change-folder button.
class SymbolButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SymbolButton)

public:
    SymbolButton(std::string symbol, double size, QColor color, QSize frame, std::optional<QColor> tile = std::nullopt,
                 double tileRadius = 8, QWidget* parent = nullptr);

    const std::string& symbol() const { return symbol_; }
    const QColor& color() const { return color_; }
    void setSymbol(std::string symbol, QColor color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbol_;
    double size_;
    QColor color_;
    std::optional<QColor> tile_;
    double tileRadius_;
};

}  // namespace tessary
