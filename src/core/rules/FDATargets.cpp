/*
 * Builds the list of locations whose reading needs Full Disk Access and narrows it to those
 * present on disk. The fixed targets come first, then the pack's entries; each path is expanded
 * against the home folder and handed to an existence test that callers can replace.
 */
#include "core/rules/FDATargets.h"

#include <sys/stat.h>

#include "core/i18n/Localization.h"

namespace tessary {

std::string FDATarget::name() const { return L(nameKey); }

namespace FDATargets {

const std::vector<FDATarget>& scannerOwned() {
    // Built once, at the first call, so the returned reference stays valid afterwards.
    static const std::vector<FDATarget> targets = {
        {"app-leftover-containers", "~/Library/Containers", "uninstall.kind.containers"},
        {"device-backups", "~/Library/Application Support/MobileSync/Backup", "fda.target.deviceBackups"},
        {"mail-attachments", "~/Library/Mail", "fda.target.mailAttachments"},
        {"mail-downloads", "~/Library/Containers/com.apple.mail/Data/Library/Mail Downloads",
         "fda.target.mailDownloads"},
    };
    return targets;
}

std::vector<FDATarget> ruleOwned(const RulePack& pack) {
    std::vector<FDATarget> out;
    for (const auto& group : pack.groups) {
        for (const auto& entry : group.entries) {
            // An entry that says nothing about access counts as not asking for it, and one without
            // a nameKey is left out because a target could not show a name.
            if (entry.requiresFDA.value_or(false) && entry.nameKey) {
                out.push_back({entry.id, entry.path, *entry.nameKey});
            }
        }
    }
    return out;
}

std::vector<FDATarget> presentOnDisk(const RulePack& pack, const std::string& home, const Exists& exists) {
    // A copy, since the loop below moves targets out and the shared static list must keep its
    // strings.
    std::vector<FDATarget> all = scannerOwned();
    for (auto& t : ruleOwned(pack)) all.push_back(std::move(t));
    std::vector<FDATarget> out;
    for (auto& t : all) {
        if (exists(expand(t.path, home))) out.push_back(std::move(t));
    }
    return out;
}

std::vector<FDATarget> presentOnDisk(const RulePack& pack, const std::string& home) {
    return presentOnDisk(pack, home, pathExists);
}

std::vector<FDATarget> blocked(bool granted, const RulePack& pack, const std::string& home, const Exists& exists) {
    if (granted) return {};
    return presentOnDisk(pack, home, exists);
}

std::vector<FDATarget> blocked(bool granted, const RulePack& pack, const std::string& home) {
    return blocked(granted, pack, home, pathExists);
}

std::string expand(std::string_view path, std::string_view home) {
    if (path.starts_with("~")) return std::string(home) + std::string(path.substr(1));
    return std::string(path);
}

bool pathExists(const std::string& path) {
    struct stat st {};
    // stat() follows links, so a dangling link counts as absent.
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace FDATargets
}  // namespace tessary
