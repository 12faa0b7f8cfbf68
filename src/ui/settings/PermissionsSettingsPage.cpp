/*
 * Shows the access flag held by the settings state as a coloured status, with a button while
 * access is missing. Coming into view or becoming active only asks the state to refresh the flag;
 * the row is redrawn when the state announces fdaGrantedChanged.
 */
#include "ui/settings/PermissionsSettingsPage.h"

#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "app/settings/SettingsState.h"
#include "core/i18n/Localization.h"
#include "ui/components/Paint.h"
#include "ui/components/SecondaryButton.h"
#include "ui/settings/SettingRow.h"
#include "ui/settings/SettingsCard.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

PermissionsSettingsPage::PermissionsSettingsPage(SettingsState& state, QWidget* parent)
    : SettingsPage(parent), state_(state) {
    status_ = Paint::label({}, Theme::Typography::captionStrong(), Theme::greenDark());
    grant_ = new SecondaryButton("arrow.up.forward.square", Paint::qs(L("settings.fda.action")), 30);
    QWidget* control = SettingRow::statusAndButton(status_, grant_);
    connect(grant_, &QAbstractButton::clicked, &state_, &SettingsState::openFDASettings);

    auto* card = new SettingsCard;
    // Linux has no disk-access gate of its own: the row says what holds here.
    card->addRow(new SettingRow("lock.shield", Paint::qs(L("settings.access.title")),
                                Paint::qs(L("settings.access.hint")), control));
    addCard(card);

    connect(&state_, &SettingsState::fdaGrantedChanged, this, &PermissionsSettingsPage::render);
    // The signal belongs to the whole application and so reaches this page on a hidden tab too.
    // The probe is skipped there, as showEvent makes up for it once the tab is shown.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive && isVisible()) state_.refreshFdaGranted();
    });
    // Fills the row from the flag as it stands, without waiting for a change to be announced.
    render();
}

void PermissionsSettingsPage::showEvent(QShowEvent* event) {
    SettingsPage::showEvent(event);
    state_.refreshFdaGranted();
}

void PermissionsSettingsPage::render() {
    const bool granted = state_.fdaGranted();
    status_->setText(Paint::qs(L(granted ? "settings.access.granted" : "settings.fda.denied")));
    // The colour depends on the flag, so it is set again with each new text.
    Paint::style(status_, Theme::Typography::captionStrong(), granted ? Theme::greenDark() : Theme::amberDark());
    grant_->setVisible(!granted);
}

}  // namespace tessary

#include "moc_PermissionsSettingsPage.cpp"
