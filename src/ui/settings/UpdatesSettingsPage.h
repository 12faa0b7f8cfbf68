#pragma once

#include "ui/settings/SettingsPage.h"

class QLabel;

namespace tessary {

class SecondaryButton;
class SwitchToggle;
class UpdateService;

// The updates tab: the running version, the button that starts a check
// (disabled, and saying so, while no check can start) and the automatic-checks
// switch, all following the update service's published fields.
class UpdatesSettingsPage final : public SettingsPage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdatesSettingsPage)

public:
    explicit UpdatesSettingsPage(UpdateService& updates, QWidget* parent = nullptr);

    QLabel* versionLabel() const { return version_; }
    SecondaryButton* checkButton() const { return check_; }
    SwitchToggle* automaticSwitch() const { return automatic_; }

private:
    void render();

    UpdateService& updates_;
    QLabel* version_ = nullptr;
    SecondaryButton* check_ = nullptr;
    SwitchToggle* automatic_ = nullptr;
};

}  // namespace tessary
