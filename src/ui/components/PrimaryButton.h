#pragma once

#include <optional>
#include <string>

#include "ui/components/LabeledButton.h"

namespace tessary {

// The filled button of a screen's main action. A purple tint draws blue like
// the blue one: only red differs.
class PrimaryButton final : public LabeledButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PrimaryButton)

public:
    enum class Tint { blue, purple, red };
    static QColor fill(Tint tint);

    PrimaryButton(std::optional<std::string> icon, const QString& title, double height = 46, bool fillWidth = false,
                  Tint tint = Tint::blue, QWidget* parent = nullptr);

    Tint tint() const { return tint_; }
    void setTint(Tint tint);

protected:
    void paintShape(QPainter& p, const QRectF& rect) override;

private:
    Tint tint_;
};

}  // namespace tessary
