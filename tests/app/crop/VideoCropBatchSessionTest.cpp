/*
 * Drives a folder crop session through scan, review, export and the decision about the originals,
 * and checks the lists, files, analytics events and history records it leaves. Fixture supplies
 * fake engines for those a test leaves empty, and a private thread pool and temporary folder. A
 * test adds files, calls scanned(), changes the selection, calls exportSelected() and then
 * settle(), because the work runs on the pool while the test has to keep processing Qt events.
 * Results are read only after that wait, and originals are removed last, since this needs finished
 * copies.
 */
#include "app/crop/VideoCropBatchSession.h"

#include <gtest/gtest.h>

#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/QtTestSupport.h"
#include "app/crop/CropTestSupport.h"
#include "core/i18n/Localization.h"
#include "support/TempDir.h"
#include "support/media/TestMedia.h"

namespace tessary {
namespace VideoCropBatchSessionTest {

namespace fs = std::filesystem;
using Phase = VideoCropBatchSession::Phase;
using Exported = std::expected<void, VideoCropError>;

// The suggestion that the fake analyses return. The region test compares with it to see that a
// refused update left the candidate's insets as they were.
const VideoCropInsets kBars{0, 0, 0.12, 0.12};

// Writes the copy as an exporter would, after reporting its progress.
Exported writeCopy(const fs::path& destination, const std::function<void(double)>& progress) {
    // The progress test passes an empty function here, and calling an empty std::function would
    // throw.
    if (progress) progress(1.0);
    // These seven bytes are the size that the history tests expect for a copy, and they enter the
    // freedBytes sum.
    test::writeFile(destination, "cropped");
    return {};
}

// A session over fakes by default: every file of the folder is a video with
// bars, the exporter writes a small file, the validator passes, the Trash
// is a folder of the test, events are recorded.
struct Fixture {
    // Members are destroyed in reverse order, so the folder, declared first, is removed after the
    // pool and the session are gone.
    test::TempDir dir;
    QThreadPool pool;
    test::RecordedEvents events;
    std::unique_ptr<VideoCropBatchSession> session;

    explicit Fixture(VideoCropBatchSession::Engines engines = {}) {
        test::coreApplication();
        pool.setMaxThreadCount(2);
        // The tracker is replaced whatever the test passed, while the engines below are filled in
        // only where they are empty.
        engines.track = events.tracker();
        if (!engines.discoverer) {
            engines.discoverer = [](const fs::path& folder, const VideoRepairEngine::DiscoveryProgress&,
                                    std::stop_token) {
                VideoRepairDiscovery found;
                for (const auto& e : fs::directory_iterator(folder)) {
                    if (e.is_regular_file()) found.files.push_back(e.path());
                }
                // directory_iterator gives no fixed order. Sorting by path lets the tests address
                // results and failures by index.
                std::ranges::sort(found.files);
                return std::expected<VideoRepairDiscovery, VideoRepairEngine::DiscoveryFailure>(found);
            };
        }
        if (!engines.analyzer) {
            engines.analyzer = [](const fs::path&, std::stop_token) {
                return std::expected<VideoCropAnalysis, VideoCropError>(
                    VideoCropAnalysis{{1920, 1080}, 2, kBars, std::nullopt, false});
            };
        }
        if (!engines.exporter) {
            engines.exporter = [](const fs::path&, const fs::path& destination, const VideoCropInsets&,
                                  const std::function<void(double)>& progress,
                                  std::stop_token) { return writeCopy(destination, progress); };
        }
        if (!engines.replacementValidator) {
            engines.replacementValidator = [](const fs::path&, const fs::path&, std::stop_token) { return true; };
        }
        if (!engines.trasher) {
            // The folder is made once, when the closure is built, and only if the test brought no
            // trasher. It lies beside "videos", not in it, so a second scan does not find the
            // trashed files.
            engines.trasher = [trash = dir.mkdir("Trash")](const fs::path& file) -> std::expected<void, Error> {
                fs::rename(file, trash / file.filename());
                return {};
            };
        }
        // Built last, because the engines are moved into the session and have to be complete by
        // then.
        session = std::make_unique<VideoCropBatchSession>(pool, std::move(engines));
    }
    ~Fixture() {
        // The session goes while the pool and the recorder still exist. Waiting afterwards lets
        // running tasks end before the folder they write to is deleted.
        session.reset();
        pool.waitForDone();
    }

    fs::path videos() const { return dir / "videos"; }
    void addVideos(std::initializer_list<std::string_view> names) const {
        fs::create_directories(videos());
        // Each file holds its own name as content, so its size is the length of the name:
        // "clip.mov" is 8 bytes. The history test relies on this for originalSize and
        // trashedBytes.
        for (const auto name : names) test::writeFile(videos() / name, name);
    }
    bool settle() {
        // The limit also has to cover the test that runs the default engines on four real clips.
        return test::processEventsUntil([&] { return !session->isBusy(); }, std::chrono::seconds(120));
    }
    bool scanned() {
        session->scan(videos());
        // Being idle is not enough: a session that settled in another phase makes this false. It
        // may be called again after an export, as the last test does.
        return settle() && session->phase() == Phase::review;
    }
};

// A letterboxed video the exporter would refuse (pixels 67:90 wide) is never
// a candidate: its row among the failures says why.
TEST(VideoCropBatchSession, RealEnginesSortAFolderIntoACandidateANoSuggestionAndFailures) {
    // The Fixture fills in only what the defaults leave empty and sets the tracker. This test
    // stops at the review, so it writes no copy and trashes nothing.
    auto engines = VideoCropBatchSession::defaultEngines();
    Fixture f(std::move(engines));
    const fs::path folder = f.dir.mkdir("videos");
    // The leading letters give the clips a name order, which the checks on the front and back of
    // the failures follow.
    fs::copy_file(test::testClip("letterbox-1080p.mp4"), folder / "a-letterboxed.mp4");
    fs::copy_file(test::testClip("h264-aac.mp4"), folder / "b-bare.mp4");
    fs::copy_file(test::testClip("two-tracks.mp4"), folder / "c-two-tracks.mp4");
    fs::copy_file(test::testClip("letterbox-720p-sar.mp4"), folder / "d-dvd.mp4");

    ASSERT_TRUE(f.scanned());
    ASSERT_EQ(f.session->candidates().size(), 1U);
    const auto& candidate = f.session->candidates().front();
    EXPECT_EQ(candidate.url.filename(), "a-letterboxed.mp4");
    EXPECT_TRUE(candidate.snapshot);
    EXPECT_EQ(f.session->selected(), std::set<fs::path>{candidate.url});
    ASSERT_TRUE(candidate.outputRect());
    EXPECT_EQ(candidate.outputRect()->width, 1920);
    // A clip without a suggestion is neither a candidate nor a failure, only a number. The four
    // files add up as 1 candidate + 1 without suggestion + 2 failures.
    EXPECT_EQ(f.session->noSuggestionCount(), 1);
    ASSERT_EQ(f.session->failures().size(), 2U);
    EXPECT_EQ(f.session->failures().front().url.filename(), "c-two-tracks.mp4");
    EXPECT_EQ(f.session->failures().front().reason(), L("video.crop.unsupported"));
    EXPECT_EQ(f.session->failures().back().url.filename(), "d-dvd.mp4");
    EXPECT_EQ(f.session->failures().back().reason(), L("video.crop.unsupportedPixelAspect"));
    EXPECT_EQ(f.session->total(), 4);
    EXPECT_EQ(f.session->completed(), 4);
    EXPECT_TRUE(f.session->currentName().empty());
    EXPECT_TRUE(f.session->canExport());

    ASSERT_EQ(f.events.of(AnalyticsEvent::videoCropScanStarted).size(), 1U);
    const auto done = f.events.of(AnalyticsEvent::videoCropScanCompleted);
    ASSERT_EQ(done.size(), 1U);
    // item_count is the number of candidates, not of files looked at, so the clip without a
    // suggestion shows in neither count and 1 + 2 stays below the total of 4.
    EXPECT_EQ(done[0].parameters, (AnalyticsParameters{{"item_count", std::int64_t{1}},
                                                       {"failed_count", std::int64_t{2}},
                                                       {"result", std::string("complete")}}));
}

// A file whose analysis stops by an error is a failure with its reason; the
// others are analysed still.
TEST(VideoCropBatchSession, AnAnalysisThatThrowsIsAFailureWithTheReason) {
    VideoCropBatchSession::Engines engines;
    engines.analyzer = [](const fs::path& file, std::stop_token) {
        // This is thrown instead of returned as an unexpected value, so it tests that the session
        // catches what escapes an analyzer on a pool thread.
        if (file.filename() == "b.mp4") throw std::runtime_error("frame without buffer");
        return std::expected<VideoCropAnalysis, VideoCropError>(
            VideoCropAnalysis{{1920, 1080}, 2, kBars, std::nullopt, false});
    };
    Fixture fx(std::move(engines));
    fx.addVideos({"a.mp4", "b.mp4", "c.mp4"});
    ASSERT_TRUE(fx.scanned());
    ASSERT_EQ(fx.session->failures().size(), 1U);
    EXPECT_EQ(fx.session->failures()[0].url.filename(), "b.mp4");
    EXPECT_EQ(fx.session->failures()[0].reason(), L("task.stopped", std::string("frame without buffer")));
    EXPECT_EQ(fx.session->candidates().size(), 2U);
}

// Covers both ways a name can be taken: "a-cropped.mp4" exists before the scan and "x-cropped.mp4"
// appears after it. The second still pushes its copy to "-1", so free names are looked up during
// the export and not remembered from the scan.
TEST(VideoCropBatchSession, ExportsBesideTheSourcesUnderTheFirstFreeCroppedNames) {
    VideoCropBatchSession::Engines engines;
    // Declared before the Fixture, so it outlives the session whose appender holds a reference to
    // it. The other tests that record history keep the same order.
    std::vector<CleanRecord> records;
    engines.historyAppender = [&records](CleanRecord r) { records.push_back(std::move(r)); };
    Fixture f(std::move(engines));
    f.addVideos({"a.mov", "b.mp4", "x.mp4"});
    test::writeFile(f.videos() / "a-cropped.mp4", "taken");
    ASSERT_TRUE(f.scanned());
    // The stand-in of the earlier copy was found as a video too.
    f.session->setSelected(f.videos() / "a-cropped.mp4", false);
    // Written after the scan, so it is no candidate, and deselecting it on the next line names a
    // file the session does not know.
    test::writeFile(f.videos() / "x-cropped.mp4", "taken");
    f.session->setSelected(f.videos() / "x-cropped.mp4", false);
    // The scan found four files: a-cropped, a, b and x. Taking out a-cropped leaves three.
    ASSERT_EQ(f.session->selectedCandidates().size(), 3U);

    f.session->exportSelected();
    ASSERT_TRUE(f.settle());
    ASSERT_EQ(f.session->phase(), Phase::done);
    ASSERT_EQ(f.session->results().size(), 3U);
    // The copy of a .mov gets the extension .mp4, so it collides with the existing "a-cropped.mp4"
    // and moves on to "-1".
    EXPECT_EQ(f.session->results()[0].output, f.videos() / "a-cropped-1.mp4");
    EXPECT_EQ(f.session->results()[1].output, f.videos() / "b-cropped.mp4");
    EXPECT_EQ(f.session->results()[2].output, f.videos() / "x-cropped-1.mp4");
    // After an export the sources of the successful copies are marked for removal without being
    // asked for; a test takes one out with setRemoval().
    EXPECT_EQ(f.session->removals().size(), 3U);
    EXPECT_EQ(f.session->completed(), 3);
    const auto done = f.events.of(AnalyticsEvent::videoCropCompleted);
    ASSERT_EQ(done.size(), 1U);
    EXPECT_EQ(done[0].parameters.at("item_count"), AnalyticsValue(std::int64_t{3}));
    EXPECT_EQ(done[0].parameters.at("result"), AnalyticsValue(std::string("complete")));
    // The run is recorded in the history with the copies it saved.
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].kind, CleanRecordKind::video);
    EXPECT_EQ(records[0].fileCount, 3);
    EXPECT_EQ(records[0].failedCount, 0);
    ASSERT_EQ(records[0].items.size(), 3U);
    EXPECT_EQ(records[0].items[1].path, (f.videos() / "b-cropped.mp4").string());
    EXPECT_EQ(records[0].items[1].method, "crop");
    // The length of "cropped", the content writeCopy() puts in the copy.
    EXPECT_EQ(records[0].items[1].size, 7);
    f.session->keepAllOriginals();
    // Keeping the originals changes no file, so the history gets no second record.
    EXPECT_EQ(records.size(), 1U);
}

// The exporter counts its calls and holds the second one until a stop is requested, so the cancel
// reliably lands in the middle of item two, with item one finished and item three not begun.
TEST(VideoCropBatchSession, ACancelDuringTheSecondOfThreeCompletesTwoAndStartsNoThird) {
    auto started = std::make_shared<std::atomic<int>>(0);
    VideoCropBatchSession::Engines engines;
    engines.exporter = [started](const fs::path&, const fs::path& destination, const VideoCropInsets&,
                                 const std::function<void(double)>& progress, std::stop_token stop) -> Exported {
        // The counter is atomic because the exporter runs on a pool thread while the test polls it
        // from its own.
        if (++*started == 2) {
            while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return std::unexpected(VideoCropError::of(VideoCropError::Kind::cancelled));
        }
        return writeCopy(destination, progress);
    };
    Fixture f(std::move(engines));
    f.addVideos({"1.mp4", "2.mp4", "3.mp4"});
    ASSERT_TRUE(f.scanned());
    f.session->exportSelected();
    // Waits until the second export has really been entered. Cancelling earlier could stop the run
    // before item two and change the counts below.
    ASSERT_TRUE(test::processEventsUntil([&] { return started->load() == 2; }));
    EXPECT_EQ(f.session->currentName(), "2.mp4");
    f.session->cancel();
    EXPECT_TRUE(f.session->isCancelling());
    // A second cancel while the first is still being carried out must change nothing.
    f.session->cancel();
    ASSERT_TRUE(f.settle());

    EXPECT_EQ(f.session->phase(), Phase::done);
    // The interrupted item leaves no result, yet completed() counts it: one result, two completed.
    ASSERT_EQ(f.session->results().size(), 1U);
    EXPECT_EQ(f.session->results()[0].source, f.videos() / "1.mp4");
    EXPECT_TRUE(f.session->results()[0].output);
    EXPECT_EQ(f.session->completed(), 2);
    EXPECT_TRUE(f.session->stopped());
    EXPECT_FALSE(f.session->isCancelling());
    EXPECT_TRUE(f.session->currentName().empty());
    EXPECT_EQ(started->load(), 2);
    EXPECT_FALSE(fs::exists(f.videos() / "3-cropped.mp4"));
    const auto done = f.events.of(AnalyticsEvent::videoCropCompleted);
    ASSERT_EQ(done.size(), 1U);
    // The cancelled item is counted neither as made nor as failed, so the numbers are 1 and 0
    // although two exports were started.
    EXPECT_EQ(done[0].parameters, (AnalyticsParameters{{"mode", std::string("folder")},
                                                       {"item_count", std::int64_t{1}},
                                                       {"failed_count", std::int64_t{0}},
                                                       {"result", std::string("cancelled")}}));
    // Nothing to cancel any more.
    f.session->cancel();
    EXPECT_FALSE(f.session->isCancelling());
}

// Three ways to fail, told apart by file name: a copy altered behind the session's back, a copy
// the validator refuses, and a source altered after its analysis. Results come in name order, so
// the indexes 0, 1 and 2 follow that list.
TEST(VideoCropBatchSession, RejectedAndChangedCopiesAreFailuresAndOnlyUnchangedOnesAreRemoved) {
    VideoCropBatchSession::Engines engines;
    std::vector<CleanRecord> records;
    engines.historyAppender = [&records](CleanRecord r) { records.push_back(std::move(r)); };
    engines.replacementValidator = [](const fs::path& source, const fs::path& output, std::stop_token) {
        // The validator still returns true for this file, so the failure has to come from the
        // session noticing that the copy is no longer what the exporter wrote.
        if (source.filename() == "changed.mp4") test::writeFile(output, "rewritten by someone else");
        return source.filename() != "rejected.mp4";
    };
    Fixture f(std::move(engines));
    f.addVideos({"changed.mp4", "rejected.mp4", "source-moved.mp4"});
    ASSERT_TRUE(f.scanned());
    // Changed after its analysis: no copy is written.
    test::writeFile(f.videos() / "source-moved.mp4", "new content");
    f.session->exportSelected();
    ASSERT_TRUE(f.settle());

    ASSERT_EQ(f.session->results().size(), 3U);
    const auto& changed = f.session->results()[0];
    EXPECT_EQ(changed.reason(), L("video.crop.sourceChanged"));
    // The altered copy stays on disk, since its content is now somebody else's; the refused one
    // below is still the session's own and is deleted.
    EXPECT_TRUE(fs::exists(f.videos() / "changed-cropped.mp4"));
    const auto& rejected = f.session->results()[1];
    EXPECT_EQ(rejected.reason(), L("video.crop.validationFailed"));
    EXPECT_FALSE(rejected.output);
    EXPECT_FALSE(fs::exists(f.videos() / "rejected-cropped.mp4"));
    EXPECT_EQ(f.session->results()[2].reason(), L("video.crop.sourceChanged"));
    EXPECT_FALSE(fs::exists(f.videos() / "source-moved-cropped.mp4"));
    // Only sources with a good copy are offered for removal, and here none has one.
    EXPECT_TRUE(f.session->removals().empty());
    // A run that made nothing is recorded all the same, each failure with
    // its video's name and the tool's reason.
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].tool, "videoCrop");
    EXPECT_EQ(records[0].failedCount, 3);
    ASSERT_TRUE(records[0].failures);
    ASSERT_EQ(records[0].failures->size(), 3U);
    EXPECT_EQ((*records[0].failures)[1].name, "rejected.mp4");
    EXPECT_EQ((*records[0].failures)[1].path, (f.videos() / "rejected.mp4").string());
    EXPECT_EQ((*records[0].failures)[1].detail, L("video.crop.validationFailed"));

    // Back to review keeps the failed candidates, still selected.
    f.session->backToReview();
    EXPECT_EQ(f.session->phase(), Phase::review);
    // Failed items stay as candidates so that they can be tried again, whereas the next test shows
    // that exported ones leave the list.
    EXPECT_EQ(f.session->candidates().size(), 3U);
    EXPECT_EQ(f.session->selected().size(), 3U);
}

// Two of three originals are removed. "clip.mov" shows a copy that takes the name but keeps its
// own extension, and "same.mp4" one whose target is free only once the original has gone, so
// trashing has to come before renaming.
TEST(VideoCropBatchSession, ChosenOriginalsGoToTheTrashAndTheirCopiesTakeTheirNames) {
    VideoCropBatchSession::Engines engines;
    std::vector<CleanRecord> records;
    engines.historyAppender = [&records](CleanRecord r) { records.push_back(std::move(r)); };
    Fixture f(std::move(engines));
    f.addVideos({"clip.mov", "keep.mp4", "same.mp4"});
    ASSERT_TRUE(f.scanned());
    f.session->exportSelected();
    ASSERT_TRUE(f.settle());
    f.session->setRemoval(f.videos() / "keep.mp4", false);
    // This works before it returns: the results are read right after it without settle().
    f.session->removeChosenOriginals();

    const auto& r = f.session->results();
    ASSERT_EQ(r.size(), 3U);
    EXPECT_EQ(r[0].original, VideoOriginalOutcome::trashed);
    EXPECT_EQ(r[0].output, f.videos() / "clip.mp4");
    EXPECT_TRUE(fs::exists(f.dir / "Trash" / "clip.mov"));
    EXPECT_EQ(r[1].original, VideoOriginalOutcome::kept);
    EXPECT_TRUE(fs::exists(f.videos() / "keep.mp4"));
    EXPECT_EQ(r[2].original, VideoOriginalOutcome::trashed);
    EXPECT_EQ(r[2].output, f.videos() / "same.mp4");
    // The name alone would not tell the copy from the original, which held "same.mp4"; the content
    // does.
    EXPECT_EQ(test::readFile(f.videos() / "same.mp4"), "cropped");
    EXPECT_FALSE(fs::exists(f.videos() / "same-cropped.mp4"));

    // The history names the files as they are now: the "-cropped" copies
    // that replaced their originals are gone from it, each names the
    // original it replaced and that it went to the Trash, where its bytes
    // still are: every copy counts as new space in use, no original as freed.
    ASSERT_EQ(records.size(), 2U);
    // The second record carries the id of the first, which ties it to the same run rather than to
    // a new one.
    EXPECT_EQ(records[1].id, records[0].id);
    ASSERT_EQ(records[1].items.size(), 3U);
    EXPECT_EQ(records[1].items[0].path, (f.videos() / "clip.mp4").string());
    // "clip.mov" was written with its own name as content, which makes 8 bytes.
    EXPECT_EQ(records[1].items[0].originalSize, 8);
    EXPECT_EQ(records[1].items[1].path, (f.videos() / "keep-cropped.mp4").string());
    // The original was kept, so the entry has no original size and no place it went to.
    EXPECT_EQ(records[1].items[1].originalSize, std::nullopt);
    EXPECT_EQ(records[1].items[2].path, (f.videos() / "same.mp4").string());
    EXPECT_EQ(records[1].items[0].originalPath, (f.videos() / "clip.mov").string());
    EXPECT_EQ(records[1].items[0].originalWent, "trash");
    EXPECT_EQ(records[1].items[1].originalWent, std::nullopt);
    EXPECT_EQ(records[1].items[2].originalPath, (f.videos() / "same.mp4").string());
    EXPECT_EQ(records[1].items[2].originalWent, "trash");
    // Three copies of 7 bytes give -21: all three take up new space, and what lies in the Trash is
    // not counted as freed.
    EXPECT_EQ(records[1].freedBytes, -7 - 7 - 7);
    // "clip.mov" and "same.mp4" have 8 bytes each. "keep.mp4" is also 8 bytes long but stays out
    // of the sum.
    EXPECT_EQ(records[1].trashedBytes, 8 + 8);

    // Once the originals have been dealt with, further decisions must send no event, so the count
    // is compared before and after.
    const auto before = f.events.all->size();
    f.session->keepAllOriginals();
    f.session->removeChosenOriginals();
    EXPECT_EQ(f.events.all->size(), before);
    EXPECT_EQ(f.events.of(AnalyticsEvent::videoCropCompleted).back().parameters,
              (AnalyticsParameters{{"mode", std::string("originals")},
                                   {"item_count", std::int64_t{2}},
                                   {"failed_count", std::int64_t{0}},
                                   {"result", std::string("removed")}}));

    f.session->backToReview();
    EXPECT_TRUE(f.session->candidates().empty());
}

// The exporter reports 0.5 and then 0.3, and waits for the test to look. It also hands out its
// progress callback, so that the test can call it after the run is over.
TEST(VideoCropBatchSession, ProgressOfAnItemOnlyGrowsAndLateReportsChangeNothing) {
    auto reports = std::make_shared<std::function<void(double)>>();
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto reported = std::make_shared<std::atomic<bool>>(false);
    VideoCropBatchSession::Engines engines;
    engines.exporter = [reports, release, reported](const fs::path&, const fs::path& destination,
                                                    const VideoCropInsets&, const std::function<void(double)>& progress,
                                                    std::stop_token) -> Exported {
        *reports = progress;
        // The session shows 0.45 for this report, so with a single item the exporter's progress
        // fills nine tenths of the bar: 0.5 × 0.9. The lower report that follows is ignored.
        progress(0.5);
        progress(0.3);
        reported->store(true);
        while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Passing no callback keeps writeCopy() from reporting 1.0 after the values under test.
        return writeCopy(destination, {});
    };
    Fixture f(std::move(engines));
    f.addVideos({"only.mp4"});
    ASSERT_TRUE(f.scanned());
    f.session->exportSelected();
    ASSERT_TRUE(test::processEventsUntil([&] { return reported->load(); }));
    // The flag is set on the exporter's thread and may be seen before the reports are handled
    // here, so pending events are processed once more before the fraction is read.
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(f.session->fraction(), 0.45);
    release->store(true);
    ASSERT_TRUE(f.settle());
    // An idle session shows 0, not 1.
    EXPECT_EQ(f.session->fraction(), 0);
    (*reports)(1.0);
    // Gives a late report the chance to be delivered; without this the next check would pass even
    // if the report did harm later.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.session->fraction(), 0);
}

// Walks through the phases and tries the calls that do not belong to them. Before a scan,
// exporting and selecting do nothing and send no event, and an empty list does not count as fully
// selected.
TEST(VideoCropBatchSession, RegionsSelectionAndOperationsOutsideTheirPhase) {
    Fixture f;
    f.addVideos({"a.mp4", "b.mp4"});
    f.session->exportSelected();
    f.session->selectAllCandidates();
    EXPECT_TRUE(f.events.all->empty());
    EXPECT_FALSE(f.session->allCandidatesSelected());
    ASSERT_TRUE(f.scanned());
    const fs::path a = f.videos() / "a.mp4";

    // The first region crops nothing; the others take 0.98 and 0.9 in total, which is too much. A
    // refused region leaves the old one in place, while 0.1 + 0.1 is accepted below.
    for (const VideoCropInsets bad :
         {VideoCropInsets{}, VideoCropInsets{0.49, 0.49, 0, 0}, VideoCropInsets{0.5, 0.4, 0, 0}}) {
        f.session->updateRegion(a, bad);
        EXPECT_EQ(f.session->candidates()[0].insets, kBars);
    }
    // A path that is not among the candidates is ignored.
    f.session->updateRegion(f.videos() / "none.mp4", {0.1, 0.1, 0, 0});
    f.session->updateRegion(a, {0.1, 0.1, 0, 0});
    EXPECT_EQ(f.session->candidates()[0].insets, (VideoCropInsets{0.1, 0.1, 0, 0}));
    EXPECT_TRUE(f.session->allCandidatesSelected());

    f.session->deselectAllCandidates();
    EXPECT_FALSE(f.session->canExport());
    f.session->setSelected(a, true);
    EXPECT_TRUE(f.session->canExport());
    f.session->exportSelected();
    ASSERT_TRUE(f.settle());
    // Two videos were found, but only the one selected again is exported.
    EXPECT_EQ(f.session->results().size(), 1U);
    EXPECT_FALSE(f.session->canExport());
    // A second scan empties the lists but leaves the run's decision state.
    ASSERT_TRUE(f.scanned());
    EXPECT_TRUE(f.session->results().empty());
    EXPECT_EQ(f.session->removals().size(), 1U);
}

}  // namespace VideoCropBatchSessionTest
}  // namespace tessary
