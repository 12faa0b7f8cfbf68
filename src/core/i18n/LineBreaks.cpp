#include "core/i18n/LineBreaks.h"

#include <memory>
#include <string>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/i18n/Locales.h"

namespace tessary::LineBreaks {

namespace {

// A line iterator costs a rule-table lookup to make; wrapping asks for one
// per label and paint, so each thread keeps the last language's.
icu::BreakIterator* lineIterator(std::string_view languageCode) {
    thread_local std::string code;
    thread_local std::unique_ptr<icu::BreakIterator> iterator;
    if (!iterator || code != languageCode) {
        UErrorCode status = U_ZERO_ERROR;
        // The strict rules: a small kana or the prolonged sound mark never
        // starts a line, as Japanese typesetting prefers; the normal rules
        // allow it. Text of other scripts breaks alike under both.
        icu::Locale locale = Locales::forCode(languageCode);
        locale.setKeywordValue("lb", "strict", status);
        iterator.reset(icu::BreakIterator::createLineInstance(locale, status));
        if (U_FAILURE(status)) iterator.reset();
        code = languageCode;
    }
    return iterator.get();
}

icu::UnicodeString aliasOf(std::u16string_view text) {
    // Read-only alias: the iterator reads the caller's units in place.
    return icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace

std::vector<Opportunity> opportunities(std::u16string_view text, std::string_view languageCode) {
    std::vector<Opportunity> out;
    if (text.empty()) return out;
    icu::BreakIterator* it = lineIterator(languageCode);
    if (it == nullptr) return {{text.size(), false}};
    const icu::UnicodeString alias = aliasOf(text);
    it->setText(alias);
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) {
        const bool hard = it->getRuleStatus() >= UBRK_LINE_HARD && it->getRuleStatus() < UBRK_LINE_HARD_LIMIT;
        out.push_back({static_cast<std::size_t>(p), hard && static_cast<std::size_t>(p) < text.size()});
    }
    return out;
}

std::vector<std::size_t> characterEnds(std::u16string_view text) {
    std::vector<std::size_t> out;
    if (text.empty()) return out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        for (std::size_t i = 1; i <= text.size(); ++i) out.push_back(i);
        return out;
    }
    const icu::UnicodeString alias = aliasOf(text);
    it->setText(alias);
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next())
        out.push_back(static_cast<std::size_t>(p));
    return out;
}

std::vector<std::size_t> cutPoints(std::u16string_view text) {
    std::vector<std::size_t> out;
    for (const std::size_t end : characterEnds(text)) {
        if (end < text.size()) {
            UChar32 next = 0;
            U16_GET(text.data(), 0, static_cast<int32_t>(end), static_cast<int32_t>(text.size()), next);
            switch (u_getIntPropertyValue(next, UCHAR_LINE_BREAK)) {
                case U_LB_CLOSE_PUNCTUATION:
                case U_LB_CLOSE_PARENTHESIS:
                case U_LB_NONSTARTER:
                case U_LB_CONDITIONAL_JAPANESE_STARTER:
                case U_LB_EXCLAMATION:
                case U_LB_INFIX_NUMERIC:
                case U_LB_COMBINING_MARK:
                case U_LB_ZWJ:
                    continue;
                default:
                    break;
            }
        }
        out.push_back(end);
    }
    return out;
}

}  // namespace tessary::LineBreaks
