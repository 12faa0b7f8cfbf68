/*
 * Checks the stateless rules behind deep reports: how many inspections each question may use, how
 * text is trimmed, counted and matched, and whether a path or an item lies below another. Each
 * test calls the functions directly with fixed input.
 */
#include "core/insights/DeepReportChecks.h"

#include <gtest/gtest.h>

namespace tessary {
namespace DeepReportChecksTest {

TEST(DeepReportChecks, InspectionBudgetKeepsEveryQuestionWithin32Items) {
    // A question costs one item plus its budget. With 3 questions, 3 * (1 + 9) = 30 fits, while a
    // budget of 10 would need 33. A single question stops at 16 although 31 would fit.
    const int expected[] = {16, 15, 9, 7, 5, 4, 3, 3};
    for (std::size_t n = 1; n <= 8; ++n) {
        const int budget = DeepReportChecks::inspectionBudget(n);
        EXPECT_EQ(budget, expected[n - 1]) << n;
        EXPECT_LE(static_cast<int>(n) * (1 + budget), 32) << n;
    }
    EXPECT_EQ(DeepReportChecks::inspectionBudget(0), 0);
}

TEST(DeepReportChecks, TextRules) {
    EXPECT_EQ(DeepReportChecks::trimmed(" \t\u2028 Why? \n\u00A0"), "Why?");
    EXPECT_EQ(DeepReportChecks::trimmed(" \n "), "");
    // Counts what a reader sees as one character: e with its combining accent, then two emoji
    // joined by U+200D.
    EXPECT_EQ(DeepReportChecks::characterCount("e\u0301\U0001F469\u200D\U0001F4BB"), 2u);
    EXPECT_EQ(DeepReportChecks::verdictKind("not_recommended"), DeepVerdictKind::notRecommended);
    EXPECT_FALSE(DeepReportChecks::verdictKind("Cleanable").has_value());
    EXPECT_FALSE(DeepReportChecks::verdictKind("").has_value());
    EXPECT_TRUE(DeepReportChecks::isBelow("/a/b/c", "/a/b"));
    // The shared prefix must end at a path separator, so bc is not inside b.
    EXPECT_FALSE(DeepReportChecks::isBelow("/a/bc", "/a/b"));
    EXPECT_FALSE(DeepReportChecks::isBelow("/a/b", "/a/b"));
}

TEST(DeepReportChecks, FocusWalksUpTheParentsAndStopsAtACycle) {
    const Uuid root = Uuid::random(), child = Uuid::random(), grandchild = Uuid::random();
    const Uuid loopA = Uuid::random(), loopB = Uuid::random();
    const std::map<Uuid, Uuid> parents{{child, root}, {grandchild, child}, {loopA, loopB}, {loopB, loopA}};
    EXPECT_TRUE(DeepReportChecks::insideFocus(grandchild, {root}, parents));
    EXPECT_TRUE(DeepReportChecks::insideFocus(root, {root}, parents));
    EXPECT_FALSE(DeepReportChecks::insideFocus(root, {child}, parents));
    EXPECT_FALSE(DeepReportChecks::insideFocus(loopA, {root}, parents));
    EXPECT_FALSE(DeepReportChecks::insideFocus(grandchild, {}, parents));
}

}  // namespace DeepReportChecksTest
}  // namespace tessary
