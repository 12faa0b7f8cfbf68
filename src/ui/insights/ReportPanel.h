#pragma once

#include "ui/components/Card.h"

namespace tessary {

// The card behind the AI report's panels: white, corners of radius 12, a
// 1-point outline in the card border colour.
class ReportPanel final : public Card {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportPanel)

public:
    explicit ReportPanel(QWidget* parent = nullptr);
};

}  // namespace tessary
