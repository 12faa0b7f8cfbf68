/*
 * Reads a stored text, integer or real as whichever of the three a placeholder asks for. A value
 * of the wanted kind is returned as it is, and others are converted; text that does not parse as a
 * number gives zero instead of an error.
 */
#include "core/i18n/FormatArg.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tessary {
namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string FormatArg::text() const {
    if (const auto* s = std::get_if<std::string>(&value_)) return *s;
    if (const auto* n = std::get_if<std::int64_t>(&value_)) return std::to_string(*n);
    const double x = std::get<double>(value_);
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, res.ptr);
}

std::int64_t FormatArg::integer() const {
    if (const auto* n = std::get_if<std::int64_t>(&value_)) return *n;
    if (const auto* x = std::get_if<double>(&value_)) {
        if (!std::isfinite(*x)) return 0;
        // Casting a double outside the 64-bit range is undefined, so values are capped slightly
        // inside the limit of about 9.223e18: 9.21e18 already gives the maximum.
        if (*x >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
        if (*x <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
        // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<std::int64_t>(*x);
    }
    std::string_view s = trimmed(std::get<std::string>(value_));
    // from_chars accepts a leading minus but not a plus, so "+12" would otherwise read as 0.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::int64_t n = 0;
    // Parsing stops at the first character that does not fit, so "12 files" gives 12 and "3.7"
    // gives 3; a number too large for 64 bits gives 0.
    auto res = std::from_chars(s.data(), s.data() + s.size(), n);
    return res.ec == std::errc() ? n : 0;
}

double FormatArg::real() const {
    if (const auto* x = std::get_if<double>(&value_)) return *x;
    if (const auto* n = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*n);
    std::string_view s = trimmed(std::get<std::string>(value_));
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double x = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), x);
    return res.ec == std::errc() ? x : 0.0;
}

}  // namespace tessary
