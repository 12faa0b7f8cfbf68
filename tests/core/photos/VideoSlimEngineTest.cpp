/*
 * Pins the figures and limits that decide which library videos are offered for slimming. The
 * checks follow the path of a scan: a rough look at dimensions and size picks candidates, track
 * rates give an estimated output per preset, and the saving decides whether a video stays. The
 * last test runs the whole path over a fake library with a counting probe. Many values sit exactly
 * on a limit or one unit beside it, so a changed comparison or rounding shows up here.
 */
#include "core/photos/VideoSlimEngine.h"

#include <gtest/gtest.h>

#include "FakeVideoLibrary.h"

namespace tessary {
namespace VideoSlimEngineTest {

using test::libraryVideo;
using VideoSlimEngine::TrackRates;

TEST(VideoSlimEngine, EstimatesAndTheKeepRuleFollowTheTable) {
    struct Case {
        const char* what;
        std::int64_t bytes;
        double duration;
        TrackRates rates;
        std::int64_t hd720, sd540, low360;
        bool kept;
    };
    // An estimate is (video rate, at most the preset's, plus audio rate) x duration / 8, with
    // preset rates of 2,000,000, 1,000,000 and 600,000. First row, hd720: (2,000,000 + 128,000) x
    // 60 / 8 = 15,960,000. Fractions are dropped: 599,999 x 100 / 8 = 7,499,987.5 gives 7,499,987.
    // In the capped row a video rate of 0 does not count as zero, since audio alone would give
    // 19,200,000; even low360's rate gives 64,200,000, above the file's size.
    const Case cases[] = {
        {"1080p minute", 100'000'000, 60, {12'000'000, 128'000}, 15'960'000, 8'460'000, 5'460'000, true},
        {"saving below 20 MiB", 60'000'000, 180, {2'400'000, 96'000}, 47'160'000, 24'660'000, 15'660'000, false},
        {"ratio 0.1328", 160'000'000, 600, {1'850'000, 0}, 138'750'000, 75'000'000, 45'000'000, false},
        {"ratio 0.15625", 160'000'000, 600, {1'800'000, 0}, 135'000'000, 75'000'000, 45'000'000, true},
        // A track already below a preset's rate keeps its own rate there;
        // at exactly the preset's rate both give the same figure.
        {"rate boundary", 100'000'000, 100, {1'000'000, 0}, 12'500'000, 12'500'000, 7'500'000, true},
        {"rate just below", 100'000'000, 100, {599'999, 0}, 7'499'987, 7'499'987, 7'499'987, true},
        // An estimate above the size is capped at the size.
        {"capped", 30'000'000, 600, {0, 256'000}, 30'000'000, 30'000'000, 30'000'000, false},
    };
    for (const auto& c : cases) {
        const auto e = VideoSlimEngine::estimates(c.bytes, c.duration, c.rates);
        EXPECT_EQ(e.at("hd720"), c.hd720) << c.what;
        EXPECT_EQ(e.at("sd540"), c.sd540) << c.what;
        EXPECT_EQ(e.at("low360"), c.low360) << c.what;
        // The saving is judged on hd720, the largest estimate: the 0.1328 row is refused although
        // low360 would save 115,000,000 of 160,000,000 bytes.
        const auto asset =
            VideoSlimEngine::assess(libraryVideo("v", 1920, 1080, c.duration, c.bytes), c.bytes, c.rates);
        EXPECT_EQ(asset.has_value(), c.kept) << c.what;
    }
    // No duration, no estimates: the whole size counts as saving.
    EXPECT_TRUE(VideoSlimEngine::estimates(100, 0, {1, 1}).empty());
    // With the whole size as saving the ratio is 1, so the 20 MiB minimum alone decides, to the
    // byte.
    EXPECT_TRUE(VideoSlimEngine::assess(libraryVideo("v", 1920, 1080, 0, 20'971'520), 20'971'520, {}).has_value());
    EXPECT_FALSE(VideoSlimEngine::assess(libraryVideo("v", 1920, 1080, 0, 20'971'519), 20'971'519, {}).has_value());
}

// A slimming entry names the file where the library keeps it: its path in the
// folder when the library tells it, else its video's file name.
TEST(VideoSlimEngine, AnEntryKnowsWhereItsFileLies) {
    auto video = libraryVideo("7C1E", 1920, 1080, 300, 400'000'000);
    EXPECT_EQ(VideoSlimEngine::relativePathOf(video), "7C1E.mov");
    video.relativePath = "2023/Summer/beach.mov";
    const auto entry = VideoSlimEngine::assess(video, 400'000'000, {});
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->relativePath, "2023/Summer/beach.mov");
    EXPECT_EQ(entry->fileName(), "beach.mov");
    EXPECT_EQ(entry->folder(), "2023/Summer");
    // With neither a path nor a resource to take a name from, the result is an empty string.
    video.relativePath.reset();
    video.resources.clear();
    EXPECT_EQ(VideoSlimEngine::relativePathOf(video), "");
}

TEST(VideoSlimEngine, SavingOfExactlyTheThresholdsPasses) {
    auto withSaving = [](std::int64_t size, std::int64_t saving) {
        VideoAsset a;
        a.byteSize = size;
        a.duration = 1;
        // Setting hd720 alone is enough, as the verdict rests on that estimate.
        a.estimatedOutputs["hd720"] = size - saving;
        return VideoSlimEngine::worthSlimming(a);
    };
    // 20,971,520 bytes is 20 MiB. The ratio here is about 0.21, well over 0.15, so the byte limit
    // decides; in the 200,000,000 cases the saving is well over 20 MiB and the ratio decides.
    EXPECT_TRUE(withSaving(100'000'000, 20'971'520));
    EXPECT_FALSE(withSaving(100'000'000, 20'971'519));
    EXPECT_TRUE(withSaving(200'000'000, 30'000'000));  // a ratio of exactly 0.15
    EXPECT_FALSE(withSaving(200'000'000, 29'999'999));
}

TEST(VideoSlimEngine, CandidatesByShortSideOrBySizeFrom50MiB) {
    EXPECT_FALSE(VideoSlimEngine::isCandidate(libraryVideo("a", 1280, 720, 10, 40'000'000)));
    EXPECT_TRUE(VideoSlimEngine::isCandidate(libraryVideo("a", 1280, 720, 10, 52'428'800)));
    EXPECT_FALSE(VideoSlimEngine::isCandidate(libraryVideo("a", 720, 1280, 10, 52'428'799)));
    // One pixel over 720 on the short side qualifies at any size, even one byte. At 720 or below,
    // in either orientation, the file needs 52,428,800 bytes, and an unknown size does not
    // qualify.
    EXPECT_TRUE(VideoSlimEngine::isCandidate(libraryVideo("a", 1280, 721, 10, 1)));
    EXPECT_FALSE(VideoSlimEngine::isCandidate(libraryVideo("a", 1280, 720, 10, std::nullopt)));
    // The size is that of the first video resource that has one.
    auto edited = libraryVideo("a", 640, 480, 10, std::nullopt);
    // Larger than the video added next, but skipped because it is not a video resource.
    edited.resources.push_back({PhotoResourceType::adjustmentData, std::nullopt, 99'000'000});
    edited.resources.push_back({PhotoResourceType::fullSizeVideo, std::nullopt, 60'000'000});
    EXPECT_EQ(VideoSlimEngine::roughBytes(edited), 60'000'000);
}

TEST(VideoSlimEngine, ScanKeepsLocalVideosWorthItLargestFirst) {
    test::FakeVideoLibrary lib;
    auto add = [&](std::string id, std::int64_t w, std::int64_t h, std::int64_t bytes, int day, bool local = true) {
        lib.videos.push_back(libraryVideo(id, w, h, 60, bytes, day));
        VideoFileSnapshot snap;
        snap.size = bytes;
        // A video without an entry here is listed by the library but has no local file to probe.
        if (local) lib.files[id] = PhotoVideoFile{"/library/" + id + ".mov", snap};
    };
    add("older-equal", 1920, 1080, 100'000'000, 1);
    add("newer-equal", 1920, 1080, 100'000'000, 3);
    add("largest", 3840, 2160, 300'000'000, 2);
    add("cloud-only", 3840, 2160, 400'000'000, 4, false);
    add("small-720p", 1280, 720, 40'000'000, 5);  // not a candidate: never opened
    add("not-worth", 1920, 1080, 16'000'000, 6);  // saves too little
    int probes = 0;
    const auto found = VideoSlimEngine::scanLargeVideos(lib, [&](const std::filesystem::path&) {
        ++probes;
        return std::optional<TrackRates>(TrackRates{12'000'000, 128'000});
    });
    std::vector<std::string> ids;
    for (const auto& v : found) ids.push_back(v.localIdentifier);
    // Equal sizes are ordered newest first: day 3 comes before day 1.
    EXPECT_EQ(ids, (std::vector<std::string>{"largest", "newer-equal", "older-equal"}));
    // Probed are the three kept videos and "not-worth", which drops out only after its rates are
    // known: 16,000,000 - 15,960,000 saves just 40,000 bytes.
    EXPECT_EQ(probes, 4);
    EXPECT_EQ(found[0].estimatedOutputs.at("hd720"), 15'960'000);

    std::stop_source stop;
    stop.request_stop();
    // The library still holds three videos worth slimming, so the empty result comes from the stop
    // requested beforehand.
    EXPECT_TRUE(VideoSlimEngine::scanLargeVideos(lib, {}, stop.get_token()).empty());
}

}  // namespace VideoSlimEngineTest
}  // namespace tessary
