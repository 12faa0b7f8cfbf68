#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tessary {

// Small text and tool helpers shared by the desktop apps' sources (entries,
// inventory, removal, processes). Not part of their interface.
namespace DesktopAppSupport {

// ASCII lower case: the names compared here are file and package names.
std::string lower(std::string_view s);
// Without leading and trailing blanks (space, tab, carriage return).
std::string trim(std::string_view s);
std::vector<std::string> lines(std::string_view text);
// The words of a line split at white space.
std::vector<std::string> fields(std::string_view line);
// A desktop-entry list value ("GNOME;KDE;"), also the colon list of
// $XDG_CURRENT_DESKTOP and the tab-separated columns of a tool's line: the
// trimmed non-empty items.
std::vector<std::string> list(std::string_view value, char separator);

template <class Range, class T>
bool contains(const Range& range, const T& value) {
    return std::ranges::find(range, value) != std::ranges::end(range);
}

// The tool's output when it ran to its end in time; exit status 1 is allowed
// where the tool uses it for "some of the names were unknown".
std::optional<std::string> runTool(const std::filesystem::path& tool, std::vector<std::string> arguments,
                                   std::chrono::milliseconds timeout, std::stop_token stop, bool allowStatusOne);

}  // namespace DesktopAppSupport
}  // namespace tessary
