#include "core/i18n/FormatBytes.h"

#include <unicode/dcfmtsym.h>

#include <cstdio>

#include "core/i18n/Locales.h"
#include "core/i18n/Localization.h"
#include "core/i18n/LocalizationManager.h"

namespace tessary {
namespace {

std::string decimalSeparator() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::DecimalFormatSymbols symbols(LocalizationManager::currentLocale(), status);
    if (U_FAILURE(status)) return ".";
    return Locales::utf8(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
}

// printf rounds the exact binary value and sends exact halves to the even
// neighbour; only the separator is the language's.
std::string fixed(double value, int decimals, const char* unitKey) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string number(buffer);
    if (const auto dot = number.find('.'); dot != std::string::npos) number.replace(dot, 1, decimalSeparator());
    return number + " " + L(unitKey);
}

}  // namespace

std::string formatBytes(std::int64_t bytes) {
    const auto x = static_cast<double>(bytes);
    if (x / 1'000'000'000.0 >= 1) return fixed(x / 1'000'000'000.0, 1, "unit.gb");
    if (x / 1'000'000.0 >= 1) return fixed(x / 1'000'000.0, 0, "unit.mb");
    const double kb = x / 1000.0;
    return fixed(kb > 0 ? kb : 0, 0, "unit.kb");
}

}  // namespace tessary
