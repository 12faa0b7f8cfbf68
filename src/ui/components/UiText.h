#pragma once

#include <QString>
#include <string_view>

#include "core/i18n/Localization.h"

namespace tessary {

// A localized text as the widgets take it. One definition for every screen,
// so that screens compiled together in one unit do not each bring their own.
inline QString text(std::string_view key) { return QString::fromStdString(L(key)); }

}  // namespace tessary
