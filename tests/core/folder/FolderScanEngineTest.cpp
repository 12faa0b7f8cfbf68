/*
 * Exercises the folder scan from its single rules up to whole runs. The early tests hand the
 * grouping and size rules invented files, distances and probes, so that limits can be hit to the
 * byte; the later ones scan real folders of generated clips or small written files. A whole run
 * goes through enumeration, exact duplicates, similar photos and compression in that order, and
 * files given up by one stage must not come back in a later one. Progress, cancelling and
 * crash-report spans are observed through the scan's options, whose callbacks may also steer the
 * run by requesting a stop.
 */
#include "core/folder/FolderScanEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "core/crop/VideoCropPlan.h"
#include "core/folder/FolderMediaScanner.h"
#include "support/RecordingCrashPlatform.h"
#include "support/TempDir.h"
#include "support/media/ClipPatcher.h"
#include "support/media/CopiedFootage.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace FolderScanEngineTest {

namespace fs = std::filesystem;

// Keeps the order of the files, so comparisons made through it check the engine's sorting as well
// as the membership.
std::vector<std::string> urlsOf(const std::vector<FolderMediaFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.url);
    return out;
}

std::string name(const std::string& url) { return fs::path(url).filename().string(); }

// Content decides a group and the path decides its keeper: the shortest path stays, and between
// paths of equal length, such as x.jpg and y.jpg, the alphabetically earlier one does.
TEST(FolderScanEngine, ExactDuplicatesKeepTheShortestPathAndNeverGroupEmptyOrDifferentFiles) {
    test::TempDir dir;
    const auto x = dir.write("a/x.jpg", "same bytes").string();
    const auto y = dir.write("a/y.jpg", "same bytes").string();
    const auto bx = dir.write("a/b/x.jpg", "same bytes").string();
    // Same length, different bytes: a match on size alone would wrongly join these two.
    dir.write("a/diff1.jpg", "other bytes1");
    dir.write("a/diff2.jpg", "other bytes2");
    dir.write("a/empty1.jpg", "");
    dir.write("a/empty2.jpg", "");
    // A Live pair never enters, even with bytes equal to another file.
    dir.write("a/IMG_1.HEIC", "live bytes");
    // The movie beside the HEIC of the same name is what makes it a Live pair. Without it,
    // IMG_1.HEIC and z.heic would be plain byte duplicates and a third group would appear.
    dir.write("a/IMG_1.MOV", "live movie");
    dir.write("a/z.heic", "live bytes");
    const auto zz = dir.write("a/zz.mp4", "video twin").string();
    const auto zy = dir.write("a/zy.mp4", "video twin").string();

    const auto inventory = FolderMediaScanner::inventory((dir / "a").string());
    const auto groups = FolderScanEngine::exactDuplicateGroups(inventory);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].keeper.url, x);
    // The longer path comes last although a/b/x.jpg sorts before a/y.jpg alphabetically: length is
    // compared first.
    EXPECT_EQ(urlsOf(groups[0].removable()), (std::vector{y, bx}));
    EXPECT_EQ(urlsOf(groups[0].members), (std::vector{x, y, bx}));
    // Byte-equal files need no look by the user, unlike the groups of similar videos further down.
    EXPECT_FALSE(groups[0].requiresReview);
    // Both paths are equally long, so zy.mp4 stays because it sorts before zz.mp4, although it was
    // written later.
    EXPECT_EQ(groups[1].keeper.url, zy);
    EXPECT_EQ(urlsOf(groups[1].removable()), (std::vector{zz}));

    EXPECT_EQ(FolderScanEngine::sha256(x), "58100dc8fc06562ce3e578231dc948e083520ee49c4b4ee5a5a28bb4b4003feb");
    EXPECT_FALSE(FolderScanEngine::sha256((dir / "missing.jpg").string()));
}

// Describes a photo without creating it, which suffices for rules that read only the recorded
// fields. `minute` counts from the clock's epoch and matters only where the modification time
// breaks a tie. The video flag is left at its default, so a caller describing a video has to set
// it.
FolderMediaFile photo(std::string url, std::int64_t size, int minute = 0) {
    FolderMediaFile f;
    f.url = std::move(url);
    f.size = size;
    f.modified = std::chrono::system_clock::time_point{} + std::chrono::minutes(minute);
    f.contentType = folderContentType(f.url);
    return f;
}

// The distance function calls every pair it is asked about alike, so whatever stays out of the
// group was kept out by the rules on size and Live pairs.
TEST(FolderScanEngine, SimilarPhotosKeepTheLargestAndNeverTakeTinyPhotosOrLivePairs) {
    FolderInventory inv;
    // The two 5,000,000-byte photos tie on size, and a.jpg wins with the shorter path. The limit
    // for tiny photos lies between 99,999 bytes, left out, and 100,000 bytes, taken in. L.heic is
    // the largest of all and would become the keeper if Live pairs were not excluded.
    inv.files = {photo("/r/b.jpg", 4'000'000, 1), photo("/r/cc.jpg", 5'000'000, 2), photo("/r/a.jpg", 5'000'000, 3),
                 photo("/r/tiny.jpg", 99'999, 4), photo("/r/edge.jpg", 100'000, 5), photo("/r/L.heic", 6'000'000, 6)};
    inv.livePairURLs = {"/r/L.heic", "/r/L.mov"};
    std::vector<std::pair<std::string, std::string>> asked;
    const auto groups = FolderScanEngine::similarPhotoGroups(inv, [&](const std::string& a, const std::string& b) {
        asked.emplace_back(a, b);
        return std::optional<float>(0.1f);
    });
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].keeper.url, "/r/a.jpg") << "largest, then shortest path";
    EXPECT_EQ(urlsOf(groups[0].members),
              (std::vector<std::string>{"/r/a.jpg", "/r/b.jpg", "/r/cc.jpg", "/r/edge.jpg"}));
    // Excluded photos must be dropped before the comparison, not filtered from its result: a
    // distance may cost a decoded picture.
    for (const auto& [a, b] : asked) EXPECT_TRUE(a != "/r/tiny.jpg" && b != "/r/tiny.jpg" && a != "/r/L.heic");

    // The threshold is strict, and the descriptor's calibrated one applies.
    const float t = FolderScanEngine::similarityThreshold();
    EXPECT_FLOAT_EQ(t, 0.35f);
    // A distance equal to the threshold does not group; one 0.001 below it does.
    for (const auto& [d, grouped] : std::vector<std::pair<float, bool>>{{t, false}, {t - 0.001f, true}}) {
        const auto g = FolderScanEngine::similarPhotoGroups(
            inv, [d = d](const std::string&, const std::string&) { return std::optional<float>(d); });
        EXPECT_EQ(!g.empty(), grouped) << d;
    }
    // Equal sizes and path lengths: the earlier modified stays.
    EXPECT_EQ(FolderScanEngine::pickSimilarKeeper({photo("/r/q.jpg", 5, 1), photo("/r/p.jpg", 5, 2)})->url, "/r/q.jpg");
}

// The worker count may change only the speed. A count of 0 must still process all nine photos
// rather than start no worker and return nothing.
TEST(FolderScanEngine, FeaturePrintsAreMadeOnePerPhotoWhateverTheWorkerCount) {
    std::vector<FolderMediaFile> files;
    for (int i = 0; i < 9; ++i) files.push_back(photo("/r/" + std::to_string(i) + ".jpg", 200'000));
    for (const int workers : {0, 1, 3}) {
        // Atomic because the function that makes a print can run on several workers at once.
        std::atomic<int> calls{0};
        const auto prints = FolderScanEngine::featurePrints(files, workers, [&](const std::string& p) {
            ++calls;
            // One photo yields no print. It is left out of the result, hence 8 prints from 9
            // calls, and does not stop the others.
            return p == "/r/4.jpg" ? std::nullopt : std::optional<FeaturePrint>(FeaturePrint{1, {1.0f}});
        });
        EXPECT_EQ(calls.load(), 9) << workers;
        EXPECT_EQ(prints.size(), 8u) << workers;
    }
}

TEST(FolderScanEngine, CompressibleMediaFollowsTheSizeRules) {
    FolderInventory inv;
    // The limit of 3,000,000 bytes is inclusive, and size alone is not enough: the PNG is far
    // above it and still not offered.
    inv.files = {photo("/r/a.jpg", 3'000'000), photo("/r/b.jpg", 2'999'999), photo("/r/c.heic", 3'000'000),
                 photo("/r/d.png", 90'000'000)};
    EXPECT_EQ(urlsOf(FolderScanEngine::compressiblePhotos(inv)), (std::vector<std::string>{"/r/a.jpg", "/r/c.heic"}));

    using FolderScanEngine::FolderVideoProbe;
    // The probe's values are, in order, duration in seconds, video and audio bits per second,
    // short side and whether it can be decoded. An empty saving means the video is not offered at
    // all.
    struct Case {
        std::int64_t size;
        FolderVideoProbe probe;
        VideoQuality quality;
        std::optional<std::int64_t> saving;
    };
    // The saving is the size less the estimated output, which is (video rate + audio rate) *
    // seconds / 8. In the first case 2,000,000 + 128,000 bits over 40 s make 10,640,000 bytes, and
    // 41,943,040 - 10,640,000 = 31,303,040. Rates are capped at the target's but never raised, an
    // unknown video rate of 0 counts as the target's, and an audio rate of 0 adds nothing. A
    // picture already at the target's short side is refused at 41,943,040 bytes, while a 480 one
    // of 62,914,560 bytes is offered.
    const std::vector<Case> cases{
        {41'943'040, {40, 8'000'000, 256'000, 1080, true}, VideoQuality::hd720, 31'303'040},
        {41'943'040, {40, 8'000'000, 256'000, 1080, false}, VideoQuality::hd720, std::nullopt},
        {41'943'040, {40, 8'000'000, 256'000, 720, true}, VideoQuality::hd720, std::nullopt},
        {41'943'040, {40, 8'000'000, 256'000, 720, true}, VideoQuality::sd540, 41'943'040 - (128'000 + 1'000'000) * 5},
        {62'914'560, {40, 8'000'000, 0, 480, true}, VideoQuality::hd720, 62'914'560 - 2'000'000 * 5},
        {59'850'000, {300, 1'500'000, 96'000, 1080, true}, VideoQuality::hd720, std::nullopt},
        {41'943'040, {40, 0, 0, 1080, true}, VideoQuality::hd720, 41'943'040 - 10'000'000},
        {41'943'040, {std::numeric_limits<double>::infinity(), 0, 0, 1080, true}, VideoQuality::hd720, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(FolderScanEngine::slimmableSaving(cases[i].size, cases[i].probe, cases[i].quality), cases[i].saving)
            << "case " << i;
    // Both rates of this clip lie below the caps, so they are used as they are: (1,500,000 +
    // 96,000) * 300 / 8 is exactly 59,850,000. Nothing would be saved, which is why the case
    // expects no offer.
    EXPECT_EQ(FolderScanEngine::estimatedVideoBytes(59'850'000, cases[5].probe, VideoQuality::hd720), 59'850'000);

    // A real clip is probed from its container.
    const auto clip = test::testClip("h264-aac.mp4").string();
    const auto probe = FolderScanEngine::probeVideo(clip);
    ASSERT_TRUE(probe);
    EXPECT_NEAR(probe->duration, 3.0, 0.1);
    EXPECT_EQ(probe->shortSide, 180);
    EXPECT_GT(probe->videoBitrate, 0);
    EXPECT_GT(probe->audioBitrate, 0);
    EXPECT_TRUE(probe->decodable);
    test::TempDir dir;
    // The extension alone does not make a video: contents that cannot be read give no probe
    // instead of one filled with zeros.
    EXPECT_FALSE(FolderScanEngine::probeVideo(dir.write("fake.mp4", "not a video").string()));
}

// The probe's header reading gives the crop what its rule asks: the same
// letterboxed picture with pixels 67:90 wide, or with a clean aperture, is
// refused, and the plain one is not. What the scan lists carries it along.
TEST(FolderScanEngine, TheProbeTellsWhichVideosACropCanBeOfferedOn) {
    using Refusal = VideoCropError::Refusal;
    // A missing refusal means that a crop may be offered.
    const struct {
        const char* clip;
        std::optional<Refusal> refusal;
    } cases[] = {
        {"letterbox-720p.mp4", std::nullopt},
        {"letterbox-720p-sar.mp4", Refusal::pixelAspect},
        {"letterbox-720p-clap.mp4", Refusal::cleanAperture},
    };
    FolderInventory inventory;
    for (const auto& c : cases) {
        const auto probe = FolderScanEngine::probeVideo(test::testClip(c.clip).string());
        ASSERT_TRUE(probe) << c.clip;
        // Without this, a track whose header was never read could pass for one that has nothing to
        // refuse.
        EXPECT_TRUE(probe->cropTrack.described) << c.clip;
        const auto refusal = VideoCropPlan::refusal(probe->cropTrack);
        EXPECT_EQ(refusal ? refusal->refusal : std::nullopt, c.refusal) << c.clip;
        // Listed as large enough to slim, whatever the clip's own size.
        FolderMediaFile file = photo(test::testClip(c.clip).string(), 90'000'000);
        // Needed because `photo` does not set it, and only videos are considered for slimming.
        file.isVideo = true;
        inventory.files.push_back(file);
    }
    const auto listed = FolderScanEngine::slimmableVideos(inventory, VideoQuality::sd540);
    ASSERT_EQ(listed.size(), std::size(cases));
    // Results are matched to `cases` by position, so this also relies on the three equally large
    // files being listed in inventory order.
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const auto refusal = VideoCropPlan::refusal(listed[i].cropTrack);
        EXPECT_EQ(refusal ? refusal->refusal : std::nullopt, cases[i].refusal) << cases[i].clip;
    }
}

// A scan of the generated duplicate-video folder (a base clip, its byte
// copy, a 720p re-encode, an excerpt, and unrelated clips) with a fresh
// cache, on two workers, keeping the video progress it reports.
struct DupFolderScan {
    // Declared before the options, so the folder outlives the store that writes into it.
    test::TempDir cache;
    std::string folder = test::testClip("dupscan/base.mp4").parent_path().string();
    FolderScanEngine::ScanOptions options;
    std::vector<FolderVideoProgress> progress;
    // Guards `progress` while a scan runs on two workers. The tests read the list without it,
    // which is sound only once the scan has returned.
    std::mutex lock;

    DupFolderScan() {
        options.store = VideoFingerprintStore(cache / "VideoFingerprints-v2");
        options.concurrency = 2;
        // The callback holds this object's address, so the fixture must not be copied or moved
        // once it is built.
        options.onVideoProgress = [this](const FolderVideoProgress& p) {
            const std::lock_guard g(lock);
            progress.push_back(p);
        };
    }
};

// A pass's files under way move the analysing progress between its counts:
// within one count the fraction grows with the samples read, never goes
// back, and never falls below done / total nor rises above 1.
TEST(FolderScanEngine, VideoAnalysisProgressMovesWithinEachFileAndNeverGoesBack) {
    DupFolderScan scan;
    (void)FolderScanEngine::scan(scan.folder, scan.options);

    int within = 0;
    std::optional<FolderVideoProgress> before;
    for (const auto& p : scan.progress) {
        // Comparing has counts of its own. Mixing them in would make the analysing fraction seem
        // to jump back.
        if (p.phase != FolderVideoProgress::Phase::analyzing) continue;
        ASSERT_GT(p.total, 0);
        const double counted = static_cast<double>(p.done) / p.total;
        EXPECT_GE(p.fraction, counted);
        EXPECT_LE(p.fraction, 1.0);
        // A new pass starts its count over.
        const bool samePass = before && before->total == p.total && before->done <= p.done;
        if (samePass) {
            EXPECT_GE(p.fraction, before->fraction) << p.done << " of " << p.total;
        }
        // Counts the reports made while a file is still under way. With 1 of 7 files done the
        // count alone gives about 0.143, so a fraction of 0.2 shows samples of the next file being
        // included. A scan that reported only finished files would satisfy the checks above and
        // fail on this counter.
        if (p.done < p.total && p.fraction > counted) ++within;
        before = p;
    }
    EXPECT_GT(within, 0) << "no progress between two files' completions";
}

// The generated duplicate-video folder.
TEST(FolderScanEngine, DuplicateVideosFoldExactCopiesIntoOneGroupToReview) {
    DupFolderScan scan;
    const auto& folder = scan.folder;
    auto& options = scan.options;
    const auto& progress = scan.progress;
    const auto& cache = scan.cache;
    const auto result = FolderScanEngine::scan(folder, options);
    EXPECT_EQ(result.videoCount, 7);
    ASSERT_EQ(result.duplicateGroups.size(), 1u);
    const auto& group = result.duplicateGroups[0];
    // base.mp4 and copy.mp4 are byte-equal and would not need review by themselves. Joined with a
    // re-encode and an excerpt, which are matched by their pictures, the whole group does.
    EXPECT_TRUE(group.requiresReview);
    std::vector<std::string> names;
    for (const auto& m : group.members) names.push_back(name(m.url));
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"base.mp4", "copy.mp4", "excerpt.mp4", "reencoded-720p.mp4"}));
    // Only the excerpt is marked as a part of another video; the re-encode covers the full length.
    ASSERT_EQ(group.segmentURLs.size(), 1u);
    EXPECT_EQ(name(*group.segmentURLs.begin()), "excerpt.mp4");
    EXPECT_EQ(group.videoDurations.size(), 4u);
    // The byte copy must have a duration too, equal to its twin's, even though the two were folded
    // together as exact duplicates.
    EXPECT_EQ(group.videoDurations.at(folder + "/copy.mp4"), group.videoDurations.at(folder + "/base.mp4"));
    EXPECT_TRUE(
        std::ranges::any_of(progress, [](const auto& p) { return p.phase == FolderVideoProgress::Phase::comparing; }));

    // A rerun finds everything in the cache: the same result, no entry written.
    std::map<fs::path, fs::file_time_type> entries;
    // Directories are recorded along with files, so an entry that was added and removed again
    // during the rerun would still show in its folder's time.
    for (const auto& e : fs::recursive_directory_iterator(cache.path())) entries[e.path()] = e.last_write_time();
    EXPECT_FALSE(entries.empty());
    options.onVideoProgress = {};
    EXPECT_EQ(FolderScanEngine::scan(folder, options), result);
    std::map<fs::path, fs::file_time_type> after;
    for (const auto& e : fs::recursive_directory_iterator(cache.path())) after[e.path()] = e.last_write_time();
    // Equal maps mean that no entry was added, dropped or rewritten, so each fingerprint came from
    // the cache.
    EXPECT_EQ(after, entries);
}

// A pan with keyframes 250 pictures apart, its stream copies to MPEG-TS and
// M2TS, a re-encode at 854 wide whose clock starts at 5 s and a VP9 WebM at
// 640 wide are one group to review; two other pans join nothing.
TEST(FolderScanEngine, VideoCopiesInEveryContainerAreOneGroup) {
    // The footage is made from installed photographs; on a machine without them the test is
    // skipped, not failed.
    if (test::footagePhotographs().empty())
        GTEST_SKIP() << "mate-backgrounds is not installed; scripts/install-deps installs it";
    const auto& footage = test::copiedFootage();
    test::TempDir cache;
    FolderScanEngine::ScanOptions options;
    options.store = VideoFingerprintStore(cache / "VideoFingerprints");
    options.concurrency = 2;
    const auto result = FolderScanEngine::scan(footage.folder.string(), options);
    EXPECT_EQ(result.videoCount, 7);
    // A single group also proves that the two unrelated pans did not pair up with each other.
    ASSERT_EQ(result.duplicateGroups.size(), 1u);
    const auto& group = result.duplicateGroups[0];
    EXPECT_TRUE(group.requiresReview);
    std::vector<std::string> urls;
    for (const auto& m : group.members) urls.push_back(m.url);
    EXPECT_EQ(test::CopiedFootage::names(urls),
              (std::vector<std::string>{"copy-640.webm", "original.mp4", "reencoded-854.ts", "stream-copy.m2ts",
                                        "stream-copy.ts"}));
}

// Videos cut inside their media data or without their index are set apart
// as damaged, and offered for nothing else; sound and fragmented movies are
// not, even as copies to review of one another; a byte copy is offered
// once, as a copy.
TEST(FolderScanEngine, DamagedVideosAreFoundByTheirBoxesAndOfferedOnlyAsDamaged) {
    using Kind = FolderDamagedVideo::Kind;
    test::TempDir dir;
    fs::copy_file(test::testClip("h264-aac.mp4"), dir / "sound.mp4");
    fs::copy_file(test::testClip("containers/clip.mov"), dir / "sound.mov");
    fs::copy_file(test::testClip("h264-aac-fragmented.mp4"), dir / "fragmented.mp4");
    // The faststart clip has its index ahead of the media data, so the cut file still opens with a
    // complete index and only its data falls short. That makes it truncated, not without an index.
    test::cutInsideMediaData(test::testClip("h264-aac-faststart.mp4"), dir / "cut.mp4");
    fs::create_directory(dir / "copies");
    fs::copy_file(dir / "cut.mp4", dir / "copies/cut.mp4");
    test::removeMovieBox(test::testClip("h264-aac.mp4"), dir / "no-index.mp4");
    test::cutBeforeMovieBox(test::testClip("h264-aac.mp4"), dir / "cut-before-index.mov");
    // Large enough to slim, and short of its last bytes.
    fs::copy_file(test::testClip("hd1080-large-faststart.mp4"), dir / "large.mp4");
    // Ten missing bytes are enough to count as truncated; there is no tolerance for a small loss.
    fs::resize_file(dir / "large.mp4", fs::file_size(dir / "large.mp4") - 10);
    fs::copy_file(test::testClip("hd1080-large.mp4"), dir / "large-sound.mp4");

    FolderScanEngine::ScanOptions options;
    options.quality = VideoQuality::hd720;
    const auto result = FolderScanEngine::scan(dir.path().string(), options);
    // Keyed by file name alone, so a second damaged cut.mp4 would vanish here unnoticed.
    std::map<std::string, Kind> damaged;
    for (const auto& d : result.damagedVideos) damaged.emplace(name(d.file.url), d.kind);
    EXPECT_EQ(damaged, (std::map<std::string, Kind>{{"cut.mp4", Kind::truncated},
                                                    {"no-index.mp4", Kind::indexMissing},
                                                    {"cut-before-index.mov", Kind::indexMissing},
                                                    {"large.mp4", Kind::truncated}}));
    // Catches what the map hides: the copy in the sub-folder is removable as a duplicate and must
    // not be listed as damaged as well.
    for (const auto& d : result.damagedVideos) EXPECT_EQ(fs::path(d.file.url).parent_path(), dir.path());
    // Looked up by its keeper because the intact clips may form groups of their own, so the
    // position of this one is not fixed.
    const auto copies = std::ranges::find(result.duplicateGroups, dir / "cut.mp4",
                                          [](const FolderDupGroup& g) { return fs::path(g.keeper.url); });
    ASSERT_NE(copies, result.duplicateGroups.end());
    EXPECT_EQ(urlsOf(copies->removable()), (std::vector{(dir / "copies/cut.mp4").string()}));
    std::vector<std::string> slimmable;
    for (const auto& v : result.slimmableVideos) slimmable.push_back(name(v.file.url));
    // large.mp4 is big enough too, but a damaged video is not offered for slimming.
    EXPECT_EQ(slimmable, (std::vector<std::string>{"large-sound.mp4"}));
    EXPECT_FALSE(result.isEmpty());
}

// Traces three photos through the stages: b.jpg goes as a byte copy of a.jpg, a.jpg then goes as
// similar to the larger c/p.jpg, and only c/p.jpg is left to compress.
TEST(FolderScanEngine, ScanReportsStagesInOrderAndKeepsRemovableFilesOutOfLaterStages) {
    test::TempDir dir;
    const auto a = dir.writeSized("a.jpg", 3'000'000).string();
    fs::copy_file(a, dir / "b.jpg");
    // One byte more than a.jpg makes it the similar group's keeper despite its longer path, since
    // size is compared before path length.
    dir.writeSized("c/p.jpg", 3'000'001);
    dir.write("notes.txt", "x");
    std::vector<FolderScanStage> stages;
    FolderScanEngine::ScanOptions options;
    options.onStage = [&](FolderScanStage s) { stages.push_back(s); };
    options.quality = VideoQuality::sd540;
    // Calls all photos identical, so b.jpg would turn up in the similar group if the duplicate
    // stage had not taken it out.
    options.distanceOverride = [](const std::string&, const std::string&) { return std::optional<float>(0.0f); };
    const auto result = FolderScanEngine::scan(dir.path().string(), options);
    EXPECT_EQ(stages, (std::vector{FolderScanStage::enumerate, FolderScanStage::dedup, FolderScanStage::similar,
                                   FolderScanStage::compress}));
    // The counts describe what was found in the folder, including the files that later stages
    // drop.
    EXPECT_EQ(result.photoCount, 3);
    EXPECT_EQ(result.videoCount, 0);
    EXPECT_EQ(result.videoQuality, VideoQuality::sd540);
    ASSERT_EQ(result.duplicateGroups.size(), 1u);
    EXPECT_EQ(result.duplicateGroups[0].keeper.url, a);
    ASSERT_EQ(result.similarGroups.size(), 1u);
    EXPECT_EQ(result.similarGroups[0].keeper.url, (dir / "c/p.jpg").string());
    EXPECT_EQ(urlsOf(result.similarGroups[0].removable()), (std::vector{a}));
    EXPECT_TRUE(result.compressiblePhotos.size() == 1 &&
                result.compressiblePhotos[0].url == (dir / "c/p.jpg").string());

    stages.clear();
    const auto empty = FolderScanEngine::scan((dir / "missing").string(), options);
    // A folder that does not exist is treated as an empty one: all four stages are still reported,
    // and no failure is raised.
    EXPECT_EQ(stages.size(), 4u);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.photoCount + empty.videoCount, 0);
}

// A cancelled scan gives up everything, including groups that earlier stages had already
// completed, so a caller never sees a partial result.
TEST(FolderScanEngine, ACancelDuringAnyStageReturnsTheEmptyResult) {
    const auto folder = test::testClip("dupscan/base.mp4").parent_path().string();
    for (const auto stopAt :
         {FolderScanStage::enumerate, FolderScanStage::dedup, FolderScanStage::similar, FolderScanStage::compress}) {
        std::stop_source stop;
        std::vector<FolderScanStage> stages;
        FolderScanEngine::ScanOptions options;
        options.concurrency = 2;
        options.quality = VideoQuality::low360;
        options.onStage = [&](FolderScanStage s) {
            stages.push_back(s);
            // The stop is requested from inside the stage's own announcement, so it takes effect
            // in that stage without depending on timing.
            if (s == stopAt) stop.request_stop();
        };
        EXPECT_EQ(FolderScanEngine::scan(folder, options, stop.get_token()), FolderScanResult{}) << rawValue(stopAt);
        // The stage that was stopped is the last one announced; no further stage may begin after a
        // stop.
        EXPECT_EQ(stages.back(), stopAt);
    }
    // Inside the video analysis.
    std::stop_source stop;
    FolderScanEngine::ScanOptions options;
    options.concurrency = 2;
    // May be called repeatedly and from a worker; requesting a stop is thread-safe, and repeating
    // it changes nothing.
    options.onVideoProgress = [&](const FolderVideoProgress&) { stop.request_stop(); };
    EXPECT_EQ(FolderScanEngine::scan(folder, options, stop.get_token()), FolderScanResult{});
    EXPECT_TRUE(stop.stop_requested());
}

// Three ways out are covered: a finished scan, a missing folder and a cancelled scan. Each must
// close its span exactly once, and no tag may contain the folder's path.
TEST(FolderScanEngine, EachScanIsOneSpanTaggedWithoutNamesAndFinishedOnEveryWayOut) {
    test::TempDir dir;
    for (int i = 0; i < 12; ++i) dir.write("p" + std::to_string(i) + ".jpg", "photo " + std::to_string(i));
    auto [platform, reporter] = test::RecordingCrashPlatform::startedReporter();
    FolderScanEngine::ScanOptions options;
    // The options hold a plain pointer, so `reporter` has to stay alive through all three scans.
    options.crashReporter = reporter.get();
    (void)FolderScanEngine::scan(dir.path().string(), options);
    (void)FolderScanEngine::scan((dir / "missing").string(), options);
    std::stop_source stop;
    // Set only now, so that the first two scans run to their end. Stopping at the duplicate stage
    // comes after enumeration, when the number of files is already known.
    options.onStage = [&](FolderScanStage s) {
        if (s == FolderScanStage::dedup) stop.request_stop();
    };
    EXPECT_TRUE(FolderScanEngine::scan(dir.path().string(), options, stop.get_token()).isEmpty());

    const auto spans = platform->spans();
    ASSERT_EQ(spans.size(), 3u);
    for (const auto& span : spans) {
        EXPECT_EQ(span.operation, "folder.scan");
        EXPECT_EQ(span.finishes, 1);
        for (const auto& [key, value] : span.tags) EXPECT_EQ(value.find(dir.path().string()), std::string::npos);
    }
    EXPECT_EQ(spans[0].tags.at("volume"), CrashReporter::volumeKind(dir.path()));
    EXPECT_EQ(spans[1].tags.at("volume"), CrashReporter::volumeKind(dir / "missing"));
    // Counts are reported as ranges: 12 photos fall into 10_100 and the missing folder's 0 into
    // <10. The cancelled scan returns an empty result, yet its span keeps the range of the 12
    // files it had listed.
    EXPECT_EQ(spans[0].tags.at("files"), "10_100");
    EXPECT_EQ(spans[1].tags.at("files"), "<10");
    EXPECT_EQ(spans[2].tags.at("files"), "10_100");
}

}  // namespace FolderScanEngineTest
}  // namespace tessary
