/*
 * Checks how videos are grouped as duplicates, first rule by rule and then as a whole run. A run
 * narrows the candidates by duration and shape, optionally screens them, compares quick
 * fingerprints, and confirms with a denser pass before a cluster takes a member. Files with equal
 * hashes are grouped directly, with one of them fingerprinted for the rest. A merge joins linked
 * groups and puts the keeper first. FakeProvider supplies noise whose distances follow from a byte
 * shift and records each request, so the tests can check both the groups and the work spent on
 * them.
 */
#include "core/fingerprint/VideoContentMatcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>

#include "FingerprintFixtures.h"

namespace tessary {
namespace VideoContentMatcherTest {

namespace M = VideoContentMatcher;
using test::candidateOf;
using test::noiseFingerprint;

// Keeps the order of the members, because the tests compare it too: the first member is the
// keeper.
std::vector<std::string> idsOf(const VideoDuplicateGroup& g) {
    std::vector<std::string> out;
    for (const auto& m : g.members) out.push_back(m.localIdentifier);
    return out;
}

// The tolerance is 1% of the longer duration but no less than 0.75 seconds. For 100 and 101.01 it
// is 1.0101, which covers the gap of 1.01; for 100 and 101.02 it is 1.0102, which doesn't cover
// 1.02.
TEST(VideoContentMatcherRules, DurationAspectAndEligibility) {
    struct Case {
        double a, b;
        bool compatible;
    } durations[] = {{10.0, 10.75, true},  {10.0, 10.76, false}, {100, 101, true},
                     {100, 101.02, false}, {100, 101.01, true},  {10.0, std::nan(""), false}};
    for (const auto& c : durations)
        EXPECT_EQ(M::durationsCompatible(candidateOf("a", c.a), candidateOf("b", c.b)), c.compatible)
            << c.a << " " << c.b;
    // Taken from the longer of the two: 1% of 101, not of 100.
    EXPECT_EQ(M::durationTolerance(candidateOf("a", 100), candidateOf("b", 101)), 1.01);

    // Shapes are compared by width over height, so 1920 x 1080 fits 1280 x 720 at any scale.
    // Against a square, a ratio of 1.02 still passes and 1.021 fails. A zero width never fits, and
    // a portrait picture doesn't fit its landscape counterpart.
    struct Aspect {
        std::int64_t w1, h1, w2, h2;
        bool compatible;
    } aspects[] = {{1920, 1080, 1280, 720, true}, {1920, 1080, 1440, 1080, false}, {1920, 1080, 1080, 1920, false},
                   {1920, 1080, 0, 1080, false},  {1000, 1000, 1020, 1000, true},  {1000, 1000, 1021, 1000, false}};
    for (const auto& c : aspects)
        EXPECT_EQ(M::aspectCompatible(candidateOf("a", 10, c.w1, c.h1), candidateOf("b", 10, c.w2, c.h2)), c.compatible)
            << c.w1 << "x" << c.h1 << " " << c.w2 << "x" << c.h2;

    // One second is the shortest duration accepted, and it is included. The duration must also be
    // finite and both picture sides above zero, since the later comparisons need usable numbers.
    EXPECT_TRUE(M::eligible(candidateOf("a", 1.0)));
    EXPECT_FALSE(M::eligible(candidateOf("a", 0.99)));
    EXPECT_FALSE(M::eligible(candidateOf("a", std::numeric_limits<double>::infinity())));
    EXPECT_FALSE(M::eligible(candidateOf("a", std::nan(""))));
    EXPECT_FALSE(M::eligible(candidateOf("a", 10, 0, 1080)));
    EXPECT_FALSE(M::eligible(candidateOf("a", 10, 1920, 0)));
}

TEST(VideoContentMatcherRules, CandidateWindows) {
    const auto a = candidateOf("a", 10);
    const auto b = candidateOf("b", 10.5);
    const auto c = candidateOf("c", 30);
    // a and b are 0.5 seconds apart, within the minimum tolerance of 0.75. c has no partner near
    // 30 seconds and drops out.
    EXPECT_EQ(M::candidateIDs({a, b, c}), (std::set<std::string>{"a", "b"}));
    EXPECT_TRUE(M::candidateIDs({a}).empty());
    EXPECT_TRUE(M::candidateIDs({a, b}, [](const auto&, const auto&) { return false; }).empty());
    // Both extra candidates are close to a in duration or equal to it, but neither is eligible, so
    // a is left without a partner.
    EXPECT_TRUE(M::candidateIDs({a, candidateOf("short", 0.99), candidateOf("flat", 10, 1920, 0)}).empty());

    // The predicate sees the examined candidate first, only for compatible
    // pairs, and only until it first accepts.
    std::vector<std::pair<std::string, std::string>> asked;
    const auto portrait = candidateOf("p", 10, 1080, 1920);
    // Answers yes only when b is the one examined, to show that acceptance isn't mutual: b is
    // kept, while a isn't kept merely because b accepted it.
    const auto ids = M::candidateIDs({c, b, a, portrait}, [&](const VideoDupCandidate& x, const VideoDupCandidate& y) {
        asked.emplace_back(x.localIdentifier, y.localIdentifier);
        return x.localIdentifier == "b";
    });
    EXPECT_EQ(ids, (std::set<std::string>{"b"}));
    // a is asked about before b although b comes first in the input. c is too long and the
    // portrait video has the wrong shape, so the predicate never sees either.
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"a", "b"}, {"b", "a"}}));

    std::stop_source stop;
    stop.request_stop();
    // a and b would be a pair, so the empty result comes from the stop alone.
    EXPECT_TRUE(M::candidateIDs({a, b}, {}, stop.get_token()).empty());
}

TEST(VideoContentMatcherRules, ExactGroups) {
    auto big = candidateOf("z", 10, 3840, 2160);
    const auto a = candidateOf("a", 10);
    const auto b = candidateOf("b", 10);
    // Without hashes nothing is known to be identical, however alike the candidates look.
    EXPECT_TRUE(M::exactGroups({a, b}, {}).empty());
    const auto groups = M::exactGroups({a, big, b, candidateOf("lonely", 10)},
                                       {{"a", "h1"}, {"z", "h1"}, {"b", "h1"}, {"lonely", "h2"}});
    ASSERT_EQ(groups.size(), 1U);
    // z leads through its larger picture; a and b are equal in everything else and fall back to
    // the order of their identifiers. lonely shares its hash with nobody and forms no group.
    EXPECT_EQ(idsOf(groups[0]), (std::vector<std::string>{"z", "a", "b"}));
    EXPECT_FALSE(groups[0].requiresReview);
    EXPECT_TRUE(groups[0].segmentIDs.empty());
}

// Both groups contain c, yet sharing a member doesn't join them: only a match does. The group led
// by a moves ahead of the one led by b, and their review flags stay as they were.
TEST(VideoContentMatcherRules, MergeWithoutMatchesOnlySorts) {
    const VideoDuplicateGroup second{{candidateOf("b", 10), candidateOf("c", 10)}, true, {}, {}};
    const VideoDuplicateGroup first{{candidateOf("a", 10), candidateOf("c", 10)}, false, {}, {}};
    const auto merged = M::merge({second, first}, {}, {});
    ASSERT_EQ(merged.size(), 2U);
    EXPECT_EQ(merged[0], first);
    EXPECT_EQ(merged[1], second);
}

TEST(VideoContentMatcherRules, MergeLinksClipsToParents) {
    const auto p = candidateOf("p", 60);
    auto c = candidateOf("c", 10);
    const auto d = candidateOf("d", 10);

    // The first identifier in a match is the clip and the second its parent. The result needs
    // review, because a clip is only a part of its parent and not a copy of it.
    auto one = M::merge({}, {{"c", "p", 5}}, {p, c});
    ASSERT_EQ(one.size(), 1U);
    EXPECT_EQ(idsOf(one[0]), (std::vector<std::string>{"p", "c"}));
    EXPECT_TRUE(one[0].requiresReview);
    EXPECT_EQ(one[0].segmentIDs, (std::set<std::string>{"c"}));

    c.isFavorite = true;
    // Being a favorite outweighs the parent's longer duration, so the clip becomes the keeper.
    EXPECT_EQ(idsOf(M::merge({}, {{"c", "p", 5}}, {p, c})[0]), (std::vector<std::string>{"c", "p"}));
    // Has to be reset before c is copied into the groups below, or c would lead them as well.
    c.isFavorite = false;

    // A clip in an exact group with d: the group joins the parent, and both
    // count as segments.
    const VideoDuplicateGroup exact{{c, d}, false, {}, {}};
    const auto joined = M::merge({exact}, {{"c", "p", 5}}, {p, c, d});
    ASSERT_EQ(joined.size(), 1U);
    EXPECT_EQ(idsOf(joined[0]), (std::vector<std::string>{"p", "c", "d"}));
    // The match names only c; d is included because it is identical to c and so is a part of p as
    // well.
    EXPECT_EQ(joined[0].segmentIDs, (std::set<std::string>{"c", "d"}));
    // d stays marked as the byte-identical copy of c.
    EXPECT_EQ(joined[0].exactCopyIDs, (std::set<std::string>{"d"}));

    // A parent missing from the candidates leaves a lone clip: no group.
    EXPECT_TRUE(M::merge({}, {{"c", "gone", 1}}, {c}).empty());

    // Two parents: the longer is the keeper; with equal durations, the
    // first in keeper order.
    const auto q = candidateOf("q", 90);
    // q lasts 90 seconds against 60 for p, so it leads although the matches and the candidates
    // list p first.
    EXPECT_EQ(idsOf(M::merge({}, {{"c", "p", 1}, {"c", "q", 1}}, {p, q, c})[0]).front(), "q");
    const auto r = candidateOf("r", 60, 3840, 2160);
    // p and r both last 60 seconds, and r comes first through its larger picture.
    EXPECT_EQ(idsOf(M::merge({}, {{"c", "p", 1}, {"c", "r", 1}}, {p, r, c})[0]).front(), "r");

    // Two exact groups joined by a match: one group, review required.
    const VideoDuplicateGroup parents{{p, candidateOf("p2", 60)}, false, {}, {}};
    // The match names c and p only, but each brings its whole exact group along, which makes four
    // members out of two pairs. Neither pair needed review before; the match between them does.
    const auto both = M::merge({exact, parents}, {{"c", "p", 3}}, {p, candidateOf("p2", 60), c, d});
    ASSERT_EQ(both.size(), 1U);
    EXPECT_EQ(both[0].members.size(), 4U);
    EXPECT_TRUE(both[0].requiresReview);
}

// Fingerprints by identifier: each candidate shows content `seed` with
// every byte shifted by `shift`.
struct Content {
    // Equal seeds give equal hashes, and the difference between two shifts sets the pixel
    // distance: a difference of 8 matches at 8 / 255 = 0.031, and one of 16 fails at 0.063.
    unsigned seed;
    int shift = 0;
    int audio = 1;
};

// Stands in for the reading of video files. The function from provider() holds a pointer to this
// object, so the object must outlive each run that uses it.
struct FakeProvider {
    std::map<std::string, Content> content;
    std::set<std::string> noConfirmation;
    std::mutex lock;
    std::vector<std::pair<std::string, VideoFingerprintPass>> asked;

    M::FingerprintProvider provider() {
        return [this](const VideoDupCandidate& c, VideoFingerprintPass pass,
                      std::stop_token) -> std::optional<VideoContentFingerprint> {
            {
                // Fingerprints may be requested from several threads at once, and the list of
                // requests is shared between them. The lock covers just the recording; the content
                // is set up before the run and only read here.
                std::lock_guard guard(lock);
                // Recorded before the outcome is known, so requests that end without a fingerprint
                // are counted too.
                asked.emplace_back(c.localIdentifier, pass);
            }
            const auto it = content.find(c.localIdentifier);
            if (it == content.end()) return std::nullopt;
            if (pass == VideoFingerprintPass::confirmation && noConfirmation.contains(c.localIdentifier))
                return std::nullopt;
            return noiseFingerprint(it->second.seed, pass, it->second.audio, it->second.shift);
        };
    }
    // Reads the list without the lock, so call it, like wasAsked below, after the run has
    // returned. The list grows over several runs with the same object.
    int count(VideoFingerprintPass pass) {
        return static_cast<int>(
            std::count_if(asked.begin(), asked.end(), [&](const auto& a) { return a.second == pass; }));
    }
    bool wasAsked(const std::string& id) {
        return std::any_of(asked.begin(), asked.end(), [&](const auto& a) { return a.first == id; });
    }
};

TEST(VideoContentMatcherGroups, ChainWithoutTheClosingLinkGroupsOnlyTheFirstPair) {
    // A~B and B~C (shifts of 8), A and C differ by 16: too far.
    FakeProvider fake;
    fake.content = {{"A", {1, 0}}, {"B", {1, 8}}, {"C", {1, 16}}};
    M::GroupingOptions options;
    options.concurrency = 2;
    const auto groups =
        M::groups({candidateOf("A", 30), candidateOf("B", 30), candidateOf("C", 30)}, options, fake.provider());
    ASSERT_EQ(groups.size(), 1U);
    // A new member must match everyone already in the cluster. C matches B but not A, so it stays
    // out, and alone it forms no group.
    EXPECT_EQ(idsOf(groups[0]), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(groups[0].requiresReview);
    // Screening is off unless the options ask for it.
    EXPECT_EQ(fake.count(VideoFingerprintPass::screening), 0);
}

TEST(VideoContentMatcherGroups, ExactCopiesAreNotFingerprintedAndJoinContentGroups) {
    FakeProvider fake;
    fake.content = {{"a", {2}}, {"b", {2}}, {"c", {2, 4}}, {"z", {3}}};
    M::GroupingOptions options;
    // The hashes mark a and b as identical, so a is fingerprinted for both and b inherits whatever
    // a matches.
    options.hashes = {{"a", "h"}, {"b", "h"}};
    // Alone, the exact pair is one group that needs no review.
    auto groups =
        M::groups({candidateOf("a", 20), candidateOf("b", 20), candidateOf("z", 40)}, options, fake.provider());
    ASSERT_EQ(groups.size(), 1U);
    EXPECT_EQ(idsOf(groups[0]), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(groups[0].requiresReview);
    // The group must come from the hashes: b has content that would match, but nobody asked for
    // it.
    EXPECT_FALSE(fake.wasAsked("b"));

    // The keeper also matches c by content: one group of three, for review,
    // in which b stays marked as a's byte-identical copy.
    auto big = candidateOf("c", 20, 3840, 2160);
    groups = M::groups({candidateOf("a", 20), candidateOf("b", 20), big}, options, fake.provider());
    ASSERT_EQ(groups.size(), 1U);
    // c leads through its larger picture. It has no hash, so it joins through its content: a shift
    // of 4 is a distance of 0.016 from a.
    EXPECT_EQ(idsOf(groups[0]), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_TRUE(groups[0].requiresReview);
    EXPECT_EQ(groups[0].exactCopyIDs, (std::set<std::string>{"b"}));
    EXPECT_FALSE(fake.wasAsked("b"));
}

TEST(VideoContentMatcherGroups, ScreeningStillsAndMissingConfirmations) {
    FakeProvider fake;
    fake.content = {{"a", {4}}, {"b", {4, 3}}, {"other", {5}}};
    M::GroupingOptions options;
    // All three candidates have the same duration and shape, so without screening each of them
    // would need a quick fingerprint.
    options.useScreening = true;
    std::vector<std::pair<int, int>> screeningProgress;
    options.callbacks.onScreeningProgress = [&](int d, int t) { screeningProgress.emplace_back(d, t); };
    const auto groups =
        M::groups({candidateOf("a", 10), candidateOf("b", 10), candidateOf("other", 10)}, options, fake.provider());
    ASSERT_EQ(groups.size(), 1U);
    EXPECT_EQ(idsOf(groups[0]), (std::vector<std::string>{"a", "b"}));
    // The exact sequence also requires a first report of zero before any work is done, and one
    // report per candidate in rising order.
    EXPECT_EQ(screeningProgress, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    // "other" failed the screening against both and got no quick pass.
    EXPECT_EQ(fake.count(VideoFingerprintPass::quick), 2);

    // Without its confirmation fingerprint the first member's cluster takes
    // nobody: b and c each match a but not each other, and a is asked once.
    FakeProvider failing;
    // b and c lie 8 to either side of a and so 16 apart. Only a could bring them together, and its
    // confirmation is the one that fails.
    failing.content = {{"a", {4}}, {"b", {4, 8}}, {"c", {4, -8}}};
    failing.noConfirmation = {"a"};
    EXPECT_TRUE(
        M::groups({candidateOf("a", 10), candidateOf("b", 10), candidateOf("c", 10)}, {}, failing.provider()).empty());
    // The failed request for a is among the three, since FakeProvider records a request before it
    // refuses it.
    EXPECT_EQ(failing.count(VideoFingerprintPass::confirmation), 3);
}

TEST(VideoContentMatcherGroups, StillPicturesNeverJoinContentGroups) {
    M::GroupingOptions options;
    options.concurrency = 1;
    // Both show the same still picture: no visual evidence, no group.
    const auto still = [](const VideoDupCandidate&, VideoFingerprintPass pass,
                          std::stop_token) -> std::optional<VideoContentFingerprint> {
        VideoContentFingerprint f;
        f.audioTrackCount = 1;
        // The number of frames follows the pass, so the pair can't fail on its count. All frames
        // are equal, between the two videos as well as within each.
        for (std::size_t i = 0; i < fractions(pass).size(); ++i) f.frames.push_back(test::noiseFrame(1, 0));
        return f;
    };
    EXPECT_TRUE(M::groups({candidateOf("x", 10), candidateOf("y", 10)}, options, still).empty());
}

TEST(VideoContentMatcherGroups, ConfirmationCounts) {
    FakeProvider fake;
    // The shifts 0, 2 and 4 keep every pair within 4 / 255 = 0.016, so all three belong to one
    // cluster.
    fake.content = {{"a", {6}}, {"b", {6, 2}}, {"c", {6, 4}}};
    std::vector<VideoDupCandidate> input{candidateOf("a", 10), candidateOf("b", 10), candidateOf("c", 10)};
    // The extra candidates are 10 seconds apart, far beyond their tolerance of at most 1.6
    // seconds, so they pair with nobody and only raise the total.
    for (int i = 0; i < 7; ++i) input.push_back(candidateOf("pad" + std::to_string(i), 100 + 10 * i));
    M::GroupingOptions options;
    std::vector<int> progress;
    std::vector<std::string> items;
    options.callbacks.onConfirmationProgress = [&](int n) { progress.push_back(n); };
    options.callbacks.onConfirmationItemCompletion = [&](const VideoDupCandidate& c, int done, int total) {
        items.push_back(c.localIdentifier + " " + std::to_string(done) + "/" + std::to_string(total));
    };
    const auto groups = M::groups(input, options, fake.provider());
    ASSERT_EQ(groups.size(), 1U);
    EXPECT_EQ(idsOf(groups[0]), (std::vector<std::string>{"a", "b", "c"}));
    // b joins a (batch of two), then c with a and b (batch of c alone).
    EXPECT_EQ(progress, (std::vector<int>{0, 2, 2, 3}));
    ASSERT_EQ(items.size(), 3U);
    // The total of 10 counts the whole input, including the seven that are never confirmed. Only
    // this entry is checked by its text, because a and b share a batch and their order isn't fixed
    // here.
    EXPECT_EQ(items[2], "c 3/10");
}

TEST(VideoContentMatcherGroups, EmptyInputAndStopsGiveNothing) {
    FakeProvider fake;
    fake.content = {{"a", {7}}, {"b", {7}}};
    EXPECT_TRUE(M::groups({}, {}, fake.provider()).empty());
    // With no candidates there must be no request at all, not merely no group.
    EXPECT_TRUE(fake.asked.empty());

    std::stop_source stop;
    stop.request_stop();
    // The stop comes before the run, so it has to be noticed before the first fingerprint is
    // requested.
    EXPECT_TRUE(M::groups({candidateOf("a", 10), candidateOf("b", 10)}, {}, fake.provider(), stop.get_token()).empty());
    EXPECT_TRUE(fake.asked.empty());

    // A stop while a confirmation batch runs.
    std::stop_source during;
    M::GroupingOptions options;
    // Confirmation starts only after the quick pass has paired a and b, so this stop falls late in
    // the run. Their contents are equal and would form a group; the stopped run returns nothing
    // instead of a partial result.
    options.callbacks.onConfirmationItemStart = [&](const VideoDupCandidate&) { during.request_stop(); };
    EXPECT_TRUE(
        M::groups({candidateOf("a", 10), candidateOf("b", 10)}, options, fake.provider(), during.get_token()).empty());
}

}  // namespace VideoContentMatcherTest
}  // namespace tessary
