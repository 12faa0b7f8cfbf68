#pragma once

#include <span>
#include <string>

#include "core/model/ThemeColor.h"
#include "core/support/Uuid.h"

namespace tessary {

// One category that cleaning always keeps, shown to the user. Not persisted.
struct ProtectedEntry {
    Uuid id = Uuid::random();
    std::string icon{};  // system symbol name
    ThemeColor iconColor = ThemeColor::muted;
    ThemeColor iconBackground = ThemeColor::pillBg;
    std::string nameKey{};
    std::string detailKey{};

    std::string name() const;    // the text of nameKey
    std::string detail() const;  // the text of detailKey

    // The three kept categories (photos, documents, system), built once on
    // first use so that their ids stay the same for the rest of the run.
    // Safe against concurrent first use.
    static std::span<const ProtectedEntry> defaults();

    bool operator==(const ProtectedEntry&) const = default;
};

}  // namespace tessary
