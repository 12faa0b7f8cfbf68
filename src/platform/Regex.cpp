/*
 * Compiles ICU patterns and runs them over UTF-8 text. A query converts its text to UTF-16, asks
 * the shared Compiled for a new matcher, which carries the time limit, and converts what it
 * captured back to UTF-8. ICU reports through a status argument, which search() turns into
 * distinct errors while the other queries fold a failure into no match or a shorter result.
 * Building an escaped literal needs neither ICU nor a compiled pattern.
 */
#include "platform/Regex.h"

#include <cerrno>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace tessary {
namespace {

icu::UnicodeString fromUtf8(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

}  // namespace

// RegexPattern is immutable after compile and documented as safe to share
// between threads; only matchers carry state.
struct Regex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
    // Set on each new matcher, since ICU keeps the limit there and not in the pattern; zero leaves
    // ICU's default of no limit.
    std::int32_t timeLimit = 0;

    // The matcher refers to `input` without copying it, so the caller's string must outlive the
    // matcher and stay unchanged; each query keeps both as locals, the string declared first. Null
    // means that ICU could not make the matcher or set its limit.
    std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString& input) const {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(input, status));
        if (U_FAILURE(status) || !m) return nullptr;
        if (timeLimit > 0) m->setTimeLimit(timeLimit, status);
        if (U_FAILURE(status)) return nullptr;
        return m;
    }
};

Regex::Regex(std::shared_ptr<const Compiled> compiled, std::string pattern)
    : compiled_(std::move(compiled)), pattern_(std::move(pattern)) {}

std::expected<Regex, Error> Regex::compile(std::string_view pattern, Options options) {
    uint32_t flags = 0;
    if (options.caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options.dotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    if (options.anchorsMatchLines) flags |= UREGEX_MULTILINE;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(fromUtf8(pattern), flags, parseError, status));
    if (U_FAILURE(status) || !compiled) {
        std::string msg = "invalid regular expression (";
        msg += u_errorName(status);
        msg += " at offset " + std::to_string(parseError.offset) + ")";
        return std::unexpected(Error::fromErrno(EINVAL, std::move(msg), std::string(pattern)));
    }
    // Filled in while still private to this call; from the return on it is reachable only as
    // const, which lets copies share it without a lock.
    auto shared = std::make_shared<Compiled>();
    shared->pattern = std::move(compiled);
    shared->timeLimit = options.timeLimit;
    return Regex(std::move(shared), std::string(pattern));
}

std::expected<Regex, Error> Regex::compile(std::string_view pattern, bool caseInsensitive) {
    Options options;
    options.caseInsensitive = caseInsensitive;
    return compile(pattern, options);
}

bool Regex::matches(std::string_view text) const {
    icu::UnicodeString input = fromUtf8(text);
    auto m = compiled_->matcher(input);
    if (!m) return false;
    UErrorCode status = U_ZERO_ERROR;
    const bool r = m->matches(status);
    return U_SUCCESS(status) && r;
}

bool Regex::find(std::string_view text) const { return search(text).value_or(false); }

std::expected<bool, Error> Regex::search(std::string_view text) const {
    icu::UnicodeString input = fromUtf8(text);
    auto m = compiled_->matcher(input);
    if (!m) return std::unexpected(Error::fromErrno(ENOMEM, "regular expression matcher unavailable", pattern_));
    UErrorCode status = U_ZERO_ERROR;
    const bool found = m->find(status);
    // Tested before the general failure check because a time-out is itself a failure code and
    // would otherwise be reported as EINVAL.
    if (status == U_REGEX_TIME_OUT) {
        return std::unexpected(Error::fromErrno(ETIMEDOUT, "regular expression took too long", pattern_));
    }
    if (U_FAILURE(status)) {
        return std::unexpected(
            Error::fromErrno(EINVAL, std::string("regular expression failed (") + u_errorName(status) + ")", pattern_));
    }
    return found;
}

std::optional<std::vector<std::string>> Regex::firstMatch(std::string_view text) const {
    icu::UnicodeString input = fromUtf8(text);
    auto m = compiled_->matcher(input);
    UErrorCode status = U_ZERO_ERROR;
    if (!m || !m->find(status) || U_FAILURE(status)) return std::nullopt;
    std::vector<std::string> groups;
    // groupCount() leaves out the whole match, hence the extra slot and the inclusive loop:
    // `(a)|(b)` on "b" has count 2 and gives "b", "", "b".
    const int32_t count = m->groupCount();
    groups.reserve(static_cast<std::size_t>(count) + 1);
    for (int32_t g = 0; g <= count; ++g) {
        // ICU calls do nothing when handed a failed status, so without this reset one failing
        // group would blank all the later ones.
        status = U_ZERO_ERROR;
        icu::UnicodeString part = m->group(g, status);
        groups.push_back(U_SUCCESS(status) ? toUtf8(part) : std::string());
    }
    return groups;
}

std::vector<std::string> Regex::allMatches(std::string_view text) const {
    icu::UnicodeString input = fromUtf8(text);
    std::vector<std::string> out;
    auto m = compiled_->matcher(input);
    if (!m) return out;
    UErrorCode status = U_ZERO_ERROR;
    // Each find() resumes after the previous match, so `[0-9]+` on "a12b3" gives "12" and "3". A
    // failure such as a time-out ends the loop and keeps the matches already collected.
    while (m->find(status) && U_SUCCESS(status)) {
        out.push_back(toUtf8(m->group(status)));
        if (U_FAILURE(status)) break;
    }
    return out;
}

std::string Regex::escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char ch : text) {
        // Where char is signed, bytes of a multi-byte UTF-8 character are negative; unsigned, they
        // reach the 0x80 test and are copied unquoted, keeping the character whole.
        auto c = static_cast<unsigned char>(ch);
        bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
        // ICU takes a backslash before any non-alphanumeric ASCII character as
        // a literal; quoting them all also covers whitespace under the
        // comments flag and "-" or "&" inside classes.
        if (!plain && c >= 0x20 && c < 0x7F) out.push_back('\\');
        // A newline (0x0A) splits into the digits 0 and A and becomes \x0A, so "a.b" plus a
        // newline comes out as a\.b\x0A.
        if (c < 0x20 || c == 0x7F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
            continue;
        }
        out.push_back(ch);
    }
    return out;
}

}  // namespace tessary
