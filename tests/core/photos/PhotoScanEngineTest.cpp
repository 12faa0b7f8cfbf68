#include "core/photos/PhotoScanEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "CraftedPictures.h"
#include "PhotoFixtures.h"
#include "PhotoLibraryFixture.h"
#include "StillPictures.h"
#include "core/photos/PhotoCleaner.h"
#include "core/photos/PhotoFolderLibrary.h"
#include "platform/image/ImageCodec.h"
#include "support/BoundedRun.h"

namespace tessary {
namespace PhotoScanEngineTest {
namespace fs = std::filesystem;
using test::LibraryFixture;
using test::makeScene;

constexpr std::int64_t kCompressibleMin = 200'000;

// A library with a pair of copies, a favourite copy, a burst with a
// screenshot among its shots, a lone screenshot, a blurry photo, a Live
// Photo and one large JPEG; every other photo is far apart in time.
struct ScanFixture {
    LibraryFixture f;
    PhotoFolderLibrary library{f.options()};
    std::map<std::string, std::string> ids;  // file name -> identifier

    ScanFixture() {
        const auto dup = f.writeJpeg("dup1.jpg", makeScene(101), "2024:01:01 08:00:00");
        fs::copy_file(dup, f.root() / "dup2.jpg");
        const auto fav = f.writeJpeg("fav_a.jpg", makeScene(102), "2024:01:02 08:00:00");
        fs::copy_file(fav, f.root() / "fav_b.jpg");
        const Image burst = makeScene(103);
        f.writeJpeg("burst/b1.jpg", burst, "2024:01:03 09:00:00");
        f.writeJpeg("burst/b2.jpg", test::shifted(burst, 0.02, 0.01), "2024:01:03 09:00:02");
        f.writeJpeg("burst/b3.jpg", test::brightened(burst, 1.1), "2024:01:03 09:00:04");
        f.writeJpeg("burst/Screenshot burst.jpg", test::cropped(burst, 0.03, 9), "2024:01:03 09:00:06");
        // Within the burst's window but another scene: compared, not linked.
        f.writeJpeg("burst/other.jpg", makeScene(108), "2024:01:03 09:00:10");
        f.writeJpeg("Screenshot alone.jpg", makeScene(104), "2024:01:04 10:00:00");
        // A heavier blur of so small a JPEG leaves mostly its coding noise,
        // which the score reads as detail.
        f.writeJpeg("blurry.jpg", test::blurred(makeScene(105), 3), "2024:01:05 10:00:00");
        f.writeJpeg("live.jpg", makeScene(106), "2024:01:06 10:00:00");
        f.writeBytes("live.mov", "a short video");
        f.writeJpeg("big.jpg", makeScene(107, 800, 600), "2024:01:07 10:00:00", 98);
        for (const auto& r : library.fetchAssets()) ids[*r.originalFilename] = r.localIdentifier;
        EXPECT_TRUE(library.setFavorite(ids.at("fav_b.jpg"), true));
    }
    std::int64_t size(const std::string& rel) const { return static_cast<std::int64_t>(fs::file_size(f.root() / rel)); }
    PhotoScanConfig config() const {
        PhotoScanConfig c;
        c.compressibleMinBytes = kCompressibleMin;
        return c;
    }
    fs::path storeDir() const { return f.root().parent_path() / (f.root().filename().string() + "-store"); }
};

std::vector<std::string> idsOf(const std::vector<PhotoAsset>& assets) {
    std::vector<std::string> out;
    for (const auto& a : assets) out.push_back(a.localIdentifier);
    return out;
}

TEST(PhotoScanEngine, SortsAFixtureLibraryIntoTheExpectedCategoriesAndARescanAnalysesNothing) {
    ScanFixture s;
    ASSERT_GE(s.size("big.jpg"), kCompressibleMin);
    ASSERT_LT(s.size("fav_a.jpg"), kCompressibleMin);
    const auto& id = s.ids;

    test::CountingLibrary counting(s.library);
    FeatureStore store(s.storeDir());
    PhotoScanEngine engine(counting, store, s.config());
    std::vector<std::string> progress;
    auto result = engine.scan([&](const std::string& text) { progress.push_back(text); });
    ASSERT_TRUE(result);
    EXPECT_EQ(progress.size(), 5u);
    EXPECT_EQ(counting.digests, 2);  // only the size collision of the two copies

    std::vector<PhotoFindingKind> kinds;
    for (const auto& c : *result) kinds.push_back(c.kind);
    using K = PhotoFindingKind;
    ASSERT_EQ(kinds, (std::vector{K::exactDuplicate, K::similar, K::screenshot, K::blurry, K::liveSlimmable,
                                  K::compressible}));
    const auto& exact = (*result)[0].clusters;
    ASSERT_EQ(exact.size(), 1u);
    EXPECT_EQ(idsOf(exact[0].members), (std::vector{id.at("dup1.jpg"), id.at("dup2.jpg")}));
    EXPECT_EQ(exact[0].recommendedKeepID, id.at("dup1.jpg"));
    EXPECT_EQ(exact[0].reclaimableBytes, s.size("dup2.jpg"));

    const auto& similar = (*result)[1].clusters;
    ASSERT_EQ(similar.size(), 1u);
    const std::vector<std::string> burst = {"b1.jpg", "b2.jpg", "b3.jpg", "Screenshot burst.jpg"};
    std::vector<std::string> burstIds;
    std::int64_t total = 0, largest = 0;
    std::string keeper;
    for (const auto& name : burst) {
        burstIds.push_back(id.at(name));
        const auto bytes = s.size("burst/" + name);
        total += bytes;
        if (bytes > largest) {
            largest = bytes;
            keeper = id.at(name);
        }
    }
    EXPECT_EQ(idsOf(similar[0].members), burstIds);
    EXPECT_EQ(similar[0].recommendedKeepID, keeper);
    EXPECT_EQ(similar[0].reclaimableBytes, total - largest);

    EXPECT_EQ(idsOf((*result)[2].items), (std::vector{id.at("Screenshot alone.jpg")}));
    EXPECT_EQ(idsOf((*result)[3].items), (std::vector{id.at("blurry.jpg")}));
    EXPECT_EQ(idsOf((*result)[4].items), (std::vector{id.at("live.jpg")}));
    EXPECT_EQ((*result)[4].action, PhotoAction::convertLiveToStill());
    EXPECT_EQ(idsOf((*result)[5].items), (std::vector{id.at("big.jpg")}));
    EXPECT_EQ((*result)[5].action, PhotoAction::recompress(PhotoQuality::high));
    EXPECT_EQ((*result)[5].reclaimableBytes(), std::llround(double(s.size("big.jpg")) * 0.25));
    const int analysed = counting.thumbnails;
    // All 13 photos but the two copies and the skipped favourite, and the
    // four shots of the burst once more for the check of their scene.
    EXPECT_EQ(analysed, 14);

    // A second scan over a fresh store on the same files: nothing is decoded or hashed again.
    test::CountingLibrary again(s.library);
    FeatureStore reloaded(s.storeDir());
    PhotoScanEngine second(again, reloaded, s.config());
    auto rescan = second.scan({});
    ASSERT_TRUE(rescan);
    EXPECT_EQ(again.thumbnails, 0);
    EXPECT_EQ(again.digests, 0);
    ASSERT_EQ(rescan->size(), result->size());
    EXPECT_EQ((*rescan)[1].clusters[0].id, similar[0].id);
}

TEST(PhotoScanEngine, AnOutdatedPrintIsAnalysedAgainAndAnEditedPhotoToo) {
    ScanFixture s;
    {
        FeatureStore store(s.storeDir());
        ASSERT_TRUE(PhotoScanEngine(s.library, store, s.config()).scan({}));
    }
    // One entry's print becomes another version's; one photo is rewritten.
    {
        FeatureStore store(s.storeDir());
        const auto refs = s.library.fetchAssets();
        for (const auto& r : refs) {
            if (r.originalFilename != "blurry.jpg") continue;
            auto e = store.entry(r.localIdentifier, *r.modificationDate);
            ASSERT_TRUE(e);
            auto print = decodeFeaturePrint(*e->featurePrintBase64);
            print->version += 1;
            e->featurePrintBase64 = encodeFeaturePrint(*print);
            store.put(r.localIdentifier, *e);
        }
        store.save();
    }
    s.f.writeJpeg("live.jpg", makeScene(109), "2024:01:06 10:00:00");
    test::CountingLibrary counting(s.library);
    FeatureStore store(s.storeDir());
    ASSERT_TRUE(PhotoScanEngine(counting, store, s.config()).scan({}));
    EXPECT_EQ(counting.thumbnails, 2);
}

TEST(PhotoScanEngine, APhotoWithoutLocalDataIsNeitherSimilarNorBlurryAndIsTriedAgain) {
    LibraryFixture f;
    const Image shot = makeScene(301);
    f.writeJpeg("a.jpg", shot, "2024:02:02 10:00:00");
    // A stand-in of a cloud-synced copy of the same shot: a size, no data.
    f.writeBytes("b.jpg", "");
    fs::resize_file(f.root() / "b.jpg", 40'000);
    PhotoFolderLibrary library(f.options());
    const fs::path storeDir = f.root().string() + "-store";
    for (int run = 0; run < 2; ++run) {
        test::CountingLibrary counting(library);
        FeatureStore store(storeDir);
        auto result = PhotoScanEngine(counting, store).scan({});
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->empty());
        EXPECT_EQ(counting.thumbnails, run == 0 ? 2 : 1);
    }
}

TEST(PhotoScanEngine, AScanCanBeCancelledAndASecondScanWhileOneRunsIsRefused) {
    ScanFixture s;
    FeatureStore store(s.storeDir());
    PhotoScanEngine engine(s.library, store, s.config());
    std::stop_source stop;
    std::optional<std::expected<std::vector<PhotoCategoryResult>, PhotoScanStop>> nested;
    auto result = engine.scan(
        [&](const std::string&) {
            if (!nested) nested = engine.scan({});
            stop.request_stop();
        },
        stop.get_token());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), PhotoScanStop::cancelled);
    ASSERT_TRUE(nested && !*nested);
    EXPECT_EQ(nested->error(), PhotoScanStop::alreadyRunning);
    // Once it has returned, the engine scans again.
    EXPECT_TRUE(engine.scan({}));
}

// A library of pictures that claim far more than their files hold, one of
// 121 megapixels of real-looking data and one ordinary photo: the scan ends
// quickly and in little memory, and offers to re-encode only the ordinary
// photo, the one picture the encoder can take.
TEST(PhotoScanEngine, PicturesThatExpandEndTheScanQuicklyInLittleMemory) {
    LibraryFixture f;
    f.writeBytes("grid.heic", test::expandingHeifGrid());
    f.writeBytes("padded grid.heic", test::expandingHeifGrid(64 << 10));
    f.writeBytes("cut.jpg", test::expandingJpeg(makeScene(111, 512, 512), 14142, 4000, 64 << 10));
    f.writeBytes("huge.jpg", test::expandingJpeg(makeScene(112, 1024, 1024), 11000, 40'000, 48'000));
    f.writeJpeg("plain.jpg", makeScene(113));
    PhotoFolderLibrary library(f.options());
    const std::string plain = test::idNamed(library.fetchAssets(), "plain.jpg");
    const auto outcome = test::boundedRun([&] {
        FeatureStore store(f.root().parent_path() / (f.root().filename().string() + "-store"));
        PhotoScanConfig config;
        config.compressibleMinBytes = 0;
        PhotoScanEngine engine(library, store, config);
        const auto result = engine.scan({});
        if (!result) return 1;
        for (const auto& category : *result) {
            if (category.kind != PhotoFindingKind::compressible) continue;
            return idsOf(category.items) == std::vector{plain} ? 0 : 2;
        }
        return 3;
    });
    EXPECT_TRUE(outcome.within(test::kHostileMemoryBound)) << outcome.peakGrowthBytes;
    EXPECT_EQ(outcome.result, 0);
}

// A photo of one pixel beside a small one of its colour: the similar-photo
// check compares them without aborting the scan.
TEST(PhotoScanEngine, AOnePixelPhotoBesideASmallOneEndsTheScan) {
    LibraryFixture f;
    const auto flat = [](int side) {
        return Image{side, side, std::vector<std::uint8_t>(std::size_t(side) * side * 3, 20)};
    };
    f.writeBytes("dot.png", test::stillBytes(flat(1), "png"));
    f.writeBytes("square.png", test::stillBytes(flat(64), "png"));
    PhotoFolderLibrary library(f.options());
    const auto outcome = test::boundedRun([&] {
        FeatureStore store(f.root().parent_path() / (f.root().filename().string() + "-store"));
        PhotoScanEngine engine(library, store, PhotoScanConfig{});
        return engine.scan({}) ? 0 : 1;
    });
    EXPECT_TRUE(outcome.within(test::kHostileMemoryBound)) << outcome.peakGrowthBytes;
    EXPECT_EQ(outcome.result, 0);
}

// A copy the cleanup made keeps its original's plain name, yet it is never
// offered for re-encoding again; the user's own photos are.
TEST(PhotoScanEngine, TheCleanupsOwnCopiesAreNotOfferedForReEncoding) {
    if (!LibraryFixture::usesFixtureTrash()) GTEST_SKIP() << "GLib already read the real home folder";
    LibraryFixture f;
    f.writeJpeg("2023/IMG_1.jpg", makeScene(114, 800, 600), "2023:01:07 10:00:00", 98);
    f.writeJpeg("plain.jpg", makeScene(115));
    PhotoFolderLibrary library(f.options());
    const auto before = library.fetchAssets();
    const auto scratch = f.root().parent_path() / (f.root().filename().string() + "-tmp");
    fs::create_directories(scratch);
    PhotoCleaner cleaner(library, {.tempParent = scratch, .encode = {}});
    const auto out = cleaner.recompress({test::idNamed(before, "IMG_1.jpg")}, PhotoQuality::high, 0);
    ASSERT_TRUE(out && out->deletedCount == 1);
    const std::string copy = test::idNamed(library.fetchAssets(), "IMG_1.heic");
    ASSERT_FALSE(copy.empty());

    FeatureStore store(f.root().parent_path() / (f.root().filename().string() + "-store"));
    PhotoScanConfig config;
    config.compressibleMinBytes = 0;
    PhotoScanEngine engine(library, store, config);
    const auto result = engine.scan({});
    ASSERT_TRUE(result);
    const auto compressible = std::find_if(result->begin(), result->end(),
                                           [](const auto& c) { return c.kind == PhotoFindingKind::compressible; });
    ASSERT_NE(compressible, result->end());
    EXPECT_EQ(idsOf(compressible->items), std::vector{test::idNamed(before, "plain.jpg")});
}

}  // namespace PhotoScanEngineTest
}  // namespace tessary
