#include "app/photos/PhotoThumbnailCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QThreadPool>
#include <atomic>
#include <cstring>
#include <fstream>
#include <map>

#include "app/QtTestSupport.h"
#include "support/BoundedRun.h"
#include "support/TempDir.h"

namespace tessary {
namespace PhotoThumbnailCacheTest {
namespace fs = std::filesystem;
using Key = PhotoThumbnailCache::Key;

// What the library draws: a small picture told apart by its key's id.
Image drawn(const std::string& id) {
    Image image{4, 3, std::vector<std::uint8_t>(4 * 3 * 3)};
    for (std::size_t i = 0; i < image.rgb.size(); ++i) image.rgb[i] = std::uint8_t(id.size() * 31 + i);
    return image;
}

// The file a cache writes: width, height, then the pixels.
std::string storedFile(std::int32_t width, std::int32_t height, std::size_t pixelBytes) {
    std::string out(8, '\0');
    std::memcpy(out.data(), &width, 4);
    std::memcpy(out.data() + 4, &height, 4);
    return out + std::string(pixelBytes, '\x7f');
}

// A cache over a disk folder inside a temporary folder, its own pool, a
// loader that counts its calls, and the wait for a load.
struct CacheFixture {
    test::TempDir dir;
    fs::path folder = dir.path() / "cache/PhotoThumbnails-v1";
    QThreadPool pool;
    std::atomic<int> loads{0};

    CacheFixture() { test::coreApplication(); }
    ~CacheFixture() { pool.waitForDone(); }

    std::unique_ptr<PhotoThumbnailCache> cache() {
        return std::make_unique<PhotoThumbnailCache>(
            pool,
            [this](const std::string& id, int) {
                ++loads;
                return std::optional<Image>(drawn(id));
            },
            folder);
    }
    static Key key(const std::string& id) { return {id, "v1", 64}; }
    fs::path fileOf(const Key& k) const { return folder / PhotoThumbnailCache::diskName(k); }

    // The picture the cache hands back for the key; none when the load did
    // not end within a generous bound.
    static std::shared_ptr<const Image> load(PhotoThumbnailCache& cache, const Key& k) {
        bool done = false;
        const auto connection = QObject::connect(&cache, &PhotoThumbnailCache::loaded, &cache, [&](const Key& loaded) {
            if (loaded == k) done = true;
        });
        cache.request(k);
        const bool ended = test::processEventsUntil([&] { return done; }, std::chrono::seconds(30));
        QObject::disconnect(connection);
        return ended ? cache.cached(k) : nullptr;
    }
};

// The folder is made private; one left with loose permissions is closed up;
// one planted as a link (or owned by someone else) is not used, and the
// pictures stay in memory.
TEST(PhotoThumbnailCache, TheDiskFolderIsPrivateAndAPlantedOneIsNotUsed) {
    enum class Found { nothing, loose, link, foreign };
    for (const Found found : {Found::nothing, Found::loose, Found::link, Found::foreign}) {
        SCOPED_TRACE(int(found));
        if (found == Found::foreign && ::geteuid() != 0) continue;  // only root can give a folder away
        CacheFixture f;
        const fs::path elsewhere = f.dir.mkdir("elsewhere");
        f.dir.mkdir("cache");
        if (found == Found::loose) {
            fs::create_directory(f.folder);
            fs::permissions(f.folder, fs::perms::all);
        }
        if (found == Found::link) fs::create_directory_symlink(elsewhere, f.folder);
        if (found == Found::foreign) {
            fs::create_directory(f.folder);
            ASSERT_EQ(::chown(f.folder.c_str(), 65534, 65534), 0);
        }
        auto cache = f.cache();
        const auto image = CacheFixture::load(*cache, CacheFixture::key("a"));
        ASSERT_TRUE(image);
        EXPECT_EQ(*image, drawn("a"));
        EXPECT_TRUE(fs::is_empty(elsewhere));
        const bool used = found == Found::nothing || found == Found::loose;
        EXPECT_EQ(fs::exists(f.fileOf(CacheFixture::key("a"))), used);
        if (used) {
            EXPECT_EQ(fs::status(f.folder).permissions() & fs::perms::all, fs::perms::owner_all);
            // Read back by a fresh cache without drawing again.
            const auto again = CacheFixture::load(*f.cache(), CacheFixture::key("a"));
            ASSERT_TRUE(again);
            EXPECT_EQ(*again, drawn("a"));
            EXPECT_EQ(f.loads, 1);
        }
    }
}

// A link planted where the picture is written aside never takes the
// write into the user's file, and a link planted as the picture itself is
// not read: the library's picture is drawn and stored in its place.
TEST(PhotoThumbnailCache, LinksPlantedInTheFolderAreNeitherWrittenThroughNorRead) {
    for (const std::string planted : {".part", ""}) {
        SCOPED_TRACE(planted);
        CacheFixture f;
        const Key k = CacheFixture::key("b");
        fs::create_directories(f.folder);
        auto cache = f.cache();
        const std::string userContent = planted.empty() ? storedFile(4, 3, 36) : "the user's own notes";
        const fs::path userFile = f.dir.write("Documents/user-file", userContent);
        fs::create_symlink(userFile, fs::path(f.fileOf(k)).concat(planted));
        const auto image = CacheFixture::load(*cache, k);
        ASSERT_TRUE(image);
        EXPECT_EQ(*image, drawn("b"));
        EXPECT_EQ(f.loads, 1);
        EXPECT_EQ(test::readFile(userFile), userContent);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f.fileOf(k))));
    }
}

// A FIFO as the picture, or a link to one, never holds a load: the
// library's picture is drawn. Should a load block, the test opens the FIFO's
// other end after a generous wait so that it fails instead of hanging.
TEST(PhotoThumbnailCache, AFifoInTheFolderNeverHoldsALoad) {
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link);
        CacheFixture f;
        const Key k = CacheFixture::key("c");
        fs::create_directories(f.folder);
        auto cache = f.cache();
        const fs::path fifo = link ? f.dir / "fifo" : f.fileOf(k);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        if (link) fs::create_symlink(fifo, f.fileOf(k));
        const auto image = CacheFixture::load(*cache, k);
        if (!image) {
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            FAIL() << "the load waited on the FIFO";
        }
        EXPECT_EQ(*image, drawn("c"));
        EXPECT_EQ(f.loads, 1);
    }
}

// Stored files whose declared size does not fit their length or the key
// (eight 40-byte files declaring 16384 x 16384, one a byte short, one
// larger than the key asks for, one of negative size) are not loaded, and
// nothing of their declared size is allocated: the library's picture is
// drawn instead.
TEST(PhotoThumbnailCache, DeclaredSizesBeyondTheFileOrTheKeyAreNeverAllocated) {
    CacheFixture f;
    auto cache = f.cache();
    std::map<std::string, std::string> planted;
    for (int i = 0; i < 8; ++i) planted["bomb" + std::to_string(i)] = storedFile(16384, 16384, 32);
    planted["short"] = storedFile(4, 3, 35);
    planted["too large for the key"] = storedFile(65, 1, 65 * 3);
    planted["negative"] = storedFile(-4, -3, 36);
    for (const auto& [id, bytes] : planted)
        f.dir.write(fs::relative(f.fileOf(CacheFixture::key(id)), f.dir.path()).string(), bytes);

    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const std::int64_t before = test::detail::statusBytes("VmRSS:");
    for (const auto& [id, bytes] : planted) {
        const auto image = CacheFixture::load(*cache, CacheFixture::key(id));
        ASSERT_TRUE(image) << id;
        EXPECT_EQ(*image, drawn(id)) << id;
    }
    EXPECT_LT(test::detail::statusBytes("VmHWM:") - before, test::kHostileMemoryBound);
    EXPECT_EQ(f.loads, int(planted.size()));
}

}  // namespace PhotoThumbnailCacheTest
}  // namespace tessary
