#include "ui/settings/UpdatesSettingsPage.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/settings/UpdateService.h"
#include "core/i18n/Localization.h"
#include "ui/components/Paint.h"
#include "ui/components/SecondaryButton.h"
#include "ui/settings/SettingRow.h"
#include "ui/settings/SettingsCard.h"
#include "ui/settings/SwitchToggle.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

UpdatesSettingsPage::UpdatesSettingsPage(UpdateService& updates, QWidget* parent)
    : SettingsPage(parent), updates_(updates) {
    version_ = Paint::label(Paint::qs(L("settings.update.current", UpdateService::currentVersion())),
                            Theme::Typography::captionStrong(), Theme::muted());
    check_ = new SecondaryButton("arrow.down.circle", Paint::qs(L("settings.update.check")), 30);
    QWidget* control = SettingRow::statusAndButton(version_, check_);
    connect(check_, &QAbstractButton::clicked, &updates_, &UpdateService::checkForUpdates);

    auto* card = new SettingsCard;
    // A build without an update feed says why its check stays off.
    card->addRow(new SettingRow("arrow.triangle.2.circlepath", Paint::qs(L("settings.update.title")),
                                Paint::qs(L(updates_.configured() ? "settings.update.hint" : "settings.update.noFeed")),
                                control));
    const QString autoTitle = Paint::qs(L("settings.update.auto"));
    automatic_ = new SwitchToggle(autoTitle, updates_.automaticallyChecks());
    connect(automatic_, &QAbstractButton::toggled, &updates_, &UpdateService::setAutomaticallyChecks);
    // Without a feed nothing would ever be checked: the switch stays off and
    // says why, rather than promising checks that never come.
    card->addRow(new SettingRow(std::nullopt, autoTitle,
                                updates_.configured() ? QString() : Paint::qs(L("settings.update.autoNoFeed")),
                                automatic_));
    addCard(card);

    connect(&updates_, &UpdateService::canCheckChanged, this, &UpdatesSettingsPage::render);
    connect(&updates_, &UpdateService::automaticallyChecksChanged, this, &UpdatesSettingsPage::render);
    render();
}

void UpdatesSettingsPage::render() {
    const bool can = updates_.canCheck();
    // A build without an update feed can never check; its button must not
    // claim that a check is under way.
    const bool checking = !can && updates_.configured();
    check_->setTitle(Paint::qs(L(checking ? "settings.update.checking" : "settings.update.check")));
    check_->setEnabled(can);
    const QSignalBlocker quiet(automatic_);
    automatic_->setChecked(updates_.configured() && updates_.automaticallyChecks());
    automatic_->setEnabled(updates_.configured());
}

}  // namespace tessary

#include "moc_UpdatesSettingsPage.cpp"
