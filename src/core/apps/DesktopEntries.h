#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/apps/DesktopApp.h"

namespace tessary {

// The desktop entries ("*.desktop" files) of the XDG data folders, read the
// way files from outside must be: without waiting on a FIFO or a device put
// in an entry's place, and never more than kMaxEntryBytes of one. Keeps no
// state; any thread.
namespace DesktopEntries {

using Path = std::filesystem::path;

// The keys of an entry's "[Desktop Entry]" group the uninstaller reads.
struct Entry {
    std::string desktopID{};  // "org.example.App.desktop", sub-folders joined by "-"
    Path file{};
    // The file itself when it is a regular file (not a link) as it was read.
    std::optional<FileIdentity> identity{};
    std::string type{};
    std::string name{};
    std::string exec{};
    std::string tryExec{};
    std::string icon{};
    std::string startupWMClass{};
    std::string flatpakID{};  // X-Flatpak
    std::string snapName{};   // X-SnapInstanceName
    bool noDisplay = false;
    bool hidden = false;
    std::vector<std::string> onlyShowIn{};
    std::vector<std::string> notShowIn{};
    std::vector<std::string> categories{};

    bool operator==(const Entry&) const = default;
};

// Longer entries are not read: real ones hold a few kilobytes.
inline constexpr std::size_t kMaxEntryBytes = 1u << 20;

// The entry's keys; nothing without a "[Desktop Entry]" group. Localized
// keys ("Name[de]") are skipped.
[[nodiscard]] std::optional<Entry> parse(std::string_view text);
// The entry in the file: nothing when it is not a regular file (a link is
// followed: Flatpak exports its entries as links), is longer than
// kMaxEntryBytes or cannot be parsed.
[[nodiscard]] std::optional<Entry> read(const Path& file, std::string desktopID);
// The entries of an "applications" folder and its sub-folders (three levels,
// never through a link), in name order.
[[nodiscard]] std::vector<Entry> collect(const Path& applications);

// The words of an Exec line, quotes and escapes resolved, field codes ("%f",
// "%U", ...) dropped and "%%" kept as "%".
[[nodiscard]] std::vector<std::string> execArguments(std::string_view exec);
// The program an Exec line runs and its arguments, past "env" and its
// assignments.
[[nodiscard]] std::vector<std::string> programArguments(std::string_view exec);

// How well the entry stands for the package that brought it, lower being
// better: the entry that runs the package's own program without options, then
// the entry named like the package, then any other; an entry of the settings
// or one that runs its program as root comes last, so that a package is never
// named after its settings dialog or its "as root" variant.
[[nodiscard]] int mainEntryRank(const Entry& entry, std::string_view package);

// An application entry the user sees on one of these desktops (names as in
// $XDG_CURRENT_DESKTOP): Type=Application, neither NoDisplay nor Hidden, and
// OnlyShowIn/NotShowIn allowing it.
[[nodiscard]] bool isVisible(const Entry& entry, const std::vector<std::string>& currentDesktops);

}  // namespace DesktopEntries
}  // namespace tessary
