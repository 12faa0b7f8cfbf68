#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <optional>
#include <string>

namespace tessary {

// A plain text link: the title in a font and colour, optionally followed by
// a small symbol (a chevron), with no button chrome.
class LinkButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LinkButton)

public:
    LinkButton(const QString& title, QFont font, QColor color, std::optional<std::string> trailingSymbol = std::nullopt,
               double symbolSize = 9, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    std::optional<std::string> symbol_;
    double symbolSize_;
};

}  // namespace tessary
