#pragma once

#include <QWidget>

class QStackedWidget;

namespace tessary {

class SegmentedControl;
class SelectionMenu;
class SettingsState;
class UpdateService;

// The settings window's content: four tabs (general, media, permissions,
// updates), chosen on a segmented control above the shown page, on the
// canvas colour. The general tab holds the language choice
// and the about card; the others are their own pages. A language change
// builds every page again in the new language and keeps the tab shown;
// switching tabs writes nothing and sends nothing.
//
// Main thread; shows the states it is given and lives no longer than they do.
class SettingsView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsView)

public:
    static constexpr QSize kWindowSize{720, 560};

    SettingsView(SettingsState& state, UpdateService& updates, int selectedTab = 0, QWidget* parent = nullptr);

    SegmentedControl* tabs() const { return tabs_; }
    QStackedWidget* pages() const { return pages_; }
    int selectedTab() const;
    void setSelectedTab(int tab);
    SelectionMenu* languageMenu() const { return languageMenu_; }

    // The language menu's label for a stored choice: the automatic entry's
    // text for "system" or a choice that names no supported language, else
    // that language's native name.
    static QString languageLabel(const std::string& selection);

private:
    void rebuild();
    QWidget* generalPage();

    SettingsState& state_;
    UpdateService& updates_;
    SegmentedControl* tabs_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    SelectionMenu* languageMenu_ = nullptr;
};

}  // namespace tessary
