/*
 * Checks how per-folder verdicts from the service become a starting selection. The first test uses
 * covers as a gate: the verdicts must match the set of folder ids one to one, each with a known
 * kind and a real identity. The second test builds a selection from one verdict of each kind and
 * reads back which folders start deselected and which are locked. Both make their input with the
 * same helper.
 */
#include "core/insights/DeepVerdictSelection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessary {
namespace DeepVerdictSelectionTest {

// Passing std::nullopt as the kind gives a verdict without one, a different case from a kind with
// an unknown text.
InsightsService::ItemVerdict verdict(const Uuid& id, std::optional<std::string> kind, std::string identity = "Cache") {
    InsightsService::ItemVerdict v;
    v.id = id.text();
    v.identity = std::move(identity);
    v.cost = "Rebuilt";
    v.verdict = std::move(kind);
    return v;
}

TEST(DeepVerdictSelection, CoversExactlyTheFoldersSentWithKnownKindsAndIdentities) {
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    const std::set<Uuid> sent{a, b};
    struct Case {
        const char* what;
        std::vector<InsightsService::ItemVerdict> verdicts;
        bool covers;
    };
    // Kinds match by exact spelling, so a capital letter is enough to fail. The "one twice" row
    // holds two verdicts for two folders, so a check that compared only the counts would let it
    // through.
    const std::vector<Case> cases = {
        {"both, any order", {verdict(b, "confirm"), verdict(a, "cleanable")}, true},
        {"one missing", {verdict(a, "cleanable")}, false},
        {"one twice", {verdict(a, "cleanable"), verdict(a, "confirm")}, false},
        {"a stranger", {verdict(a, "cleanable"), verdict(Uuid::random(), "confirm")}, false},
        {"unknown kind", {verdict(a, "cleanable"), verdict(b, "Cleanable")}, false},
        {"no kind", {verdict(a, "cleanable"), verdict(b, std::nullopt)}, false},
        {"blank identity", {verdict(a, "cleanable"), verdict(b, "confirm", "  ")}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(DeepVerdictSelection::covers(c.verdicts, sent), c.covers) << c.what;
}

TEST(DeepVerdictSelection, CleanableStartsSelectedConfirmDeselectedAndNotRecommendedLocked) {
    const Uuid clean = Uuid::random();
    const Uuid ask = Uuid::random();
    const Uuid keep = Uuid::random();
    const auto selection = DeepVerdictSelection::of(
        {verdict(clean, "cleanable"), verdict(ask, "confirm"), verdict(keep, "not_recommended", "Photos")},
        {clean, ask, keep});

    ASSERT_EQ(selection.verdicts.size(), 3u);
    EXPECT_EQ(selection.verdicts.at(clean).kind, DeepVerdictKind::cleanable);
    EXPECT_EQ(selection.verdicts.at(keep).identity, "Photos");
    EXPECT_EQ(selection.verdicts.at(ask).cost, "Rebuilt");
    // A locked folder is also excluded, so keep appears in both sets while the cleanable folder
    // appears in neither.
    EXPECT_EQ(selection.excluded, (std::unordered_set<Uuid>{ask, keep}));
    EXPECT_EQ(selection.locked, (std::unordered_set<Uuid>{keep}));
    EXPECT_EQ(selection.cleanableCount, 1);
    EXPECT_EQ(selection.confirmCount, 1);
}

}  // namespace DeepVerdictSelectionTest
}  // namespace tessary
