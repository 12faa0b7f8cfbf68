#pragma once

#include <filesystem>
#include <optional>

#include "core/apps/AppInventoryEntry.h"

namespace tessary {

// Gathers the further identifiers an installed application owns: the bundle
// identifiers of the extensions, login items, helpers and XPC services inside
// it, and the application groups its code signatures grant. Nothing is
// verified; the signatures are only read (see MachOSignature). Stateless,
// read-only on disk; any thread.
namespace AppIdentityEvidence {

// A copy of `entry` with `extensionBundleIDs`, `appGroupIDs` (both unique and
// sorted, empty when none) and `identityEvidenceComplete` replaced. The flag
// is true exactly when every existing nested-bundle folder could be walked
// without an error and every bundle found, the app included, has a readable
// code signature; an unsigned or unreadable executable makes it false, never
// a guess.
[[nodiscard]] AppInventoryEntry enrich(AppInventoryEntry entry, const std::filesystem::path& appURL);

// A fresh entry for the app bundle at `appURL` (its name without ".app", the
// bundle identifier, executable and display name from its Info.plist), seen
// at `lastSeen`, with no data folders and the last four fields absent;
// nothing when the path is not a folder named *.app.
[[nodiscard]] std::optional<AppInventoryEntry> entryForBundle(const std::filesystem::path& appURL, Date lastSeen);

}  // namespace AppIdentityEvidence
}  // namespace tessary
