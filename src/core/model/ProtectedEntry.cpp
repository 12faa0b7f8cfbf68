/*
 * Supplies the fixed list of kept categories and looks up their texts by key at each request, so
 * an entry stores keys, not text.
 */
#include "core/model/ProtectedEntry.h"

#include <array>

#include "core/i18n/Localization.h"

namespace tessary {

std::string ProtectedEntry::name() const { return L(nameKey); }

std::string ProtectedEntry::detail() const { return L(detailKey); }

std::span<const ProtectedEntry> ProtectedEntry::defaults() {
    using enum ThemeColor;
    // Equality includes the random id, so a list rebuilt at each call would hold entries unequal
    // to the earlier ones.
    static const std::array<ProtectedEntry, 3> entries{{
        {.icon = "photo",
         .iconColor = muted,
         .iconBackground = pillBg,
         .nameKey = "keep.photos",
         .detailKey = "keep.photos.desc"},
        {.icon = "doc.text",
         .iconColor = muted,
         .iconBackground = pillBg,
         .nameKey = "keep.docs",
         .detailKey = "keep.docs.desc"},
        {.icon = "checkmark.shield",
         .iconColor = green,
         .iconBackground = greenBg2,
         .nameKey = "keep.system",
         .detailKey = "keep.system.desc"},
    }};
    return entries;
}

}  // namespace tessary
