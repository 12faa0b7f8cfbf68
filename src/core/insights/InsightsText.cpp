#include "core/insights/InsightsText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace tessary {
namespace {

constexpr std::string_view kNamePrefixes[] = {"/Users/", "/home/"};

// The code point at s[i] (advancing i); a negative value for a byte that
// starts no valid sequence.
UChar32 nextCodePoint(std::string_view s, std::int32_t& i) {
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), i, static_cast<std::int32_t>(s.size()), c);
    return c;
}

// White space as the regular-expression class \s has it: tab, line feed,
// form feed, carriage return and the Unicode separators.
bool isPatternSpace(UChar32 c) {
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r') return true;
    if (c < 0) return false;
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Replaces every "/Users/<name>" and "/home/<name>" piece by "~". A name is
// at least one character and runs up to the next "/" (and, in free text, up
// to the next white space).
std::string hideNamePieces(std::string_view s, bool stopAtSpace) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        bool replaced = false;
        for (std::string_view prefix : kNamePrefixes) {
            if (s.substr(i).starts_with(prefix)) {
                auto j = static_cast<std::int32_t>(i + prefix.size());
                const std::int32_t nameStart = j;
                while (j < static_cast<std::int32_t>(s.size())) {
                    std::int32_t k = j;
                    const UChar32 c = nextCodePoint(s, k);
                    if (c == '/' || (stopAtSpace && isPatternSpace(c))) break;
                    j = k;
                }
                if (j > nameStart) {
                    out += '~';
                    i = static_cast<std::size_t>(j);
                    replaced = true;
                }
                break;
            }
        }
        if (!replaced) out += s[i++];
    }
    return out;
}

// The home folder's path text without a trailing "/"; empty when it is the
// root or not absolute, which never counts as a home to hide.
std::string homeText(const std::filesystem::path& home) {
    std::string h = home.lexically_normal().string();
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    if (h.size() < 2 || h.front() != '/') return {};
    return h;
}

bool isPathCharacter(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-' || c == '~' || c == '/';
}

bool isAsciiWithoutCR(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\r') return false;
    }
    return true;
}

}  // namespace

std::string InsightsText::hideHomeInPath(std::string_view path, const std::filesystem::path& home) {
    std::string text(path);
    // A whole-component test: with the home at /home/al the path
    // /home/alice/x is not inside it, and must not turn into "~ice/x".
    if (const std::string h = homeText(home);
        !h.empty() && text.starts_with(h) && (text.size() == h.size() || text[h.size()] == '/')) {
        std::string rest(1, '~');
        rest.append(text, h.size(), std::string::npos);
        text = std::move(rest);
    }
    return hideNamePieces(text, false);
}

std::string InsightsText::hideHomeInText(std::string_view text, const std::filesystem::path& home) {
    std::string out;
    if (const std::string h = homeText(home); !h.empty()) {
        out.reserve(text.size());
        std::size_t i = 0;
        while (i < text.size()) {
            if (text.substr(i).starts_with(h) && (i == 0 || !isPathCharacter(text[i - 1]))) {
                const std::size_t end = i + h.size();
                // The path ends here, or goes on into the home folder; a
                // sentence's full stop ends it too.
                bool boundary = end == text.size() || text[end] == '/' || !isPathCharacter(text[end]);
                if (!boundary && text[end] == '.') {
                    auto k = static_cast<std::int32_t>(end + 1);
                    boundary = end + 1 == text.size() || isPatternSpace(nextCodePoint(text, k));
                }
                if (boundary) {
                    out += '~';
                    i = end;
                    continue;
                }
            }
            out += text[i++];
        }
    } else {
        out.assign(text);
    }
    return hideNamePieces(out, true);
}

std::string InsightsText::prefixCharacters(std::string_view text, std::size_t count) {
    if (isAsciiWithoutCR(text)) return std::string(text.substr(0, std::min(count, text.size())));
    if (count == 0) return {};
    const icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) return std::string(text);
    it->setText(u);
    std::int32_t end = it->first();
    for (std::size_t n = 0; n < count; ++n) {
        const std::int32_t next = it->next();
        if (next == icu::BreakIterator::DONE) return std::string(text);
        end = next;
    }
    std::string out;
    u.tempSubString(0, end).toUTF8String(out);
    return out;
}

std::size_t InsightsText::utf16Length(std::string_view text) {
    std::size_t units = 0;
    std::int32_t i = 0;
    while (i < static_cast<std::int32_t>(text.size())) {
        const UChar32 c = nextCodePoint(text, i);
        units += (c > 0xFFFF) ? 2 : 1;
    }
    return units;
}

bool InsightsText::isBlank(std::string_view text) {
    std::int32_t i = 0;
    while (i < static_cast<std::int32_t>(text.size())) {
        const UChar32 c = nextCodePoint(text, i);
        if (c < 0 || !u_isUWhiteSpace(c)) return false;
    }
    return true;
}

}  // namespace tessary
