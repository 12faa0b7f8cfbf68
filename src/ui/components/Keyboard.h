#pragma once

class QAbstractButton;
class QApplication;
class QWidget;

namespace tessary {

// What the keyboard does everywhere in the window, in one place: the focus
// ring drawn around whichever control has the focus, unless a click just
// gave it; Escape pressing a screen's back or close action; Enter pressing
// the focused control, or a sheet's default button only while no control
// has the focus; a screen shown fresh giving the focus to its primary
// control; and the arrow keys moving between the rows of a list, scrolling
// pages of controls passed over by Tab. Screens only mark their buttons.
//
// Enter never acts on a control whose focus is not drawn: on a control that
// took the focus from a click, the first Enter only draws the ring.
//
// Installed once on the application (main thread); it owns the single ring
// widget, which always lives inside the control it outlines.
namespace Keyboard {

// Marks the button Escape presses while it is visible in its window: the
// screen's back action or the sheet's close action. Of several visible ones
// the highest priority wins (a tab's way back inside a screen before the
// screen's own).
void setEscapeAction(QAbstractButton* button, int priority = 0);
// Takes any keyboard role off the button.
void clearRole(QAbstractButton* button);
// Marks the button Enter presses in its sheet while no control has the focus.
void setDefaultAction(QAbstractButton* button);
// Marks the control that takes the focus, drawn, when its screen is shown
// while the window's focus is nowhere the user put it (the last screen's
// control went with that screen, or the window has just opened). A
// confirmation that deletes marks its way back, never its confirm button.
void setPrimaryControl(QWidget* control);
// Marks a button as a row of a list: Up and Down move between the rows that
// share its column.
void setListRow(QAbstractButton* button);
// Marks a widget the window-wide ring never outlines: an item view that
// outlines its current item itself, or an overlay that takes the keyboard
// over the whole window.
void setDrawsOwnFocus(QWidget* widget);
// Marks a window of its own that closes as a dialog does: Escape (when no
// back action is showing) and Ctrl+W close it.
void setClosesFromKeyboard(QWidget* window);

// The visible, enabled primary control inside `within`, or none.
QWidget* primaryControl(QWidget* within);

// Installs the application-wide handling; a second call does nothing.
void install(QApplication& app);

// Whether Tab stops at the widget: a visible, enabled control that takes the
// keyboard, not a scrolling page that holds such controls.
bool isTabStop(QWidget* w);
// The control Tab (or Shift+Tab) reaches after `from` in its window, or none.
QWidget* nextControl(QWidget* from, bool next);

// The control the focus ring currently outlines, or none.
QWidget* ringTarget();

}  // namespace Keyboard
}  // namespace tessary
