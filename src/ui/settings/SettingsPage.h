#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace tessary {

// One tab's page: a vertical scroll area over a column of cards aligned to
// the top-leading corner, 16 apart, at most 640 wide.
class SettingsPage : public QScrollArea {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsPage)

public:
    explicit SettingsPage(QWidget* parent = nullptr);

    void addCard(QWidget* card);

private:
    QVBoxLayout* column_ = nullptr;
};

}  // namespace tessary
