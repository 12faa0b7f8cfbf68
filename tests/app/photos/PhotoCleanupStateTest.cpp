/*
 * Drives PhotoCleanupState through scans, category pages, cleanups and outside changes to the
 * library, with each engine replaced by a fake. The fixture's fields are both the script and the
 * log: a test fills in what the scanners and cleaners answer, calls the state, lets the Qt event
 * loop run until the flow changes, then compares the state with the calls, records, events and
 * activities noted. Engines run on the context's work pool, so waiting for the pool or the event
 * loop has to come before the checks on a finished run. Tests that need findings without a scan
 * hand them straight to finishScan under the current epoch.
 */
#include "app/photos/PhotoCleanupState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/AppContext.h"
#include "app/IsolatedContext.h"
#include "app/QtTestSupport.h"
#include "core/i18n/Localization.h"
#include "core/i18n/LocalizationManager.h"
#include "core/photos/PhotoSelectionDefaults.h"
#include "support/TempDir.h"

namespace tessary {
namespace PhotoCleanupStateTest {

using test::processEventsUntil;
using Clock = std::chrono::system_clock;

// A fixed clock makes stored times exact: the state's scan timestamp reads 1,800,000,000.0 and a
// record's date equals this value.
const Clock::time_point kNow = Clock::time_point(std::chrono::seconds(1'800'000'000));

// Sets no relative path, so a cleanup record names such an asset by its identifier; a test that
// checks real paths sets relativePath itself.
PhotoAsset asset(const std::string& id, std::int64_t bytes) {
    PhotoAsset a;
    a.localIdentifier = id;
    a.byteSize = bytes;
    return a;
}

// The duration matters because the expected saving is worked out from it: a 9,000,000 byte video
// offers 6,500,000 at hd720 and 8,250,000 at low360.
VideoAsset video(const std::string& id, std::int64_t bytes) {
    VideoAsset v;
    v.localIdentifier = id;
    v.byteSize = bytes;
    v.duration = 10;  // 2,500,000 bytes at hd720, 750,000 at low360
    return v;
}

// Both members have the same size and the keeper gives the cluster its id, so the bytes to win are
// those of the one copy. cluster("k1", "d1", 1000) offers 1,000, and d1 is the identifier that the
// defaults preselect.
PhotoCluster cluster(const std::string& keeper, const std::string& copy, std::int64_t bytes) {
    return {.id = keeper,
            .members = {asset(keeper, bytes), asset(copy, bytes)},
            .recommendedKeepID = keeper,
            .reclaimableBytes = bytes};
}

PhotoCategoryResult screenshots() {
    return {.kind = PhotoFindingKind::screenshot, .items = {asset("s1", 100)}, .action = PhotoAction::deleteAssets()};
}
// At this quality the 4,000,000 byte photo counts for 1,000,000 in the totals the tests expect.
PhotoCategoryResult compressible() {
    return {.kind = PhotoFindingKind::compressible,
            .items = {asset("c1", 4'000'000)},
            .action = PhotoAction::recompress(PhotoQuality::high)};
}
PhotoCategoryResult duplicates() {
    return {.kind = PhotoFindingKind::exactDuplicate,
            .clusters = {cluster("k1", "d1", 1000)},
            .action = PhotoAction::deleteAssets()};
}
PhotoCategoryResult slimmable() {
    return {.kind = PhotoFindingKind::slimmableVideo,
            .videos = {video("v1", 9'000'000)},
            .action = PhotoAction::compressVideo(VideoQuality::hd720)};
}

// One cleaner run as the fake saw it. The estimate is the byte figure handed to the cleaner; it
// stays 0 for video compression, whose engine is given no such figure.
struct Call {
    std::string action;
    PhotoCleanupState::Ids ids;
    std::int64_t estimate = 0;
    bool operator==(const Call&) const = default;
};

class PhotoCleanupStateTest : public ::testing::Test {
protected:
    // The language is set because many checks compare with L() texts, and one test switches to
    // German. The context lives in the test's own temporary folder, so settings written by one
    // test do not reach another.
    void SetUp() override {
        test::coreApplication();
        LocalizationManager::setCurrentCode("en");
        context = test::isolatedContext(tmp);
    }

    // The pool has to be idle before the state goes, because its jobs run the fakes, which use
    // this fixture. Resetting here also matters for lifetime: the fields declared after state are
    // destroyed before it, and its engines refer to them. Tests that loop over cases call this by
    // hand; the later automatic call then resets an empty pointer, which does nothing.
    void TearDown() override {
        context->workPool().waitForDone();
        state.reset();
    }

    // The state over fakes: scans give the fields below; each cleaner gives
    // its outcome and notes the call.
    PhotoCleanupState& make() {
        PhotoCleanupState::Engines e;
        e.photoScanner = [this](const PhotoScanConfig&, const PhotoCleanupState::ScanProgress& progress,
                                std::stop_token) -> std::expected<std::vector<PhotoCategoryResult>, PhotoScanStop> {
            // Raised before the gate is waited on, so a test that sees it knows the scan is under
            // way and held.
            entered = true;
            // A default shared_future has no state and must not be waited on, so scans run
            // straight through unless a test has set a gate.
            if (gate.valid()) gate.wait();
            if (scannerThrows) throw std::runtime_error("[json.exception.type_error.316] invalid UTF-8 byte");
            progress(L("photo.scan.similar"));
            return photos;
        };
        e.duplicateVideoScanner = [this](const PhotoCleanupState::ScanFraction&, std::stop_token) {
            return videoClusters;
        };
        e.largeVideoScanner = [this](std::stop_token) { return largeVideos; };
        // Has the same gate as the photo scanner, so that a video-only scan can be held part way
        // too.
        e.compressionScanner = [this](std::stop_token) {
            entered = true;
            if (gate.valid()) gate.wait();
            return largeVideos;
        };
        // Shared by the cleaners: logs the call under the lock and returns the outcome scripted
        // for that action. The key is read back from calls because the string has been moved
        // there. An action with no script gets a default outcome, since operator[] creates one.
        const auto note = [this](std::string action, const PhotoCleanupState::Ids& ids, std::int64_t estimate) {
            std::lock_guard lock(mutex);
            calls.push_back({std::move(action), ids, estimate});
            return outcomes[calls.back().action];
        };
        e.photoDeleter = [note](const auto& ids, std::int64_t bytes, std::stop_token) {
            return note("delete", ids, bytes);
        };
        e.photoRecompressor = [note](const auto& ids, PhotoQuality, std::int64_t bytes, std::stop_token) {
            return note("recompress", ids, bytes);
        };
        e.liveConverter = [note](const auto& ids, std::int64_t bytes, std::stop_token) {
            return note("live", ids, bytes);
        };
        e.videoCompressor = [this, note](const auto& ids, VideoQuality quality, int lanes,
                                         const PhotoCleanupState::VideoProgress& progress, std::stop_token stop) {
            // Noted before the hold below, so the preset and lane count are known for a held run
            // as well.
            compressedAt = {quality, lanes};
            if (holdVideoUntilStop) {
                // Half way through the first video, until the user stops.
                progress(0, std::int64_t(ids.size()), 0.4);
                // Polls for the stop for 30,000 sleeps of at least 1 ms, so about half a minute at
                // the least; a stop that never arrives ends in failed checks instead of a hang.
                for (int i = 0; i < 30'000 && !stop.stop_requested(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // Returns without going through note(), so a held run leaves no entry in calls.
                // Every video handed in counts as failed.
                return PhotoCleanOutcome{.failedCount = std::int64_t(ids.size()), .cancelled = true};
            }
            // Reports all videos as finished, which leaves the progress text at "1 of 1" for a
            // single video after the run.
            progress(std::int64_t(ids.size()), std::int64_t(ids.size()), 1.0);
            return note("compressVideo", ids, 0);
        };
        // Answers with the identifiers still present: the ones asked about less those in gone.
        // This is how a test decides what a cleanup really removed, apart from the counts in the
        // outcomes.
        e.remainingAssets = [this](const PhotoCleanupState::Ids& ids) {
            std::set<std::string> left;
            for (const auto& id : ids)
                if (!gone.contains(id)) left.insert(id);
            return left;
        };
        // Answers the opposite question to remainingAssets: which of the given files are no longer
        // as they were found. What it was asked is kept in looked, so a test can check both that a
        // look took place and which files it covered.
        e.changedAssets = [this](const std::map<std::string, std::int64_t, std::less<>>& sizes) {
            std::lock_guard lock(mutex);
            looked.push_back(sizes);
            std::set<std::string> changed;
            for (const auto& [id, size] : sizes)
                if (gone.contains(id)) changed.insert(id);
            return changed;
        };
        // The folder need not hold anything: it serves as the root for the paths in records and
        // for deciding whether a change concerns the library.
        e.libraryFolder = [this] { return tmp / "Pictures"; };
        e.historyAppender = [this](CleanRecord r) { records.push_back(std::move(r)); };
        e.track = [this](AnalyticsEvent event, AnalyticsParameters p) { events.emplace_back(event, std::move(p)); };
        e.setActivity = [this](CrashReporter::Activity a, bool on) { activities.emplace_back(a, on); };
        e.now = [] { return kNow; };
        // Replaces any earlier state but keeps the context and the fixture's fields. Settings,
        // scripted outcomes and logged calls therefore carry over from case to case unless a test
        // clears them.
        state = std::make_unique<PhotoCleanupState>(*context, std::move(e), VideoRepairSession::Engines{});
        return *state;
    }

    // Puts categories in place as a finished library scan would.
    void found(std::vector<PhotoCategoryResult> categories) {
        // Uses the current epoch, because a result from an older one is dropped. Needs make()
        // first. What finishing logs is cleared afterwards, so a test's event and activity lists
        // start with its own actions.
        state->finishScan(state->scanEpoch(), std::move(categories));
        events.clear();
        activities.clear();
    }

    std::vector<AnalyticsEvent> eventNames() const {
        std::vector<AnalyticsEvent> out;
        for (const auto& e : events) out.push_back(e.first);
        return out;
    }

    // Gives the value from the first event of that name, as a reference into events, so it must
    // not be held across a change to that list. A missing event throws, which fails the test at
    // that point.
    const AnalyticsValue& parameter(AnalyticsEvent event, const std::string& key) const {
        for (const auto& e : events)
            if (e.first == event) return e.second.at(key);
        throw std::out_of_range("no such event");
    }

    Settings& settings() { return context->settings(); }

    // Declared before the context so that it is destroyed after it: the folder outlives what was
    // built in it.
    test::TempDir tmp;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<PhotoCleanupState> state;
    std::vector<PhotoCategoryResult> photos;
    std::vector<PhotoCluster> videoClusters;
    std::vector<VideoAsset> largeVideos;
    // Left without a state by default, which means no waiting. A test that sets it must open the
    // promise before it waits for the pool, or the worker never returns.
    std::shared_future<void> gate;
    // Atomic because a worker sets it while the test thread polls it.
    std::atomic<bool> entered{false};
    bool scannerThrows = false;
    // Guards calls and looked while the fakes write to them on workers. The test bodies read both
    // without it, after waiting for the run or the look to end.
    std::mutex mutex;
    std::vector<Call> calls;
    // Keyed by the action names the fakes pass to note(): "delete", "recompress", "live" and
    // "compressVideo".
    std::map<std::string, PhotoCleanOutcome> outcomes;
    // The preset and the number of lanes the video compressor was last given.
    std::pair<VideoQuality, int> compressedAt{VideoQuality::hd720, 0};
    bool holdVideoUntilStop = false;
    std::set<std::string> gone;  // what the library no longer holds after a run
    // What each look at changed files was given.
    std::vector<std::map<std::string, std::int64_t, std::less<>>> looked;
    std::vector<CleanRecord> records;
    std::vector<std::pair<AnalyticsEvent, AnalyticsParameters>> events;
    std::vector<std::pair<CrashReporter::Activity, bool>> activities;
};

TEST_F(PhotoCleanupStateTest, LibraryScanListsPhotoThenDuplicateThenLargeVideoCategoriesAndRemembersTheFigures) {
    // Stored before the state is made, so the assertion below shows that the state takes its
    // preset from the settings.
    settings().setValue("video.compressQuality", std::string("low360"));
    photos = {screenshots(), compressible()};
    videoClusters = {cluster("v2", "v3", 200)};
    largeVideos = {video("v1", 9'000'000)};
    auto& s = make();
    ASSERT_EQ(s.videoQuality(), VideoQuality::low360);

    s.scan();
    // Checked before any event is processed: the results come in through the event loop, so the
    // flow cannot have moved on yet.
    EXPECT_EQ(s.flow(), PhotoFlow::scanning);
    ASSERT_TRUE(processEventsUntil([&] { return s.flow() == PhotoFlow::results; }));
    std::vector<PhotoFindingKind> kinds;
    for (const auto& c : s.categories()) kinds.push_back(c.kind);
    EXPECT_EQ(kinds,
              (std::vector<PhotoFindingKind>{PhotoFindingKind::screenshot, PhotoFindingKind::compressible,
                                             PhotoFindingKind::duplicateVideo, PhotoFindingKind::slimmableVideo}));
    // Found at the first preset; the estimates follow the chosen one.
    EXPECT_EQ(s.categories()[3].action, PhotoAction::compressVideo(VideoQuality::hd720));
    // The screenshot counts in full with 100, the 4,000,000 byte photo with the 1,000,000 it would
    // save, the video cluster with one copy of 200, and the large video with 8,250,000 at low360.
    // That makes 9,250,300, although the category itself still carries hd720.
    const std::int64_t total = 100 + 1'000'000 + 200 + (9'000'000 - 750'000);
    EXPECT_EQ(s.totalReclaimable(), total);
    EXPECT_EQ(s.lastReclaimableBytes(), total);
    EXPECT_DOUBLE_EQ(s.lastScanTimestamp(), 1'800'000'000.0);
    EXPECT_FALSE(s.scanning());
    EXPECT_TRUE(s.videoScanCompleted());

    // The activity goes on and then off. The test waits for the second entry instead of assuming
    // that it is there as soon as the results show.
    ASSERT_TRUE(processEventsUntil([&] { return activities.size() == 2; }));
    EXPECT_EQ(activities.back(), std::make_pair(CrashReporter::Activity::photoScan, false));
    EXPECT_EQ(eventNames(),
              (std::vector<AnalyticsEvent>{AnalyticsEvent::photoScanStarted, AnalyticsEvent::photoScanCompleted}));
    // Both members of a cluster count: one screenshot, one photo, two videos in the cluster and
    // one large video make 5.
    EXPECT_EQ(parameter(AnalyticsEvent::photoScanCompleted, "item_count"), AnalyticsValue(std::int64_t(5)));
    EXPECT_EQ(parameter(AnalyticsEvent::photoScanCompleted, "result"), AnalyticsValue(std::string("found")));

    // The last stage text stays and is the videos stage.
    EXPECT_EQ(s.progressDetail(), L("photo.scan.videos"));
    // The stages are not advanced when the scan ends: the one for videos, at index 4, still reads
    // as active, with one done before it and one pending after it.
    const auto stages = s.stages();
    EXPECT_EQ(stages[3].second, StageState::done);
    EXPECT_EQ(stages[4].second, StageState::active);
    EXPECT_EQ(stages[5].second, StageState::pending);
    // The progress is kept as finished text, so it has to be translated from the old language to
    // the new one when the language changes. The check against an empty string matters because two
    // empty texts would also compare equal.
    s.relocalizeProgress("en", "de");
    LocalizationManager::setCurrentCode("de");
    EXPECT_EQ(s.progressDetail(), L("photo.scan.videos"));
    EXPECT_NE(s.progressDetail(), "");
    LocalizationManager::setCurrentCode("en");
}

// An engine that throws (a name it could not write, say) ends the scan with
// the reason: with nothing else found the landing says why instead of an
// empty result; what the video steps found still stands.
TEST_F(PhotoCleanupStateTest, AScannerThatThrowsEndsTheScanSayingWhy) {
    scannerThrows = true;
    auto& s = make();
    s.scan();
    // Waits on scanning() because a failed scan with no findings goes back to the landing and
    // never reaches the results.
    ASSERT_TRUE(processEventsUntil([&] { return !s.scanning(); }));
    EXPECT_EQ(s.flow(), PhotoFlow::access);
    EXPECT_TRUE(s.categories().empty());
    ASSERT_TRUE(s.failure().has_value());
    EXPECT_EQ(*s.failure(), L("task.scanStopped", std::string("[json.exception.type_error.316] invalid UTF-8 byte")));
    EXPECT_EQ(parameter(AnalyticsEvent::photoScanFailed, "reason"), AnalyticsValue(std::string("error")));

    // The photo scanner still throws in this second scan, but now a large video is found, so
    // results and a failure have to stand side by side.
    largeVideos = {video("v1", 9'000'000)};
    s.scan();
    // Starting a scan clears the earlier failure at once, before the new one has had a chance to
    // fail.
    EXPECT_FALSE(s.failure().has_value());
    ASSERT_TRUE(processEventsUntil([&] { return !s.scanning(); }));
    EXPECT_EQ(s.flow(), PhotoFlow::results);
    ASSERT_EQ(s.categories().size(), 1U);
    EXPECT_EQ(s.categories()[0].kind, PhotoFindingKind::slimmableVideo);
    EXPECT_TRUE(s.failure().has_value());
    s.dismissFailure();
    EXPECT_FALSE(s.failure().has_value());
}

TEST_F(PhotoCleanupStateTest, ScanConfigurationFollowsTheStoredLevels) {
    // The two levels work in opposite directions: strict lowers the similarity threshold to 0.28
    // but raises the blur threshold to 45. The first two cases pair unlike levels, so mixing up
    // the two settings would show. An unknown level, "bogus", falls back to 0.35.
    const struct {
        const char* similarity;
        const char* blur;
        float similarityThreshold;
        double blurThreshold;
    } cases[] = {
        {"strict", "loose", 0.28f, 20.0}, {"loose", "strict", 0.42f, 45.0}, {"bogus", "standard", 0.35f, 30.0}};
    auto& s = make();
    for (const auto& c : cases) {
        settings().setValue("photo.sim", std::string(c.similarity));
        settings().setValue("photo.blur", std::string(c.blur));
        // Read anew for each case from the same state, so the configuration must follow the
        // settings at the time of the call and not those at construction. The window and the
        // minimum size stay the same whatever the levels.
        const PhotoScanConfig config = s.scanConfig();
        EXPECT_FLOAT_EQ(config.similarityThreshold, c.similarityThreshold) << c.similarity;
        EXPECT_DOUBLE_EQ(config.blurVarianceThreshold, c.blurThreshold) << c.blur;
        EXPECT_DOUBLE_EQ(config.similarWindowSeconds, 30.0);
        EXPECT_EQ(config.compressibleMinBytes, 3'000'000);
    }
}

TEST_F(PhotoCleanupStateTest, AResultArrivingAfterCancelChangesNothing) {
    for (const bool videoOnly : {false, true}) {
        SCOPED_TRACE(videoOnly ? "video-only scan" : "library scan");
        // A promise can be fulfilled only once, so each round gets its own.
        std::promise<void> open;
        gate = open.get_future().share();
        entered = false;
        photos = {screenshots()};
        largeVideos = {video("v1", 9'000'000)};
        auto& s = make();
        found({duplicates()});  // an earlier scan's categories
        // Set after found(), so that nothing stored by finishing that earlier scan can replace the
        // 5.0 checked at the end.
        settings().setValue("photo.lastScanDate", 5.0);

        videoOnly ? s.scanCompressionVideos() : s.scan();
        // Waits until the worker is inside the scanner; otherwise the cancel could strike before
        // the scan has begun and prove less.
        ASSERT_TRUE(processEventsUntil([&] { return entered.load(); }));
        // Taken before the cancel, which moves on to a new generation. This is the stale number
        // used below.
        const std::int64_t epoch = s.scanEpoch();
        s.cancel();
        EXPECT_EQ(s.flow(), videoOnly ? PhotoFlow::videoAccess : PhotoFlow::access);
        // Opened only after the cancel, so the scanner's result is certain to arrive late. The
        // pool is then drained and the queued events are delivered, which gives that result every
        // chance to be taken.
        open.set_value();
        context->workPool().waitForDone();
        QCoreApplication::processEvents();
        // The same result handed in under the old generation is dropped too.
        s.finishScan(epoch, {screenshots()});
        QCoreApplication::processEvents();

        EXPECT_EQ(s.flow(), videoOnly ? PhotoFlow::videoAccess : PhotoFlow::access);
        ASSERT_EQ(s.categories().size(), 1u);
        EXPECT_EQ(s.categories()[0].kind, PhotoFindingKind::exactDuplicate);
        EXPECT_FALSE(s.scanning());
        EXPECT_EQ(s.progressDetail(), "");
        EXPECT_DOUBLE_EQ(s.lastScanTimestamp(), 5.0);
        EXPECT_EQ(eventNames(),
                  (std::vector<AnalyticsEvent>{AnalyticsEvent::photoScanStarted, AnalyticsEvent::photoScanCancelled}));
        EXPECT_EQ(parameter(AnalyticsEvent::photoScanCancelled, "mode"),
                  AnalyticsValue(std::string(videoOnly ? "video_only" : "library")));
        EXPECT_EQ(activities.back(), std::make_pair(CrashReporter::Activity::photoScan, false));
        // A cancel with no scan running says nothing.
        s.cancel();
        // Still the start and the one cancel from before.
        EXPECT_EQ(events.size(), 2u);
        // Ends this round before its promise goes out of scope and the next round replaces the
        // gate. The logs are cleared afterwards, so anything the shutdown adds is dropped too.
        TearDown();
        events.clear();
        activities.clear();
    }
}

TEST_F(PhotoCleanupStateTest, ExecutionRunsThePlanRecordsItAndRemembersWhatTheRestStillOffers) {
    // Each outcome reads as items done, bytes freed, items failed; each result as bytes freed,
    // items done, items failed. In the first case 1,000 + 900,000 + 6,000,000 gives 6,901,000 for
    // 3 items.
    const struct {
        const char* name;
        std::vector<PhotoCategoryResult> categories;
        std::map<std::string, PhotoCleanOutcome> outcomes;
        // Put in the settings just before the run, with values that do not match the findings. A
        // figure made by subtracting would go wrong here: in the second case it would be 1,000
        // less 6,000,000.
        std::int64_t remembered;
        // Deleting comes first even where the duplicates were found after the compressible photos;
        // the other steps follow in the order of their categories.
        std::vector<std::string> actions;
        PhotoCleanResult result;
        // A run of video steps alone is recorded as video, a mixed one as photos.
        std::optional<CleanRecordKind> recordKind;  // none: no record
        std::set<std::string> gone;                 // what left the library
        // With anything done and anything failed the run is "partial"; "failed" is for a run that
        // did nothing at all.
        const char* completed;
    } cases[] = {
        {"photos and a video",
         {compressible(), duplicates(), slimmable()},
         {{"delete", {1, 1000, 0}}, {"recompress", {1, 900'000, 0}}, {"compressVideo", {1, 6'000'000, 0}}},
         10'000'000,
         {"delete", "recompress", "compressVideo"},
         {6'901'000, 3, 0},
         CleanRecordKind::photos,
         {"d1", "c1", "v1"},
         "success"},
        {"videos only, more freed than remembered",
         {slimmable()},
         {{"compressVideo", {1, 6'000'000, 0}}},
         1000,
         {"compressVideo"},
         {6'000'000, 1, 0},
         CleanRecordKind::video,
         {"v1"},
         "success"},
        {"some failed",
         {compressible(), duplicates()},
         {{"delete", {1, 1000, 0}}, {"recompress", {0, 0, 1}}},
         5000,
         {"delete", "recompress"},
         {1000, 1, 1},
         CleanRecordKind::photos,
         {"d1"},
         "partial"},
        {"nothing done",
         {compressible(), duplicates()},
         {{"delete", {0, 0, 1}}, {"recompress", {0, 0, 1}}},
         5000,
         {"delete", "recompress"},
         {0, 0, 2},
         std::nullopt,
         {},
         "failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& s = make();
        // Differs from the hd720 the category was found with, so the check on compressedAt shows
        // that the chosen preset is the one used.
        s.setVideoQuality(VideoQuality::sd540);
        found(c.categories);
        outcomes = c.outcomes;
        calls.clear();
        records.clear();
        gone = c.gone;
        // Has to follow found(), because finishing a scan stores its own figure.
        settings().setValue("photo.lastReclaimable", c.remembered);
        s.selectAllDefaults();
        // Taken before the run, because a finished cleanup removes what left the library from the
        // categories, and a plan built then would be a different one.
        const auto plan = s.buildPlan();

        s.execute();
        EXPECT_EQ(s.flow(), PhotoFlow::cleaning);
        ASSERT_TRUE(processEventsUntil([&] { return s.flow() == PhotoFlow::done; }));

        std::vector<std::string> actions;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            actions.push_back(calls[i].action);
            EXPECT_EQ(calls[i].ids, plan[i].ids);
            // Cleaners are given the step's bytes, not its expected saving.
            if (calls[i].action != "compressVideo") {
                EXPECT_EQ(calls[i].estimate, plan[i].bytes);
            }
        }
        EXPECT_EQ(actions, c.actions);
        ASSERT_TRUE(s.result());
        EXPECT_EQ(*s.result(), c.result);
        // What the categories left still offer, whatever was remembered.
        for (const auto& category : s.categories()) {
            for (const auto& item : category.items) EXPECT_FALSE(c.gone.contains(item.localIdentifier));
            for (const auto& video : category.videos) EXPECT_FALSE(c.gone.contains(video.localIdentifier));
        }
        // In the last case nothing has left, so the figure is 1,000 for the duplicate and
        // 1,000,000 for the photo, not the 5,000 stored before.
        EXPECT_EQ(s.lastReclaimableBytes(), s.totalReclaimable());
        if (c.recordKind) {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].kind, c.recordKind);
            EXPECT_EQ(records[0].freedBytes, c.result.freedBytes);
            EXPECT_EQ(records[0].fileCount, c.result.count);
            EXPECT_EQ(records[0].itemCount, c.result.count);
            EXPECT_EQ(records[0].date, kNow);
            // Every asset that left the library is named, none that stayed.
            std::set<std::string> named;
            // These assets have no relative path, so the path in the record is the bare identifier
            // and can be compared with the ids in the plan.
            for (const auto& item : records[0].items) named.insert(item.path);
            std::set<std::string> left;
            for (const auto& step : plan)
                for (const auto& id : step.ids)
                    if (c.gone.contains(id)) left.insert(id);
            EXPECT_EQ(named, left);
            // Holds in the "some failed" case too: failures show in the result and the event, not
            // in the record.
            EXPECT_FALSE(records[0].failedCount);
        } else {
            EXPECT_TRUE(records.empty());
        }
        if (std::ranges::find(c.actions, "compressVideo") != c.actions.end()) {
            EXPECT_EQ(compressedAt, std::make_pair(VideoQuality::sd540, 3));
            // The text of the last step is still there after the run has ended.
            EXPECT_EQ(s.progressDetail(), L("photo.clean.compressingVideo", 1, 1));
        }
        EXPECT_EQ(eventNames(), (std::vector<AnalyticsEvent>{AnalyticsEvent::photoCleanupRequested,
                                                             AnalyticsEvent::photoCleanupStarted,
                                                             AnalyticsEvent::photoCleanupCompleted}));
        EXPECT_EQ(parameter(AnalyticsEvent::photoCleanupCompleted, "result"), AnalyticsValue(std::string(c.completed)));
        EXPECT_EQ(activities.back(), std::make_pair(CrashReporter::Activity::photoClean, false));
        TearDown();
        events.clear();
        activities.clear();
    }
}

TEST_F(PhotoCleanupStateTest, VideoOnlyScanReplacesOnlyTheLargeVideoCategory) {
    auto& s = make();
    found({duplicates(), slimmable()});
    settings().setValue("photo.lastScanDate", 5.0);
    s.setVideoQuality(VideoQuality::sd540);
    // Shares no identifier with the earlier video, so the list compared below can only come from
    // this scan.
    largeVideos = {video("v9", 8'000'000)};

    s.scanCompressionVideos();
    EXPECT_EQ(s.progressDetail(), L("photo.scan.videos"));
    ASSERT_TRUE(processEventsUntil([&] { return s.flow() == PhotoFlow::videoSlim; }));
    ASSERT_EQ(s.categories().size(), 2u);
    EXPECT_EQ(s.categories()[0].kind, PhotoFindingKind::exactDuplicate);
    EXPECT_EQ(s.categories()[1].videos, largeVideos);
    // Takes the chosen preset at once, unlike a library scan, whose video category keeps the first
    // preset and only has its estimates adjusted.
    EXPECT_EQ(s.categories()[1].action, PhotoAction::compressVideo(VideoQuality::sd540));
    EXPECT_EQ(s.selection(), std::set<std::string>{"v9"});
    EXPECT_EQ(s.progressDetail(), "");
    // A video-only scan leaves the date of the last library scan alone, and unlike that scan it
    // clears its progress text.
    EXPECT_DOUBLE_EQ(s.lastScanTimestamp(), 5.0);
    EXPECT_EQ(parameter(AnalyticsEvent::photoScanCompleted, "mode"), AnalyticsValue(std::string("video_only")));

    // When a scan finds no large videos the old category is taken away, not kept or left empty,
    // and the flow ends on its own empty page.
    largeVideos.clear();
    s.setFlow(PhotoFlow::videoAccess);
    s.scanCompressionVideos();
    ASSERT_TRUE(processEventsUntil([&] { return s.flow() == PhotoFlow::videoEmpty; }));
    ASSERT_EQ(s.categories().size(), 1u);
    EXPECT_EQ(s.categories()[0].kind, PhotoFindingKind::exactDuplicate);
}

TEST_F(PhotoCleanupStateTest, OpeningACategoryShowsItsReviewWithItsDefaults) {
    auto& s = make();
    found({screenshots(), compressible(), duplicates()});
    // Both kinds of cluster share one page, so the flow carries no kind there; openedKind() is
    // what tells them apart. The screenshot page opens with nothing chosen.
    const struct {
        PhotoFindingKind kind;
        PhotoFlow flow;
        std::optional<PhotoFindingKind> flowKind;
        std::set<std::string> selection;
    } cases[] = {
        {PhotoFindingKind::screenshot, PhotoFlow::grid, PhotoFindingKind::screenshot, {}},
        {PhotoFindingKind::compressible, PhotoFlow::slim, PhotoFindingKind::compressible, {"c1"}},
        {PhotoFindingKind::exactDuplicate, PhotoFlow::similar, std::nullopt, {"d1"}},
        {PhotoFindingKind::duplicateVideo, PhotoFlow::similar, std::nullopt, {}},  // not found: nothing chosen
    };
    for (const auto& c : cases) {
        s.open(c.kind);
        EXPECT_EQ(s.flow(), c.flow);
        EXPECT_EQ(s.flowKind(), c.flowKind);
        EXPECT_EQ(s.openedKind(), c.kind);
        EXPECT_EQ(s.selection(), c.selection);
    }
    // The page open at this point has no findings, yet toggling takes any identifier: the first
    // call adds it, the second removes it.
    s.toggle("c1");
    s.toggle("c1");
    EXPECT_TRUE(s.selection().empty());

    // The index is held within the list: 9 among four ids becomes 3, and -3 becomes 0. An empty
    // list has no valid index, so that call is ignored and the preview before it stays.
    s.openPreview({"a", "b", "c", "d"}, 9, "a");
    EXPECT_EQ(s.preview()->index, 3);
    s.openPreview({"a", "b"}, -3, std::nullopt);
    EXPECT_EQ(s.preview()->index, 0);
    s.openPreview({}, 0, std::nullopt);
    EXPECT_EQ(s.preview()->ids, (std::vector<std::string>{"a", "b"}));
    s.closePreview();
    EXPECT_FALSE(s.preview());
}

TEST_F(PhotoCleanupStateTest, AnEmptyPlanOrARunUnderWayStartsNothing) {
    auto& s = make();
    found({compressible(), duplicates()});
    s.setFlow(PhotoFlow::confirm);
    s.execute();  // nothing selected
    EXPECT_EQ(s.flow(), PhotoFlow::confirm);
    EXPECT_TRUE(events.empty());

    s.open(PhotoFindingKind::exactDuplicate);
    EXPECT_EQ(s.flow(), PhotoFlow::similar);
    EXPECT_EQ(s.selection(), std::set<std::string>{"d1"});
    // The second call comes before any event is processed, so the first run cannot have finished
    // in the state's eyes, and the call has to be ignored.
    s.execute();
    s.execute();
    ASSERT_TRUE(processEventsUntil([&] { return s.flow() == PhotoFlow::done; }));
    // Drains the pool and the queue after the run is done, so that a second run, had one started,
    // would show up in calls.
    context->workPool().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(std::ranges::count(eventNames(), AnalyticsEvent::photoCleanupStarted), 1);
}

PhotoCategoryResult items(PhotoFindingKind kind, PhotoAction action, std::vector<PhotoAsset> assets) {
    return {.kind = kind, .items = std::move(assets), .action = action};
}

// Every kind of category with what opening it and cleaning everything
// preselect: a reviewed cluster never, a keeper never, screenshots only on a
// clean-all, blurry photos on neither.
std::vector<PhotoCategoryResult> everyKind() {
    // Marked as needing review, so d2 must not turn up in any set of defaults while d1 from the
    // other cluster does.
    auto reviewed = cluster("k2", "d2", 500);
    reviewed.requiresReview = true;
    const auto deletes = PhotoAction::deleteAssets();
    // No identifier occurs in two categories, so a test can tell from an id in a cleaner's call
    // which category it came from.
    return {
        {.kind = PhotoFindingKind::exactDuplicate,
         .clusters = {cluster("k1", "d1", 1000), reviewed},
         .action = deletes},
        {.kind = PhotoFindingKind::similar,
         .clusters = {cluster("m1", "n1", 700)},
         .items = {asset("x1", 100)},  // clusters decide: items are not looked at
         .action = deletes},
        items(PhotoFindingKind::screenshot, deletes, {asset("s1", 100), asset("s2", 100)}),
        items(PhotoFindingKind::blurry, deletes, {asset("b1", 100)}),
        items(PhotoFindingKind::liveSlimmable, PhotoAction::convertLiveToStill(), {asset("l1", 3'000'000)}),
        items(PhotoFindingKind::compressible, PhotoAction::recompress(PhotoQuality::high), {asset("c1", 4'000'000)}),
        slimmable(),
        {.kind = PhotoFindingKind::duplicateVideo, .clusters = {cluster("vk", "vd", 2000)}, .action = deletes}};
}

// A category starts from its defaults the first time it is shown, on its
// page or in a clean-all review; from then on it keeps what it holds, and
// opening another page leaves it as it is.
TEST_F(PhotoCleanupStateTest, OpeningACategoryStartsFromItsDefaultsAndKeepsWhatWasChosen) {
    auto& s = make();
    using K = PhotoFindingKind;
    // Cleaning everything without having looked: each category's clean-all defaults.
    found(everyKind());
    // Worked out before anything is selected. It has to equal the estimate of the plan that the
    // selection then leads to, so the amount offered is the amount cleaned.
    const std::int64_t offered = s.defaultReclaimable();
    s.selectAllDefaults();
    // Blurry photos have an entry with an empty set: the category counts as shown with nothing
    // chosen, which is not the same as having no entry.
    EXPECT_EQ(s.choices(), (PhotoChoices{{K::exactDuplicate, {"d1"}},
                                         {K::similar, {"n1"}},
                                         {K::screenshot, {"s1", "s2"}},
                                         {K::blurry, {}},
                                         {K::liveSlimmable, {"l1"}},
                                         {K::compressible, {"c1"}},
                                         {K::slimmableVideo, {"v1"}},
                                         {K::duplicateVideo, {"vd"}}}));
    EXPECT_EQ(offered, PhotoCleanupPlan::estimatedTotal(s.buildPlan()));
    // The pages then show what that review held.
    s.open(K::screenshot);
    EXPECT_EQ(s.selection(), (std::set<std::string>{"s1", "s2"}));

    // A new scan's results start the choices afresh: the screenshots chosen just above are gone,
    // and the page opens with none.
    found(everyKind());
    // Screenshots are the one kind whose page opens differently from the clean-all above, which
    // took s1 and s2.
    const struct {
        K kind;
        std::set<std::string> opening;
    } cases[] = {
        {K::exactDuplicate, {"d1"}}, {K::similar, {"n1"}},
        {K::screenshot, {}},         {K::blurry, {}},
        {K::liveSlimmable, {"l1"}},  {K::compressible, {"c1"}},
        {K::slimmableVideo, {"v1"}}, {K::duplicateVideo, {"vd"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(Json::enumText(c.kind)));
        s.open(c.kind);
        EXPECT_EQ(s.selection(), c.opening);
        EXPECT_EQ(s.choices().at(c.kind), c.opening);
        // Leaves a mark in each category. Nothing in the findings has this identifier, so it can
        // only reappear if the page kept its choice.
        s.toggle("x");
    }
    // Every page opened again shows what was left in it, the other pages' choices untouched.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(Json::enumText(c.kind)));
        s.open(c.kind);
        auto expected = c.opening;
        expected.insert("x");
        EXPECT_EQ(s.selection(), expected);
    }
    EXPECT_EQ(s.choices().size(), std::size(cases));
}

// Looking through several pages and ticking one photo in the last reviews
// that photo alone; a clean-all takes every page as it was shown, the pages
// only looked at included: a page that showed nothing chosen gives nothing.
TEST_F(PhotoCleanupStateTest, EveryReviewTakesWhatThePagesShowed) {
    auto& s = make();
    // The photo b1 is both blurry and compressible, so a choice made for one category must not
    // leak into the other.
    found({{.kind = PhotoFindingKind::exactDuplicate,
            .clusters = {cluster("k1", "d1", 2'000'000), cluster("k2", "d2", 3'000'000)},
            .action = PhotoAction::deleteAssets()},
           items(PhotoFindingKind::screenshot, PhotoAction::deleteAssets(), {asset("s1", 760'000)}),
           items(PhotoFindingKind::blurry, PhotoAction::deleteAssets(), {asset("b1", 4'000'000)}),
           items(PhotoFindingKind::compressible, PhotoAction::recompress(PhotoQuality::high),
                 {asset("b1", 4'000'000), asset("c1", 8'000'000)})});
    for (const auto kind : {PhotoFindingKind::exactDuplicate, PhotoFindingKind::screenshot, PhotoFindingKind::blurry,
                            PhotoFindingKind::compressible}) {
        s.open(kind);
        s.setFlow(PhotoFlow::results);
    }
    s.open(PhotoFindingKind::compressible);
    // The page opens with b1 and c1 selected; clearing both and toggling c1 leaves c1 alone.
    s.setSelected({"b1", "c1"}, false);
    s.toggle("c1");
    s.setFlow(PhotoFlow::confirm);
    // Builds the plan anew on each call, so the same check can follow each change. Each step is
    // reduced to its id and its asset ids.
    auto steps = [&] {
        std::vector<std::pair<std::string, std::vector<std::string>>> out;
        for (const auto& g : s.buildPlan()) out.emplace_back(std::string(g.id()), g.ids);
        return out;
    };
    using Steps = std::vector<std::pair<std::string, std::vector<std::string>>>;
    // Only the page opened last is planned, although the duplicates hold choices of their own from
    // having been shown.
    EXPECT_EQ(steps(), (Steps{{"compressible", {"c1"}}}));

    s.setFlow(PhotoFlow::results);
    const std::int64_t offered = s.defaultReclaimable();
    s.selectAllDefaults();
    // Now all the categories take part. Screenshots give no step because their page was shown with
    // nothing chosen; had it never been opened, the clean-all would have taken s1.
    EXPECT_EQ(steps(), (Steps{{"exactDuplicate", {"d1", "d2"}}, {"compressible", {"c1"}}}));
    EXPECT_EQ(offered, PhotoCleanupPlan::estimatedTotal(s.buildPlan()));

    // A page opened again shows what the review took, and the next review
    // takes it again.
    s.open(PhotoFindingKind::compressible);
    EXPECT_EQ(s.selection(), std::set<std::string>{"c1"});
    s.setFlow(PhotoFlow::results);
    s.selectAllDefaults();
    EXPECT_EQ(steps(), (Steps{{"exactDuplicate", {"d1", "d2"}}, {"compressible", {"c1"}}}));
}

// For every category: what its page shows as selected is what the review
// of the results takes and hands to the cleaners, after opening the page,
// going back and reviewing; and the other way round, a page opened after a
// review shows what that review took.
TEST_F(PhotoCleanupStateTest, EveryCategoryPageSelectsWhatItsReviewRemoves) {
    using K = PhotoFindingKind;
    for (const K kind : {K::exactDuplicate, K::similar, K::screenshot, K::blurry, K::liveSlimmable, K::compressible,
                         K::slimmableVideo, K::duplicateVideo}) {
        SCOPED_TRACE(std::string(Json::enumText(kind)));
        auto& s = make();
        calls.clear();
        found(everyKind());
        s.open(kind);
        const std::set<std::string> shown = s.selection();
        s.setFlow(PhotoFlow::results);
        s.selectAllDefaults();
        s.setFlow(PhotoFlow::confirm);
        const auto plan = s.buildPlan();
        // A category with nothing chosen has no step in the plan, so a missing step is read as an
        // empty set below. The blurry and screenshot pages get there.
        const auto step = std::ranges::find(plan, kind, &PhotoActionGroup::kind);
        const std::set<std::string> planned =
            step == plan.end() ? std::set<std::string>() : std::set<std::string>(step->ids.begin(), step->ids.end());
        EXPECT_EQ(planned, shown);
        // The cleaners get the whole review: this category's share is what its page showed.
        s.execute();
        ASSERT_TRUE(processEventsUntil([&] { return s.flow() == PhotoFlow::done; }));
        // Several categories go through the same cleaner, so a call does not tell its category.
        // The ids of all the calls are pooled and checked in both directions: what was shown is
        // in, what was not shown is out.
        std::set<std::string> handed;
        for (const auto& call : calls) handed.insert(call.ids.begin(), call.ids.end());
        for (const auto& id : shown) EXPECT_TRUE(handed.contains(id)) << id;
        const auto all = everyKind();
        const auto category = std::ranges::find(all, kind, &PhotoCategoryResult::kind);
        ASSERT_NE(category, all.end());
        // Screenshots are where this counts: their page shows none, while a clean-all that had not
        // opened it takes s1 and s2.
        for (const auto& id : PhotoSelectionDefaults::forCategory(*category, true)) {
            if (!shown.contains(id)) {
                EXPECT_FALSE(handed.contains(id)) << id << " was not shown selected";
            }
        }

        // A review first: the page then shows what it took.
        found(everyKind());
        s.selectAllDefaults();
        // Taken before the page is opened, because opening one narrows the plan to that category.
        const auto again = s.buildPlan();
        const auto taken = std::ranges::find(again, kind, &PhotoActionGroup::kind);
        s.setFlow(PhotoFlow::results);
        s.open(kind);
        EXPECT_EQ(s.selection(), taken == again.end() ? std::set<std::string>()
                                                      : std::set<std::string>(taken->ids.begin(), taken->ids.end()));
    }
}

// A cleanup's record names each file and where it went: a deleted photo as
// moved to the Trash, a re-encoded one as its copy with the original it
// replaced, which went to the Trash; what lies in the Trash is not freed.
TEST_F(PhotoCleanupStateTest, TheRecordNamesEachFileAndWhereItWent) {
    auto& s = make();
    auto shot = asset("s1", 100);
    shot.relativePath = "Screenshots/shot.png";
    auto big = asset("c1", 4'000'000);
    big.relativePath = "2024/IMG_1.JPG";
    found({{.kind = PhotoFindingKind::screenshot, .items = {shot}, .action = PhotoAction::deleteAssets()},
           {.kind = PhotoFindingKind::compressible,
            .items = {big},
            .action = PhotoAction::recompress(PhotoQuality::high)}});
    s.selectAllDefaults();
    // The whole 100 bytes went to the Trash, so none of them is free on disk yet.
    outcomes["delete"] = {.deletedCount = 1, .freedBytes = 100, .trashedBytes = 100};
    // The copy takes 1,000,000 of the original's 4,000,000 bytes, hence 3,000,000 freed. The
    // original itself is in the Trash with its full size.
    outcomes["recompress"] = {.deletedCount = 1,
                              .freedBytes = 3'000'000,
                              .trashedBytes = 4'000'000,
                              .copies = {{"c1", {"2024/IMG_1.heic", 1'000'000}}}};
    gone = {"s1", "c1"};
    s.execute();
    ASSERT_TRUE(processEventsUntil([&] { return s.flow() == PhotoFlow::done; }));
    EXPECT_EQ(s.result()->trashedBytes, 4'000'100);
    // Freed comes to 3,000,100 and trashed to 4,000,100, so the difference would be below zero;
    // the disk figure is 0 instead. The record below stores this figure, not the 3,000,100.
    EXPECT_EQ(s.result()->diskFreedBytes(), 0);
    ASSERT_EQ(records.size(), 1u);
    const CleanRecord& r = records[0];
    EXPECT_EQ(r.freedBytes, 0);
    EXPECT_EQ(r.trashedBytes, 4'000'100);
    ASSERT_EQ(r.items.size(), 2u);
    const auto pictures = (tmp / "Pictures").string();
    EXPECT_EQ(r.items[0].name, "shot.png");
    EXPECT_EQ(r.items[0].path, pictures + "/Screenshots/shot.png");
    EXPECT_EQ(r.items[0].size, 100);
    EXPECT_EQ(r.items[0].went, "trash");
    // The entry stands for the file that is in the library now, with the copy's name, path and
    // size; the original has fields of its own.
    EXPECT_EQ(r.items[1].name, "IMG_1.heic");
    EXPECT_EQ(r.items[1].path, pictures + "/2024/IMG_1.heic");
    EXPECT_EQ(r.items[1].size, 1'000'000);
    EXPECT_EQ(r.items[1].originalSize, 4'000'000);
    EXPECT_EQ(r.items[1].originalPath, pictures + "/2024/IMG_1.JPG");
    EXPECT_EQ(r.items[1].originalWent, "trash");
    // Unset because the copy went nowhere: it stays in the library.
    EXPECT_EQ(r.items[1].went, std::nullopt);
}

// After a cleanup the categories and the remembered figure follow the last
// scan less what left the library; leaving the done screen forgets them.
TEST_F(PhotoCleanupStateTest, AfterACleanupTheResultsAreTheScanLessWhatLeft) {
    auto& s = make();
    found({duplicates(), compressible(), slimmable()});
    s.selectAllDefaults();
    outcomes = {{"delete", {1, 1000, 0}}, {"recompress", {1, 900'000, 0}}, {"compressVideo", {0, 0, 1}}};
    gone = {"d1", "c1"};  // the video's export failed: it stays
    s.execute();
    ASSERT_TRUE(processEventsUntil([&] { return s.flow() == PhotoFlow::done; }));
    // Duplicates go as a whole once d1 has left, since a keeper alone is no finding. The video is
    // still there, with its choice kept.
    ASSERT_EQ(s.categories().size(), 1u);
    EXPECT_EQ(s.categories()[0].kind, PhotoFindingKind::slimmableVideo);
    EXPECT_EQ(s.lastReclaimableBytes(), s.totalReclaimable());
    EXPECT_EQ(s.choices().at(PhotoFindingKind::slimmableVideo), std::set<std::string>{"v1"});

    s.doneToLanding();
    EXPECT_EQ(s.flow(), PhotoFlow::access);
    EXPECT_TRUE(s.categories().empty());
    EXPECT_TRUE(s.choices().empty());
    EXPECT_FALSE(s.result().has_value());
}

// Slimming reports how far the video under way is, and Stop ends it: no
// further step starts, and the result says the run was stopped.
TEST_F(PhotoCleanupStateTest, StopEndsARunningVideoStepAndNoFurtherStepStarts) {
    auto& s = make();
    // With no deletions the steps follow the categories, so the video runs first and the re-encode
    // is the step that a stop must prevent.
    found({slimmable(), compressible()});
    s.selectAllDefaults();
    holdVideoUntilStop = true;
    s.execute();
    // Waits for the progress the held compressor reports from its worker; only then is the stop
    // sure to hit a step under way.
    ASSERT_TRUE(processEventsUntil([&] { return s.cleanProgress().has_value(); }));
    EXPECT_DOUBLE_EQ(*s.cleanProgress(), 0.4);
    EXPECT_EQ(s.progressDetail(), L("photo.clean.compressingVideo", 0, 1));
    s.stopCleanup();
    // True from the request until the run has ended, and false again once the result is there.
    EXPECT_TRUE(s.stopping());
    ASSERT_TRUE(processEventsUntil([&] { return s.flow() == PhotoFlow::done; }));
    ASSERT_TRUE(s.result());
    EXPECT_TRUE(s.result()->stopped);
    EXPECT_EQ(s.result()->failed, 1);
    EXPECT_TRUE(calls.empty()) << "the re-encode after the video started";
    EXPECT_FALSE(s.cleanProgress());
    EXPECT_FALSE(s.stopping());

    // The next run is not stopped by the last one's stop.
    holdVideoUntilStop = false;
    // The stopped run removed nothing, so the choices still stand and the same plan can run again.
    s.setFlow(PhotoFlow::confirm);
    s.execute();
    ASSERT_TRUE(processEventsUntil([&] { return s.flow() == PhotoFlow::done; }));
    EXPECT_FALSE(s.result()->stopped);
    // The video and the photo, both from this second run, as the held one noted no call.
    EXPECT_EQ(calls.size(), 2u);
}

// Files another tool trashed or replaced in the library leave the findings,
// the choices and the stored figure, which counts what is left; the rest of
// the choices stay. A tool at work elsewhere changes nothing, and a scan that
// ends before the look has the last word.
TEST_F(PhotoCleanupStateTest, FilesChangedInTheLibraryLeaveTheFindingsChoicesAndFigure) {
    auto& s = make();
    // The sizes 100, 200 and 400 differ, so the figure tells which of the screenshots was taken
    // off.
    PhotoCategoryResult shots = screenshots();
    shots.items.push_back(asset("s2", 200));
    shots.items.push_back(asset("s3", 400));
    found({duplicates(), shots, slimmable()});
    const std::int64_t scanned = s.lastReclaimableBytes();
    ASSERT_EQ(scanned, s.totalReclaimable());
    s.open(PhotoFindingKind::screenshot);
    s.setSelected({"s1", "s2"}, true);
    s.setSelected({"s3"}, false);
    int figureSignals = 0;
    // Counts the signals, so the checks below can tell one update from several, and an ignored
    // change from one that was looked into.
    QObject::connect(&s, &PhotoCleanupState::figuresChanged, [&] { ++figureSignals; });
    gone = {"d1", "s2"};

    // A sibling folder whose name merely begins with the library's. Comparing the paths as plain
    // text would take it for a part of the library.
    s.libraryFilesChanged(tmp / "Pictures-old");
    context->workPool().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_TRUE(looked.empty());
    EXPECT_EQ(s.categories().size(), 3u);
    EXPECT_EQ(s.lastReclaimableBytes(), scanned);

    // A folder inside the library counts as the library.
    s.libraryFilesChanged(tmp / "Pictures/Trip");
    ASSERT_TRUE(processEventsUntil([&] { return s.categories().size() == 2; }));
    ASSERT_EQ(looked.size(), 1u);
    // The look covers every asset found, keepers and unselected ones included, each with the size
    // it had at the scan.
    EXPECT_EQ(looked[0], (std::map<std::string, std::int64_t, std::less<>>{
                             {"d1", 1000}, {"k1", 1000}, {"s1", 100}, {"s2", 200}, {"s3", 400}, {"v1", 9'000'000}}));
    EXPECT_EQ(s.categories()[0].kind, PhotoFindingKind::screenshot);
    EXPECT_EQ(s.categories()[0].items.size(), 2u);
    EXPECT_EQ(s.selection(), (std::set<std::string>{"s1"}));
    EXPECT_EQ(s.flow(), PhotoFlow::grid);
    EXPECT_EQ(s.lastReclaimableBytes(), s.totalReclaimable());
    // The copy's 1,000 and the 200 of s2 are gone from the figure, and the page that was open has
    // stayed open.
    EXPECT_EQ(s.lastReclaimableBytes(), scanned - 1000 - 200);
    EXPECT_EQ(figureSignals, 1);

    // Once the screens have forgotten the findings, the figure still follows.
    s.doneToLanding();
    // Names only s3: d1 and s2 were dropped by the earlier look and do not come back although this
    // one no longer reports them.
    gone = {"s3"};
    s.libraryFilesChanged(tmp / "Pictures");
    // Waits on the signal, because the categories are already empty and cannot show that the look
    // has ended.
    ASSERT_TRUE(processEventsUntil([&] { return figureSignals == 2; }));
    EXPECT_TRUE(s.categories().empty());
    EXPECT_EQ(s.lastReclaimableBytes(), scanned - 1000 - 200 - 400);

    // A scan that ends first lists the library as it is then.
    gone = {"s1"};
    // Starts a look that would report s1 as gone. The scan handed in next ends before any event is
    // processed, so that answer arrives too late and must not take s1 out of the new findings.
    s.libraryFilesChanged(tmp / "Pictures");
    found({screenshots()});
    context->workPool().waitForDone();
    QCoreApplication::processEvents();
    ASSERT_EQ(s.categories().size(), 1u);
    EXPECT_EQ(s.categories()[0].items.size(), 1u);
    // The new scan's one screenshot, with nothing carried over from the earlier figure.
    EXPECT_EQ(s.lastReclaimableBytes(), 100);
}

}  // namespace PhotoCleanupStateTest
}  // namespace tessary
