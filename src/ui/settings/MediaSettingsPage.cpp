/*
 * Builds two cards of menus and switches and binds them to the settings state in both directions.
 * A choice in a control goes straight to a setter of the state, and the state's
 * mediaSettingsChanged signal leads to refresh, which writes the stored values back into the
 * controls. Menus carry enumeration cases as raw-value strings, turned back into a case when an
 * entry is chosen. The controls are all created in the constructor, so refresh uses them without a
 * null check.
 */
#include "ui/settings/MediaSettingsPage.h"

#include <QSignalBlocker>
#include <type_traits>
#include <vector>

#include "app/settings/SettingsState.h"
#include "core/i18n/Localization.h"
#include "ui/components/Paint.h"
#include "ui/components/UiText.h"
#include "ui/settings/SelectionMenu.h"
#include "ui/settings/SettingRow.h"
#include "ui/settings/SettingsCard.h"
#include "ui/settings/SwitchToggle.h"

namespace tessary {
namespace {

// The branch is picked at compile time and the other one is discarded, so an enumeration needs
// only one of the two key functions: labelKey for PhotoSensitivity, titleKey for the rest.
template <class E>
QString label(E value) {
    if constexpr (std::is_same_v<E, PhotoSensitivity>) {
        return text(labelKey(value));
    } else {
        return text(titleKey(value));
    }
}

// A menu over every case of an enumeration, the entries told apart by raw value.
template <class E>
SelectionMenu* caseMenu(const QString& title, E current) {
    std::vector<SelectionMenu::Entry> entries;
    for (const E value : allCases<E>()) entries.push_back({Paint::qs(std::string(rawValue(value))), label(value)});
    // The current id is made by the same conversion as the entry ids, because the menu finds the
    // chosen entry by comparing strings.
    return new SelectionMenu(title, std::move(entries), label(current), Paint::qs(std::string(rawValue(current))));
}

template <class E>
void showCase(SelectionMenu* menu, E current) {
    // Showing a value emits no `chosen`, so nothing is written back to the state.
    menu->setSelected(label(current), Paint::qs(std::string(rawValue(current))));
}

// The caller must name E, since it appears in no parameter and cannot be deduced.
template <class E, class Setter>
void bindMenu(SelectionMenu* menu, SettingsState& state, Setter set) {
    QObject::connect(menu, &SelectionMenu::chosen, &state, [&state, set](const QString& id) {
        // An id that names no case of E gives no value and is dropped without calling the setter.
        if (const auto value = fromRawValue<E>(id.toStdString())) (state.*set)(*value);
    });
}

// The initial value goes in before the connection is made, so building the switch writes nothing
// to the state.
SwitchToggle* boundSwitch(const QString& title, bool on, SettingsState& state, void (SettingsState::*set)(bool)) {
    auto* toggle = new SwitchToggle(title, on);
    QObject::connect(toggle, &QAbstractButton::toggled, &state, [&state, set](bool value) { (state.*set)(value); });
    return toggle;
}

}  // namespace

MediaSettingsPage::MediaSettingsPage(SettingsState& state, QWidget* parent) : SettingsPage(parent), state_(state) {
    auto* photo = new SettingsCard;
    photo->addRow(new SettingRow("photo", text("photo.nav.title")));
    const QString simTitle = text("photo.settings.sim.title");
    similarity_ = caseMenu(simTitle, state.photoSimilarity());
    bindMenu<PhotoSensitivity>(similarity_, state, &SettingsState::setPhotoSimilarity);
    photo->addRow(new SettingRow(std::nullopt, simTitle, {}, similarity_));
    const QString blurTitle = text("photo.settings.blur.title");
    blur_ = caseMenu(blurTitle, state.photoBlur());
    bindMenu<PhotoSensitivity>(blur_, state, &SettingsState::setPhotoBlur);
    photo->addRow(new SettingRow(std::nullopt, blurTitle, {}, blur_));
    const QString favTitle = text("photo.settings.skipFavorites.title");
    skipFavorites_ = boundSwitch(favTitle, state.skipFavorites(), state, &SettingsState::setSkipFavorites);
    photo->addRow(new SettingRow(std::nullopt, favTitle, text("photo.settings.skipFavorites.hint"), skipFavorites_));
    // No depth-effect switch: the folder library cannot tell such photos
    // from others, so the switch would change nothing.
    addCard(photo);

    auto* video = new SettingsCard;
    video->addRow(new SettingRow("film", text("settings.video.title"), text("settings.video.hint")));
    const QString qualityTitle = text("settings.video.quality");
    quality_ = caseMenu(qualityTitle, state.videoQuality());
    bindMenu<VideoQuality>(quality_, state, &SettingsState::setVideoQuality);
    video->addRow(new SettingRow(std::nullopt, qualityTitle, {}, quality_));
    const QString deleteTitle = text("folder.video.deleteOriginal");
    deleteOriginals_ =
        boundSwitch(deleteTitle, state.deleteVideoOriginals(), state, &SettingsState::setDeleteVideoOriginals);
    video->addRow(new SettingRow(std::nullopt, deleteTitle, text("folder.video.deleteOriginalHint"), deleteOriginals_));
    addCard(video);

    connect(&state_, &SettingsState::mediaSettingsChanged, this, &MediaSettingsPage::refresh);
}

void MediaSettingsPage::refresh() {
    showCase(similarity_, state_.photoSimilarity());
    showCase(blur_, state_.photoBlur());
    showCase(quality_, state_.videoQuality());
    for (const auto& [toggle, on] : {std::pair{skipFavorites_, state_.skipFavorites()},
                                     std::pair{deleteOriginals_, state_.deleteVideoOriginals()}}) {
        // `toggled` also fires when code changes the switch. Unblocked, a value that came from the
        // state would go back through its setter. The block ends with each pass of the loop.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(on);
    }
}

}  // namespace tessary

#include "moc_MediaSettingsPage.cpp"
