#include "ui/theme/Symbols.h"

#include <QFontDatabase>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>

namespace tessary::Symbols {
namespace {

// Sorted by name. The Material glyph chosen for each is the nearest in
// meaning, not in drawing.
constexpr auto kTable = std::to_array<Entry>({
    {"app.badge", 0xE5C3},
    {"archivebox", 0xE149},
    {"arrow.clockwise", 0xE5D5},
    {"arrow.counterclockwise", 0xE166},
    {"arrow.down.circle", 0xF181},
    {"arrow.left", 0xE5C4},
    {"arrow.right", 0xE5C8},
    {"arrow.right.circle", 0xEAAA},
    {"arrow.triangle.2.circlepath", 0xE627},
    {"arrow.up.forward.square", 0xE89E},
    {"arrow.up.right", 0xF1E1},
    {"bolt.fill", 0xEA0B},
    {"bubble.left.and.bubble.right", 0xE0BF},
    {"character.book.closed", 0xE8E2},
    {"checklist", 0xE6B1},
    {"checkmark", 0xE5CA},
    {"checkmark.seal", 0xEF76},
    {"checkmark.shield", 0xE8E8},
    {"checkmark.square.fill", 0xE834},
    {"chevron.down", 0xE5CF},
    {"chevron.left", 0xE5CB},
    {"chevron.right", 0xE5CC},
    {"chevron.up", 0xE5CE},
    {"clock.arrow.circlepath", 0xE889},
    {"cpu", 0xE322},
    {"cylinder.split.1x2", 0xE53B},
    {"doc.text", 0xE873},
    {"exclamationmark", 0xE645},
    {"exclamationmark.circle", 0xE001},
    {"exclamationmark.triangle", 0xE002},
    {"exclamationmark.triangle.fill", 0xE002},
    {"externaldrive", 0xE1C2},
    {"externaldrive.badge.icloud", 0xE864},
    {"folder", 0xE2C7},
    {"folder.badge.gearshape", 0xE617},
    {"gearshape", 0xE8B8},
    {"globe", 0xE894},
    {"hourglass", 0xE88B},
    {"house", 0xE88A},
    {"internaldrive", 0xE1DB},
    {"iphone", 0xE32C},
    {"lock.fill", 0xE897},
    {"lock.shield", 0xEF3D},
    {"minus", 0xE15B},
    {"minus.circle", 0xE15D},
    {"paperclip", 0xE226},
    {"photo", 0xE410},
    {"photo.on.rectangle", 0xE3B6},
    {"photo.on.rectangle.angled", 0xE413},
    {"shippingbox", 0xE149},
    {"sparkle.magnifyingglass", 0xF02F},
    {"sparkles", 0xE65F},
    {"square", 0xE835},
    {"square.grid.2x2", 0xE9B0},
    {"square.on.square", 0xE14D},
    {"terminal", 0xE86F},
    {"trash", 0xE872},
    {"trash.slash", 0xE92B},
    {"trash.square", 0xE16C},
    {"tray.and.arrow.down", 0xE168},
    {"video", 0xE04B},
    {"wand.and.stars", 0xE663},
    {"xmark", 0xE5CD},
    {"xmark.circle", 0xE888},  // auto_fix_high
});

static_assert(std::ranges::is_sorted(kTable, {}, &Entry::name));

QString& family() {
    static QString f;
    return f;
}

}  // namespace

std::filesystem::path defaultFontFile() {
    return "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
}

bool loadFont(const std::filesystem::path& file) {
    if (!family().isEmpty()) return true;
    const int id = QFontDatabase::addApplicationFont(QString::fromStdString(file.string()));
    if (id < 0) return false;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) return false;
    family() = families.front();
    return true;
}

bool fontLoaded() { return !family().isEmpty(); }

QFont font(double pointSize) {
    QFont f(fontLoaded() ? family() : QString());
    f.setPixelSize(static_cast<int>(std::lround(pointSize)));
    // Never substitute a text font's glyphs for the private-use code points.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

std::optional<QString> glyph(std::string_view name) {
    const auto it = std::ranges::lower_bound(kTable, name, {}, &Entry::name);
    if (it == kTable.end() || it->name != name) return std::nullopt;
    const char32_t code = it->glyph;
    return QString::fromUcs4(&code, 1);
}

std::span<const Entry> table() { return kTable; }

}  // namespace tessary::Symbols
