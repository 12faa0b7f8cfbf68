/*
 * Checks that what is saved for a video comes back while its record still fits, along the path
 * from a dated candidate to a key, from the key to a hashed file name, and from that file back to
 * a value. The store names and holds the files; a session puts its namespace into the keys and
 * keeps screening prints in memory. The session cases use made-up prints in a temporary folder.
 * The last case decodes a real clip and tells a cache hit from new work by the decoded-frame
 * counter.
 */
#include "core/fingerprint/VideoFingerprintSession.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include "FingerprintFixtures.h"
#include "core/fingerprint/VideoFileDuplicateScan.h"
#include "platform/Sha256.h"
#include "platform/media/VideoFrameSampler.h"
#include "support/TempDir.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace VideoFingerprintSessionTest {

using test::candidateOf;
using test::noiseFingerprint;
using test::referenceDate;

// A candidate that can have a key, because its modification date is set; a bare candidateOf gets
// none. Its fields come out as A1|3600.25|1048576|12.0|1920x1080, so a change here must be carried
// into the expected keys below.
VideoDupCandidate dated(std::string id = "A1") {
    auto c = candidateOf(std::move(id), 12.0);
    c.byteSize = 1'048'576;
    c.modificationDate = referenceDate(3600.25);
    return c;
}

std::size_t entryCount(const std::filesystem::path& dir) {
    // directory_iterator throws on a missing folder, so a folder that does not exist yet counts as
    // zero.
    if (!std::filesystem::exists(dir)) return 0;
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(VideoFingerprintStore, StandardFolderAndEntryNames) {
    Environment env;
    env.cacheHome = "/tmp/xdg-cache";
    ASSERT_TRUE(VideoFingerprintStore::standard(env));
    EXPECT_EQ(VideoFingerprintStore::standard(env)->directory(), "/tmp/xdg-cache/VideoFingerprints-v3");
    // An empty environment gives no folder at all, so callers must be ready to run without a
    // store.
    EXPECT_FALSE(VideoFingerprintStore::standard(Environment{}));

    const VideoFingerprintStore store("/c");
    EXPECT_EQ(store.url("photos|quick|A1|3600.25|1048576|12.0|1920x1080"),
              "/c/" + Sha256::hex("photos|quick|A1|3600.25|1048576|12.0|1920x1080") + ".json");
    // A SHA-256 in hex has 64 characters and ".json" adds 5, so a one-letter key gets a name as
    // long as a full key does.
    EXPECT_EQ(store.url("x").filename().string().size(), 64U + 5U);
}

TEST(VideoFingerprintSession, KeysPerNamespaceAndKind) {
    const VideoFingerprintSession photos(VideoFingerprintStore("/c"), "photos");
    const VideoFingerprintSession folder(VideoFingerprintStore("/c"), "folder");
    const auto c = dated();
    // The second field tells the kinds apart, so the quick print, the screening print and the
    // timeline of one video lie in separate files.
    EXPECT_EQ(photos.key(c, VideoFingerprintPass::quick), "photos|quick|A1|3600.25|1048576|12.0|1920x1080");
    EXPECT_EQ(folder.key(c, VideoFingerprintPass::screening), "folder|screening|A1|3600.25|1048576|12.0|1920x1080");
    EXPECT_EQ(photos.timelineKey(c), "photos|timeline-v1-900|A1|3600.25|1048576|12.0|1920x1080");
    // exactHashKey is static and knows no namespace, so its prefix is the same whichever session
    // is scanning.
    EXPECT_EQ(VideoFingerprintSession::exactHashKey(c), "photos-exact|A1|3600.25|1048576|12.0|1920x1080");
    // Without a date there is no key, rather than one with an empty field that would still match
    // after the video changed.
    EXPECT_FALSE(photos.key(candidateOf("B", 10), VideoFingerprintPass::quick));
    EXPECT_FALSE(photos.timelineKey(candidateOf("B", 10)));
}

TEST(VideoFingerprintSession, SavedEntriesReadBackOnlyWithTheirFrameCount) {
    test::TempDir dir;
    const VideoFingerprintStore store(dir / "VideoFingerprints-v2");
    VideoFingerprintSession session(store, "photos");
    const auto c = dated();
    const auto quick = noiseFingerprint(1, VideoFingerprintPass::quick);
    EXPECT_FALSE(session.cached(c, VideoFingerprintPass::quick));
    session.save(quick, c, VideoFingerprintPass::quick);
    EXPECT_EQ(entryCount(store.directory()), 1U);
    EXPECT_TRUE(std::filesystem::exists(store.url(*session.key(c, VideoFingerprintPass::quick))));
    EXPECT_EQ(session.cached(c, VideoFingerprintPass::quick), quick);

    // Screening falls back to the quick entry's frames 0 and 7, kept in
    // memory only.
    EXPECT_FALSE(session.screening(c));
    // screening() is empty until this call has derived the print from the quick entry, so the
    // order of the two matters.
    EXPECT_EQ(session.cached(c, VideoFingerprintPass::screening), quick.screening());
    EXPECT_EQ(session.screening(c), quick.screening());
    EXPECT_EQ(entryCount(store.directory()), 1U);

    // Wrong frame counts are misses and stay on disk.
    auto seven = quick;
    // A quick print has eight frames. With seven it goes under the same key and replaces the good
    // entry, so the lookup has to miss.
    seven.frames.pop_back();
    session.save(seven, c, VideoFingerprintPass::quick);
    EXPECT_FALSE(session.cached(c, VideoFingerprintPass::quick));
    auto three = noiseFingerprint(2, VideoFingerprintPass::screening);
    three.frames.push_back(three.frames[0]);
    // The good quick entry must be back on disk, or the fallback below has nothing to draw on.
    session.save(quick, c, VideoFingerprintPass::quick);
    session.save(three, c, VideoFingerprintPass::screening);
    // A new session remembers no earlier print, so it must pass over the three-frame file and
    // derive the print from the quick one.
    VideoFingerprintSession fresh(store, "photos");
    EXPECT_EQ(fresh.cached(c, VideoFingerprintPass::screening), quick.screening());

    // Another namespace: other files.
    VideoFingerprintSession folder(store, "folder");
    EXPECT_FALSE(folder.cached(c, VideoFingerprintPass::quick));
}

TEST(VideoFingerprintSession, DamagedEntriesAreMissesAndAreReplaced) {
    test::TempDir dir;
    const VideoFingerprintStore store(dir.path());
    VideoFingerprintSession session(store, "folder");
    const auto c = dated();
    const auto path = store.url(*session.key(c, VideoFingerprintPass::quick));
    // The texts are broken JSON, a missing audioTrackCount, an empty file and a count given as a
    // string. One session reads them all, and its earlier misses must not hide the good entry
    // saved afterwards.
    for (const char* damaged : {"{not json", R"({"frames":[]})", "", R"({"frames":[],"audioTrackCount":"1"})"}) {
        dir.write(path.filename().string(), damaged);
        EXPECT_FALSE(session.cached(c, VideoFingerprintPass::quick)) << damaged;
    }
    const auto quick = noiseFingerprint(1, VideoFingerprintPass::quick);
    session.save(quick, c, VideoFingerprintPass::quick);
    EXPECT_EQ(session.cached(c, VideoFingerprintPass::quick), quick);

    VideoTimeline bad;
    // One sample needs 8 x 8 x 3 = 192 thumbnail bytes. With 191 the record does not come back;
    // the byte added further down completes it.
    bad.times = {1.0};
    bad.hashes = {1};
    bad.thumbnails.assign(191, 0);
    session.saveTimeline(bad, c);
    EXPECT_FALSE(session.cachedTimeline(c));
    bad.thumbnails.push_back(0);
    session.saveTimeline(bad, c);
    EXPECT_EQ(session.cachedTimeline(c), bad);

    // A record that has no JSON form is not written.
    auto infinite = bad;
    // JSON numbers cannot express infinity. The failed save must leave the earlier record in
    // place.
    infinite.times = {INFINITY};
    session.saveTimeline(infinite, c);
    EXPECT_EQ(session.cachedTimeline(c), bad);
}

TEST(VideoFingerprintSession, UndatedCandidatesAreNeverCached) {
    test::TempDir dir;
    VideoFingerprintSession session(VideoFingerprintStore(dir.path()), "photos");
    const auto c = candidateOf("undated", 10);
    const auto screening = noiseFingerprint(1, VideoFingerprintPass::screening);
    // With no key nothing reaches the folder, but the screening print is still kept for this
    // session.
    session.save(screening, c, VideoFingerprintPass::screening);
    session.save(noiseFingerprint(1, VideoFingerprintPass::quick), c, VideoFingerprintPass::quick);
    EXPECT_EQ(entryCount(dir.path()), 0U);
    EXPECT_FALSE(session.cached(c, VideoFingerprintPass::quick));
    EXPECT_FALSE(session.cachedTimeline(c));
    EXPECT_EQ(session.screening(c), screening);

    // Without a store at all the screening memory still works.
    VideoFingerprintSession none(std::nullopt, "photos");
    none.save(screening, dated(), VideoFingerprintPass::screening);
    EXPECT_EQ(none.screening(dated()), screening);
    // Without a store, cached() does not turn to that memory; callers have to ask screening() for
    // it.
    EXPECT_FALSE(none.cached(dated(), VideoFingerprintPass::screening));
}

TEST(VideoFingerprintSessionMedia, ARescanDecodesNothingAndATouchedFileGetsNewEntries) {
    test::TempDir dir;
    const auto clip = test::copyClip(dir, "h264-aac.mp4");
    const VideoFingerprintStore store(dir / "cache" / "VideoFingerprints-v2");
    const auto run = [&](const VideoDupCandidate& c) {
        // Each run opens its own session, so a second run has nothing but the files to draw on.
        VideoFingerprintSession session(store, "folder");
        const auto provider = VideoFileDuplicateScan::fingerprintProvider(session);
        const auto media = VideoFileDuplicateScan::segmentMedia(session);
        // The counter belongs to the sampler class, not to this run, so the difference of two
        // readings is what counts.
        const auto before = VideoFrameSampler::decodedFrameCount();
        const auto screening = provider(c, VideoFingerprintPass::screening, {});
        const auto quick = provider(c, VideoFingerprintPass::quick, {});
        const auto timeline = media.timeline(c, {});
        EXPECT_TRUE(screening && quick && timeline);
        return VideoFrameSampler::decodedFrameCount() - before;
    };
    auto c = VideoFileDuplicateScan::candidate(clip);
    ASSERT_TRUE(c);
    EXPECT_GT(run(*c), 0U);
    // Three seconds with keyframes half a second apart: one read of the clip
    // is cheaper than one per pass, so the confirmation print is stored
    // beside the screening and quick prints and the timeline.
    EXPECT_EQ(entryCount(store.directory()), 4U);
    EXPECT_EQ(run(*c), 0U) << "the second scan reads everything from the cache";

    // A new modification time: new keys, extracted again, old entries kept.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 5}};
    // UTIME_OMIT leaves the access time alone and changes the modification time.
    ASSERT_EQ(::utimensat(AT_FDCWD, clip.c_str(), times, 0), 0);
    // The key takes its date from the candidate, so the file must be looked at again; the old
    // candidate would still find the old entries.
    c = VideoFileDuplicateScan::candidate(clip);
    EXPECT_GT(run(*c), 0U);
    EXPECT_EQ(entryCount(store.directory()), 8U);
}

}  // namespace VideoFingerprintSessionTest
}  // namespace tessary
