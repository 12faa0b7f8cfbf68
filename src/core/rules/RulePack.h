#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/model/AdminCleanupAction.h"
#include "core/model/CostTag.h"
#include "core/model/GroupKind.h"
#include "core/model/RunningGuard.h"
#include "core/rules/AppContainerRule.h"
#include "core/rules/IMAppRule.h"
#include "core/rules/RuleExclude.h"
#include "core/rules/UninstallRules.h"
#include "core/support/Json.h"
#include "platform/Regex.h"

namespace tessary {

// One cleanup location rule. Absent optional keys stay absent; the derived
// values below apply the consumers' defaults.
struct RuleEntry {
    std::string id;
    std::string path;
    std::optional<bool> generic;
    std::optional<std::int64_t> level;
    std::optional<std::int64_t> minSizeMB;
    std::optional<std::int64_t> minKB;
    std::optional<std::string> filename;
    std::optional<std::vector<std::string>> excludes;
    std::optional<bool> recommend;
    std::optional<std::string> cost;
    std::optional<std::string> nameKey;
    std::optional<std::string> detailKey;
    std::optional<std::string> section;
    std::optional<bool> requiresFDA;
    std::optional<bool> permanentDelete;
    std::optional<bool> humanizeChildren;
    std::optional<RunningGuard> runningGuard;
    std::optional<bool> keepRoot;
    std::optional<std::vector<std::string>> skipIfContains;
    // A machine-wide location that only the privileged cleanup may clean,
    // with the action it takes there (system cache entries only).
    std::optional<AdminCleanupAction> adminCleanup;
    // Level -1 only: how many levels below the root are looked at (the
    // root's children are level 1); absent looks at every level.
    std::optional<std::int64_t> maxDepth;
    // Level -1 only: a candidate modified within this many hours is still
    // being written and is left alone.
    std::optional<std::int64_t> olderThanHours;
    // Level -1 only: "files" takes regular files alone; "coreDumps" only the
    // files whose ELF header says they are a core image, whatever their name.
    std::optional<std::string> only;

    // Size floor in bytes: minKB wins over minSizeMB (even when 0); a product
    // beyond the 64-bit range saturates, so such a rule simply yields nothing.
    std::int64_t minBytes() const;
    // "redownload", "needsConfirm" and "irrecoverable" when spelled exactly
    // so; anything else, or no cost, is rebuildable.
    CostTag costTag() const;
    // "^" + filename + "$"; absent without filename.
    std::optional<std::string> filenamePattern() const;
    // The anchored filename pattern compiled afresh; absent without a
    // filename or when it does not compile.
    std::optional<Regex> filenameRegex() const;

    // Whether `only` names a kind the scan knows (absent counts as known).
    bool knowsOnly() const { return !only || *only == "files" || *only == "coreDumps"; }

    bool isGeneric() const { return generic.value_or(false); }
    bool isRecommended() const { return recommend.value_or(true); }
    bool needsFDA() const { return requiresFDA.value_or(false); }

    bool operator==(const RuleEntry&) const = default;
};

struct RuleGroup {
    std::string kind;  // a GroupKind raw value, compared exactly
    std::vector<RuleEntry> entries;

    bool operator==(const RuleGroup&) const = default;
};

// The decoded rule pack: an immutable value shared read-only by every scan
// stage once loaded (see RuleLoader).
struct RulePack {
    std::string version;
    std::string minAppVersion;
    std::vector<RuleExclude> excludes;
    std::vector<RuleGroup> groups;
    std::optional<std::vector<UninstallPatch>> uninstallPatches;
    std::optional<std::vector<AppContainerRule>> appContainerRules;
    std::optional<std::vector<SpecialUninstallRule>> specialUninstallRules;
    std::optional<std::vector<IMAppRule>> imApps;

    // The first group whose kind text equals the kind's raw value exactly.
    const RuleGroup* group(GroupKind kind) const;
    const RuleGroup* group(std::string_view kindRaw) const;
    // The pack's tests named by `ids`, in pack order, each at most once.
    std::vector<RuleExclude> excludesFor(const std::vector<std::string>& ids) const;

    // Absent sections read as empty lists.
    const std::vector<UninstallPatch>& patches() const;
    const std::vector<AppContainerRule>& containerRules() const;
    const std::vector<SpecialUninstallRule>& specialRules() const;
    const std::vector<IMAppRule>& chatApps() const;

    // Strict decoding: a missing or null required key, a wrong JSON type or
    // an enumeration text outside its table fails the whole document; keys
    // the schema does not name are ignored. The error names the first fault.
    [[nodiscard]] static std::expected<RulePack, JsonError> decode(const Json::Value& document);
    [[nodiscard]] static std::expected<RulePack, JsonError> parse(std::string_view text);

    bool operator==(const RulePack&) const = default;
};

Json::Value toJson(const RuleEntry& v);
void fromJson(const Json::Value& j, RuleEntry& v);
Json::Value toJson(const RuleGroup& v);
void fromJson(const Json::Value& j, RuleGroup& v);
Json::Value toJson(const RulePack& v);
void fromJson(const Json::Value& j, RulePack& v);

}  // namespace tessary
