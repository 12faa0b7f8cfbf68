/*
 * Follows the search for a clip inside a longer video from rough hints to a confirmed offset,
 * where parent time is clip time plus offset. seeds pairs clip frames with timeline samples that
 * look alike, windows gathers seeds whose offsets agree, and candidatePairs yields the clips and
 * parents worth a closer look. align then tries offsets around a window, and verify compares
 * frames at one offset. FakeMedia replaces decoding and logs the requests, so the tests can also
 * check how much work a step asks for.
 */
#include "core/fingerprint/VideoSegmentMatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "FingerprintFixtures.h"

namespace tessary {
namespace VideoSegmentMatcherTest {

namespace S = VideoSegmentMatcher;
using test::candidateOf;
using test::noiseFingerprint;
using test::noiseFrame;

// Flat, so two of them lie |a - b| / 255 apart.
std::vector<std::uint8_t> thumbOf(int value) {
    return std::vector<std::uint8_t>(192, static_cast<std::uint8_t>(value));
}

// A timeline whose sample j has hash hashes[j] and a flat thumbnail of
// values[j].
VideoTimeline timelineOf(std::vector<double> times, std::vector<std::uint64_t> hashes, std::vector<int> values,
                         int audio = 1) {
    VideoTimeline t;
    t.times = std::move(times);
    t.hashes = std::move(hashes);
    // Each sample adds 192 bytes, so sample j starts at 192 * j. The three input lists must be
    // equally long; nothing here checks it.
    for (const int v : values) {
        const auto thumb = thumbOf(v);
        t.thumbnails.insert(t.thumbnails.end(), thumb.begin(), thumb.end());
    }
    t.audioTrackCount = audio;
    return t;
}

// The pairs are written frame first, while a Seed takes the offset first.
std::vector<S::Seed> seedsAt(std::vector<std::pair<int, double>> frameOffsets, double distance = 0.01) {
    std::vector<S::Seed> out;
    for (const auto& [frame, offset] : frameOffsets) out.push_back({offset, frame, distance});
    return out;
}

TEST(VideoSegmentSeeds, OffsetHashAndThumbnailLimits) {
    // Clip frame 0 at 1.0 s against samples at 0.4, 0.39, 5.0, 6.0 and 7.0.
    const auto parent = timelineOf({0.4, 0.39, 5.0, 6.0, 7.0}, {0, 0, 0xFFFFF, 0x1FFFFF, 0}, {100, 100, 100, 100, 125});
    // The last argument is the largest offset allowed. The sample at 5.0 meets it exactly, 5.0 -
    // 1.0 = 4.0, so the limit includes its end point.
    const auto seeds = S::seeds({1.0}, {0}, {thumbOf(100)}, parent, 4.0);
    // 0.4 gives -0.6 (counts), 0.39 gives -0.61 (does not); 5.0 is the
    // largest offset with 20 differing bits; 6.0 has 21; 7.0 is beyond.
    ASSERT_EQ(seeds.size(), 2U);
    EXPECT_DOUBLE_EQ(seeds[0].offset, -0.6);
    EXPECT_EQ(seeds[1].offset, 4.0);
    EXPECT_EQ(seeds[1].distance, 0.0);

    // Thumbnails 24 apart are 0.0941 away (a seed), 26 apart 0.102 (none).
    const auto near = timelineOf({2.0, 3.0}, {0, 0}, {124, 126});
    // The hashes are equal here, so the thumbnails alone decide.
    const auto found = S::seeds({1.0}, {0}, {thumbOf(100)}, near, 10);
    ASSERT_EQ(found.size(), 1U);
    EXPECT_NEAR(found[0].distance, 24.0 / 255, 1e-12);
}

TEST(VideoSegmentSeeds, WindowsNeedTwoClipFramesWithinOneWindow) {
    EXPECT_TRUE(S::windows({}).empty());
    EXPECT_TRUE(S::windows(seedsAt({{3, 1.0}})).empty());
    // Votes count different clip frames, not seeds: three hits of frame 3 are one vote, and a
    // window needs two.
    EXPECT_TRUE(S::windows(seedsAt({{3, 1.0}, {3, 1.1}, {3, 1.2}})).empty());
    // The offsets lie 1.25 s apart, too far for one window, while the 1.0 s of the next case fits.
    EXPECT_TRUE(S::windows(seedsAt({{2, 10.0}, {5, 11.25}})).empty());

    const auto one = S::windows(seedsAt({{2, 10.0}, {5, 11.0}}));
    ASSERT_EQ(one.size(), 1U);
    // The centre falls on the later seed, not on the mean of 10.5. The spread is the gap between
    // the outermost offsets, 11.0 - 10.0.
    EXPECT_EQ(one[0].center, 11.0);
    EXPECT_EQ(one[0].votes, 2);
    EXPECT_EQ(one[0].spread, 1.0);
    EXPECT_EQ(one[0].probes, (std::vector<int>{2, 5}));
}

TEST(VideoSegmentSeeds, WindowsAreSeparatedAndCapped) {
    auto close = seedsAt({{0, 10.0}, {1, 10.0}}, 0.01);
    auto worse = seedsAt({{2, 11.5}, {3, 11.5}}, 0.05);
    close.insert(close.end(), worse.begin(), worse.end());
    EXPECT_EQ(S::windows(close).size(), 1U) << "centres exactly 1.5 s apart";
    // Elements 2 and 3 are the seeds of worse, appended last. The centres are now 1.51 s apart,
    // just over the limit, and both windows stay.
    close[2].offset = close[3].offset = 11.51;
    EXPECT_EQ(S::windows(close).size(), 2U);

    // Five separated windows; more votes win, and only three survive.
    std::vector<S::Seed> many;
    // Window w lies at w * 10 s and gets frames 0 to w + 1, so it has w + 2 votes: from 2 at 0 s
    // up to 6 at 40 s.
    for (int w = 0; w < 5; ++w)
        for (int f = 0; f <= w + 1 && f < 8; ++f) many.push_back({w * 10.0, f, 0.01});
    const auto best = S::windows(many);
    ASSERT_EQ(best.size(), 3U);
    EXPECT_EQ(best[0].center, 40.0);
    EXPECT_EQ(best[1].center, 30.0);
    EXPECT_EQ(best[2].center, 20.0);

    // Probes: the frames with the fewest seeds over the whole pair.
    const auto probed = S::windows(seedsAt({{1, 5.0}, {4, 5.1}, {6, 5.2}, {1, 20.0}, {4, 30.0}, {4, 40.0}}));
    ASSERT_FALSE(probed.empty());
    // Frame 6 has one seed, frame 1 two and frame 4 three, so 6 and 1 are chosen, rarest first. A
    // frame that fits few places says more about which offset is right.
    EXPECT_EQ(probed[0].probes, (std::vector<int>{6, 1}));
}

TEST(VideoSegmentSeeds, ContainmentTests) {
    const auto clip = candidateOf("clip", 2.0);
    // A parent must be at least 0.25 s longer than the clip. The cases after the limit refuse the
    // clip as its own parent and a portrait parent for a landscape clip.
    EXPECT_TRUE(S::canContain(candidateOf("p", 2.25), clip));
    EXPECT_FALSE(S::canContain(candidateOf("p", 2.24), clip));
    EXPECT_FALSE(S::canContain(candidateOf("clip", 30), clip));
    EXPECT_FALSE(S::canContain(candidateOf("p", 30, 1080, 1920), clip));
}

// Media whose frames the test decides per request; records what was asked.
struct FakeMedia {
    // Gives one frame by identifier, time and position within the request; nullopt stands for a
    // frame that could not be had.
    std::function<std::optional<VideoFrameFingerprint>(const std::string& id, double time, std::size_t index)> frame;
    std::mutex lock;
    // One entry for each frames call, in order, so the size is the number of requests made.
    std::vector<std::pair<std::string, std::vector<double>>> requests;
    // Fails the whole request for "parent" with an empty list, which is a different case from a
    // full list of missing frames.
    bool failParent = false;

    // The functions hold this, so the FakeMedia must outlive the media it hands out.
    VideoSegmentMedia media() {
        VideoSegmentMedia m;
        m.timeline = [](const VideoDupCandidate&, std::stop_token) { return std::optional<VideoTimeline>(); };
        m.frames = [this](const VideoDupCandidate& c, const std::vector<double>& times, std::stop_token) {
            {
                std::lock_guard guard(lock);
                requests.emplace_back(c.localIdentifier, times);
            }
            std::vector<std::optional<VideoFrameFingerprint>> out;
            if (failParent && c.localIdentifier == "parent") return out;
            for (std::size_t i = 0; i < times.size(); ++i) out.push_back(frame(c.localIdentifier, times[i], i));
            return out;
        };
        return m;
    }
};

// The clip's frame i shifted so that it lies `bytes` / 195840 away, with
// the same hash.
VideoFrameFingerprint away(const VideoFrameFingerprint& f, int bytes) {
    VideoFrameFingerprint out = f;
    for (auto& p : out.pixels) {
        // Spends the budget at up to 30 per byte: 6854 is 228 * 30 + 14 and changes 229 bytes. The
        // distance is exact as long as a pixel plus its step fits in a byte.
        const int step = std::min(bytes, 30);
        p = static_cast<std::uint8_t>(p + step);
        bytes -= step;
    }
    return out;
}

TEST(VideoSegmentVerify, QuickAndExtraFrameTable) {
    const S::Clip clip{candidateOf("clip", 16), noiseFingerprint(1, VideoFingerprintPass::quick)};
    const auto parent = candidateOf("parent", 60);
    const auto times = S::clipSampleTimes(clip.candidate);
    // Three quick passes end the check at once, even with 16 extra ones on offer. Rows that reach
    // the extra frames need 18 passes in all: 4 + 14 and 8 + 10 are accepted, 4 + 13 and 8 + 9 are
    // not.
    struct Case {
        int quickPassing;
        // 6854 / 195840 is just under 0.035 and 7050 / 195840 is about 0.036. With eight passes,
        // the lower mean is accepted without extra frames and the higher one is not.
        int quickBytes;  // distance of passing quick pairs
        int extraPassing;
        bool accepted;
        bool asksExtra;
    } cases[] = {
        {3, 0, 16, false, false},  {4, 0, 14, true, true},    {4, 0, 13, false, true},
        {8, 6854, 0, true, false}, {8, 7050, 10, true, true}, {8, 7050, 9, false, true},
    };
    for (const auto& c : cases) {
        FakeMedia fake;
        fake.frame = [&](const std::string& id, double t, std::size_t i) -> std::optional<VideoFrameFingerprint> {
            // Quick times fall on whole seconds here, extra times on quarters.
            const bool extra = std::fmod(t, 1.0) != 0.0;
            if (!extra) {
                // The position in the request picks the clip frame, so the first quickPassing
                // pairs match and the rest get unrelated noise.
                return static_cast<int>(i) < c.quickPassing ? away(clip.quick.frames[i], c.quickBytes)
                                                            : noiseFrame(99, static_cast<int>(i));
            }
            // Clip and parent both draw from seed 50 where an extra pair should match; seed 51
            // makes it differ.
            if (id == "clip") return noiseFrame(50, static_cast<int>(i));
            return static_cast<int>(i) < c.extraPassing ? noiseFrame(50, static_cast<int>(i))
                                                        : noiseFrame(51, static_cast<int>(i));
        };
        const auto media = fake.media();
        EXPECT_EQ(S::verify(clip, times, parent, 2.0, media), c.accepted) << c.quickPassing << " " << c.extraPassing;
        // The clip's quick frames are already at hand, so the first request goes to the parent
        // alone. The extra check asks the clip and the parent once each, which makes three.
        EXPECT_EQ(fake.requests.size(), c.asksExtra ? 3U : 1U) << c.quickPassing << " " << c.extraPassing;
        EXPECT_DOUBLE_EQ(fake.requests.front().second[0], times[0] + 2.0);
    }

    FakeMedia failing;
    failing.failParent = true;
    // These frames would all match, so the refusal can come from nothing but the failed request.
    failing.frame = [&](const std::string&, double, std::size_t i) { return std::optional(clip.quick.frames[i]); };
    EXPECT_FALSE(S::verify(clip, times, parent, 2.0, failing.media()));
}

TEST(VideoSegmentVerify, PassingCountsOnlyPairsThatExist) {
    const auto a = noiseFrame(3, 1);
    const auto b = noiseFrame(4, 1);
    // The positions hold a match, a gap on the left, a gap on the right and a mismatch. The fifth
    // frame on the right has no partner and is left out.
    const auto result = S::passing({a, std::nullopt, a, a}, {a, a, std::nullopt, b, a});
    EXPECT_EQ(result.count, 1);
    // The mean covers both complete pairs, passing or not: (0 + d) / 2. With no complete pair it
    // is 1.0, so missing frames cannot look like a perfect match.
    EXPECT_NEAR(result.mean, a.pixelDistance(b) / 2, 1e-12);
    EXPECT_EQ(S::passing({std::nullopt}, {a}).mean, 1.0);
}

TEST(VideoSegmentAlign, BestOffsetRequestsAreClampedSortedAndScored) {
    const S::Clip clip{candidateOf("clip", 8), noiseFingerprint(2, VideoFingerprintPass::quick)};
    const auto parent = candidateOf("parent", 10);
    const auto times = S::clipSampleTimes(clip.candidate);  // 0.5, 1.5, ..., 7.5
    FakeMedia fake;
    // The parent shows the clip's frames exactly at offset 0.2.
    fake.frame = [&](const std::string&, double t, std::size_t) -> std::optional<VideoFrameFingerprint> {
        for (std::size_t i = 0; i < times.size(); ++i)
            if (std::fabs(t - (times[i] + 0.2)) < 1e-9) return clip.quick.frames[i];
        return noiseFrame(77, static_cast<int>(t * 100));
    };
    const auto media = fake.media();
    // Four steps for two probes make eight times, sent as one request. At step 0.2 both probes
    // meet their own frames, so the score is 0.0.
    const auto best = S::bestOffset(clip, times, parent, 0.0, {0, 7}, {-1.0, 0.0, 0.2, 3.0}, media);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->delta, 0.2);
    EXPECT_EQ(best->score, 0.0);
    // Probe 0 at 0.5 - 1.0 clamps to 0; probe 7 at 7.5 + 3.0 to 9.99; in
    // time order.
    const auto& asked = fake.requests.back().second;
    // Sorting mixes the times of different steps, so each answer has to be led back to its own
    // step and probe; a mix-up would spoil the score checked above.
    ASSERT_EQ(asked.size(), 8U);
    EXPECT_EQ(asked.front(), 0.0);
    EXPECT_EQ(asked.back(), 9.99);
    EXPECT_TRUE(std::is_sorted(asked.begin(), asked.end()));

    // Equal sums: the most negative step. Missing frames count 1.0 each.
    FakeMedia blank;
    blank.frame = [](const std::string&, double, std::size_t) { return std::optional<VideoFrameFingerprint>(); };
    // Both steps score (1.0 + 1.0) / 2 = 1.0, so the tie rule decides.
    const auto none = S::bestOffset(clip, times, parent, 0.0, {0, 7}, {-0.4, 0.4}, blank.media());
    ASSERT_TRUE(none);
    EXPECT_EQ(none->delta, -0.4);
    EXPECT_EQ(none->score, 1.0);
    FakeMedia broken;
    broken.failParent = true;
    broken.frame = blank.frame;
    // An empty answer means the request failed, so there is no best offset at all, unlike the
    // missing frames above, which still give a score.
    EXPECT_FALSE(S::bestOffset(clip, times, parent, 0.0, {0, 7}, {0.0}, broken.media()));
}

TEST(VideoSegmentAlign, CoarseStepsFollowTheWindowSpreadAndOffsetsStayInside) {
    const S::Clip clip{candidateOf("clip", 8), noiseFingerprint(2, VideoFingerprintPass::quick)};
    const auto times = S::clipSampleTimes(clip.candidate);
    // A wider spread leaves the centre less certain and gets more steps. Two probes make 14 times
    // for 7 steps and 26 for 13.
    for (const auto& [spread, steps] : {std::pair{0.0, 7U}, std::pair{1.2, 13U}}) {
        FakeMedia fake;
        fake.frame = [](const std::string&, double t, std::size_t) {
            // Noise from seed 5 has nothing to do with the clip's seed 2, so no step can score
            // well and no finer search may follow.
            return std::optional(noiseFrame(5, static_cast<int>(t * 1000)));
        };
        const S::Pair pair{0, 0, {S::Window{3.0, 2, spread, {1, 2}}}};
        EXPECT_FALSE(S::align(pair, clip, candidateOf("parent", 30), fake.media()));
        ASSERT_EQ(fake.requests.size(), 1U) << "a bad coarse score ends the window";
        EXPECT_EQ(fake.requests[0].second.size(), 2 * steps);
    }

    // The parent shows the clip at offset -0.1 (accepted) or -0.2 (refused).
    for (const auto& [offset, accepted] : {std::pair{-0.1, true}, std::pair{-0.2, false}}) {
        FakeMedia fake;
        fake.frame = [&, offset = offset](const std::string& id, double t,
                                          std::size_t) -> std::optional<VideoFrameFingerprint> {
            if (id == "clip") return noiseFrame(9, 0);
            for (std::size_t i = 0; i < times.size(); ++i)
                if (std::fabs(t - std::max(0.0, times[i] + offset)) < 1e-9) return clip.quick.frames[i];
            return noiseFrame(78, static_cast<int>(t * 1000));
        };
        const S::Pair pair{0, 0, {S::Window{offset, 2, 0.0, {1, 2}}}};
        // Both windows are centred on the exact match, so -0.2 is refused for its offset and not
        // for a poor score. Seeds may reach -0.6 because they are rough; the final offset is held
        // to a tighter limit.
        const auto found = S::align(pair, clip, candidateOf("parent", 9), fake.media());
        EXPECT_EQ(found.has_value(), accepted) << offset;
        if (found) {
            EXPECT_NEAR(*found, offset, 1e-9);
        }
    }
}

TEST(VideoSegmentSearch, NoClipsMeansNoMediaCalls) {
    // Atomic, as the search may call the media from worker threads.
    std::atomic<int> calls{0};
    VideoSegmentMedia media;
    media.timeline = [&](const VideoDupCandidate&, std::stop_token) {
        ++calls;
        return std::optional<VideoTimeline>();
    };
    media.frames = [&](const VideoDupCandidate&, const std::vector<double>&, std::stop_token) {
        ++calls;
        return std::vector<std::optional<VideoFrameFingerprint>>();
    };
    EXPECT_TRUE(S::search({}, {}, {}, media, 2, {}).empty());
    // "short" lasts too little to be a clip, "still" has a screening print where a quick one is
    // needed, and "long" has no print. With no clip left, not even a timeline may be read.
    const std::map<std::string, VideoContentFingerprint> quick{
        {"short", noiseFingerprint(1, VideoFingerprintPass::quick)},
        {"still", noiseFingerprint(1, VideoFingerprintPass::screening)}};
    EXPECT_TRUE(S::search({candidateOf("short", 1.9), candidateOf("still", 10), candidateOf("long", 60)}, quick, {},
                          media, 2, {})
                    .empty());
    EXPECT_EQ(calls.load(), 0);
}

TEST(VideoSegmentSearch, PairsRespectAudioGroupsAndLength) {
    const S::Clip clip{candidateOf("clip", 8), noiseFingerprint(3, VideoFingerprintPass::quick)};
    // A timeline that holds the clip's frames at offset 5.
    const auto times = S::clipSampleTimes(clip.candidate);
    VideoTimeline t;
    for (std::size_t i = 0; i < times.size(); ++i) {
        // Each quick frame becomes a sample 5 s later with its own hash and thumbnail, so all
        // eight frames vote for offset 5.
        t.times.push_back(times[i] + 5);
        t.hashes.push_back(clip.quick.frames[i].hash);
        const auto thumb = clip.quick.frames[i].thumbnail();
        t.thumbnails.insert(t.thumbnails.end(), thumb.begin(), thumb.end());
    }
    t.audioTrackCount = 1;
    // Copied once the samples are in, so the audio track count is the sole difference.
    auto silent = t;
    silent.audioTrackCount = 0;
    const std::vector<S::Parent> parents{{candidateOf("long", 60), t},
                                         {candidateOf("silent", 50), silent},
                                         {candidateOf("grouped", 40), t},
                                         {candidateOf("short", 8.2), t}};
    // "silent" drops out by its audio count, "grouped" because it shares group 0 with the clip,
    // and "short" because 8.2 s is less than 8 + 0.25.
    const auto pairs = S::candidatePairs({clip}, parents, {{"clip", 0}, {"grouped", 0}});
    ASSERT_EQ(pairs.size(), 1U);
    // parent is an index into the parents list, here that of "long".
    EXPECT_EQ(pairs[0].parent, 0U);
    EXPECT_EQ(pairs[0].votes(), 8);
    EXPECT_NEAR(pairs[0].windows[0].center, 5.0, 1e-9);

    std::stop_source stop;
    stop.request_stop();
    // Without groups at least "long" would pair up, so the empty result comes from the stop.
    EXPECT_TRUE(S::candidatePairs({clip}, parents, {}, stop.get_token()).empty());
}

}  // namespace VideoSegmentMatcherTest
}  // namespace tessary
