#pragma once

#include <QColor>
#include <QWidget>
#include <string>

namespace tessary {

// One symbol of the icon font at a size and colour, sized to it; used where a
// row puts a symbol beside its texts.
class SymbolView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SymbolView)

public:
    SymbolView(std::string name, double size, QColor color, QWidget* parent = nullptr);

    const std::string& name() const { return name_; }
    const QColor& color() const { return color_; }
    void setColor(QColor color);
    void setName(std::string name);
    // A frame wider than the symbol, the symbol centred in it.
    void setFrameWidth(int width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string name_;
    double size_;
    QColor color_;
};

}  // namespace tessary
