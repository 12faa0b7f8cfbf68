#pragma once

#include <string>
#include <string_view>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tessary {

// The bridge between our language codes and ICU.
namespace Locales {

// The ICU locale of a language code ("zh-Hans", "pt", "de-AT"); English when
// the code is not a well-formed language tag.
icu::Locale forCode(std::string_view code);

std::string utf8(const icu::UnicodeString& text);
icu::UnicodeString unicode(std::string_view utf8);

}  // namespace Locales
}  // namespace tessary
