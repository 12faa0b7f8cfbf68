#pragma once

#include "ui/settings/SettingsPage.h"

class QLabel;

namespace tessary {

class SecondaryButton;
class SettingsState;

// The permissions tab: whether the program has Full Disk Access and, when it
// has not, a button to the place where it is granted. It probes again each
// time it comes into view and each time the program becomes active while it
// is shown, so a grant made meanwhile shows at once.
class PermissionsSettingsPage final : public SettingsPage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PermissionsSettingsPage)

public:
    explicit PermissionsSettingsPage(SettingsState& state, QWidget* parent = nullptr);

    QLabel* statusLabel() const { return status_; }
    // Shown only without access.
    SecondaryButton* grantButton() const { return grant_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();

    SettingsState& state_;
    QLabel* status_ = nullptr;
    SecondaryButton* grant_ = nullptr;
};

}  // namespace tessary
