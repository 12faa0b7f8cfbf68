#pragma once

namespace tessary {

// The desktop's own preferences that the window follows.
namespace DesktopPreferences {

// True when the desktop asks programs to keep animation to a minimum (the
// GNOME interface setting "enable-animations" switched off). False where the
// desktop has no such setting. Read on every call.
[[nodiscard]] bool reducesMotion();

}  // namespace DesktopPreferences
}  // namespace tessary
