#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/Json.h"

namespace tessary {

// What kind of data a special uninstall leftover holds.
enum class UninstallDataRole {
    associatedData,
    launcherCache,
    game,
    save,
    screenshot,
    workshop,
    image,
    container,
    volume,
    virtualMachine,
    virtualDisk,
    ideCache,
    sdk,
    avd,
    gradle,
    project,
    sharedVendor,
    fileProvider,
    syncRoot,
    profile,
    chatData,
    credential,
    backup,
    mailAttachment,
    installer,
};

// How a leftover is offered.
enum class UninstallSelectionPolicy { recommended, review, never };

// How a leftover may be removed; only `trash` is removable by the uninstaller.
enum class UninstallRuleAction { trash, revealOnly, providerManaged, vendorUninstaller };

inline constexpr Json::EnumName<UninstallDataRole> kUninstallDataRoleNames[] = {
    {UninstallDataRole::associatedData, "associatedData"},
    {UninstallDataRole::launcherCache, "launcherCache"},
    {UninstallDataRole::game, "game"},
    {UninstallDataRole::save, "save"},
    {UninstallDataRole::screenshot, "screenshot"},
    {UninstallDataRole::workshop, "workshop"},
    {UninstallDataRole::image, "image"},
    {UninstallDataRole::container, "container"},
    {UninstallDataRole::volume, "volume"},
    {UninstallDataRole::virtualMachine, "virtualMachine"},
    {UninstallDataRole::virtualDisk, "virtualDisk"},
    {UninstallDataRole::ideCache, "ideCache"},
    {UninstallDataRole::sdk, "sdk"},
    {UninstallDataRole::avd, "avd"},
    {UninstallDataRole::gradle, "gradle"},
    {UninstallDataRole::project, "project"},
    {UninstallDataRole::sharedVendor, "sharedVendor"},
    {UninstallDataRole::fileProvider, "fileProvider"},
    {UninstallDataRole::syncRoot, "syncRoot"},
    {UninstallDataRole::profile, "profile"},
    {UninstallDataRole::chatData, "chatData"},
    {UninstallDataRole::credential, "credential"},
    {UninstallDataRole::backup, "backup"},
    {UninstallDataRole::mailAttachment, "mailAttachment"},
    {UninstallDataRole::installer, "installer"},
};
constexpr std::span<const Json::EnumName<UninstallDataRole>> enumNames(UninstallDataRole) {
    return kUninstallDataRoleNames;
}

inline constexpr Json::EnumName<UninstallSelectionPolicy> kUninstallSelectionPolicyNames[] = {
    {UninstallSelectionPolicy::recommended, "recommended"},
    {UninstallSelectionPolicy::review, "review"},
    {UninstallSelectionPolicy::never, "never"},
};
constexpr std::span<const Json::EnumName<UninstallSelectionPolicy>> enumNames(UninstallSelectionPolicy) {
    return kUninstallSelectionPolicyNames;
}

inline constexpr Json::EnumName<UninstallRuleAction> kUninstallRuleActionNames[] = {
    {UninstallRuleAction::trash, "trash"},
    {UninstallRuleAction::revealOnly, "revealOnly"},
    {UninstallRuleAction::providerManaged, "providerManaged"},
    {UninstallRuleAction::vendorUninstaller, "vendorUninstaller"},
};
constexpr std::span<const Json::EnumName<UninstallRuleAction>> enumNames(UninstallRuleAction) {
    return kUninstallRuleActionNames;
}

// Raw values, all cases and conversions of the three enumerations come from
// Json::enumText / Json::enumFromText / Json::enumCases.

// The text key of a role's title: "uninstall.role." + raw value.
std::string titleKey(UninstallDataRole role);

// Extra leftover paths for one app, matched by exact bundle identifier.
struct UninstallPatch {
    std::string bundleID;
    std::vector<std::string> paths;

    bool operator==(const UninstallPatch&) const = default;
};

// One leftover location of a special uninstall rule with its classification.
struct SpecialUninstallPathRule {
    std::string path;
    UninstallDataRole role = UninstallDataRole::associatedData;
    UninstallSelectionPolicy selection = UninstallSelectionPolicy::review;
    UninstallRuleAction action = UninstallRuleAction::trash;
    std::optional<std::vector<std::string>> neverTouch;
    std::optional<std::vector<std::string>> excludePaths;
    std::optional<bool> requiresNoOtherOwners;

    bool operator==(const SpecialUninstallPathRule&) const = default;
};

// The uninstall rule of one app family.
struct SpecialUninstallRule {
    std::string id;
    std::vector<std::string> bundleIDs;
    std::optional<std::vector<std::string>> bundleIDPrefixes;
    std::vector<std::string> appNames;
    std::optional<std::vector<std::string>> reviewPaths;
    std::optional<std::vector<SpecialUninstallPathRule>> paths;
    std::optional<std::vector<std::string>> ownerBundlePrefixes;

    // `paths` when it holds at least one rule; otherwise one review rule per
    // `reviewPaths` entry (associated data, review, trash).
    std::vector<SpecialUninstallPathRule> pathRules() const;

    bool operator==(const SpecialUninstallRule&) const = default;
};

Json::Value toJson(const UninstallPatch& v);
void fromJson(const Json::Value& j, UninstallPatch& v);
Json::Value toJson(const SpecialUninstallPathRule& v);
void fromJson(const Json::Value& j, SpecialUninstallPathRule& v);
Json::Value toJson(const SpecialUninstallRule& v);
void fromJson(const Json::Value& j, SpecialUninstallRule& v);

}  // namespace tessary
