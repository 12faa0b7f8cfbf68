#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <string>

namespace tessary {

// A plain button without chrome: a leading symbol and a title in one font
// and colour ("Reveal in Finder", the back control, "Continue"). The whole
// rectangle is the hit area.
class SymbolTextButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SymbolTextButton)

public:
    SymbolTextButton(std::string symbol, const QString& title, QFont font, QColor color, QWidget* parent = nullptr);

    const std::string& symbol() const { return symbol_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double symbolSize() const;

    std::string symbol_;
    QColor color_;
};

}  // namespace tessary
