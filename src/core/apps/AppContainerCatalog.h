#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/apps/AppInventoryEntry.h"
#include "core/apps/CaskZapStore.h"
#include "core/rules/AppContainerRule.h"
#include "core/rules/IMAppRule.h"

namespace tessary {

// Attributes sandbox container identifiers to applications by rules (from
// the cask zap table, the rule pack, the previous app inventory and the
// chat-app rules) and tells which containers belong to applications that are
// no longer installed. Pure functions of their arguments; any thread.
namespace AppContainerCatalog {

// One container identifier offered as data of a removed application.
struct Candidate {
    std::string identifier{};
    bool readOnly = false;
    std::vector<std::string> ownerBundleIDs{};
    std::vector<std::string> ownerNames{};

    bool operator==(const Candidate&) const = default;
};

// Three or more dot-separated parts of ASCII letters, digits and hyphens,
// not Apple's own ("com.apple." at the start or ".com.apple." anywhere) and
// not an application group ("group." at the start).
[[nodiscard]] bool isAppIdentifier(std::string_view s);

// The identifier a pattern stands for: without a trailing "*" and then
// without the dot before it; nothing when that is not an app identifier.
[[nodiscard]] std::optional<std::string> patternBase(std::string_view pattern);

// The identifier equals the pattern's base (lower-case comparison), or the
// pattern ends in "*" and the identifier extends the base by a dot.
[[nodiscard]] bool matches(std::string_view identifier, std::string_view pattern);

// Cask rules, the supplements unchanged, history rules and chat-app rules,
// in that order.
[[nodiscard]] std::vector<AppContainerRule> rules(const std::vector<CaskZapEntry>& casks,
                                                  const std::vector<AppContainerRule>& supplements,
                                                  const std::vector<AppInventoryEntry>& previousInventory,
                                                  const std::vector<IMAppRule>& imRules);

// Bundle identifiers of the rules that belong to installed applications,
// unique and sorted.
[[nodiscard]] std::vector<std::string> installedAliasIDs(const std::vector<AppInventoryEntry>& installed,
                                                         const std::vector<AppContainerRule>& rules);

// The names that belong to removed applications, sorted by identifier.
[[nodiscard]] std::vector<Candidate> candidates(const std::vector<std::string>& names,
                                                const std::vector<AppInventoryEntry>& installed,
                                                const std::vector<AppContainerRule>& rules);

// Lower-case equality, or one extends the other by a dot.
[[nodiscard]] bool isDotRelated(std::string_view a, std::string_view b);

}  // namespace AppContainerCatalog
}  // namespace tessary
