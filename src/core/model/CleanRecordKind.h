/*
 * Ties each tool that can make a history record to its stored text and to the localization key of
 * its title. CleanRecord::titleKey uses that key when a record has a kind and processed something.
 */
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "core/model/ModelEnum.h"

namespace tessary {

// Which tool made a cleanup-history record. Raw value = case name.
enum class CleanRecordKind { disk, folder, photos, video, uninstall };

// These texts stand in saved records, so renaming one affects reading them. A new kind needs a row
// here, a larger array size and a case in titleKey.
inline constexpr std::array<Json::EnumName<CleanRecordKind>, 5> kCleanRecordKindNames{{
    {CleanRecordKind::disk, "disk"},
    {CleanRecordKind::folder, "folder"},
    {CleanRecordKind::photos, "photos"},
    {CleanRecordKind::video, "video"},
    {CleanRecordKind::uninstall, "uninstall"},
}};
constexpr std::span<const Json::EnumName<CleanRecordKind>> enumNames(CleanRecordKind) { return kCleanRecordKindNames; }

constexpr std::string_view titleKey(CleanRecordKind k) {
    switch (k) {
        case CleanRecordKind::disk:
            return "nav.smartScan";
        case CleanRecordKind::folder:
            return "home.tool.folder";
        case CleanRecordKind::photos:
            return "nav.photos";
        case CleanRecordKind::video:
            return "home.tool.video";
        case CleanRecordKind::uninstall:
            return "nav.uninstall";
    }
    return "nav.smartScan";
}

}  // namespace tessary
