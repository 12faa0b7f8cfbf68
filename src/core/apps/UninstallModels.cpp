/*
 * Gives the uninstaller's sort orders and leftover kinds their fixed texts, sorts lists of apps,
 * and decides which leftovers may be deleted. Enumerator values index the name tables, and those
 * names serve both for parsing and as the ends of translation keys. The sort orders are chains of
 * comparisons that end in name and path, and the recommended order is computed from the results of
 * two others. A leftover's deletability depends on its kind, policy and action, and its default
 * selection adds further conditions to that.
 */
#include "core/apps/UninstallModels.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "core/i18n/FinderOrder.h"

namespace tessary {
namespace {

// Indexed by the enumerator's value, so the order here must follow the enum. The same holds for
// the kind names below, where a name too few would compile and leave the last entry empty.
constexpr std::array<std::string_view, 4> kSortNames = {"recommended", "oldest", "largest", "name"};
constexpr std::array<std::string_view, 20> kKindNames = {"appBundle",
                                                         "vendorUninstaller",
                                                         "associatedComponents",
                                                         "appSupport",
                                                         "caches",
                                                         "preferences",
                                                         "savedState",
                                                         "logs",
                                                         "crashReports",
                                                         "containers",
                                                         "groupContainers",
                                                         "httpStorages",
                                                         "webkit",
                                                         "launchAgents",
                                                         "loginItems",
                                                         "systemLaunch",
                                                         "systemCrash",
                                                         "pkgFiles",
                                                         "caskZap",
                                                         "patch"};

// Orders names the way the file manager does: digit runs as numbers, case
// and width ignored, and, for names that still tie but differ, a fixed
// order so that the comparison is total.
class NameOrder {
public:
    // Negative, zero or positive.
    int compare(const std::string& a, const std::string& b) const {
        if (const int c = order_.compare(a, b); c != 0) return c;
        // For names that the first comparison treats as equal, such as "App" and "app", plain byte
        // order decides, which puts "App" first.
        return a == b ? 0 : (a < b ? -1 : 1);
    }

private:
    FinderOrder order_;
};

// Compares the path texts byte by byte, not folder by folder: "/a-b" comes before "/a/b" because
// "-" sorts before "/".
int comparePaths(const LocalApp& a, const LocalApp& b) {
    const auto& x = a.url.native();
    const auto& y = b.url.native();
    return x < y ? -1 : (y < x ? 1 : 0);
}

// Name order, then path order.
int compareNames(const NameOrder& order, const LocalApp& a, const LocalApp& b) {
    if (int c = order.compare(a.name, b.name); c != 0) return c;
    return comparePaths(a, b);
}

int compareLargest(const NameOrder& order, const LocalApp& a, const LocalApp& b) {
    // The larger app gives a negative result and so comes first.
    if (a.size != b.size) return a.size > b.size ? -1 : 1;
    return compareNames(order, a, b);
}

int compareOldest(const NameOrder& order, const LocalApp& a, const LocalApp& b) {
    // Apps with a known last use come before those without one. After this line either both have a
    // date or neither has, so the next line can read both.
    if (a.lastUsed.has_value() != b.lastUsed.has_value()) return a.lastUsed ? -1 : 1;
    if (a.lastUsed && *a.lastUsed != *b.lastUsed) return *a.lastUsed < *b.lastUsed ? -1 : 1;
    return compareNames(order, a, b);
}

std::vector<LocalApp> sortedBy(const std::vector<LocalApp>& apps,
                               const std::function<int(const LocalApp&, const LocalApp&)>& cmp) {
    std::vector<LocalApp> out = apps;
    // The input list is left as it was. Apps that compare equal, which takes the same name and
    // path, keep their input order.
    std::stable_sort(out.begin(), out.end(), [&](const LocalApp& a, const LocalApp& b) { return cmp(a, b) < 0; });
    return out;
}

}  // namespace

const std::array<UninstallSort, 4>& UninstallSorts::allCases() {
    static constexpr std::array<UninstallSort, 4> all = {UninstallSort::recommended, UninstallSort::oldest,
                                                         UninstallSort::largest, UninstallSort::name};
    return all;
}

// The value is used as an index without a range check, so `sort` must be one of the four
// enumerators.
std::string_view UninstallSorts::rawValue(UninstallSort sort) { return kSortNames[static_cast<std::size_t>(sort)]; }

std::optional<UninstallSort> UninstallSorts::fromRaw(std::string_view raw) {
    for (UninstallSort s : allCases()) {
        // The text must match exactly, including case: "largest" is found, "Largest" is not.
        if (rawValue(s) == raw) return s;
    }
    return std::nullopt;
}

// For example, `largest` gives "uninstall.sort.largest", so renaming an entry of the table also
// changes the translation key.
std::string UninstallSorts::titleKey(UninstallSort sort) { return "uninstall.sort." + std::string(rawValue(sort)); }

std::vector<LocalApp> UninstallSorts::sorted(UninstallSort sort, const std::vector<LocalApp>& apps) {
    // One order object serves all comparisons of the call. The lambdas refer to it, which holds
    // because sortedBy has finished before this function returns.
    const NameOrder order;
    switch (sort) {
        case UninstallSort::name:
            return sortedBy(apps, [&](const LocalApp& a, const LocalApp& b) { return compareNames(order, a, b); });
        case UninstallSort::largest:
            return sortedBy(apps, [&](const LocalApp& a, const LocalApp& b) { return compareLargest(order, a, b); });
        case UninstallSort::oldest:
            return sortedBy(apps, [&](const LocalApp& a, const LocalApp& b) { return compareOldest(order, a, b); });
        case UninstallSort::recommended:
            break;
    }
    // Old and large apps first: a dated app's score is its position in the
    // oldest order plus its position in the largest order. Positions are
    // keyed by id; with a repeated id the later position wins.
    std::map<std::filesystem::path, std::size_t> oldestPos;
    std::map<std::filesystem::path, std::size_t> largestPos;
    // These calls take the other cases of the switch, so the recursion ends after one level.
    const auto byOldest = sorted(UninstallSort::oldest, apps);
    const auto byLargest = sorted(UninstallSort::largest, apps);
    for (std::size_t i = 0; i < byOldest.size(); ++i) oldestPos[byOldest[i].id] = i;
    for (std::size_t i = 0; i < byLargest.size(); ++i) largestPos[byLargest[i].id] = i;
    auto position = [&](const std::map<std::filesystem::path, std::size_t>& m, const LocalApp& a) {
        auto it = m.find(a.id);
        return it != m.end() ? it->second : apps.size();
    };
    // Three dated apps as an example: A is first by age and third by size (0 + 2 = 2), B second
    // and first (1 + 0 = 1), C third and second (2 + 1 = 3). The result is B, A, C.
    return sortedBy(apps, [&](const LocalApp& a, const LocalApp& b) {
        // Without a date the position by age says nothing, so undated apps follow all dated ones
        // and are ordered by size among themselves.
        if (!a.lastUsed || !b.lastUsed) {
            if (a.lastUsed.has_value() != b.lastUsed.has_value()) return a.lastUsed ? -1 : 1;
            return compareLargest(order, a, b);
        }
        const std::size_t sa = position(oldestPos, a) + position(largestPos, a);
        const std::size_t sb = position(oldestPos, b) + position(largestPos, b);
        // Equal scores are common, for instance 0 + 1 and 1 + 0, so the name decides and the
        // result does not depend on the input order.
        if (sa != sb) return sa < sb ? -1 : 1;
        return compareNames(order, a, b);
    });
}

const std::array<ResidueKind, 20>& ResidueKinds::allCases() {
    // Built by casting 0 to 19, which needs the enumerators to be numbered without gaps from zero.
    // It is filled once, on the first call.
    static const std::array<ResidueKind, 20> all = [] {
        std::array<ResidueKind, 20> a{};
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<ResidueKind>(i);
        return a;
    }();
    return all;
}

std::string_view ResidueKinds::rawValue(ResidueKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

// The reverse of rawValue. Unknown text gives no kind rather than a default one, so the caller has
// to handle it.
std::optional<ResidueKind> ResidueKinds::fromRaw(std::string_view raw) {
    for (ResidueKind k : allCases()) {
        if (rawValue(k) == raw) return k;
    }
    return std::nullopt;
}

std::string ResidueKinds::titleKey(ResidueKind kind) { return "uninstall.kind." + std::string(rawValue(kind)); }

// Leftovers of these kinds can be listed but not deleted: canDelete refuses them whatever their
// policy and action say.
bool ResidueKinds::readOnly(ResidueKind kind) {
    return kind == ResidueKind::vendorUninstaller || kind == ResidueKind::loginItems ||
           kind == ResidueKind::systemCrash;
}

// Every item built here draws a new random id, so two items for the same path have different ids
// and the id cannot be used to find a path again after another scan. `options` is a copy of its
// own, and each of its fields is moved out at most once, so the order in which the members are
// initialized does not matter.
ResidueItem::ResidueItem(std::filesystem::path url, ResidueKind kind, std::int64_t size, std::int64_t fileCount,
                         std::string source, Options options)
    : role(std::move(options.role)),
      selectionPolicy(options.selectionPolicy),
      action(options.action),
      weakMatch(options.weakMatch),
      sensitive(options.sensitive),
      hasOtherOwner(options.hasOtherOwner),
      needsAdmin(options.needsAdmin),
      adminTarget(std::move(options.adminTarget)),
      launchLabel(std::move(options.launchLabel)),
      identity(std::move(options.identity)),
      id_(Uuid::random()),
      url_(std::move(url)),
      kind_(kind),
      size_(size),
      fileCount_(fileCount),
      source_(std::move(source)) {}

// Delegates with default options, so both constructors set up an item in one place.
ResidueItem::ResidueItem(std::filesystem::path url, ResidueKind kind, std::int64_t size, std::int64_t fileCount,
                         std::string source)
    : ResidueItem(std::move(url), kind, size, fileCount, std::move(source), Options{}) {}

// All three conditions must hold. The flags for a weak match, sensitive data, another owner or
// needed administrator rights play no part here, so an item carrying them can still be deletable.
bool ResidueItem::canDelete() const {
    return !ResidueKinds::readOnly(kind_) && selectionPolicy != UninstallSelectionPolicy::never &&
           action == UninstallRuleAction::trash;
}

// Stricter than canDelete: a weak match or sensitive data leaves the item deletable but not
// preselected, so that removing it takes a choice by the user. The same goes for a policy other
// than `recommended` that still allows deletion.
bool ResidueItem::selectedByDefault() const {
    return canDelete() && selectionPolicy == UninstallSelectionPolicy::recommended && !weakMatch && !sensitive;
}

}  // namespace tessary
