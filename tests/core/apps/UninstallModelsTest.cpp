/*
 * Pins the sort orders for installed apps and the rules that decide whether a leftover can be
 * deleted and starts out ticked. The sort tests build small app lists with localApp and compare
 * only the resulting names. The residue test varies kind, policy, action and flags one at a time,
 * and reads the outcome from canDelete and selectedByDefault.
 */
#include "core/apps/UninstallModels.h"

#include <gtest/gtest.h>

namespace tessary {
namespace UninstallModelsTest {

using namespace std::chrono_literals;

LocalApp localApp(std::string name, std::int64_t size, std::optional<int> daysAgo) {
    LocalApp a;
    // The path is built from name before name is moved into the app; after the move its content
    // could no longer be relied on.
    a.url = "/Applications/" + name + ".app";
    a.id = a.url;
    a.name = std::move(name);
    a.size = size;
    // Counts back from a fixed day, 10000 days after the zero date, so the order never depends on
    // the clock: 400 days ago is day 9600. Without a value lastUsed stays empty, which marks the
    // app as undated.
    if (daysAgo) a.lastUsed = Date{} + std::chrono::hours(24 * (10000 - *daysAgo));
    return a;
}

std::vector<std::string> names(const std::vector<LocalApp>& apps) {
    std::vector<std::string> out;
    for (const auto& a : apps) out.push_back(a.name);
    return out;
}

using N = std::vector<std::string>;

TEST(UninstallModels, SortOrders) {
    // Every order has to cope with an empty list and with a single undated app.
    for (UninstallSort s : UninstallSorts::allCases()) {
        EXPECT_TRUE(UninstallSorts::sorted(s, {}).empty());
        const std::vector<LocalApp> one = {localApp("Solo", 1, std::nullopt)};
        EXPECT_EQ(UninstallSorts::sorted(s, one), one);
    }
    EXPECT_EQ(UninstallSorts::titleKey(UninstallSort::largest), "uninstall.sort.largest");
    EXPECT_EQ(UninstallSorts::fromRaw("oldest"), UninstallSort::oldest);
    // Raw values are compared exactly, so a capital letter makes the name unknown.
    EXPECT_FALSE(UninstallSorts::fromRaw("Oldest"));

    // Digit runs compare as numbers, case is ignored.
    const std::vector<LocalApp> numbered = {localApp("Tool 10", 1, 1), localApp("tool 2", 1, 1),
                                            localApp("Alpha", 1, 1)};
    EXPECT_EQ(names(UninstallSorts::sorted(UninstallSort::name, numbered)), (N{"Alpha", "tool 2", "Tool 10"}));

    // Every score is 2: recommended falls back to name order.
    const std::vector<LocalApp> abc = {localApp("C", 300, 1), localApp("B", 200, 50), localApp("A", 100, 100)};
    // The score adds the place by age to the place by size, counted from 0: C is 2 + 0, B is 1 + 1
    // and A is 0 + 2.
    EXPECT_EQ(names(UninstallSorts::sorted(UninstallSort::recommended, abc)), (N{"A", "B", "C"}));
    EXPECT_EQ(names(UninstallSorts::sorted(UninstallSort::oldest, abc)), (N{"A", "B", "C"}));
    EXPECT_EQ(names(UninstallSorts::sorted(UninstallSort::largest, abc)), (N{"C", "B", "A"}));

    // Oldest and largest scores 0; undated apps never precede dated ones.
    const std::vector<LocalApp> mixed = {localApp("New", 10, 1), localApp("Huge Undated", 9000, std::nullopt),
                                         localApp("Old Big", 500, 400), localApp("Mid", 5, 30),
                                         localApp("Small Undated", 1, std::nullopt)};
    // Mid is older than New but smaller, one place each way, so they tie and the name decides.
    // Huge Undated stays behind them despite being the largest.
    EXPECT_EQ(names(UninstallSorts::sorted(UninstallSort::recommended, mixed)),
              (N{"Old Big", "Mid", "New", "Huge Undated", "Small Undated"}));
    EXPECT_EQ(names(UninstallSorts::sorted(UninstallSort::oldest, mixed)),
              (N{"Old Big", "Mid", "New", "Huge Undated", "Small Undated"}));
    const std::vector<LocalApp> undated = {localApp("Small", 1, std::nullopt), localApp("Big", 9, std::nullopt)};
    EXPECT_EQ(names(UninstallSorts::sorted(UninstallSort::recommended, undated)), (N{"Big", "Small"}));
    EXPECT_EQ(names(UninstallSorts::sorted(UninstallSort::oldest, undated)), (N{"Big", "Small"}));
    // Here size and name disagree, unlike in the pair above, which shows the tie-break among
    // undated apps: recommended goes by size, oldest by name.
    const std::vector<LocalApp> undatedByName = {localApp("Zed", 9, std::nullopt), localApp("Ann", 1, std::nullopt)};
    EXPECT_EQ(names(UninstallSorts::sorted(UninstallSort::recommended, undatedByName)), (N{"Zed", "Ann"}));
    EXPECT_EQ(names(UninstallSorts::sorted(UninstallSort::oldest, undatedByName)), (N{"Ann", "Zed"}));
}

TEST(UninstallModels, ResidueRules) {
    EXPECT_EQ(ResidueKinds::allCases().size(), 20u);
    EXPECT_EQ(ResidueKinds::titleKey(ResidueKind::httpStorages), "uninstall.kind.httpStorages");
    int readOnly = 0;
    // Counts the read-only kinds, so adding a kind or changing one's read-only state must be a
    // deliberate change here too.
    for (ResidueKind k : ResidueKinds::allCases()) readOnly += ResidueKinds::readOnly(k) ? 1 : 0;
    EXPECT_EQ(readOnly, 3);

    using P = UninstallSelectionPolicy;
    using A = UninstallRuleAction;
    struct Case {
        ResidueKind kind;
        P policy;
        A action;
        bool weak, sensitive, canDelete, selected;
    };
    // The first row is the plain case. loginItems cannot be deleted although policy and action
    // would allow it, so the kind alone bars it. Review, a weak match or sensitive data only
    // untick an item; the never policy and the two actions other than trash also forbid deletion.
    const std::vector<Case> cases = {
        {ResidueKind::appSupport, P::recommended, A::trash, false, false, true, true},
        {ResidueKind::loginItems, P::recommended, A::trash, false, false, false, false},
        {ResidueKind::appSupport, P::review, A::trash, false, false, true, false},
        {ResidueKind::appSupport, P::recommended, A::trash, true, false, true, false},
        {ResidueKind::appSupport, P::recommended, A::trash, false, true, true, false},
        {ResidueKind::appSupport, P::never, A::trash, false, false, false, false},
        {ResidueKind::caches, P::recommended, A::revealOnly, false, false, false, false},
        {ResidueKind::caches, P::recommended, A::providerManaged, false, false, false, false},
    };
    for (const auto& c : cases) {
        ResidueItem item(
            "/x", c.kind, 1, 1, "test",
            {.selectionPolicy = c.policy, .action = c.action, .weakMatch = c.weak, .sensitive = c.sensitive});
        EXPECT_EQ(item.canDelete(), c.canDelete) << ResidueKinds::rawValue(c.kind);
        EXPECT_EQ(item.selectedByDefault(), c.selected) << ResidueKinds::rawValue(c.kind);
    }
    const ResidueItem a("/x", ResidueKind::caches, 1, 1, "s");
    const ResidueItem b("/x", ResidueKind::caches, 1, 1, "s");
    // Two items with equal fields still get different ids, so an id tells apart objects, not
    // paths.
    EXPECT_NE(a.id(), b.id());
    // Without the options argument an item is recommended and goes to the trash, so a caller that
    // wants more caution has to say so.
    EXPECT_EQ(a.selectionPolicy, P::recommended);
    EXPECT_EQ(a.action, A::trash);
}

}  // namespace UninstallModelsTest
}  // namespace tessary
