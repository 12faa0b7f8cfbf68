#pragma once

#include "ui/settings/SettingsPage.h"

namespace tessary {

class SelectionMenu;
class SettingsState;
class SwitchToggle;

// The media tab: the Photos card (similar-photo and blur sensitivity, leaving
// out favourite and depth-effect photos) and the video card (compression
// quality, what happens to a replaced folder video). It only reads and writes
// the settings through the state; a value written elsewhere shows as soon as
// the state announces it.
class MediaSettingsPage final : public SettingsPage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MediaSettingsPage)

public:
    explicit MediaSettingsPage(SettingsState& state, QWidget* parent = nullptr);

    SelectionMenu* similarityMenu() const { return similarity_; }
    SelectionMenu* blurMenu() const { return blur_; }
    SelectionMenu* qualityMenu() const { return quality_; }
    SwitchToggle* skipFavoritesSwitch() const { return skipFavorites_; }
    SwitchToggle* deleteOriginalsSwitch() const { return deleteOriginals_; }

private:
    void refresh();

    SettingsState& state_;
    SelectionMenu* similarity_ = nullptr;
    SelectionMenu* blur_ = nullptr;
    SelectionMenu* quality_ = nullptr;
    SwitchToggle* skipFavorites_ = nullptr;
    SwitchToggle* deleteOriginals_ = nullptr;
};

}  // namespace tessary
