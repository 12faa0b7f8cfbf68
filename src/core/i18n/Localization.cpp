/*
 * Turns keys, counts and dates into text for the language in force, joining the string tables to
 * ICU's formatters. A text call reads the current code, looks up a template through
 * LocalizationManager and hands both to TemplateFormatter; number and date calls resolve the code
 * to an ICU locale instead. Nothing is kept between calls, so a language change shows at the next
 * one. When ICU fails, a number falls back to plain digits and a date to empty text.
 */
#include "core/i18n/Localization.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>

#include "core/i18n/Locales.h"
#include "core/i18n/LocalizationManager.h"
#include "core/i18n/TemplateFormatter.h"

namespace tessary {
namespace {

icu::DateFormat::EStyle icuStyle(DateStyle s) {
    switch (s) {
        case DateStyle::none:
            return icu::DateFormat::kNone;
        case DateStyle::shortStyle:
            return icu::DateFormat::kShort;
        case DateStyle::mediumStyle:
            return icu::DateFormat::kMedium;
        case DateStyle::longStyle:
            return icu::DateFormat::kLong;
        case DateStyle::fullStyle:
            return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

// UDate counts milliseconds from the 1970 epoch, so finer parts of the time are dropped here.
UDate icuDate(std::chrono::system_clock::time_point date) {
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

std::string numberText(std::int64_t n, const std::string& code) {
    UErrorCode status = U_ZERO_ERROR;
    auto out = icu::number::NumberFormatter::withLocale(Locales::forCode(code)).formatInt(n, status).toString(status);
    if (U_FAILURE(status)) return std::to_string(n);
    return Locales::utf8(out);
}

}  // namespace

std::string L(std::string_view key) { return LocalizationManager::translate(key); }

// The code is read once and used for both lookup and formatting, so a language switch on another
// thread cannot come between the two steps.
std::string LFormat(std::string_view key, std::span<const FormatArg> args) {
    const std::string code = LocalizationManager::currentCode();
    return TemplateFormatter::format(LocalizationManager::translate(key, code), args, code);
}

std::string LPFormat(std::string_view key, std::int64_t count, std::span<const FormatArg> extra) {
    const std::string code = LocalizationManager::currentCode();
    std::vector<FormatArg> args;
    args.reserve(extra.size() + 1);
    // The count goes in first, already grouped, so the extras start at position two: 1234 in
    // English fills "%1$@" with "1,234".
    args.emplace_back(numberText(count, code));
    args.insert(args.end(), extra.begin(), extra.end());
    return TemplateFormatter::format(LocalizationManager::pluralTemplate(key, count, code), args, code);
}

std::string LNumber(std::int64_t n) { return numberText(n, LocalizationManager::currentCode()); }

std::string LDate(std::chrono::system_clock::time_point date, DateStyle dateStyle, DateStyle timeStyle,
                  std::optional<std::string_view> languageCode) {
    // With neither part asked for there is nothing to print, so ICU is not called.
    if (dateStyle == DateStyle::none && timeStyle == DateStyle::none) return {};
    const std::string code = languageCode ? std::string(*languageCode) : LocalizationManager::currentCode();
    std::unique_ptr<icu::DateFormat> f(
        icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), Locales::forCode(code)));
    if (!f) return {};
    icu::UnicodeString out;
    f->format(icuDate(date), out);
    return Locales::utf8(out);
}

std::string LMonth(std::chrono::system_clock::time_point date, std::optional<std::string_view> languageCode) {
    const std::string code = languageCode ? std::string(*languageCode) : LocalizationManager::currentCode();
    const icu::Locale locale = Locales::forCode(code);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> gen(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !gen) return {};
    // The skeleton names the wanted fields; the generator returns the locale's own order and
    // wording for them, which a fixed pattern would get wrong in Chinese or Japanese.
    icu::UnicodeString pattern = gen->getBestPattern(icu::UnicodeString(u"yyyyMMMM"), status);
    if (U_FAILURE(status)) return {};
    icu::SimpleDateFormat f(pattern, locale, status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString out;
    f.format(icuDate(date), out);
    return Locales::utf8(out);
}

std::string LSection(std::optional<std::string_view> label) {
    if (!label || label->empty()) return {};
    static constexpr std::pair<std::string_view, std::string_view> kLegacy[] = {
        {"应用缓存", "item.section.appCache"},  {"日志", "item.section.logs"},
        {"运行时", "item.section.runtime"},     {"模拟器设备", "item.section.simDevice"},
        {"其他", "item.section.other"},         {"系统缓存", "item.section.systemCache"},
        {"启动项", "item.section.launchItems"},
    };
    // Just a whole-label match is translated: "日志" becomes the text of "item.section.logs", while
    // a longer label containing it passes through.
    for (const auto& [stored, key] : kLegacy) {
        if (*label == stored) return L(key);
    }
    return std::string(*label);
}

}  // namespace tessary
