/*
 * Fills printf-style templates with arguments, writing numbers the way a language does with the
 * help of ICU. Both public functions run the template through walk(), which finds directives with
 * parse(), copies the text between them if asked, and hands each directive to a callback. format()
 * renders it there, while placeholders() only records slot and kind. The two must number slots
 * alike, or a check based on placeholders() would no longer describe what format() does.
 */
#include "core/i18n/TemplateFormatter.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include <unicode/numberformatter.h>

#include "core/i18n/Locales.h"

namespace tessary::TemplateFormatter {
namespace {

// Offsets point into the template. A width or precision of -1 means not written, which differs
// from 0: "%f" gets six decimals, "%.0f" none.
struct Directive {
    size_t begin = 0;
    size_t end = 0;    // one past the conversion letter
    int position = 0;  // 1-based; 0 when not positional
    std::string flags;
    int width = -1;
    int precision = -1;
    char conversion = 0;
};

constexpr std::string_view kFlags = "-+ #0'";
// Length modifiers are skipped by parse() and have no effect, because integer arguments are
// handled as 64 bits anyway: "%d" and "%lld" render alike.
constexpr std::string_view kLength = "hlqLzjt";
constexpr std::string_view kConversions = "@dDiuUxXoOfFeEgGaAsScC%";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of digits; -1 when there is none, capped so that a hostile
// template cannot ask for a gigabyte of padding.
int readNumber(std::string_view s, size_t& i) {
    if (i >= s.size() || !isDigit(s[i])) return -1;
    long n = 0;
    while (i < s.size() && isDigit(s[i])) {
        // The running cap keeps n * 10 + 9 within a 32-bit long, however many digits follow. The
        // digits are still consumed, so the index ends up behind the number, and the result is
        // then limited to 1000.
        n = std::min<long>(n * 10 + (s[i] - '0'), 1000000);
        ++i;
    }
    return static_cast<int>(std::min<long>(n, 1000));
}

// Parses the directive that starts with the '%' at `at`; none when the text
// there is not a directive we understand.
std::optional<Directive> parse(std::string_view s, size_t at) {
    Directive d;
    d.begin = at;
    size_t i = at + 1;
    if (i < s.size() && s[i] == '%') {
        d.conversion = '%';
        d.end = i + 1;
        return d;
    }
    {
        // Reads ahead on a copy, since the digits may turn out not to be a position. In "%2$@" the
        // '$' confirms position 2; in "%05d" there is none, so i stays put and the same characters
        // are read again as flag '0' and width 5.
        size_t j = i;
        int n = readNumber(s, j);
        if (n >= 0 && j < s.size() && s[j] == '$') {
            if (n == 0) return std::nullopt;
            d.position = n;
            i = j + 1;
        }
    }
    while (i < s.size() && kFlags.find(s[i]) != std::string_view::npos) d.flags.push_back(s[i++]);
    d.width = readNumber(s, i);
    if (i < s.size() && s[i] == '.') {
        ++i;
        // A point without digits means precision 0, as in C: readNumber returns -1 and max lifts
        // it to 0.
        d.precision = std::max(0, readNumber(s, i));
    }
    while (i < s.size() && kLength.find(s[i]) != std::string_view::npos) ++i;
    // A lone '%' such as the one ending "50%" is refused and stays literal. A space is a flag,
    // though, so "100% sure" contains the directive "% s" and takes an argument; a template must
    // write "100%% sure" there.
    if (i >= s.size() || kConversions.find(s[i]) == std::string_view::npos || s[i] == '%') return std::nullopt;
    d.conversion = s[i];
    d.end = i + 1;
    return d;
}

// 'c' counts as an integer because its argument is a code point number. The default covers '@',
// 's' and 'S'.
Kind kindOf(char conversion) {
    switch (conversion) {
        case 'd':
        case 'D':
        case 'i':
        case 'u':
        case 'U':
        case 'x':
        case 'X':
        case 'o':
        case 'O':
        case 'c':
        case 'C':
            return Kind::integer;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            return Kind::real;
        default:
            return Kind::text;
    }
}

bool hasFlag(const Directive& d, char f) { return d.flags.find(f) != std::string::npos; }

std::string icuNumber(const icu::number::LocalizedNumberFormatter& f, double x) {
    // ICU calls do nothing once the status holds a failure, so a single test after the chain
    // covers both steps.
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = f.formatDouble(x, status).toString(status);
    if (U_FAILURE(status)) return std::to_string(x);
    return Locales::utf8(out);
}

std::string icuInteger(const icu::number::LocalizedNumberFormatter& f, std::int64_t n) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = f.formatInt(n, status).toString(status);
    if (U_FAILURE(status)) return std::to_string(n);
    return Locales::utf8(out);
}

std::string codePoint(std::int64_t c) {
    // Zero, surrogates and values beyond Unicode give an empty text, as they have no usable
    // character.
    if (c <= 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
    return Locales::utf8(icu::UnicodeString(static_cast<UChar32>(c)));
}

size_t codePoints(std::string_view s) {
    size_t n = 0;
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so the two bytes of "é"
    // count once.
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The e, g and a conversions. Rare in tables: the C library renders them,
// the language's decimal separator replaces the point.
std::string scientific(const Directive& d, double x, const icu::Locale& locale) {
    // Builds a C format holding just sign, precision and conversion, such as "%+.2e". The width is
    // left out because padded() applies it later, and the cap of 20 keeps the result well within
    // the buffer.
    char fmt[16];
    std::snprintf(fmt, sizeof fmt, "%%%s.%d%c", hasFlag(d, '+') ? "+" : "",
                  d.precision < 0 ? 6 : std::min(d.precision, 20), d.conversion);
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, x);
    std::string body = buf;
    if (auto dot = body.find('.'); dot != std::string::npos) {
        UErrorCode status = U_ZERO_ERROR;
        // Finds the separator by formatting 0.5 with one decimal: German gives "0,5", and what
        // stands between the first and last byte is ",". The size test below keeps size() - 2 from
        // wrapping around.
        auto sep = icu::number::NumberFormatter::withLocale(locale)
                       .precision(icu::number::Precision::fixedFraction(1))
                       .formatDouble(0.5, status)
                       .toString(status);
        std::string zeroFive = U_SUCCESS(status) ? Locales::utf8(sep) : "0.5";
        if (zeroFive.size() >= 3) body.replace(dot, 1, zeroFive.substr(1, zeroFive.size() - 2));
    }
    return body;
}

// Cuts `body` after `count` code points, at a code point boundary.
void cutToCodePoints(std::string& body, size_t count) {
    size_t cps = 0, i = 0;
    for (; i < body.size(); ++i) {
        if ((static_cast<unsigned char>(body[i]) & 0xC0) != 0x80) {
            // Stops at the first byte of the code point after the last one kept, so none is split:
            // "aéb" cut to 2 ends at byte 3. A shorter text is left as it is.
            if (cps == count) break;
            ++cps;
        }
    }
    body.resize(i);
}

// Pads to the directive's width in code points: on the right with '-', with
// zeros after the sign for a numeric '0', else with spaces on the left.
std::string padded(std::string body, const Directive& d, bool numeric) {
    const size_t len = codePoints(body);
    if (d.width > 0 && len < static_cast<size_t>(d.width)) {
        const size_t pad = static_cast<size_t>(d.width) - len;
        if (hasFlag(d, '-')) {
            body.append(pad, ' ');
        } else if (numeric && hasFlag(d, '0')) {
            // Zeros go behind a sign: -5 with "%05d" has length 2, so 3 zeros are added and give
            // "-0005".
            size_t at = (!body.empty() && (body[0] == '-' || body[0] == '+')) ? 1 : 0;
            body = body.substr(0, at) + std::string(pad, '0') + body.substr(at);
        } else {
            body = std::string(pad, ' ') + body;
        }
    }
    return body;
}

std::string render(const Directive& d, const FormatArg* arg, const icu::Locale& locale) {
    std::string body;
    const Kind kind = kindOf(d.conversion);
    bool numeric = kind != Kind::text;
    // A missing argument renders as nothing, without padding even if the directive has a width.
    if (arg == nullptr) return {};
    const bool grouped = hasFlag(d, '\'');
    // Built only for the numeric directives: most templates hold "%@" alone.
    auto formatter = [&] {
        return icu::number::NumberFormatter::withLocale(locale).grouping(grouped ? UNUM_GROUPING_AUTO
                                                                                 : UNUM_GROUPING_OFF);
    };
    switch (d.conversion) {
        case 'd':
        case 'D':
        case 'i': {
            std::int64_t n = arg->integer();
            // Only the ' flag brings in the language's digit grouping: 1234 in German is "1.234"
            // with "%'d" and "1234" with "%d".
            body = grouped ? icuInteger(formatter(), n) : std::to_string(n);
            if (n >= 0 && hasFlag(d, '+')) body = "+" + body;
            break;
        }
        case 'u':
        case 'U':
            // Negative values wrap as in C: -1 prints as 18446744073709551615.
            body = std::to_string(static_cast<std::uint64_t>(arg->integer()));
            break;
        case 'x':
        case 'X':
        case 'o':
        case 'O': {
            std::string fmt = hasFlag(d, '#') ? "%#ll" : "%ll";
            fmt.push_back(d.conversion == 'X' ? 'X' : static_cast<char>(std::tolower(d.conversion)));
            char buf[40];
            std::snprintf(buf, sizeof buf, fmt.c_str(), static_cast<unsigned long long>(arg->integer()));
            body = buf;
            break;
        }
        case 'c':
        case 'C':
            body = codePoint(arg->integer());
            // The kind is integer, but the result is a character, so a '0' flag must not pad it
            // with zeros.
            numeric = false;
            break;
        case 'f':
        case 'F': {
            double x = arg->real();
            // Infinity and NaN bypass ICU, so their spelling is the same in every language.
            if (!std::isfinite(x)) {
                body = std::isnan(x) ? "nan" : (x < 0 ? "-inf" : "inf");
                break;
            }
            const int precision = d.precision < 0 ? 6 : std::min(d.precision, 20);
            body = icuNumber(formatter().precision(icu::number::Precision::fixedFraction(precision)), x);
            if (x >= 0 && hasFlag(d, '+')) body = "+" + body;
            break;
        }
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            body = scientific(d, arg->real(), locale);
            break;
        default:  // '@', 's', 'S'
            body = arg->text();
            // For text the precision is a maximum length in code points. The cut comes before the
            // padding, so "%5.3@" turns "abcd" into "abc" with two spaces in front.
            if (d.precision >= 0) cutToCodePoints(body, static_cast<size_t>(d.precision));
            break;
    }
    return padded(std::move(body), d, numeric);
}

template <class F>
void walk(std::string_view tmpl, F&& onDirective, std::string* literal) {
    size_t i = 0;
    while (i < tmpl.size()) {
        size_t pct = tmpl.find('%', i);
        if (pct == std::string_view::npos) {
            if (literal) literal->append(tmpl.substr(i));
            return;
        }
        if (literal) literal->append(tmpl.substr(i, pct - i));
        auto d = parse(tmpl, pct);
        if (!d) {
            // Keeps the '%' as text and resumes right after it, so the characters of the refused
            // directive are copied as ordinary text.
            if (literal) literal->push_back('%');
            i = pct + 1;
            continue;
        }
        if (d->conversion == '%') {
            if (literal) literal->push_back('%');
        } else {
            onDirective(*d);
        }
        i = d->end;
    }
}

}  // namespace

std::string format(std::string_view tmpl, std::span<const FormatArg> args, std::string_view languageCode) {
    // Skips the locale lookup for plain texts. Nothing else is lost, as "%%" also contains a '%'
    // and goes the long way.
    if (tmpl.find('%') == std::string_view::npos) return std::string(tmpl);
    const icu::Locale locale = Locales::forCode(languageCode);
    std::string out;
    out.reserve(tmpl.size() + 16);
    int sequential = 0;
    walk(
        tmpl,
        [&](const Directive& d) {
            // Positional directives do not advance the counter: "%@ %3$@ %@" uses slots 0, 2 and
            // 1.
            const int slot = d.position > 0 ? d.position - 1 : sequential++;
            const FormatArg* arg = static_cast<size_t>(slot) < args.size() ? &args[static_cast<size_t>(slot)] : nullptr;
            out += render(d, arg, locale);
        },
        &out);
    return out;
}

std::vector<Placeholder> placeholders(std::string_view tmpl) {
    std::vector<Placeholder> out;
    int sequential = 0;
    walk(
        tmpl,
        [&](const Directive& d) {
            Placeholder p;
            // Same numbering as in format(); a change to one has to be made in the other.
            p.slot = d.position > 0 ? d.position - 1 : sequential++;
            p.kind = kindOf(d.conversion);
            p.directive = std::string(tmpl.substr(d.begin, d.end - d.begin));
            out.push_back(std::move(p));
        },
        nullptr);
    return out;
}

}  // namespace tessary::TemplateFormatter
