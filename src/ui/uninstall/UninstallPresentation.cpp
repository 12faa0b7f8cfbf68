/*
 * Turns apps, residues, results and notices into the texts, symbols and ordered lists that the
 * uninstaller's screens show. Nothing is kept between calls; a text depends on the arguments and
 * the language in force. Whether an app has a desktopApp is the main fork, since a bundle gets
 * general wording or none. Where the removal method is named, the app's own residue decides first:
 * if it cannot be deleted, the system's package manager is named whatever the format. sections()
 * groups the residues, and its homeDotFolders flag is meant for sectionTitle().
 */
#include "ui/uninstall/UninstallPresentation.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "core/apps/DesktopAppRemoval.h"
#include "core/apps/DesktopApps.h"
#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"

namespace tessary::UninstallPresentation {

// Elapsed time counts, not calendar days: 23 hours ago is still today, even across midnight.
// Divisions round down, so 47 hours give 1 day, 29 days stay days, and both 30 and 59 days give 1
// month. A future date makes the difference negative, which also falls under the first test.
std::string relativeText(Date lastUsed, Date now) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - lastUsed).count();
    constexpr std::int64_t kDay = 86'400;
    if (seconds < kDay) return L("time.today");
    const std::int64_t days = seconds / kDay;
    if (days < 30) return LP("time.daysAgo", days);
    return LP("time.monthsAgo", days / 30);
}

std::string lastUsedText(const std::optional<Date>& lastUsed, Date now) {
    return lastUsed ? relativeText(*lastUsed, now) : L("time.unknown");
}

std::optional<std::string> versionText(const LocalApp& app) {
    if (!app.version) return std::nullopt;
    // Trimming serves the test alone; the stored text is shown unchanged, so " 2.1" becomes "v
    // 2.1".
    if (QString::fromStdString(*app.version).trimmed().isEmpty()) return std::nullopt;
    return "v" + *app.version;
}

std::optional<std::string> kindText(const LocalApp& app) {
    if (!app.desktopApp) return std::nullopt;
    return L(DesktopApps::titleKey(app.desktopApp->kind));
}

std::optional<std::string> removalNote(const LocalApp& app, const std::vector<ResidueItem>& residues) {
    if (!app.desktopApp) return std::nullopt;
    // The kind alone does not identify the app's own item, so the path must match as well. Without
    // such an item there is no note, whereas methodText() then still names the format's method.
    const auto own = std::ranges::find_if(
        residues, [&](const ResidueItem& r) { return r.kind() == ResidueKind::appBundle && r.url() == app.url; });
    if (own == residues.end()) return std::nullopt;
    DesktopAppRemoval::Plan removal;
    removal.managedBySystem = !own->canDelete();
    return L(DesktopAppRemoval::textKey(app.desktopApp->kind, removal));
}

std::optional<std::string> stayingNote(const LocalApp& app) {
    if (!app.desktopApp || app.desktopApp->stayingPackages.empty()) return std::nullopt;
    const DesktopApp& d = *app.desktopApp;
    constexpr std::size_t kNamed = 3;
    std::string names;
    // Up to three names are joined by commas, and a longer list ends in an ellipsis: five packages
    // a to e give "a, b, c …". The size covers all that stay, not just those named.
    for (std::size_t i = 0; i < d.stayingPackages.size() && i < kNamed; ++i)
        names += (i > 0 ? ", " : "") + d.stayingPackages[i];
    if (d.stayingPackages.size() > kNamed) names += " …";
    // Equal sizes count as "some": 300 MB staying beside a package of 120 MB reads as most, 120
    // beside 120 does not.
    return L(d.stayingSize > d.size ? "uninstall.debian.stayingMostFmt" : "uninstall.debian.stayingSomeFmt", names,
             formatBytes(d.stayingSize));
}

std::string methodText(const std::optional<LocalApp>& target, const std::vector<ResidueItem>& residues) {
    if (!target || !target->desktopApp) return L("cleanup.method.permanent");
    // This comes before the format is looked at, because an item that cannot be deleted overrides
    // it. When the residues lack the item, as with the default empty list, the format decides.
    const auto own = std::ranges::find_if(
        residues, [&](const ResidueItem& r) { return r.kind() == ResidueKind::appBundle && r.url() == target->url; });
    if (own != residues.end() && !own->canDelete()) return L("uninstall.removal.managedBySystem");
    switch (target->desktopApp->kind) {
        case DesktopAppKind::flatpak:
            return L("uninstall.removal.flatpak");
        case DesktopAppKind::snap:
            return L("uninstall.removal.snap");
        case DesktopAppKind::debianPackage:
            return L("uninstall.method.debianPackage");
        // The image shares the return after the switch, which also gives a value outside the enum
        // a text. Leaving out a default lets the compiler warn when a kind is added.
        case DesktopAppKind::appImage:
            break;
    }
    return L("uninstall.method.appImage");
}

std::string confirmTitle(const std::vector<CleanupReviewItem>& items) {
    constexpr std::array<std::string_view, 2> trashed = {"cleanup.method.trash", "uninstall.removal.appImage"};
    // Rows are matched by their exact action key. A key in neither list, such as one added later,
    // makes the button fall back to the general text.
    constexpr std::array<std::string_view, 3> deleted = {"cleanup.method.permanent", "review.method.adminDelete",
                                                         "review.method.needsFDA"};
    const auto all = [&items](const auto& keys) {
        return std::ranges::all_of(
            items, [&keys](const CleanupReviewItem& i) { return std::ranges::find(keys, i.actionKey) != keys.end(); });
    };
    // One row of the other group is enough to fail a test, so a trash row beside a permanent one
    // gets the general text. An empty list passes this first test.
    if (all(trashed)) return L("cleanup.method.trash");
    if (all(deleted)) return L("cleanup.method.permanent");
    return L("uninstall.review.confirm");
}

std::vector<LocalApp> visibleApps(const std::vector<LocalApp>& apps, const QString& search, UninstallSort sort) {
    std::vector<LocalApp> kept;
    for (const auto& app : apps) {
        // An empty search keeps every app. One without a bundle identifier can match by name only.
        const bool matches =
            search.isEmpty() || QString::fromStdString(app.name).contains(search, Qt::CaseInsensitive) ||
            (app.bundleID && QString::fromStdString(*app.bundleID).contains(search, Qt::CaseInsensitive));
        if (matches) kept.push_back(app);
    }
    return UninstallSorts::sorted(sort, kept);
}

std::string sectionTitle(ResidueKind kind, const std::optional<LocalApp>& target, bool homeDotFolders) {
    // The flag is tested first because it outranks both the kind and the type of app. Kinds the
    // switch does not list keep their general title, for desktop apps too.
    if (homeDotFolders) return L("uninstall.kind.linux.homeFolder");
    if (target && target->desktopApp) {
        switch (kind) {
            case ResidueKind::preferences:
                return L("uninstall.kind.linux.preferences");
            case ResidueKind::appSupport:
                return L("uninstall.kind.linux.appSupport");
            case ResidueKind::savedState:
                return L("uninstall.kind.linux.savedState");
            case ResidueKind::caches:
                return L("uninstall.kind.linux.caches");
            case ResidueKind::containers:
                return L("uninstall.kind.linux.containers");
            default:
                break;
        }
    }
    return L(ResidueKinds::titleKey(kind));
}

namespace {

// "~/.name": a hidden folder or file right below the home folder.
bool isHomeDotEntry(const std::filesystem::path& path, const std::filesystem::path& home) {
    // An empty home turns the split off. For a home of "/home/a", "/home/a/.tool" counts, but
    // "/home/a/.config/tool" does not, as its own name has no dot. Home must come without a
    // trailing slash: normalising keeps one, and parent_path() would then never equal it.
    if (home.empty()) return false;
    const std::string name = path.filename().string();
    return name.size() > 1 && name.front() == '.' && path.parent_path() == home.lexically_normal();
}

}  // namespace

std::vector<Section> sections(const std::vector<ResidueItem>& residues, const std::filesystem::path& home) {
    std::vector<Section> out;
    // The outer loop sets the order of sections, the inner one keeps the residues' order within
    // each. Caches at "~/.cache/x" and "~/.x" thus give two neighbouring sections of the same
    // kind, the second with the flag set. Items of a kind that allCases() leaves out would not
    // appear.
    for (const ResidueKind kind : ResidueKinds::allCases()) {
        Section section{kind, {}};
        Section dotFolders{kind, {}, true};
        for (const auto& item : residues) {
            if (item.kind() != kind) continue;
            (isHomeDotEntry(item.url().lexically_normal(), home) ? dotFolders : section).items.push_back(item);
        }
        if (!section.items.empty()) out.push_back(std::move(section));
        if (!dotFolders.items.empty()) out.push_back(std::move(dotFolders));
    }
    return out;
}

CleanupOutcomeState outcome(const std::optional<UninstallState::Result>& result) {
    if (!result) return cleanupOutcomeState(0, 0);
    return cleanupOutcomeState(result->count, static_cast<std::int64_t>(result->failed.size()));
}

std::string noticeMessage(UninstallNotice notice, const std::string& appName,
                          const std::optional<std::string>& strandedAt) {
    switch (notice) {
        case UninstallNotice::notAuthorized:
            return L("uninstall.notice.notAuthorized", appName);
        case UninstallNotice::systemNotAuthorized:
            return L("uninstall.notice.systemNotAuthorized");
        case UninstallNotice::appManagementBlocked:
            return L("uninstall.notice.appManagement", appName);
        case UninstallNotice::appChanged:
            return L("uninstall.notice.changed", appName);
        case UninstallNotice::appKept:
            return L("uninstall.notice.appKept", appName);
        case UninstallNotice::protectedDataKept:
            return L("uninstall.notice.protectedData", appName);
        case UninstallNotice::appStranded:
            // A missing location is filled in as empty text, so the notice still shows.
            return L("uninstall.notice.appStranded", appName, strandedAt.value_or(std::string()));
        case UninstallNotice::launchJobsNotStopped:
            return L("uninstall.notice.launchJobsNotStopped");
        case UninstallNotice::historyNotSaved:
            return L("uninstall.notice.historyNotSaved");
    }
    return {};
}

std::string noticeSymbol(UninstallNotice notice) {
    switch (notice) {
        case UninstallNotice::appManagementBlocked:
        case UninstallNotice::protectedDataKept:
            return "lock.shield";
        case UninstallNotice::appStranded:
        case UninstallNotice::historyNotSaved:
            return "exclamationmark.triangle";
        // Other notices, including any added later, get the neutral symbol.
        default:
            return "info.circle";
    }
}

}  // namespace tessary::UninstallPresentation
