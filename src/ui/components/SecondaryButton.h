#pragma once

#include <optional>
#include <string>

#include "ui/components/LabeledButton.h"

namespace tessary {

// The outlined button beside a primary one (back, a second choice).
class SecondaryButton : public LabeledButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SecondaryButton)

public:
    SecondaryButton(std::optional<std::string> icon, const QString& title, double height = 46,
                    std::optional<double> width = std::nullopt, bool fillWidth = false, QWidget* parent = nullptr);

protected:
    void paintShape(QPainter& p, const QRectF& rect) override;
};

}  // namespace tessary
