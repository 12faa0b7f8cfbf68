#pragma once

#include <QString>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/uninstall/UninstallState.h"
#include "core/apps/UninstallModels.h"
#include "core/model/CleanupOutcomeState.h"
#include "core/support/Json.h"

namespace tessary {

// What the uninstaller screens compute from the state, as pure functions so
// that they are tested without widgets. Texts are in the language in force.
namespace UninstallPresentation {

// "today" under one day (and for a date in the future), whole days below 30,
// then months of 30 days.
[[nodiscard]] std::string relativeText(Date lastUsed, Date now);
// relativeText, or "unknown" without a date.
[[nodiscard]] std::string lastUsedText(const std::optional<Date>& lastUsed, Date now);
// "v" and the stored version, when it is not blank.
[[nodiscard]] std::optional<std::string> versionText(const LocalApp& app);

// The package format of a desktop app ("Flatpak", "Snap", ...); nothing for
// a bundle.
[[nodiscard]] std::optional<std::string> kindText(const LocalApp& app);
// How a desktop app goes: its format's removal, or the system's package
// manager when its own item cannot be picked. Nothing for a bundle.
[[nodiscard]] std::optional<std::string> removalNote(const LocalApp& app, const std::vector<ResidueItem>& residues);
// For a Debian package whose program lies partly in packages its removal
// leaves installed: which (the first three) and their size, saying "most"
// when they hold more than the package itself. Nothing otherwise.
[[nodiscard]] std::optional<std::string> stayingNote(const LocalApp& app);
// The footer's method: how a desktop app goes (its format's own tool, the
// system's package manager when its own item cannot be picked, or the Trash
// for an image), else permanent deletion.
[[nodiscard]] std::string methodText(const std::optional<LocalApp>& target,
                                     const std::vector<ResidueItem>& residues = {});

// The review's confirm button: what its rows do. "Move to Trash" when every
// row goes to the Trash, "Delete permanently" when every row is deleted,
// else "Uninstall" (a package tool removes the app, its data goes to the
// Trash).
[[nodiscard]] std::string confirmTitle(const std::vector<CleanupReviewItem>& items);

// The apps whose name or bundle identifier contains the search text (case
// ignored, the text as typed), in the sort's order.
[[nodiscard]] std::vector<LocalApp> visibleApps(const std::vector<LocalApp>& apps, const QString& search,
                                                UninstallSort sort);

// A section's title. A desktop app's data lies in the XDG folders, which the
// titles of those kinds name; a bundle's sections keep their kinds' names.
// Folders of their own at the top of the home folder ("~/.name") are named
// as such, whatever their kind.
[[nodiscard]] std::string sectionTitle(ResidueKind kind, const std::optional<LocalApp>& target,
                                       bool homeDotFolders = false);

struct Section {
    ResidueKind kind;
    std::vector<ResidueItem> items;  // in the order of the residues
    // The items are hidden folders right below the home folder, which no
    // XDG folder holds.
    bool homeDotFolders = false;
};
// One section per kind that has items, in the kinds' order; a kind's hidden
// folders right below `home` follow it in a section of their own.
[[nodiscard]] std::vector<Section> sections(const std::vector<ResidueItem>& residues,
                                            const std::filesystem::path& home = {});

// The done screen's outcome: nothing removed and nothing failed without a
// result.
[[nodiscard]] CleanupOutcomeState outcome(const std::optional<UninstallState::Result>& result);

// The note a notice shows; `appName` fills the texts that name the app,
// `strandedAt` the one that says where a stranded bundle lies.
[[nodiscard]] std::string noticeMessage(UninstallNotice notice, const std::string& appName,
                                        const std::optional<std::string>& strandedAt);
[[nodiscard]] std::string noticeSymbol(UninstallNotice notice);

}  // namespace UninstallPresentation
}  // namespace tessary
