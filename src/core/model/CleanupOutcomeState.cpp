/*
 * Sorts a cleanup into one of four outcomes from its two counts, then gives each outcome its title
 * key, symbol and colour. The three lookups are independent switches over the same enum, so a new
 * outcome needs a case in each.
 */
#include "core/model/CleanupOutcomeState.h"

namespace tessary {

// Only the signs of the counts matter: 3 processed and 1 failed is partial, 0 and 2 is failed, 0
// and 0 is empty. A negative count acts like 0.
CleanupOutcomeState cleanupOutcomeState(std::int64_t processed, std::int64_t failed) {
    if (processed > 0) return failed > 0 ? CleanupOutcomeState::partial : CleanupOutcomeState::success;
    return failed > 0 ? CleanupOutcomeState::failed : CleanupOutcomeState::empty;
}

std::string_view titleKey(CleanupOutcomeState s) {
    switch (s) {
        case CleanupOutcomeState::success:
            return "cleanup.result.success";
        case CleanupOutcomeState::partial:
            return "cleanup.result.partial";
        case CleanupOutcomeState::failed:
            return "cleanup.result.failed";
        case CleanupOutcomeState::empty:
            return "cleanup.result.empty";
    }
    // Reached only by a value that is no enumerator; it is then shown as empty, as in the two
    // functions below.
    return "cleanup.result.empty";
}

std::string_view icon(CleanupOutcomeState s) {
    switch (s) {
        case CleanupOutcomeState::success:
            return "checkmark";
        case CleanupOutcomeState::partial:
            return "exclamationmark.triangle";
        case CleanupOutcomeState::failed:
            return "exclamationmark";
        case CleanupOutcomeState::empty:
            return "minus";
    }
    return "minus";
}

ThemeColor color(CleanupOutcomeState s) {
    switch (s) {
        case CleanupOutcomeState::success:
            return ThemeColor::greenDark;
        case CleanupOutcomeState::partial:
            return ThemeColor::amberDark;
        case CleanupOutcomeState::failed:
            return ThemeColor::red;
        case CleanupOutcomeState::empty:
            return ThemeColor::muted;
    }
    return ThemeColor::muted;
}

}  // namespace tessary
