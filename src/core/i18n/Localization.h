#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/i18n/FormatArg.h"

namespace tessary {

// Every text a user sees goes through these functions, in the language in
// force (LocalizationManager::currentCode). Safe on any thread.

// The text of a key: the language's table, then English, then the key.
std::string L(std::string_view key);

// The template of a key filled with arguments: L("item.name.appCacheFmt", name).
std::string LFormat(std::string_view key, std::span<const FormatArg> args);
template <class... Args>
requires(sizeof...(Args) > 0) std::string L(std::string_view key, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)...};
    return LFormat(key, list);
}

// The plural-aware text of a family for a count. The template receives the
// count as grouped text ("%@" or "%1$@") and then the extra arguments.
std::string LPFormat(std::string_view key, std::int64_t count, std::span<const FormatArg> extra);
template <class... Args>
std::string LP(std::string_view key, std::int64_t count, const Args&... extra) {
    if constexpr (sizeof...(Args) == 0) {
        return LPFormat(key, count, {});
    } else {
        const FormatArg list[] = {FormatArg(extra)...};
        return LPFormat(key, count, list);
    }
}

// An integer with the language's grouping ("1,234" in English, "1.234" in German).
std::string LNumber(std::int64_t n);

enum class DateStyle { none, shortStyle, mediumStyle, longStyle, fullStyle };

// A date in the given language (default: the language in force), in the
// local time zone.
std::string LDate(std::chrono::system_clock::time_point date, DateStyle dateStyle, DateStyle timeStyle,
                  std::optional<std::string_view> languageCode = std::nullopt);
// Month and year ("March 2024", "2024年3月").
std::string LMonth(std::chrono::system_clock::time_point date,
                   std::optional<std::string_view> languageCode = std::nullopt);

// The display text of a section label that older versions stored in Chinese;
// any other label is returned as it is, an absent one as empty text.
std::string LSection(std::optional<std::string_view> label);

}  // namespace tessary
