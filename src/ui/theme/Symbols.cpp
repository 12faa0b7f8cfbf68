/*
 * Turns a design symbol name into text for the icon font and supplies the font to draw it with.
 * The table is a compile-time array that glyph searches by halving, so its order is part of the
 * lookup. The font side shares one string, the loaded family name: loadFont fills it, fontLoaded
 * tests it and font reads it. Loading must therefore come before font, while glyph answers from
 * the table alone and works without it.
 */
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
    {"1.circle", 0xE400},                            // looks_one
    {"2.circle", 0xE401},                            // looks_two
    {"3.circle", 0xE3FB},                            // looks_3
    {"app.badge", 0xE5C3},                           // apps
    {"archivebox", 0xE149},                          // archive
    {"arrow.clockwise", 0xE5D5},                     // refresh
    {"arrow.counterclockwise", 0xE166},              // undo
    {"arrow.down.circle", 0xF181},                   // arrow_circle_down
    {"arrow.down.right.and.arrow.up.left", 0xE94D},  // compress
    {"arrow.left", 0xE5C4},                          // arrow_back
    {"arrow.right", 0xE5C8},                         // arrow_forward
    {"arrow.right.circle", 0xEAAA},                  // arrow_circle_right
    {"arrow.triangle.2.circlepath", 0xE627},         // sync
    {"arrow.up", 0xE5D8},                            // arrow_upward
    {"arrow.up.forward.app", 0xE895},                // launch
    {"arrow.up.forward.square", 0xE89E},             // open_in_new
    {"arrow.up.right", 0xF1E1},                      // north_east
    {"bolt.fill", 0xEA0B},                           // bolt
    {"bubble.left", 0xE0CB},                         // chat_bubble_outline
    {"bubble.left.and.bubble.right", 0xE0BF},        // forum
    {"camera.filters", 0xE3A5},                      // blur_on
    {"character.book.closed", 0xE8E2},               // translate
    {"chart.bar", 0xE26B},                           // bar_chart
    {"checklist", 0xE6B1},                           // checklist
    {"checkmark", 0xE5CA},                           // check
    {"checkmark.circle", 0xE92D},                    // check_circle_outline
    {"checkmark.circle.fill", 0xE86C},               // check_circle
    {"checkmark.seal", 0xEF76},                      // verified
    {"checkmark.seal.fill", 0xEF76},                 // verified
    {"checkmark.shield", 0xE8E8},                    // verified_user
    {"checkmark.shield.fill", 0xE8E8},               // verified_user
    {"checkmark.square.fill", 0xE834},               // check_box
    {"chevron.down", 0xE5CF},                        // expand_more
    {"chevron.left", 0xE5CB},                        // chevron_left
    {"chevron.right", 0xE5CC},                       // chevron_right
    {"chevron.up", 0xE5CE},                          // expand_less
    {"chevron.up.chevron.down", 0xE5D7},             // unfold_more
    {"circle", 0xE836},                              // radio_button_unchecked
    {"circle.fill", 0xE061},                         // fiber_manual_record
    {"clock", 0xE8B5},                               // schedule
    {"clock.arrow.circlepath", 0xE889},              // history
    {"cpu", 0xE322},                                 // memory
    {"crop", 0xE3BE},                                // crop
    {"cylinder.split.1x2", 0xE53B},                  // layers
    {"doc.on.doc", 0xE173},                          // file_copy
    {"doc.text", 0xE873},                            // description
    {"doc.text.magnifyingglass", 0xE880},            // find_in_page
    {"exclamationmark", 0xE645},                     // priority_high
    {"exclamationmark.bubble", 0xE87F},              // feedback
    {"exclamationmark.circle", 0xE001},              // error_outline
    {"exclamationmark.triangle", 0xE002},            // warning
    {"exclamationmark.triangle.fill", 0xE002},       // warning
    {"externaldrive", 0xE1C2},                       // sd_storage
    {"externaldrive.badge.icloud", 0xE864},          // backup
    {"film", 0xE02C},                                // movie
    {"film.stack", 0xE04A},                          // video_library
    {"folder", 0xE2C7},                              // folder
    {"folder.badge.gearshape", 0xE617},              // folder_special
    {"folder.badge.plus", 0xE2CC},                   // create_new_folder
    {"folder.badge.questionmark", 0xF1C8},           // topic
    {"folder.fill", 0xE2C7},                         // folder
    {"gearshape", 0xE8B8},                           // settings
    {"globe", 0xE894},                               // language
    {"hourglass", 0xE88B},                           // hourglass_empty
    {"house", 0xE88A},                               // home
    {"info.circle", 0xE88F},                         // info_outline
    {"internaldrive", 0xE1DB},                       // storage
    {"iphone", 0xE32C},                              // smartphone
    {"lock", 0xE897},                                // lock
    {"lock.fill", 0xE897},                           // lock
    {"lock.open", 0xE898},                           // lock_open
    {"lock.shield", 0xEF3D},                         // admin_panel_settings
    {"magnifyingglass", 0xE8B6},                     // search
    {"minus", 0xE15B},                               // remove
    {"minus.circle", 0xE15D},                        // remove_circle_outline
    {"mountain.2.fill", 0xE564},                     // terrain
    {"paperclip", 0xE226},                           // attach_file
    {"pause.circle", 0xE1C4},                        // pause_circle_outline
    {"pause.fill", 0xE034},                          // pause
    {"photo", 0xE410},                               // photo
    {"photo.on.rectangle", 0xE3B6},                  // collections
    {"photo.on.rectangle.angled", 0xE413},           // photo_library
    {"play.circle.fill", 0xE038},                    // play_circle_filled
    {"play.fill", 0xE037},                           // play_arrow
    {"plus", 0xE145},                                // add
    {"questionmark.circle", 0xE8FD},                 // help_outline
    {"shippingbox", 0xE149},                         // archive
    {"sparkle.magnifyingglass", 0xF02F},             // manage_search
    {"sparkles", 0xE65F},                            // auto_awesome
    {"square", 0xE835},                              // check_box_outline_blank
    {"square.and.arrow.up", 0xE2C6},                 // file_upload
    {"square.grid.2x2", 0xE9B0},                     // grid_view
    {"square.on.square", 0xE14D},                    // content_copy
    {"terminal", 0xE86F},                            // code
    {"text.alignleft", 0xE26C},                      // notes
    {"trash", 0xE872},                               // delete
    {"trash.slash", 0xE92B},                         // delete_forever
    {"trash.square", 0xE16C},                        // delete_sweep
    {"tray.and.arrow.down", 0xE168},                 // move_to_inbox
    {"tray.full.fill", 0xE179},                      // inventory
    {"video", 0xE04B},                               // videocam
    {"video.badge.waveform", 0xEB87},                // video_file
    {"video.slash", 0xE04C},                         // videocam_off
    {"wand.and.stars", 0xE663},                      // auto_fix_high
    {"waveform", 0xE1B8},                            // graphic_eq
    {"wrench.and.screwdriver", 0xE869},              // build
    {"xmark", 0xE5CD},                               // close
    {"xmark.circle", 0xE888},                        // highlight_off
});

// glyph relies on this order, so an entry inserted in the wrong place stops the build here instead
// of becoming unfindable at run time. Names compare character by character: digits come before
// letters, and a name comes before its own extensions, as in "lock", "lock.fill", "lock.open". Two
// equal names would pass this check, and the lookup would then return the first.
static_assert(std::ranges::is_sorted(kTable, {}, &Entry::name));

// Holds the family name found by loadFont; empty means that no font is loaded. It has no lock,
// which fits the rule that loading happens on the main thread.
QString& family() {
    static QString f;
    return f;
}

}  // namespace

// A fixed path, with no search and no check that it exists; a missing file shows up as a failed
// loadFont. Where the font is installed elsewhere, pass its path to loadFont.
std::filesystem::path defaultFontFile() {
    return "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
}

bool loadFont(const std::filesystem::path& file) {
    // The first success wins: later calls return true without looking at the file, so a second
    // font cannot replace the first. A failed call leaves the family empty, and the next call
    // tries again.
    if (!family().isEmpty()) return true;
    // Qt registers the file for this process only and returns an id, or -1 when it cannot load it.
    const int id = QFontDatabase::addApplicationFont(QString::fromStdString(file.string()));
    if (id < 0) return false;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    // front() on an empty list is undefined behaviour, so a file that yields no family counts as a
    // failure.
    if (families.isEmpty()) return false;
    // The name is taken from the font itself, so a file whose family is called something else
    // works without a change here.
    family() = families.front();
    return true;
}

bool fontLoaded() { return !family().isEmpty(); }

QFont font(double pointSize) {
    // Without a loaded font no family is requested, and the returned font does not tell the two
    // cases apart; fontLoaded does.
    QFont f(fontLoaded() ? family() : QString());
    // The size is set in pixels, rounded to the nearest whole number with halves going up: 10.5
    // becomes 11 and 13.4 becomes 13. A size below 0.5 rounds to 0, which Qt refuses.
    f.setPixelSize(static_cast<int>(std::lround(pointSize)));
    // Never substitute a text font's glyphs for the private-use code points.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

std::optional<QString> glyph(std::string_view name) {
    // Finds the first entry whose name is not less than the wanted one, in about seven comparisons
    // for a table of this size.
    const auto it = std::ranges::lower_bound(kTable, name, {}, &Entry::name);
    // A name after the last entry gives end, which must be tested first because it cannot be
    // dereferenced. A name that falls between two entries lands on the later one: "heart" stops at
    // "hourglass", differs from it and gives nullopt.
    if (it == kTable.end() || it->name != name) return std::nullopt;
    const char32_t code = it->glyph;
    // The length 1 is needed because code is a single value with no terminator after it. "house"
    // gives the one-character string U+E88A.
    return QString::fromUcs4(&code, 1);
}

// The span points into the static array, so it stays valid for the whole run.
std::span<const Entry> table() { return kTable; }

}  // namespace tessary::Symbols
