#pragma once

#include <QWidget>

#include "core/model/NavSection.h"

namespace tessary {

class CleanHistorySheet;
class SettingsState;
class ShellStates;
class UpdateService;

// The one place that knows every screen: builds the detail area's screen for
// a section and connects it to the states it renders. A section whose states
// the window was built without gets a page with only its title.
namespace ScreenRouter {

QWidget* screenFor(NavSection section, ShellStates& states);

// The history sheet for a record id text (empty: the whole history), its
// requests wired to the states; its host closes it on closeRequested.
CleanHistorySheet* historySheet(const QString& recordID, ShellStates& states);
// The settings window's content.
QWidget* settingsWindow(SettingsState& settings, UpdateService& updates);

}  // namespace ScreenRouter
}  // namespace tessary
