#include "core/i18n/FormatBytes.h"

#include <unicode/dcfmtsym.h>

#include <algorithm>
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
    if (bytes > 0 && bytes < 1000) return LP("unit.bytes", bytes);
    // Zero, and negative counts read as zero: no sign ever reaches a label
    // (printf would write "-0" for a small negative quotient).
    return fixed(bytes >= 1000 ? x / 1000.0 : 0.0, 0, "unit.kb");
}

std::string formatEstimatedBytes(std::int64_t bytes) {
    return L("unit.estimate", formatBytes(std::max<std::int64_t>(0, bytes)));
}

std::int64_t bytesAfterSaving(std::int64_t size, std::int64_t saving) {
    return std::max<std::int64_t>(0, size - std::clamp<std::int64_t>(saving, 0, std::max<std::int64_t>(0, size)));
}

std::string formatGB(std::int64_t bytes) {
    return fixed(static_cast<double>(std::max<std::int64_t>(0, bytes)) / 1'000'000'000.0, 0, "unit.gb");
}

}  // namespace tessary
