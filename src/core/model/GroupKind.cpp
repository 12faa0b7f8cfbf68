/*
 * Gives each kind of finding its risk, icon, colours and texts. One table in traits holds the look
 * and risk, and the small accessors each pick one field from it. Texts take another path: a key is
 * built from the kind's raw value and a suffix, then looked up through L. Nothing is cached, so
 * each call works out its result anew.
 */
#include "core/model/GroupKind.h"

#include "core/i18n/Localization.h"

namespace tessary {
namespace {

// One row of the table: everything about a kind that does not depend on the language.
struct KindTraits {
    RiskTag risk;
    std::string_view icon;
    ThemeColor color;
    ThemeColor background;
};

// The row for a value that no case in traits matches.
constexpr KindTraits kBlue{RiskTag::safe, "", ThemeColor::blue, ThemeColor::iconBoxBlue};

// Colour does not stand for risk alone: the safe kinds are blue and the high ones purple, but
// caution kinds are amber or purple. Read the risk field when deciding anything.
KindTraits traits(GroupKind k) {
    using enum ThemeColor;
    // There is no default case, and a value without a case falls through to kBlue, which is tagged
    // safe. A new kind therefore needs its own row here, or it would be shown as safe.
    switch (k) {
        case GroupKind::systemCache:
            return {RiskTag::safe, "cylinder.split.1x2", blue, iconBoxBlue};
        case GroupKind::devCache:
            return {RiskTag::caution, "terminal", amber, amberBg};
        case GroupKind::browserCache:
            return {RiskTag::safe, "globe", blue, iconBoxBlue};
        case GroupKind::simRuntime:
            return {RiskTag::caution, "iphone", amber, amberBg};
        case GroupKind::modelCache:
            return {RiskTag::caution, "cpu", purple2, purpleBg2};
        case GroupKind::appData:
            return {RiskTag::caution, "bubble.left.and.bubble.right", amber, amberBg};
        case GroupKind::appLeftover:
            return {RiskTag::caution, "shippingbox", amber, amberBg};
        case GroupKind::largeDownloads:
            return {RiskTag::safe, "arrow.down.circle", blue, iconBoxBlue};
        case GroupKind::duplicates:
            return {RiskTag::caution, "square.on.square", purple2, purpleBg2};
        case GroupKind::repoArtifacts:
            return {RiskTag::caution, "folder.badge.gearshape", purple2, purpleBg2};
        case GroupKind::languageFiles:
            return {RiskTag::caution, "character.book.closed", purple2, purpleBg2};
        case GroupKind::unknownLarge:
            return {RiskTag::high, "sparkles", purple2, purpleBg2};
        // Shares its icon with appData but is safe rather than caution, so an icon does not
        // identify a kind.
        case GroupKind::imCache:
            return {RiskTag::safe, "bubble.left.and.bubble.right", blue, iconBoxBlue};
        case GroupKind::imMedia:
            return {RiskTag::caution, "photo.on.rectangle", amber, amberBg};
        case GroupKind::imFiles:
            return {RiskTag::caution, "tray.and.arrow.down", amber, amberBg};
        case GroupKind::deviceBackups:
            return {RiskTag::caution, "externaldrive.badge.icloud", amber, amberBg};
        case GroupKind::mailAttachments:
            return {RiskTag::caution, "paperclip", amber, amberBg};
        case GroupKind::trash:
            return {RiskTag::caution, "trash", amber, amberBg};
        case GroupKind::deepAnalysis:
            return {RiskTag::high, "sparkles", purple2, purpleBg2};
    }
    return kBlue;
}

// For systemCache and ".name" this gives "group.systemCache.name". Changing a kind's raw value
// therefore changes its three text keys, and the localized texts must follow.
std::string key(GroupKind k, std::string_view suffix) {
    std::string s = "group.";
    s += rawValue(k);
    s += suffix;
    return s;
}

}  // namespace

std::string titleKey(GroupKind k) { return key(k, ".name"); }
std::string subtitleKey(GroupKind k) { return key(k, ".sub"); }
std::string planSubtitleKey(GroupKind k) { return key(k, ".plan"); }
// The text is looked up at each call, while titleKey gives the bare key without a lookup.
std::string title(GroupKind k) { return L(titleKey(k)); }
std::string subtitle(GroupKind k) { return L(subtitleKey(k)); }
std::string planSubtitle(GroupKind k) { return L(planSubtitleKey(k)); }

RiskTag risk(GroupKind k) { return traits(k).risk; }
// The view stays valid after the temporary row is gone, because it points into a string literal.
std::string_view icon(GroupKind k) { return traits(k).icon; }
ThemeColor iconColor(GroupKind k) { return traits(k).color; }
ThemeColor iconBackground(GroupKind k) { return traits(k).background; }

}  // namespace tessary
