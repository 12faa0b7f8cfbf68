#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "core/model/ModelEnum.h"
#include "core/model/RiskTag.h"
#include "core/model/ThemeColor.h"

namespace tessary {

// The kinds of findings, in display order (also the order of allCases).
// The raw value (and id) of each kind is its case name.
enum class GroupKind {
    systemCache,
    devCache,
    browserCache,
    simRuntime,
    modelCache,
    appData,
    appLeftover,
    largeDownloads,
    duplicates,
    repoArtifacts,
    languageFiles,
    unknownLarge,
    imCache,
    imMedia,
    imFiles,
    deviceBackups,
    mailAttachments,
    trash,
    deepAnalysis,
};

inline constexpr std::array<Json::EnumName<GroupKind>, 19> kGroupKindNames{{
    {GroupKind::systemCache, "systemCache"},
    {GroupKind::devCache, "devCache"},
    {GroupKind::browserCache, "browserCache"},
    {GroupKind::simRuntime, "simRuntime"},
    {GroupKind::modelCache, "modelCache"},
    {GroupKind::appData, "appData"},
    {GroupKind::appLeftover, "appLeftover"},
    {GroupKind::largeDownloads, "largeDownloads"},
    {GroupKind::duplicates, "duplicates"},
    {GroupKind::repoArtifacts, "repoArtifacts"},
    {GroupKind::languageFiles, "languageFiles"},
    {GroupKind::unknownLarge, "unknownLarge"},
    {GroupKind::imCache, "imCache"},
    {GroupKind::imMedia, "imMedia"},
    {GroupKind::imFiles, "imFiles"},
    {GroupKind::deviceBackups, "deviceBackups"},
    {GroupKind::mailAttachments, "mailAttachments"},
    {GroupKind::trash, "trash"},
    {GroupKind::deepAnalysis, "deepAnalysis"},
}};
constexpr std::span<const Json::EnumName<GroupKind>> enumNames(GroupKind) { return kGroupKindNames; }

// Text keys: "group." + raw value + ".name" / ".sub" / ".plan".
std::string titleKey(GroupKind k);
std::string subtitleKey(GroupKind k);
std::string planSubtitleKey(GroupKind k);
std::string title(GroupKind k);
std::string subtitle(GroupKind k);
std::string planSubtitle(GroupKind k);

RiskTag risk(GroupKind k);
// A system symbol name; the interface layer draws it.
std::string_view icon(GroupKind k);
ThemeColor iconColor(GroupKind k);
ThemeColor iconBackground(GroupKind k);

}  // namespace tessary
