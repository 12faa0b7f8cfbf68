/*
 * Filters scan groups for the quick clean and turns findings into rule ids. ruleID() prefers an
 * identifier the item carries, then section and name for chat media and files, then the path. The
 * text parts go through slug(), so a change there alters ids that were saved earlier.
 */
#include "core/rules/QuickCleanRuleCatalog.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/support/Environment.h"
#include "platform/Paths.h"

namespace tessary::QuickCleanRuleCatalog {
namespace {

bool hiddenFromQuickClean(GroupKind kind) { return kind == GroupKind::deepAnalysis || kind == GroupKind::unknownLarge; }

const std::string& machineHome() {
    static const std::string home = Environment::fromMachine().home.string();
    return home;
}

}  // namespace

std::vector<ScanGroup> visibleGroups(const std::vector<ScanGroup>& groups) {
    std::vector<ScanGroup> out;
    for (const auto& g : groups) {
        if (hiddenFromQuickClean(g.kind)) continue;
        ScanGroup kept{g.kind, {}};
        for (const auto& item : g.items) {
            // Read-only leftovers stay visible, yet isEligible() still refuses them, so they get
            // no rule id.
            if (!item.readOnly || g.kind == GroupKind::appLeftover) kept.items.push_back(item);
        }
        if (!kept.items.empty()) out.push_back(std::move(kept));
    }
    return out;
}

bool isEligible(const ScanItem& item, GroupKind group) { return !hiddenFromQuickClean(group) && !item.readOnly; }

std::optional<std::string> ruleID(const ScanItem& item, GroupKind group) { return ruleID(item, group, machineHome()); }

std::optional<std::string> ruleID(const ScanItem& item, GroupKind group, std::string_view home) {
    if (!isEligible(item, group)) return std::nullopt;
    if (item.runtimeID) return "sim.runtime." + slug(*item.runtimeID);
    if (item.deviceID) return "sim.device." + slug(*item.deviceID);
    const std::string kind(Json::enumText(group));
    if (group == GroupKind::imMedia || group == GroupKind::imFiles) {
        return kind + "." + slug(item.section.value_or("general")) + "." + slug(item.name);
    }
    return kind + "." + normalized(item.url.path.string(), home);
}

std::string slug(std::string_view text) {
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps ids the same whatever language the user has set.
    u.toLower(icu::Locale::getRoot());
    icu::UnicodeString out;
    for (int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        const bool alnum = (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
        if (alnum) {
            out.append(c);
        } else {
            out.append(static_cast<UChar>('-'));
        }
    }
    std::string s;
    out.toUTF8String(s);
    // Trimming by byte cannot split a character, as "-" never occurs inside a multi-byte UTF-8
    // sequence. "Foo (Bar)!" becomes "foo--bar--" and then "foo--bar".
    size_t first = s.find_first_not_of('-');
    if (first == std::string::npos) return "item";
    size_t last = s.find_last_not_of('-');
    return s.substr(first, last - first + 1);
}

// With home "/home/user", "/home/user/.cache/Foo Bar" gives "item.cache.foo-bar": the "~" slugs to
// nothing and so becomes "item".
std::string normalized(std::string_view path, std::string_view home) {
    std::string p = Paths::standardize(path);
    std::string h(home);
    // The closing slash keeps "/home/user2" from matching the home "/home/user".
    std::string homePrefix = h.ends_with('/') ? h : h + "/";
    if (!h.empty() && p.starts_with(homePrefix)) p = "~/" + p.substr(homePrefix.size());
    std::string out;
    size_t i = 0;
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        // Skips the empty component before a leading slash.
        if (j > i) {
            if (!out.empty()) out += '.';
            out += slug(std::string_view(p).substr(i, j - i));
        }
        i = j + 1;
    }
    return out;
}

}  // namespace tessary::QuickCleanRuleCatalog
