#pragma once

#include <QString>

#include "ui/components/SecondaryButton.h"

namespace tessary {

// The one back button of the screens that lead back from a tool or a
// result: a left chevron and its title on the outlined secondary shape.
// Escape presses it while it shows. Main thread.
class BackButton final : public SecondaryButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackButton)

public:
    // Titled "Back" unless the screen names where it leads.
    explicit BackButton(const QString& title = {}, QWidget* parent = nullptr);
};

}  // namespace tessary
