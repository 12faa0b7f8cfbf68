/*
 * Converts between UTF-8 strings and ICU's types, passing lengths explicitly so that a view needs
 * no terminating zero.
 */
#include "core/i18n/Locales.h"

namespace tessary::Locales {

icu::Locale forCode(std::string_view code) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale =
        icu::Locale::forLanguageTag(icu::StringPiece(code.data(), static_cast<int32_t>(code.size())), status);
    // The empty code is tested on its own because ICU can accept it as the root locale.
    if (U_FAILURE(status) || locale.isBogus() || code.empty()) return icu::Locale("en");
    return locale;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::UnicodeString unicode(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

}  // namespace tessary::Locales
