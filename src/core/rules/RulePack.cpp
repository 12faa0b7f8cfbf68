/*
 * Gives the rule pack its lookups, derived values and JSON form. decode() and parse() build a pack
 * in which optional keys stay absent; the getters then supply what a missing key means, such as no
 * size floor, a rebuildable cost or an empty list. Groups and exclusion tests are looked up by
 * text, and a lookup that finds nothing gives null or a shorter list rather than an error.
 * Pointers and references handed out may lead into the pack, so it must outlive them.
 */
#include "core/rules/RulePack.h"

#include <limits>

namespace tessary {
namespace {

template <class T>
const std::vector<T>& orEmpty(const std::optional<std::vector<T>>& v) {
    // Static, one per element type, so that the returned reference stays valid when the section is
    // absent.
    static const std::vector<T> empty;
    return v ? *v : empty;
}

std::int64_t saturatingProduct(std::int64_t value, std::int64_t unit) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // Dividing first avoids signed overflow in the multiplication, which is undefined; `unit` must
    // be positive. With unit 1024, 9007199254740991 still fits, while 9007199254740992 would give
    // 2^63 and returns the maximum.
    if (value > max / unit) return max;
    if (value < min / unit) return min;
    return value * unit;
}

}  // namespace

std::int64_t RuleEntry::minBytes() const {
    // Presence decides, not the value: minKB 0 with minSizeMB 5 gives 0, and minSizeMB 5 alone
    // gives 5242880.
    if (minKB) return saturatingProduct(*minKB, 1024);
    if (minSizeMB) return saturatingProduct(*minSizeMB, 1024 * 1024);
    return 0;
}

CostTag RuleEntry::costTag() const {
    // An absent optional equals no text, so a missing cost falls through to the last line.
    if (cost == "redownload") return CostTag::redownload;
    if (cost == "needsConfirm") return CostTag::needsConfirm;
    if (cost == "irrecoverable") return CostTag::irrecoverable;
    return CostTag::rebuildable;
}

std::optional<std::string> RuleEntry::filenamePattern() const {
    if (!filename) return std::nullopt;
    // The filename is taken as regular-expression text, not escaped: ".*\.log" becomes
    // "^.*\.log$".
    return "^" + *filename + "$";
}

std::optional<Regex> RuleEntry::filenameRegex() const {
    auto pattern = filenamePattern();
    if (!pattern) return std::nullopt;
    auto compiled = Regex::compile(*pattern);
    if (!compiled) return std::nullopt;
    return std::move(*compiled);
}

const RuleGroup* RulePack::group(GroupKind kind) const { return group(Json::enumText(kind)); }

const RuleGroup* RulePack::group(std::string_view kindRaw) const {
    for (const auto& g : groups) {
        if (g.kind == kindRaw) return &g;
    }
    return nullptr;
}

std::vector<RuleExclude> RulePack::excludesFor(const std::vector<std::string>& ids) const {
    std::vector<RuleExclude> out;
    if (ids.empty()) return out;
    for (const auto& e : excludes) {
        for (const auto& id : ids) {
            if (e.id == id) {
                out.push_back(e);
                // Stops an id listed twice from adding the test twice: pack order a, b, c with ids
                // c, a, c gives a, c. An id the pack lacks is passed over.
                break;
            }
        }
    }
    return out;
}

const std::vector<UninstallPatch>& RulePack::patches() const { return orEmpty(uninstallPatches); }
const std::vector<AppContainerRule>& RulePack::containerRules() const { return orEmpty(appContainerRules); }
const std::vector<SpecialUninstallRule>& RulePack::specialRules() const { return orEmpty(specialUninstallRules); }
const std::vector<IMAppRule>& RulePack::chatApps() const { return orEmpty(imApps); }

std::expected<RulePack, JsonError> RulePack::decode(const Json::Value& document) {
    return Json::decode<RulePack>(document);
}

std::expected<RulePack, JsonError> RulePack::parse(std::string_view text) { return Json::parse<RulePack>(text); }

// The keys must stay in step with fromJson() below: unknown keys are ignored on reading, so one
// written only here would be lost without an error.
Json::Value toJson(const RuleEntry& v) {
    Json::Value j = Json::Value::object();
    Json::put(j, "id", v.id);
    Json::put(j, "path", v.path);
    Json::putOpt(j, "generic", v.generic);
    Json::putOpt(j, "level", v.level);
    Json::putOpt(j, "minSizeMB", v.minSizeMB);
    Json::putOpt(j, "minKB", v.minKB);
    Json::putOpt(j, "filename", v.filename);
    Json::putOpt(j, "excludes", v.excludes);
    Json::putOpt(j, "recommend", v.recommend);
    Json::putOpt(j, "cost", v.cost);
    Json::putOpt(j, "nameKey", v.nameKey);
    Json::putOpt(j, "detailKey", v.detailKey);
    Json::putOpt(j, "section", v.section);
    Json::putOpt(j, "requiresFDA", v.requiresFDA);
    Json::putOpt(j, "permanentDelete", v.permanentDelete);
    Json::putOpt(j, "humanizeChildren", v.humanizeChildren);
    Json::putOpt(j, "runningGuard", v.runningGuard);
    Json::putOpt(j, "keepRoot", v.keepRoot);
    Json::putOpt(j, "skipIfContains", v.skipIfContains);
    Json::putOpt(j, "adminCleanup", v.adminCleanup);
    Json::putOpt(j, "maxDepth", v.maxDepth);
    Json::putOpt(j, "olderThanHours", v.olderThanHours);
    Json::putOpt(j, "only", v.only);
    return j;
}

// Only id and path are required. `cost` and `only` are read as free text, so an unknown word does
// not fail the pack; costTag() takes it as rebuildable and knowsOnly() reports it.
void fromJson(const Json::Value& j, RuleEntry& v) {
    Json::req(j, "id", v.id);
    Json::req(j, "path", v.path);
    Json::opt(j, "generic", v.generic);
    Json::opt(j, "level", v.level);
    Json::opt(j, "minSizeMB", v.minSizeMB);
    Json::opt(j, "minKB", v.minKB);
    Json::opt(j, "filename", v.filename);
    Json::opt(j, "excludes", v.excludes);
    Json::opt(j, "recommend", v.recommend);
    Json::opt(j, "cost", v.cost);
    Json::opt(j, "nameKey", v.nameKey);
    Json::opt(j, "detailKey", v.detailKey);
    Json::opt(j, "section", v.section);
    Json::opt(j, "requiresFDA", v.requiresFDA);
    Json::opt(j, "permanentDelete", v.permanentDelete);
    Json::opt(j, "humanizeChildren", v.humanizeChildren);
    Json::opt(j, "runningGuard", v.runningGuard);
    Json::opt(j, "keepRoot", v.keepRoot);
    Json::opt(j, "skipIfContains", v.skipIfContains);
    Json::opt(j, "adminCleanup", v.adminCleanup);
    Json::opt(j, "maxDepth", v.maxDepth);
    Json::opt(j, "olderThanHours", v.olderThanHours);
    Json::opt(j, "only", v.only);
}

Json::Value toJson(const RuleGroup& v) {
    Json::Value j = Json::Value::object();
    Json::put(j, "kind", v.kind);
    Json::put(j, "entries", v.entries);
    return j;
}

void fromJson(const Json::Value& j, RuleGroup& v) {
    // Read as plain text, so a kind outside GroupKind still loads; group(GroupKind) just never
    // returns that group.
    Json::req(j, "kind", v.kind);
    Json::req(j, "entries", v.entries);
}

Json::Value toJson(const RulePack& v) {
    Json::Value j = Json::Value::object();
    Json::put(j, "version", v.version);
    Json::put(j, "minAppVersion", v.minAppVersion);
    Json::put(j, "excludes", v.excludes);
    Json::put(j, "groups", v.groups);
    Json::putOpt(j, "uninstallPatches", v.uninstallPatches);
    Json::putOpt(j, "appContainerRules", v.appContainerRules);
    Json::putOpt(j, "specialUninstallRules", v.specialUninstallRules);
    Json::putOpt(j, "imApps", v.imApps);
    return j;
}

void fromJson(const Json::Value& j, RulePack& v) {
    Json::req(j, "version", v.version);
    Json::req(j, "minAppVersion", v.minAppVersion);
    // Required even when there is nothing to list: an empty array loads, a missing key fails the
    // pack.
    Json::req(j, "excludes", v.excludes);
    Json::req(j, "groups", v.groups);
    Json::opt(j, "uninstallPatches", v.uninstallPatches);
    Json::opt(j, "appContainerRules", v.appContainerRules);
    Json::opt(j, "specialUninstallRules", v.specialUninstallRules);
    Json::opt(j, "imApps", v.imApps);
}

}  // namespace tessary
