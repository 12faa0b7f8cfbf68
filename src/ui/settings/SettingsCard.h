#pragma once

#include "ui/components/Card.h"

class QVBoxLayout;

namespace tessary {

// A card of the settings window: rows one under the other with no space
// between them and a divider line between every two, at most 640 wide.
class SettingsCard final : public Card {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsCard)

public:
    static constexpr int kMaxWidth = 640;

    explicit SettingsCard(QWidget* parent = nullptr);

    // Adds a row under the others, with a divider above it unless it is the first.
    void addRow(QWidget* row);
    int rowCount() const { return rows_; }

private:
    QVBoxLayout* column_ = nullptr;
    int rows_ = 0;
};

}  // namespace tessary
