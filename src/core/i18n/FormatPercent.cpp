/*
 * Formats a fraction with ICU's percent style for a language, by default the current one, and
 * falls back to a plain rounded number with "%" when ICU supplies no formatter.
 */
#include "core/i18n/FormatPercent.h"

#include <unicode/numfmt.h>

#include <cmath>
#include <memory>

#include "core/i18n/Locales.h"
#include "core/i18n/LocalizationManager.h"

namespace tessary {

std::string formatPercent(double fraction) { return formatPercent(fraction, LocalizationManager::currentCode()); }

std::string formatPercent(double fraction, std::string_view languageCode) {
    double value = std::isnan(fraction) ? 0.0 : fraction;
    // Infinities read as 0 like NaN, which also keeps lround in the fallback within its defined
    // range for ordinary fractions.
    if (std::isinf(value)) value = 0.0;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> f(
        icu::NumberFormat::createPercentInstance(Locales::forCode(std::string(languageCode)), status));
    if (U_FAILURE(status) || !f) return std::to_string(std::lround(value * 100)) + "%";
    f->setMaximumFractionDigits(0);
    icu::UnicodeString out;
    // The percent style multiplies by 100 itself, so the fraction goes in unscaled.
    f->format(value, out);
    return Locales::utf8(out);
}

}  // namespace tessary
