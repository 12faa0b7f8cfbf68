/*
 * Sorts a scan's items into confirmation cards. questions() first splits the system-cache group
 * into up to three cards by path and section, then walks the metas() table, where each row takes
 * the first group of its kind, copies the items its filter keeps and supplies the look of the
 * card. A kind with neither a row nor that special handling gets no card.
 */
#include "core/rules/RuleLibrary.h"

namespace tessary::RuleLibrary {
namespace {

using TC = ThemeColor;

// A plain, case-sensitive substring search over the whole path: a part with slashes at both ends
// matches a folder's contents, but not a path that stops at the folder's name.
bool pathContains(const ScanItem& item, std::string_view part) {
    return item.url.path.native().find(part) != std::string::npos;
}

bool isDeveloperToolItem(const ScanItem& item) {
    return pathContains(item, "/Library/Developer/") || pathContains(item, "com.apple.dt.Xcode") ||
           item.section == "Xcode" || item.section == "DerivedData";
}

// Asked only about developer-tool items, so a loose word such as "DeviceSupport" is not looked for
// in other paths.
bool isDeviceData(const ScanItem& item) {
    return pathContains(item, "DeviceSupport") || pathContains(item, "/Xcode/Archives") ||
           pathContains(item, "Device Logs") || pathContains(item, "/Xcode/DeviceLogs");
}

// Later groups of the same kind are ignored. The pointer leads into `groups` and is good only
// while that vector is unchanged; null when the kind is absent.
const ScanGroup* firstGroup(const std::vector<ScanGroup>& groups, GroupKind kind) {
    for (const auto& g : groups) {
        if (g.kind == kind) return &g;
    }
    return nullptr;
}

DecisionQuestion card(GroupKind kind, std::string prefix, std::string icon, TC color, TC background, bool warning,
                      std::vector<ScanItem> items) {
    DecisionQuestion q;
    q.kind = kind;
    q.localizationKeyPrefix = std::move(prefix);
    q.icon = std::move(icon);
    q.iconColor = color;
    q.iconBackground = background;
    q.recoverableIsWarning = warning;
    q.items = std::move(items);
    return q;
}

}  // namespace

bool isMailDownload(const ScanItem& item) { return pathContains(item, "/Mail Downloads/"); }

const std::vector<QuestionMeta>& metas() {
    using K = GroupKind;
    // Row order is card order, and an empty filter takes the whole group. The two mailAttachments
    // rows use opposite filters, so each item of that group lands on exactly one of their cards;
    // changing one filter alone would drop or repeat items.
    static const std::vector<QuestionMeta> table = {
        {K::devCache, "devCache", "terminal", TC::amber, TC::amberBg2, false, {}},
        {K::simRuntime, "simRuntime", "iphone", TC::amber, TC::amberBg2, true, {}},
        {K::modelCache, "modelCache", "cpu", TC::purple2, TC::purpleBg2, true, {}},
        {K::browserCache, "browserCache", "globe", TC::blue, TC::iconBoxBlue, false, {}},
        {K::appData, "appData", "bubble.left.and.bubble.right", TC::amber, TC::amberBg2, false, {}},
        {K::imCache, "imCache", "bubble.left.and.bubble.right", TC::blue, TC::iconBoxBlue, false, {}},
        {K::imMedia, "imMedia", "photo.on.rectangle", TC::amber, TC::amberBg2, true, {}},
        {K::imFiles, "imFiles", "tray.and.arrow.down", TC::amber, TC::amberBg2, true, {}},
        {K::appLeftover, "appLeftover", "shippingbox", TC::amber, TC::amberBg2, true, {}},
        {K::largeDownloads, "largeDownloads", "arrow.down.circle", TC::blue, TC::iconBoxBlue, true, {}},
        {K::deviceBackups, "deviceBackups", "externaldrive.badge.icloud", TC::amber, TC::amberBg2, true, {}},
        {K::mailAttachments, "mailAttachments", "paperclip", TC::amber, TC::amberBg2, true,
         [](const ScanItem& item) { return !isMailDownload(item); }},
        {K::mailAttachments, "mailDownloads", "arrow.down.doc", TC::blue, TC::iconBoxBlue, false, isMailDownload},
        {K::trash, "trash", "trash", TC::amber, TC::amberBg2, true, {}},
        {K::duplicates, "duplicates", "square.on.square", TC::purple2, TC::purpleBg2, false, {}},
        {K::languageFiles, "languageFiles", "character.book.closed", TC::purple2, TC::purpleBg2, true, {}},
        {K::repoArtifacts, "repoArtifacts", "folder.badge.gearshape", TC::purple2, TC::purpleBg2, false, {}},
        {K::unknownLarge, "unknownLarge", "sparkles", TC::purple2, TC::purpleBg2, true, {}},
    };
    return table;
}

std::vector<DecisionQuestion> questions(const std::vector<ScanGroup>& groups) {
    std::vector<DecisionQuestion> cards;
    if (const ScanGroup* system = firstGroup(groups, GroupKind::systemCache)) {
        std::vector<ScanItem> xcodeCaches, xcodeDevice, others;
        for (const auto& item : system->items) {
            // The developer-tool test comes first: ".../Library/Developer/Xcode/Archives/x" passes
            // both tests and goes to the device card, while
            // ".../Library/Developer/Xcode/DerivedData/x" passes only this one and goes to the
            // caches.
            if (!isDeveloperToolItem(item)) {
                others.push_back(item);
            } else if (isDeviceData(item)) {
                xcodeDevice.push_back(item);
            } else {
                xcodeCaches.push_back(item);
            }
        }
        const auto K = GroupKind::systemCache;
        if (!xcodeCaches.empty())
            cards.push_back(
                card(K, "xcodeCache", "square.stack.3d.up", TC::amber, TC::amberBg2, false, std::move(xcodeCaches)));
        if (!xcodeDevice.empty())
            cards.push_back(card(K, "xcodeDevice", "iphone", TC::amber, TC::amberBg2, true, std::move(xcodeDevice)));
        if (!others.empty())
            cards.push_back(
                card(K, "systemCache", "cylinder.split.1x2", TC::blue, TC::iconBoxBlue, false, std::move(others)));
    }
    for (const auto& meta : metas()) {
        const ScanGroup* group = firstGroup(groups, meta.kind);
        if (group == nullptr) continue;
        std::vector<ScanItem> items;
        for (const auto& item : group->items) {
            // The check for a filter comes first because calling an empty std::function throws.
            if (!meta.filter || meta.filter(item)) items.push_back(item);
        }
        // A filter can leave nothing of a group that has items: with mail downloads alone, only
        // the second mail card appears.
        if (items.empty()) continue;
        cards.push_back(card(meta.kind, meta.keyPrefix, meta.icon, meta.iconColor, meta.iconBackground, meta.warning,
                             std::move(items)));
    }
    return cards;
}

}  // namespace tessary::RuleLibrary
