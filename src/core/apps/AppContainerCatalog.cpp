/*
 * Works out which sandbox containers are leftovers by matching their names against ownership
 * rules. The rule builder flattens four sources into one list, and that list then serves twice in
 * the candidate search: to widen the set of installed identifiers with aliases, and to find who
 * claims a container name. A name is offered only when a rule claims it and nothing ties it to an
 * installed app, so doubt leads to leaving it out. Identifiers are compared in lower case, while
 * results keep the spelling they came with.
 */
#include "core/apps/AppContainerCatalog.h"

#include <algorithm>
#include <set>

#include "core/apps/AppText.h"

namespace tessary {
namespace {

constexpr std::string_view kContainersPrefix = "~/Library/Containers/";

// The ranges are spelled out so the answer does not depend on the locale. An underscore, a slash
// or any byte of a non-ASCII character is refused.
bool isIdentifierChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Both "com.acme.editor.*" and "com.acme.editor*" become "com.acme.editor". The dot is dropped
// only after a star, so "com.acme.editor." keeps its dot and later fails the identifier check for
// its empty last part.
std::string stripPatternStar(std::string_view p) {
    std::string s(p);
    if (!s.empty() && s.back() == '*') {
        s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}

// Sorting has to come first, because std::unique removes only neighbouring duplicates.
std::vector<std::string> sortedUnique(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// The normalized appName, executable and displayName of every installed entry.
std::set<std::string> installedNames(const std::vector<AppInventoryEntry>& installed) {
    std::set<std::string> names;
    for (const auto& e : installed) {
        names.insert(AppText::normalizedName(e.appName));
        if (e.executable) names.insert(AppText::normalizedName(*e.executable));
        if (e.displayName) names.insert(AppText::normalizedName(*e.displayName));
    }
    return names;
}

// `lowerIDs` are already lower-cased.
bool isInstalledRelated(const AppContainerRule& rule, const std::vector<std::string>& lowerIDs,
                        const std::set<std::string>& names) {
    // One related identifier is enough. Names are consulted only when no identifier fits, which
    // lets a rule without bundle identifiers still be tied to an installed app.
    for (const auto& b : rule.bundleIDs) {
        for (const auto& id : lowerIDs) {
            if (AppContainerCatalog::isDotRelated(b, id)) return true;
        }
    }
    return std::any_of(rule.appNames.begin(), rule.appNames.end(),
                       [&](const auto& n) { return names.contains(AppText::normalizedName(n)); });
}

std::vector<std::string> lowerAll(const std::vector<std::string>& v) {
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const auto& s : v) out.push_back(AppText::lower(s));
    return out;
}

std::vector<std::string> installedIDs(const std::vector<AppInventoryEntry>& installed) {
    std::vector<std::string> ids;
    for (const auto& e : installed) {
        for (auto& id : e.allBundleIDs()) ids.push_back(std::move(id));
    }
    return ids;
}

}  // namespace

// The prefix tests run on a lower-cased copy, so "COM.Apple.x" is refused too. The loop then cuts
// the text at each dot and fails on an empty part, which rules out leading, trailing and doubled
// dots. "com.acme" has two parts and is refused; "com.acme.editor" has three and passes.
bool AppContainerCatalog::isAppIdentifier(std::string_view s) {
    const std::string l = AppText::lower(s);
    if (l.starts_with("com.apple.") || l.find(".com.apple.") != std::string::npos || l.starts_with("group.")) {
        return false;
    }
    std::size_t parts = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = s.find('.', start);
        const std::string_view part =
            s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty() || !std::all_of(part.begin(), part.end(), isIdentifierChar)) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts >= 3;
}

// The check runs on what is left after the star is gone, so a broad pattern such as "com.acme.*"
// shrinks to two parts and yields nothing. It can therefore match no container at all.
std::optional<std::string> AppContainerCatalog::patternBase(std::string_view pattern) {
    std::string base = stripPatternStar(pattern);
    if (!isAppIdentifier(base)) return std::nullopt;
    return base;
}

bool AppContainerCatalog::matches(std::string_view identifier, std::string_view pattern) {
    if (!isAppIdentifier(identifier)) return false;
    const auto base = patternBase(pattern);
    if (!base) return false;
    const std::string id = AppText::lower(identifier);
    const std::string b = AppText::lower(*base);
    if (id == b) return true;
    // The dot is added back before the prefix test, even for a star written straight after the
    // base. "com.acme.editor*" thus covers "com.acme.editor.helper" but not "com.acme.editor2".
    return pattern.ends_with("*") && id.starts_with(b + ".");
}

// The strict size comparison comes before the index, so the character looked at exists.
// "com.acme.editor" and "com.acme.editor.helper" are related in either order; "com.acme.editor"
// and "com.acme.editors" are not.
bool AppContainerCatalog::isDotRelated(std::string_view a, std::string_view b) {
    const std::string x = AppText::lower(a);
    const std::string y = AppText::lower(b);
    if (x == y) return true;
    return (x.size() > y.size() && x.starts_with(y) && x[y.size()] == '.') ||
           (y.size() > x.size() && y.starts_with(x) && y[x.size()] == '.');
}

std::vector<AppContainerRule> AppContainerCatalog::rules(const std::vector<CaskZapEntry>& casks,
                                                         const std::vector<AppContainerRule>& supplements,
                                                         const std::vector<AppInventoryEntry>& previousInventory,
                                                         const std::vector<IMAppRule>& imRules) {
    std::vector<AppContainerRule> out;
    for (const auto& cask : casks) {
        AppContainerRule rule;
        for (const auto& path : cask.paths()) {
            if (!path.starts_with(kContainersPrefix)) continue;
            const std::string rest = path.substr(kContainersPrefix.size());
            const std::string base = stripPatternStar(rest);
            // A path that goes deeper, such as one ending in "com.acme.editor/Data", still
            // contains a slash here and is refused, so only whole containers enter a rule.
            if (!isAppIdentifier(base)) continue;
            // The container counts only when the cask also lists the same identifier among those
            // it quits. An extension's container under "com.acme.editor.helper" is not accepted on
            // the strength of "com.acme.editor" alone.
            const bool quits = std::any_of(cask.quitIDs.begin(), cask.quitIDs.end(),
                                           [&](const auto& q) { return AppText::equalsLower(q, base); });
            if (!quits) continue;
            // The text is stored with its star, because the wildcard is applied later, when names
            // are matched.
            rule.containerIDs.push_back(rest);
        }
        if (rule.containerIDs.empty()) continue;
        rule.id = "cask-" + cask.token;
        rule.bundleIDs = cask.quitIDs;
        rule.appNames.push_back(cask.token);
        rule.appNames.insert(rule.appNames.end(), cask.names.begin(), cask.names.end());
        rule.readOnly = false;
        out.push_back(std::move(rule));
    }
    out.insert(out.end(), supplements.begin(), supplements.end());
    for (const auto& e : previousInventory) {
        // An entry without a usable bundle identifier makes no rule, since nothing would link it
        // firmly to a container.
        if (!e.bundleID || !isAppIdentifier(*e.bundleID)) continue;
        AppContainerRule rule;
        rule.id = "history-" + e.identityKey();
        rule.bundleIDs = {*e.bundleID};
        rule.appNames.push_back(e.appName);
        if (e.executable) rule.appNames.push_back(*e.executable);
        if (e.displayName) rule.appNames.push_back(*e.displayName);
        // These identifiers get no star, so a history rule claims the app's and its extensions'
        // own containers but nothing that merely extends those names.
        rule.containerIDs = e.allBundleIDs();
        rule.readOnly = false;
        out.push_back(std::move(rule));
    }
    for (const auto& im : imRules) {
        AppContainerRule rule;
        rule.id = "im-" + im.app;
        // A chat app without identifiers still gets a rule, but with an empty container list it
        // claims no name.
        rule.bundleIDs = im.bundleIds.value_or(std::vector<std::string>{});
        rule.containerIDs = rule.bundleIDs;
        rule.readOnly = true;
        out.push_back(std::move(rule));
    }
    return out;
}

// A rule tied to an installed app by a single identifier or name contributes its whole identifier
// list. If a rule lists an old and a new identifier and only the new one is installed, the old one
// is returned too and so protects its container.
std::vector<std::string> AppContainerCatalog::installedAliasIDs(const std::vector<AppInventoryEntry>& installed,
                                                                const std::vector<AppContainerRule>& rules) {
    const auto ids = lowerAll(installedIDs(installed));
    const auto names = installedNames(installed);
    std::vector<std::string> out;
    for (const auto& rule : rules) {
        if (isInstalledRelated(rule, ids, names)) out.insert(out.end(), rule.bundleIDs.begin(), rule.bundleIDs.end());
    }
    return sortedUnique(std::move(out));
}

std::vector<AppContainerCatalog::Candidate> AppContainerCatalog::candidates(
    const std::vector<std::string>& names, const std::vector<AppInventoryEntry>& installed,
    const std::vector<AppContainerRule>& rules) {
    std::vector<std::string> ids = installedIDs(installed);
    for (auto& alias : installedAliasIDs(installed, rules)) ids.push_back(std::move(alias));
    // The aliases arrive in the rules' own spelling, and the relation test below expects lower
    // case.
    ids = lowerAll(ids);
    const auto appNames = installedNames(installed);
    // With the aliases added, a rule may now count as installed although no app matched it
    // directly. This happens once: aliases of such newly found rules are not gathered in turn.
    std::set<std::string> installedRules;
    for (const auto& rule : rules) {
        if (isInstalledRelated(rule, ids, appNames)) installedRules.insert(rule.id);
    }

    std::vector<Candidate> out;
    for (const auto& name : sortedUnique(names)) {
        if (!isAppIdentifier(name)) continue;
        if (std::any_of(ids.begin(), ids.end(), [&](const auto& id) { return isDotRelated(name, id); })) continue;
        // These point into the caller's rule list, which stays unchanged for the whole call.
        std::vector<const AppContainerRule*> matched;
        for (const auto& rule : rules) {
            if (std::any_of(rule.containerIDs.begin(), rule.containerIDs.end(),
                            [&](const auto& p) { return matches(name, p); })) {
                matched.push_back(&rule);
            }
        }
        if (matched.empty()) continue;
        // One installed rule vetoes the name even if other matching rules belong to removed apps.
        // The test goes by rule id, so rules sharing an id are vetoed together.
        if (std::any_of(matched.begin(), matched.end(),
                        [&](const auto* r) { return installedRules.contains(r->id); })) {
            continue;
        }
        Candidate c{.identifier = name, .readOnly = false, .ownerBundleIDs = {}, .ownerNames = {}};
        for (const auto* r : matched) {
            // A single read-only rule makes the candidate read-only, whatever the other matching
            // rules say.
            c.readOnly = c.readOnly || r->readOnly;
            c.ownerBundleIDs.insert(c.ownerBundleIDs.end(), r->bundleIDs.begin(), r->bundleIDs.end());
            c.ownerNames.insert(c.ownerNames.end(), r->appNames.begin(), r->appNames.end());
        }
        c.ownerBundleIDs = sortedUnique(std::move(c.ownerBundleIDs));
        c.ownerNames = sortedUnique(std::move(c.ownerNames));
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace tessary
