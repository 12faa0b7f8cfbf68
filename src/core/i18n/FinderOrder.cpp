/*
 * Compares names with an ICU collator for the current locale and falls back to byte order when the
 * collator cannot be set up or a comparison fails. sort shares one instance across all its
 * comparisons.
 */
#include "core/i18n/FinderOrder.h"

#include <unicode/coll.h>

#include <algorithm>
#include <cstdint>

#include "core/i18n/LocalizationManager.h"

namespace tessary {

FinderOrder::FinderOrder() {
    UErrorCode status = U_ZERO_ERROR;
    collator_.reset(icu::Collator::createInstance(LocalizationManager::currentLocale(), status));
    if (U_SUCCESS(status) && collator_) {
        collator_->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        // Secondary strength ignores case but still tells accents apart: "a" equals "A" and
        // differs from "á".
        collator_->setStrength(icu::Collator::SECONDARY);
    }
    // Also covers a failed attribute call, so a collator without numeric ordering is never kept.
    if (U_FAILURE(status)) collator_.reset();
}

FinderOrder::~FinderOrder() = default;

int FinderOrder::compare(std::string_view a, std::string_view b) const {
    // Identical bytes are settled here, so the byte-order fallback below only has to choose
    // between less and greater.
    if (a == b) return 0;
    if (collator_) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult r =
            collator_->compareUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
                                   icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())), status);
        if (U_SUCCESS(status)) return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
    }
    return a < b ? -1 : 1;
}

void FinderOrder::sort(std::vector<std::filesystem::path>& paths) {
    const FinderOrder order;
    std::stable_sort(paths.begin(), paths.end(),
                     [&order](const std::filesystem::path& a, const std::filesystem::path& b) {
                         return order.compare(a.native(), b.native()) < 0;
                     });
}

}  // namespace tessary
