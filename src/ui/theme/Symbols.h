#pragma once

#include <QFont>
#include <QString>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace tessary {

// The design names its symbols with the Mac's system symbol names
// ("clock.arrow.circlepath"); on Linux each is drawn with a glyph of the
// Material Design icon font that Debian ships. This is the one table between
// the two, and the one place that knows the font.
namespace Symbols {

struct Entry {
    std::string_view name;  // the design's symbol name
    char32_t glyph;         // code point in the icon font
};

// Loads the icon font from the installed file (main thread, after the
// application object exists). False when the file is missing or unreadable:
// the symbols are then left out and the texts still show.
std::filesystem::path defaultFontFile();
bool loadFont(const std::filesystem::path& file = defaultFontFile());
bool fontLoaded();

// The icon font at a size (the font has one weight).
QFont font(double pointSize);

// The glyph text of a symbol name; absent for a name the table lacks.
std::optional<QString> glyph(std::string_view name);

std::span<const Entry> table();

}  // namespace Symbols
}  // namespace tessary
