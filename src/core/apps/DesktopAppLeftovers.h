#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/apps/DesktopApp.h"
#include "core/apps/UninstallModels.h"
#include "core/support/Environment.h"

namespace tessary {

// The data a desktop app leaves in the home folder: items of the XDG folders
// and hidden folders of the home named like the app, ~/.var/app/<ID> of a
// Flatpak and ~/snap/<name> of a snap. Folders of the desktop as a whole, of this program and of the other
// installed apps are never among them. Keeps no state; any thread.
namespace DesktopAppLeftovers {

// The name the app's kind knows it by: the Flatpak ID, the snap or package
// name, the AppImage's name ("Tool" for "Tool-1.2.3-x86_64.AppImage").
[[nodiscard]] std::string identityName(const DesktopApp& app);

// The names the app's data goes by: identity, StartupWMClass, program and icon
// names, the entry's name, the family names its program's files give. Generic program names (env, sh, python...), the
// desktop's and this program's own names are left out.
[[nodiscard]] std::vector<std::string> dataNames(const DesktopApp& app);

// A top-level name in the XDG folders that belongs to the desktop as a whole
// (autostart, applications, keyrings, Trash, dconf...); case ignored.
[[nodiscard]] bool isSharedDesktopName(std::string_view name);

// A top-level name in the XDG folders under which this program keeps its own
// settings, data, caches or logs; case ignored.
[[nodiscard]] bool isOwnName(std::string_view name);

// The app's data: folders and files of the XDG folders whose name equals one
// of its names (case ignored), and hidden folders of the home named so
// ("~/.mozilla"), each reached from the home folder without a link on the way
// and pinned by identity. Only a match of the app's identity name (and its
// Flatpak or snap folder) is selected by default; another name's match is
// offered for a look first. A folder holding a browser's or mail client's
// profile (cookies, logins, keys, mail) is marked sensitive and never
// selected by default. A name that is the identity, entry or family name of
// another of the `installed` apps is that app's and never offered.
[[nodiscard]] std::vector<ResidueItem> find(const DesktopApp& app, const Environment& env,
                                            const std::vector<DesktopApp>& installed);

}  // namespace DesktopAppLeftovers
}  // namespace tessary
