/*
 * Tests the two ways photos are grouped: exact duplicates by digest and similar shots by time and
 * distance. Both finders take a callback for the costly comparison, so the tests pass in tables
 * that also record the calls. That way they check which comparisons are avoided as well as which
 * groups result.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <map>

#include "core/photos/DuplicateFinder.h"
#include "core/photos/SimilarityClusterer.h"

namespace tessary {
namespace GroupingTest {

using Groups = std::vector<std::vector<std::string>>;

// The returned callback holds a pointer to this object, which must outlive it. An id that is not
// in the table yields no digest.
struct Digests {
    std::map<std::string, std::optional<std::string>> table;
    std::vector<std::string> calls;
    DuplicateFinder::Digest fn() {
        return [this](const std::string& id) {
            calls.push_back(id);
            return table[id];
        };
    }
};

TEST(DuplicateFinder, HashesOnlySizeCollisionsAndGroupsEqualDigests) {
    Digests d;
    EXPECT_TRUE(DuplicateFinder::findExactDuplicates({}, d.fn()).empty());
    // "a" and "b" differ in byte size, and "c" has the bytes of "a" but swapped dimensions, so
    // nothing collides and no digest may be requested.
    EXPECT_TRUE(
        DuplicateFinder::findExactDuplicates({{"a", 4, 3, 12}, {"b", 4, 3, 13}, {"c", 3, 4, 12}}, d.fn()).empty());
    EXPECT_TRUE(d.calls.empty());

    // "b" collides in size but has no digest: it is asked for, then left out of the group instead
    // of spoiling it.
    d.table = {{"a", "x"}, {"b", std::nullopt}, {"c", "x"}, {"d", "x"}};
    EXPECT_EQ(DuplicateFinder::findExactDuplicates({{"a", 4, 3, 12}, {"b", 4, 3, 12}, {"c", 4, 3, 12}}, d.fn()),
              (Groups{{"a", "c"}}));
    EXPECT_EQ(d.calls, (std::vector<std::string>{"a", "b", "c"}));
    // Equal digests but different byte sizes are never grouped.
    EXPECT_TRUE(DuplicateFinder::findExactDuplicates({{"a", 4, 3, 12}, {"d", 4, 3, 99}}, d.fn()).empty());
}

using namespace std::chrono;
// Seconds may be fractional, which lets a case sit just beyond the window, as 30.001 does.
Date at(double s) { return Date(duration_cast<system_clock::duration>(duration<double>(s))); }

struct Distances {
    std::map<std::pair<std::string, std::string>, float> table;
    int calls = 0;
    SimilarityClusterer::Distance fn() {
        return [this](const std::string& a, const std::string& b) -> std::optional<float> {
            ++calls;
            // Looks a pair up with the smaller id first, so the order of the arguments does not
            // matter, but table keys must be written that way. An unlisted pair counts as a call
            // and has no distance.
            auto it = table.find({std::min(a, b), std::max(a, b)});
            if (it == table.end()) return std::nullopt;
            return it->second;
        };
    }
};

TEST(SimilarityClusterer, LinksCloseShotsWithinTheWindowIntoConnectedGroups) {
    const struct {
        const char* name;
        std::vector<SimItem> items;
        double window;
        std::map<std::pair<std::string, std::string>, float> distances;
        Groups expected;
        // Pins the comparisons saved. In the chain a and c lie 40 seconds apart, so two of three
        // pairs are compared, and b still joins them. Among the untimed items two links already
        // connect all three, so the third pair is not asked about.
        int calls;
    } cases[] = {
        {"empty", {}, 30, {}, {}, 0},
        {"one item", {{"a", at(0)}}, 30, {}, {}, 0},
        {"gap equal to the window is compared",
         {{"a", at(0)}, {"b", at(30)}},
         30,
         {{{"a", "b"}, 0.1f}},
         {{"a", "b"}},
         1},
        {"gap beyond the window is not", {{"a", at(0)}, {"b", at(30.001)}}, 30, {{{"a", "b"}, 0.1f}}, {}, 0},
        {"distance equal to the threshold does not link",
         {{"a", at(0)}, {"b", at(1)}},
         30,
         {{{"a", "b"}, 0.35f}},
         {},
         1},
        {"just below links", {{"a", at(0)}, {"b", at(1)}}, 30, {{{"a", "b"}, 0.3499f}}, {{"a", "b"}}, 1},
        {"chain across the window",
         {{"c", at(40)}, {"a", at(0)}, {"b", at(20)}},
         30,
         {{{"a", "b"}, 0.1f}, {{"b", "c"}, 0.1f}},
         {{"a", "b", "c"}},
         2},
        {"untimed items come last and are always compared",
         {{"u1", std::nullopt}, {"u2", std::nullopt}, {"t", at(5)}},
         30,
         {{{"t", "u1"}, 0.1f}, {{"u1", "u2"}, 0.1f}, {{"t", "u2"}, 0.1f}},
         {{"t", "u1", "u2"}},
         2},
        {"an unbounded window compares every pair once",
         {{"a", at(0)}, {"b", at(1e6)}, {"c", at(2e6)}},
         std::numeric_limits<double>::infinity(),
         {},
         {},
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so the call count starts at zero.
        Distances d{c.distances};
        EXPECT_EQ(SimilarityClusterer::cluster(c.items, c.window, 0.35f, d.fn()), c.expected);
        EXPECT_EQ(d.calls, c.calls);
    }
}

// The pairs the scene check is prepared for ahead: every pair the grouping
// may ask about, also one it skips because its photos were joined through
// another (b and c, both close to a), and none beyond the window or the
// threshold.
TEST(SimilarityClusterer, ClosePairsHoldEveryPairTheGroupingAsksAbout) {
    // Given out of time order. "far" is close to "c" by distance but 98 seconds away, and "d" is
    // within the window but at 0.5, above the threshold, so each tests one limit alone.
    const std::vector<SimItem> items{{"c", at(2)}, {"a", at(0)}, {"b", at(1)}, {"far", at(100)}, {"d", at(3)}};
    Distances d{{{{"a", "b"}, 0.1f}, {{"a", "c"}, 0.1f}, {{"b", "c"}, 0.1f}, {{"c", "d"}, 0.5f}, {{"c", "far"}, 0.1f}}};
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const Pairs close = SimilarityClusterer::closePairs(items, 30, 0.35f, d.fn());
    EXPECT_EQ(close, (Pairs{{"a", "b"}, {"a", "c"}, {"b", "c"}}));
    Pairs asked;
    const auto groups =
        SimilarityClusterer::cluster(items, 30, 0.35f, d.fn(), [&](const std::string& a, const std::string& b) {
            // Accepts each pair, so the record shows what the grouping asks without changing its
            // result.
            asked.emplace_back(a, b);
            return true;
        });
    EXPECT_EQ(groups, (Groups{{"a", "b", "c"}}));
    // By the time b and c come up, both are joined to a, so the check is not run for them although
    // closePairs lists the pair.
    EXPECT_EQ(asked, (Pairs{{"a", "b"}, {"a", "c"}}));
}

}  // namespace GroupingTest
}  // namespace tessary
