#pragma once

#include <QColor>
#include <optional>
#include <string>

#include "ui/components/LabeledButton.h"

namespace tessary {

// The platform's prominent bordered button in a colour of the screen's
// choosing: a filled rounded shape with a white title, faded while disabled.
// The primary button keeps its own fixed colours; this one is for the few
// screens that tint their main action themselves.
class TintedButton final : public LabeledButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TintedButton)

public:
    TintedButton(std::optional<std::string> icon, const QString& title, QColor fill, double height = 32,
                 QWidget* parent = nullptr);

    const QColor& fill() const { return fill_; }

protected:
    void paintShape(QPainter& p, const QRectF& rect) override;

private:
    QColor fill_;
};

}  // namespace tessary
