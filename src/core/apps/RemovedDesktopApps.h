#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/apps/DesktopApp.h"
#include "core/apps/DesktopAppTrash.h"
#include "core/apps/UninstallModels.h"
#include "core/model/AppResidualEvidence.h"
#include "core/model/ScanItem.h"
#include "core/support/Environment.h"
#include "platform/Error.h"

namespace tessary {

// The desktop's applications as an earlier scan saw them, so that the data of
// an app removed since can still be told by its names: one JSON file
// "desktop_app_inventory.json" in the folder "Tessary" of the user's data
// folder, holding each app's identity and the names its entry gave. Keeps
// nothing in memory; synchronous file work on the caller's thread (the
// app-leftover stage of the disk scan, and the disk cleaner, which checks a
// leftover again right before it moves it to the Trash).
namespace RemovedDesktopApps {

// The record file (not created here).
[[nodiscard]] std::filesystem::path fileURL(const Environment& env);

// The apps in the record. A missing, unreadable or malformed file gives
// none; a malformed entry is skipped.
[[nodiscard]] std::vector<DesktopApp> load(const std::filesystem::path& file);
// Writes the record atomically, creating its folder.
[[nodiscard]] std::expected<void, Error> save(const std::vector<DesktopApp>& apps, const std::filesystem::path& file);

// The recorded apps that are gone: not among `installed`, and what installed
// them is no longer there either (the Flatpak's deployment, the snap's
// folder, the image, the package's desktop entry), so that a format's tool
// that failed this once never makes its apps look removed.
[[nodiscard]] std::vector<DesktopApp> gone(const std::vector<DesktopApp>& recorded,
                                           const std::vector<DesktopApp>& installed, const Environment& env);

// One leftover of a removed app.
struct Leftover {
    DesktopApp app{};
    ResidueItem item;
};

// The leftovers of the apps the record holds and the desktop no longer
// does, found as the uninstaller finds an app's data (the same names, never
// the desktop's, this program's or an installed app's folders). Then the
// record is rewritten: the apps installed now, and the removed apps that
// still left something. An empty `file` reads and writes nothing.
[[nodiscard]] std::vector<Leftover> leftovers(const Environment& env, const std::vector<DesktopApp>& installed,
                                              const std::filesystem::path& file);

// What ties a leftover to its removed app, for the scan item that offers it:
// the app's kind and identity, its name, and the leftover's path (below the
// home folder, else absolute) with the device and inode seen now. Nothing
// for a leftover that was not pinned by its identity.
[[nodiscard]] std::optional<AppResidualEvidence> evidence(const Leftover& leftover, const Environment& env);

// Whether the leftover a scan item offers may still go: the item carries a
// desktop app's evidence for its one path, the record still holds that app,
// the app is still gone (not among `installed`, and what installed it is not
// back either), and the path is still one of the app's leftovers, the very
// file the scan saw. Any doubt keeps the item.
[[nodiscard]] bool stillLeftover(const ScanItem& item, const Environment& env,
                                 const std::vector<DesktopApp>& installed);

// Moves the leftover a scan item offers to the Trash, reached again from its
// anchor through real folders and handed over only while it is still the
// file its evidence names; changed when it is not or carries no such
// evidence.
[[nodiscard]] DesktopAppTrash::Outcome trash(const ScanItem& item, const Environment& env);

}  // namespace RemovedDesktopApps
}  // namespace tessary
