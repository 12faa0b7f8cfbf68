/*
 * Picks plural categories from small per-language rules and reads a category back from a key's
 * suffix.
 */
#include "core/i18n/PluralRules.h"

#include <cctype>
#include <string>

namespace tessary::PluralRules {
namespace {

std::string language(std::string_view code) {
    std::string out;
    for (size_t i = 0; i < code.size() && i < 2; ++i) {
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(code[i]))));
    }
    return out;
}

// |count| without overflow on the smallest 64-bit value.
std::uint64_t magnitude(std::int64_t count) {
    // Adding 1 first keeps the negation in range: the smallest value becomes 9223372036854775807,
    // and the last 1 is added back unsigned.
    return count < 0 ? static_cast<std::uint64_t>(-(count + 1)) + 1 : static_cast<std::uint64_t>(count);
}

}  // namespace

std::string_view category(std::string_view code, std::int64_t count) {
    const std::string lang = language(code);
    const std::uint64_t n = magnitude(count);
    if (lang == "ru") {
        // The teens are exceptions to the last-digit rules: 21 is "one" but 11 is "many", 22 is
        // "few" but 12 is "many".
        if (n % 10 == 1 && n % 100 != 11) return "one";
        if (n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14)) return "few";
        return "many";
    }
    if (lang == "fr" || lang == "pt") return n < 2 ? "one" : "other";
    if (lang == "ja" || lang == "ko" || lang == "zh") return "other";
    return count == 1 ? "one" : "other";
}

std::vector<std::string_view> categories(std::string_view code) {
    const std::string lang = language(code);
    if (lang == "ru") return {"one", "few", "many"};
    if (lang == "ja" || lang == "ko" || lang == "zh") return {"other"};
    return {"one", "other"};
}

std::string_view suffixCategory(std::string_view key) {
    for (std::string_view c : {"one", "few", "many", "other"}) {
        // The length test demands text before the dot, so "files.one" gives "one" and a bare
        // ".one" gives nothing.
        if (key.size() > c.size() + 1 && key.ends_with(c) && key[key.size() - c.size() - 1] == '.') return c;
    }
    return {};
}

}  // namespace tessary::PluralRules
