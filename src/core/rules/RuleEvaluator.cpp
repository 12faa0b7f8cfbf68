/*
 * Decides whether a candidate's name or path is caught by exclusion tests, and turns path globs
 * into anchored regular expressions. The three public tests share evaluate(), which picks the text
 * and the comparison, and they differ in what they make of a timed-out pattern. Literal
 * comparisons go through canonical() so that differently composed spellings of one character
 * agree, while patterns see the text as given, through the shared RegexCache.
 */
#include "core/rules/RuleEvaluator.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cerrno>

#include "core/rules/RegexCache.h"

namespace tessary::RuleEvaluator {
namespace {

bool isAscii(std::string_view s) {
    // Read as unsigned: where char is signed, bytes from 0x80 up would be negative and pass as
    // ASCII.
    for (unsigned char c : s) {
        if (c >= 0x80) return false;
    }
    return true;
}

// NFC form of UTF-8 text; invalid UTF-8 is compared as it stands, since file
// names need not be valid text.
std::string canonical(std::string_view s) {
    // ASCII text is its own NFC form, so ICU is not needed.
    if (isAscii(s)) return std::string(s);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(s);
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    icu::UnicodeString normalized = nfc->normalize(text, status);
    if (U_FAILURE(status)) return std::string(s);
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

bool isMark(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0; }

// The code point starting at byte `i` of `s`, or -1 past the end.
UChar32 codePointAt(std::string_view s, size_t i) {
    if (i >= s.size()) return -1;
    int32_t offset = static_cast<int32_t>(i);
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), offset, static_cast<int32_t>(s.size()), c);
    return c;
}

// Prefix and suffix tests on whole characters: "e" is not a prefix of "é"
// written as "e" + combining accent.
bool hasPrefix(std::string_view text, std::string_view prefix) {
    std::string t = canonical(text), p = canonical(prefix);
    if (!std::string_view(t).starts_with(p)) return false;
    UChar32 next = codePointAt(t, p.size());
    // NFC has no single character for "x" + U+0301, so that text still starts with the byte "x";
    // the mark that follows is what rejects the prefix. The end of the text counts as no mark.
    return next < 0 || !isMark(next);
}

bool hasSuffix(std::string_view text, std::string_view suffix) {
    std::string t = canonical(text), s = canonical(suffix);
    if (!std::string_view(t).ends_with(s)) return false;
    // Equal strings match even when they begin with a mark, as no base character stands before it.
    if (s.size() == t.size()) return true;
    UChar32 first = codePointAt(s, 0);
    return first < 0 || !isMark(first);
}

}  // namespace

namespace {

std::expected<bool, Error> evaluate(const RuleExclude& test, std::string_view name, std::string_view path) {
    std::string_view text = test.column == RuleExclude::Column::filename ? name : path;
    switch (test.relation) {
        case RuleExclude::Relation::exact:
            return canonical(text) == canonical(test.value);
        case RuleExclude::Relation::beginWith:
            return hasPrefix(text, test.value);
        case RuleExclude::Relation::endWith:
            return hasSuffix(text, test.value);
        case RuleExclude::Relation::contains:
            // find() reports an empty value at position 0, which would exclude every candidate.
            if (test.value.empty()) return false;
            return canonical(text).find(canonical(test.value)) != std::string::npos;
        case RuleExclude::Relation::regex: {
            auto found = RegexCache::matchesPattern(test.value, text);
            // Only a timeout stays an error; a pattern that does not compile ends as false below.
            if (!found && found.error().code == ETIMEDOUT) return found;
            return found.value_or(false);
        }
    }
    return false;
}

}  // namespace

bool matches(const RuleExclude& test, std::string_view name, std::string_view path) {
    // A timeout reads as no match here, but as a match in isExcluded().
    return evaluate(test, name, path).value_or(false);
}

std::expected<bool, Error> exclusion(std::string_view name, std::string_view path,
                                     const std::vector<RuleExclude>& tests) {
    for (const auto& t : tests) {
        auto hit = evaluate(t, name, path);
        // The first hit or timeout settles the result; later tests are not tried.
        if (!hit || *hit) return hit;
    }
    return false;
}

bool isExcluded(std::string_view name, std::string_view path, const std::vector<RuleExclude>& tests) {
    return exclusion(name, path, tests).value_or(true);
}

std::string globToRegex(std::string_view glob) {
    static constexpr std::string_view kSpecial = "\\^$.|?+()[]{}";
    std::string out = "^";
    out.reserve(glob.size() + 8);
    for (size_t i = 0; i < glob.size(); ++i) {
        char c = glob[i];
        if (c == '*') {
            if (i + 1 < glob.size() && glob[i + 1] == '*') {
                out += ".*";
                ++i;
            } else {
                out += "[^/]*";
            }
        } else if (kSpecial.find(c) != std::string_view::npos) {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    out += '$';
    return out;
}

}  // namespace tessary::RuleEvaluator
