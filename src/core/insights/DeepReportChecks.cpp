/*
 * Holds stateless helpers that trim and measure text, look up a verdict kind, share out an item
 * limit, and test whether an id or a path lies inside another. The text helpers decode UTF-8
 * through ICU instead of counting bytes, and the id test climbs a child-to-parent map.
 */
#include "core/insights/DeepReportChecks.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <set>

#include "core/model/ModelEnum.h"

namespace tessary {
namespace {

// The white space Swift trims as "whitespacesAndNewlines": the Unicode
// White_Space property, which covers the line and paragraph separators.
bool isSpace(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0; }

}  // namespace

std::string DeepReportChecks::trimmed(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        // Malformed UTF-8 decodes to a negative value and ends the trimming, so broken bytes stay
        // in the result.
        if (c < 0 || !isSpace(c)) break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !isSpace(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::size_t DeepReportChecks::characterCount(std::string_view text) {
    if (text.empty()) return 0;
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator the count falls back to code points, which can be higher: "e" plus
    // a combining accent is two here, but one cluster below.
    if (U_FAILURE(status) || !it) return static_cast<std::size_t>(unicode.countChar32());
    it->setText(unicode);
    std::size_t count = 0;
    // The boundary at 0 is not counted, so each boundary found closes one cluster.
    for (std::int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++count;
    return count;
}

std::optional<DeepVerdictKind> DeepReportChecks::verdictKind(std::string_view raw) {
    return Json::enumFromText<DeepVerdictKind>(raw);
}

int DeepReportChecks::inspectionBudget(std::size_t targets) {
    if (targets == 0) return 0;
    const int n = static_cast<int>(targets);
    // Three folders get (32 - 3) / 3 = 9 each, 30 items with the folders themselves; one folder
    // would get 31 and is capped at 16. Above 32 folders the negative quotient truncates to 0.
    return std::min((maxInspectedItems - n) / n, maxBudgetPerItem);
}

bool DeepReportChecks::insideFocus(const Uuid& id, const std::vector<Uuid>& focus,
                                   const std::map<Uuid, Uuid>& parents) {
    std::set<Uuid> visited;
    Uuid current = id;
    while (true) {
        if (std::ranges::find(focus, current) != focus.end()) return true;
        // An id seen before means the parents form a loop, such as A to B to A, which would
        // otherwise never end.
        if (!visited.insert(current).second) return false;
        const auto parent = parents.find(current);
        if (parent == parents.end()) return false;
        current = parent->second;
    }
}

bool DeepReportChecks::isBelow(std::string_view inner, std::string_view outer) {
    // The size test comes first because it keeps the index in range. "/a/b" is below "/a"; "/ab"
    // and "/a" itself are not.
    return inner.size() > outer.size() && inner.substr(0, outer.size()) == outer && inner[outer.size()] == '/';
}

}  // namespace tessary
