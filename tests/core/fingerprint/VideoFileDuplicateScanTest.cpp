#include "core/fingerprint/VideoFileDuplicateScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <limits>

#include "core/fingerprint/VideoFingerprintExtractor.h"
#include "platform/media/VideoFrameSampler.h"
#include "support/TempDir.h"
#include "support/media/CopiedFootage.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace VideoFileDuplicateScanTest {

std::vector<std::filesystem::path> dupscanFolder() {
    const auto folder = test::testClip("dupscan/base.mp4").parent_path();
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string nameOf(const std::string& id) { return std::filesystem::path(id).filename().string(); }

TEST(VideoFileDuplicateScan, FindsCopiesReencodesAndExcerpts) {
    test::TempDir cache;
    VideoFileDuplicateScan::Params params;
    params.files = dupscanFolder();
    ASSERT_EQ(params.files.size(), 7U);
    params.store = VideoFingerprintStore(cache / "VideoFingerprints-v2");
    params.concurrency = 2;
    const auto result = VideoFileDuplicateScan::scan(params);
    EXPECT_EQ(result.candidates.size(), 7U);

    ASSERT_EQ(result.groups.size(), 1U);
    const auto& group = result.groups[0];
    std::vector<std::string> members;
    for (const auto& m : group.members) members.push_back(nameOf(m.localIdentifier));
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members, (std::vector<std::string>{"base.mp4", "copy.mp4", "excerpt.mp4", "reencoded-720p.mp4"}));
    EXPECT_TRUE(group.requiresReview);
    ASSERT_EQ(group.segmentIDs.size(), 1U);
    EXPECT_EQ(nameOf(*group.segmentIDs.begin()), "excerpt.mp4");

    ASSERT_EQ(result.segments.size(), 1U);
    EXPECT_EQ(nameOf(result.segments[0].clipID), "excerpt.mp4");
    EXPECT_NEAR(result.segments[0].offset, 6.0, 0.05);
    // The parent the excerpt was found in keeps the group.
    EXPECT_EQ(group.members.front().localIdentifier, result.segments[0].parentID);
}

TEST(VideoFileDuplicateScan, CandidatesOfFiles) {
    const auto c = VideoFileDuplicateScan::candidate(test::testClip("rotated.mp4"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->pixelWidth, 180) << "shown turned: sides swapped";
    EXPECT_EQ(c->pixelHeight, 320);
    EXPECT_NEAR(c->duration, 2.0, 0.1);
    EXPECT_TRUE(c->modificationDate);
    EXPECT_FALSE(c->isFavorite);
    EXPECT_EQ(c->byteSize, static_cast<std::int64_t>(std::filesystem::file_size(test::testClip("rotated.mp4"))));

    test::TempDir dir;
    EXPECT_FALSE(VideoFileDuplicateScan::candidate(dir.write("notes.mp4", "not a video")));
    EXPECT_FALSE(VideoFileDuplicateScan::candidate(dir / "missing.mp4"));
}

// A video is compared only when which picture it shows, how long it runs and
// how large it is are all known and sane.
TEST(VideoFileDuplicateScan, CandidateRules) {
    struct Case {
        const char* name;
        int videoTracks;
        double duration;
        std::int64_t width, height;
        bool candidate;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"plain", 1, 2.0, 320, 180, true},
        {"largest sane", 1, 2.0, 99'999, 99'999, true},
        {"two picture tracks", 2, 2.0, 320, 180, false},
        {"no picture track", 0, 2.0, 320, 180, false},
        {"infinite length", 1, inf, 320, 180, false},
        {"length not a number", 1, nan, 320, 180, false},
        {"no length", 1, 0.0, 320, 180, false},
        {"100,000 wide", 1, 2.0, 100'000, 180, false},
        {"100,000 high", 1, 2.0, 320, 100'000, false},
        {"no size", 1, 2.0, 0, 0, false},
    };
    for (const auto& c : cases) {
        VideoFileFacts::Facts facts;
        facts.videoTracks = c.videoTracks;
        facts.duration = c.duration;
        facts.pixelWidth = c.width;
        facts.pixelHeight = c.height;
        EXPECT_EQ(VideoFileDuplicateScan::isCandidate(facts), c.candidate) << c.name;
    }
    // Read from a real file: both picture tracks are counted.
    EXPECT_FALSE(VideoFileDuplicateScan::candidate(test::testClip("two-tracks.mp4")));
    EXPECT_TRUE(VideoFileDuplicateScan::candidate(test::testClip("h264-aac.mp4")));
}

// The same three seconds in every common container: each file's duration is
// read, whether its streams or only its container give it, and the remuxed
// and re-encoded copies are found as one group (the transport stream's clock
// starts anywhere and its seeks land between keyframes).
TEST(VideoFileDuplicateScan, EveryContainerIsMeasuredAndGrouped) {
    VideoFileDuplicateScan::Params params;
    for (const char* ext : {"mp4", "mov", "mkv", "webm", "ts"}) {
        const auto file = test::testClip(std::string("containers/clip.") + ext);
        const auto c = VideoFileDuplicateScan::candidate(file);
        ASSERT_TRUE(c) << ext;
        EXPECT_NEAR(c->duration, 3.0, 0.1) << ext;
        EXPECT_EQ(c->pixelWidth, 320) << ext;
        params.files.push_back(file);
    }
    test::TempDir cache;
    params.store = VideoFingerprintStore(cache / "VideoFingerprints-v2");
    params.concurrency = 2;
    const auto result = VideoFileDuplicateScan::scan(params);
    ASSERT_EQ(result.groups.size(), 1U);
    std::vector<std::string> members;
    for (const auto& m : result.groups[0].members) members.push_back(nameOf(m.localIdentifier));
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members, (std::vector<std::string>{"clip.mkv", "clip.mov", "clip.mp4", "clip.ts", "clip.webm"}));
}

// Footage in a transport stream with a keyframe every ten seconds and a
// clock that starts late, beside a VP9 copy scaled to 640 wide; the same as
// an M2TS beside an MP4 copy scaled to 854 wide: each pair is one group.
TEST(VideoFileDuplicateScan, LongGopTransportStreamsAreGroupedWithTheirCopies) {
    VideoFileDuplicateScan::Params params;
    for (const char* name : {"garden.ts", "garden_copy_640.webm", "museum.m2ts", "museum_copy_854.mp4"})
        params.files.push_back(test::testClip(std::string("dupts/") + name));
    test::TempDir cache;
    params.store = VideoFingerprintStore(cache / "VideoFingerprints-v2");
    params.concurrency = 2;
    const auto result = VideoFileDuplicateScan::scan(params);
    std::vector<std::vector<std::string>> groups;
    for (const auto& g : result.groups) {
        std::vector<std::string> members;
        for (const auto& m : g.members) members.push_back(nameOf(m.localIdentifier));
        std::sort(members.begin(), members.end());
        groups.push_back(members);
    }
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(groups, (std::vector<std::vector<std::string>>{{"garden.ts", "garden_copy_640.webm"},
                                                             {"museum.m2ts", "museum_copy_854.mp4"}}));
}

// How far apart two confirmation prints are, frame by frame: the largest
// pixel distance and Hamming distance of a frame pair, and the mean pixel
// distance, the three quantities the content match bounds.
struct PrintDistance {
    double worstPixels = 0;
    int worstBits = 0;
    double meanPixels = 0;
};

PrintDistance distance(const VideoContentFingerprint& a, const VideoContentFingerprint& b) {
    PrintDistance d;
    for (std::size_t i = 0; i < a.frames.size() && i < b.frames.size(); ++i) {
        const double pixels = a.frames[i].pixelDistance(b.frames[i]);
        d.worstPixels = std::max(d.worstPixels, pixels);
        d.worstBits = std::max(d.worstBits, hammingDistance(a.frames[i].hash, b.frames[i].hash));
        d.meanPixels += pixels / static_cast<double>(a.frames.size());
    }
    return d;
}

// A pan across a photograph with a keyframe every 250 pictures and its
// copies: stream copies into MPEG-TS and M2TS (their clocks start at 1.4 s,
// their seeks go by decode time), a re-encode at 854 wide whose clock starts
// at 5 s and a VP9 re-encode at 640 wide are one group; two pans across
// other photographs join nothing. Each file is read once for all its
// passes: the scan decodes no more pictures than the files hold.
//
// Measured on the confirmation prints (16 frames) when this was written:
// between copies at most 0.0020 pixel distance and 4 bits in any frame
// (0.0015 on average); between different clips at least 0.25 pixel
// distance on average, and 0.31 in the most different frame. The smallest
// distance between different clips is over a hundred times the largest
// between copies; the match's limits (0.055 and 16 bits a frame, 0.035 on
// average) sit well inside the gap, and the assertions below keep copies
// within half of each and different clips beyond twice the average's.
TEST(VideoFileDuplicateScan, CopiesInEveryContainerAreOneGroupWithAClearMargin) {
    if (test::footagePhotographs().empty())
        GTEST_SKIP() << "mate-backgrounds is not installed; scripts/install-deps installs it";
    const auto& footage = test::copiedFootage();
    test::TempDir cache;
    VideoFileDuplicateScan::Params params;
    params.files = footage.all();
    params.store = VideoFingerprintStore(cache / "VideoFingerprints");
    params.concurrency = 2;
    const auto decodedBefore = VideoFrameSampler::decodedFrameCount();
    const auto result = VideoFileDuplicateScan::scan(params);
    const auto decoded = VideoFrameSampler::decodedFrameCount() - decodedBefore;
    ASSERT_EQ(result.candidates.size(), 7U);
    ASSERT_EQ(result.groups.size(), 1U);
    std::vector<std::string> members;
    for (const auto& m : result.groups[0].members) members.push_back(m.localIdentifier);
    EXPECT_EQ(test::CopiedFootage::names(members),
              (std::vector<std::string>{"copy-640.webm", "original.mp4", "reencoded-854.ts", "stream-copy.m2ts",
                                        "stream-copy.ts"}));
    EXPECT_LE(decoded, static_cast<std::uint64_t>(footage.picturesPerClip) * footage.all().size());

    std::vector<VideoContentFingerprint> prints;
    for (const auto& file : footage.all()) {
        const auto c = VideoFileDuplicateScan::candidate(file);
        ASSERT_TRUE(c) << file;
        const auto print =
            VideoFingerprintExtractor::extract(file, c->duration, VideoFingerprintPass::confirmation, std::nullopt);
        ASSERT_TRUE(print) << file;
        prints.push_back(*print);
    }
    PrintDistance copies;
    double differentMean = 1.0;
    double differentWorst = 1.0;
    const std::size_t copyCount = footage.copies.size();
    for (std::size_t i = 0; i < prints.size(); ++i) {
        for (std::size_t j = i + 1; j < prints.size(); ++j) {
            const auto d = distance(prints[i], prints[j]);
            if (i < copyCount && j < copyCount) {
                copies.worstPixels = std::max(copies.worstPixels, d.worstPixels);
                copies.worstBits = std::max(copies.worstBits, d.worstBits);
                copies.meanPixels = std::max(copies.meanPixels, d.meanPixels);
            } else {
                differentMean = std::min(differentMean, d.meanPixels);
                differentWorst = std::min(differentWorst, d.worstPixels);
            }
        }
    }
    // Copies stay within half of every limit, different clips beyond twice
    // the mean's limit.
    EXPECT_LE(copies.worstPixels, VideoContentFingerprint::kMaxFrameDistance / 2);
    EXPECT_LE(copies.worstBits, VideoContentFingerprint::kMaxFrameHamming / 2);
    EXPECT_LE(copies.meanPixels, VideoContentFingerprint::kMaxMeanDistance / 2);
    EXPECT_GE(differentMean, VideoContentFingerprint::kMaxMeanDistance * 2);
    EXPECT_GE(differentWorst, VideoContentFingerprint::kMaxFrameDistance * 2);
    std::cout << "copies: worst frame " << copies.worstPixels << " (" << copies.worstBits << " bits), mean "
              << copies.meanPixels << "; different clips: mean " << differentMean << ", worst frame " << differentWorst
              << "\n";
}

TEST(VideoFileDuplicateScan, ACancelledScanReturnsNothing) {
    for (const int stage : {0, 1, 2}) {
        std::stop_source stop;
        VideoFileDuplicateScan::Params params;
        params.files = dupscanFolder();
        params.concurrency = 2;
        if (stage == 0) stop.request_stop();
        if (stage == 1) params.callbacks.onQuickItemStart = [&](const VideoDupCandidate&) { stop.request_stop(); };
        if (stage == 2)
            params.callbacks.onSegmentSearchItemStart = [&](const VideoDupCandidate&) { stop.request_stop(); };
        const auto result = VideoFileDuplicateScan::scan(params, stop.get_token());
        EXPECT_TRUE(result.candidates.empty() && result.groups.empty() && result.segments.empty()) << stage;
    }
}

}  // namespace VideoFileDuplicateScanTest
}  // namespace tessary
