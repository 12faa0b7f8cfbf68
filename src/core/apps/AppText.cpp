/*
 * Folds text for comparison and counts its visible characters, with ICU doing the work beyond
 * ASCII. Every function but equalsLower and normalizedName, which go through lower, first sorts
 * its input into plain ASCII, valid UTF-8 or broken UTF-8, and only valid non-ASCII text reaches
 * ICU. No state is kept between calls.
 */
#include "core/apps/AppText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace tessary {
namespace {

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isValidUtf8(std::string_view s) {
    std::int32_t i = 0;
    const auto n = static_cast<std::int32_t>(s.size());
    while (i < n) {
        UChar32 c = 0;
        // U8_NEXT moves i past the sequence it reads and sets c below zero when that sequence is
        // ill-formed, so the loop needs no increment of its own.
        U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, n, c);
        if (c < 0) return false;
    }
    return true;
}

}  // namespace

std::string AppText::lower(std::string_view text) {
    // Invalid UTF-8 folds its ASCII letters only: the other bytes are kept as
    // they are instead of being replaced, so two different names never fold
    // to the same text.
    if (isAscii(text) || !isValidUtf8(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string AppText::normalizedName(std::string_view name) {
    std::string noSpaces;
    noSpaces.reserve(name.size());
    for (char c : name) {
        if (c != ' ') noSpaces.push_back(c);
    }
    return lower(noSpaces);
}

std::size_t AppText::characterCount(std::string_view text) {
    // For ASCII and for broken UTF-8 the result is the number of bytes, so "\r\n" counts as 2
    // here.
    if (isAscii(text) || !isValidUtf8(text)) return text.size();
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) return static_cast<std::size_t>(u.countChar32());
    it->setText(u);
    std::size_t n = 0;
    // The iterator starts at boundary 0 and each next() gives the end of one cluster, so the steps
    // equal the clusters: "e" followed by U+0301 takes 3 bytes but one step.
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++n;
    return n;
}

bool AppText::equalsLower(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

}  // namespace tessary
