/*
 * Drives a video repair session through finding, checking, review, repairing and done, with fake
 * engines in place of real decoding and trashing. The engines for walking, checking and repairing
 * run as background work, while the test's thread pumps Qt events until the session is idle and
 * then reads its state. A gate shared by a fake and its test holds the work at a chosen file, so
 * that a stop or a late report falls at a known moment. Recorded analytics events and history
 * records show what the session tells the outside at each step, including when it must stay
 * silent.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include "app/QtTestSupport.h"
#include "app/TestGate.h"
#include "app/repair/VideoRepairSession.h"
#include "core/i18n/Localization.h"
#include "support/TempDir.h"

namespace tessary {
namespace VideoRepairSessionTest {

namespace fs = std::filesystem;
using Phase = VideoRepairSession::Phase;
using RepairResult = std::expected<VideoRepairOutput, VideoRepairEngine::RepairFailure>;

using test::Gate;

struct Event {
    AnalyticsEvent event;
    AnalyticsParameters parameters;
};

// A session over fakes: every engine call can be held at a gate, events are
// recorded, and nothing touches the real Trash.
struct Fixture {
    // The session works on this pool by reference, so the pool is declared ahead of it and
    // outlives it.
    QThreadPool pool;
    std::shared_ptr<Gate> gate;
    // Shared with the tracking callback, which keeps its own reference to the list.
    std::shared_ptr<std::vector<Event>> events = std::make_shared<std::vector<Event>>();
    std::unique_ptr<VideoRepairSession> session;

    // `gate` is opened before the pool is drained, so that a failed
    // assertion never leaves a fake waiting for ever.
    explicit Fixture(VideoRepairSession::Engines engines = {}, std::shared_ptr<Gate> held = std::make_shared<Gate>())
        : gate(std::move(held)) {
        // The Qt application has to exist before a session can deliver anything through the event
        // loop.
        test::coreApplication();
        // With two threads, a fake held at the gate still leaves one thread free.
        pool.setMaxThreadCount(2);
        // Tracking is always replaced by the recorder, even if a test sets its own, whereas the
        // folder check and the inspector are filled in only when the test left them empty.
        engines.track = [events = events](AnalyticsEvent e, AnalyticsParameters p) {
            events->push_back({e, std::move(p)});
        };
        if (!engines.writableFolder) engines.writableFolder = [](const fs::path&) { return true; };
        if (!engines.inspector) {
            // Finds damage in whatever file it is given, so a test that doesn't care about
            // checking gets all its files selected for repair.
            engines.inspector = [](const fs::path& f) {
                return VideoRepairInspection{
                    f, VideoRepairIssue::damagedVideo, CorruptedStreamStats::Report{90, 1, 0, 0, 0, 30.0F}, {}};
            };
        }
        session = std::make_unique<VideoRepairSession>(pool, std::move(engines));
    }
    // The order matters: opening the gates lets held fakes return, the session goes while its pool
    // still exists, and the final wait ensures that no task is running when the remaining members
    // are destroyed.
    ~Fixture() {
        gate->openAll();
        session.reset();
        pool.waitForDone();
    }

    // Pumps events on the test's thread until the session is idle. False means the wait gave up
    // first, so callers assert on it before reading any results.
    bool settle() {
        return test::processEventsUntil([&] { return !session->isBusy(); });
    }
    // Returns copies in the order they were recorded, so a caller may index straight into the
    // returned list.
    std::vector<Event> eventsOf(AnalyticsEvent e) const {
        std::vector<Event> out;
        for (const auto& x : *events)
            if (x.event == e) out.push_back(x);
        return out;
    }
};

// Gives v0.mp4, v1.mp4 and so on, counted from zero. Nothing is created on disk, so these paths
// suit only fakes that don't open their files.
std::vector<fs::path> numberedFiles(const fs::path& folder, int count) {
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) {
        std::string name = "v";
        name += std::to_string(i);
        name += ".mp4";
        files.push_back(folder / name);
    }
    return files;
}

// Replaces what the file held. The stream closes on return, so the new content and length are on
// disk for the caller's next step.
void writeFile(const fs::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// Reads the index back from a name made by `numberedFiles`: v12.mp4 has the stem v12 and gives 12.
// A name without digits after its first letter makes stoi throw.
int numberOf(const fs::path& file) { return std::stoi(file.stem().string().substr(1)); }

// Only names the copy, as v3-repaired.mp4 for v3.mp4, and writes no file. Tests that look at sizes
// or move originals need a repairer that really writes one.
RepairResult outputBeside(const fs::path& source) {
    const fs::path copy = source.parent_path() / (source.stem().string() + "-repaired.mp4");
    return VideoRepairOutput{copy, 90, 90};
}

// A stop lets the file in hand finish and starts no further one: with the third of ten held, three
// inspections remain and all three are selected.
TEST(VideoRepairSession, AStopWhileCheckingTheThirdOfTenFilesLetsItFinish) {
    VideoRepairSession::Engines engines;
    auto gate = std::make_shared<Gate>();
    engines.inspector = [gate](const fs::path& f) {
        EXPECT_NE(QThread::currentThread(), QCoreApplication::instance()->thread());
        // Indexes start at zero, so 2 is the third file. The worker waits here until the test
        // opens the same number.
        if (numberOf(f) == 2) gate->arrive(2);
        return VideoRepairInspection{
            f, VideoRepairIssue::damagedAudio, CorruptedStreamStats::Report{90, 0, 0, 0, 0, 30.0F}, {}};
    };
    Fixture fx(std::move(engines), gate);
    bool onMainThread = true;
    // The flag can only go from true to false, so a single notification handled off the main
    // thread fails the test however many follow it.
    QObject::connect(fx.session.get(), &VideoRepairSession::inspectionsChanged, fx.session.get(), [&] {
        onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    });

    fx.session->inspect(numberedFiles("/videos", 10));
    EXPECT_EQ(fx.session->phase(), Phase::checking);
    // The stop must fall while the third file is being checked. Given any earlier, it could end
    // the run with fewer than three files.
    ASSERT_TRUE(test::processEventsUntil([&] { return gate->hasReached(2); }));
    fx.session->stopAfterCurrent();
    gate->open(2);
    ASSERT_TRUE(fx.settle());

    EXPECT_EQ(fx.session->phase(), Phase::review);
    EXPECT_EQ(fx.session->completed(), 3);
    EXPECT_EQ(fx.session->inspections().size(), 3U);
    EXPECT_EQ(fx.session->selected().size(), 3U);
    EXPECT_TRUE(onMainThread);
    // The completed event counts the 3 files really checked, while the started event carries the
    // 10 that were asked for.
    const auto done = fx.eventsOf(AnalyticsEvent::videoRepairCheckCompleted);
    ASSERT_EQ(done.size(), 1U);
    EXPECT_EQ(done[0].parameters.at("item_count"), AnalyticsValue(std::int64_t{3}));
    EXPECT_EQ(done[0].parameters.at("result"), AnalyticsValue(std::string("stopped")));
    EXPECT_EQ(fx.eventsOf(AnalyticsEvent::videoRepairCheckStarted)[0].parameters.at("item_count"),
              AnalyticsValue(std::int64_t{10}));
}

// The second repair is held, the stop is given, and that repair still completes. Two results are
// kept, and the run is reported as stopped with a count of 2.
TEST(VideoRepairSession, AStopDuringTheSecondOfFiveRepairsKeepsTheRestSelected) {
    VideoRepairSession::Engines engines;
    auto gate = std::make_shared<Gate>();
    engines.repairer = [gate](const fs::path& source, const fs::path&, const VideoRepairEngine::Progress&) {
        if (numberOf(source) == 1) gate->arrive(1);
        return outputBeside(source);
    };
    Fixture fx(std::move(engines), gate);
    const auto files = numberedFiles("/videos", 5);
    fx.session->inspect(files);
    ASSERT_TRUE(fx.settle());
    ASSERT_TRUE(fx.session->canRepair());

    fx.session->repairSelected();
    EXPECT_EQ(fx.session->phase(), Phase::repairing);
    ASSERT_TRUE(test::processEventsUntil([&] { return gate->hasReached(1); }));
    fx.session->stopAfterCurrent();
    gate->open(1);
    ASSERT_TRUE(fx.settle());

    EXPECT_EQ(fx.session->phase(), Phase::done);
    EXPECT_EQ(fx.session->results().size(), 2U);
    EXPECT_EQ(fx.session->completed(), 2);
    const auto done = fx.eventsOf(AnalyticsEvent::videoRepairCompleted);
    ASSERT_EQ(done.size(), 1U);
    EXPECT_EQ(done[0].parameters.at("result"), AnalyticsValue(std::string("stopped")));
    EXPECT_EQ(done[0].parameters.at("item_count"), AnalyticsValue(std::int64_t{2}));

    fx.session->backToReview();
    EXPECT_EQ(fx.session->phase(), Phase::review);
    // Files with a result have left the selection, so a new run would take up just the three that
    // were never started.
    EXPECT_EQ(fx.session->selectedFiles(), (std::vector<fs::path>{files[2], files[3], files[4]}));
}

TEST(VideoRepairSession, ProgressNeverGoesBackAndLateReportsOfAFinishedFileAreDropped) {
    VideoRepairSession::Engines engines;
    auto gate = std::make_shared<Gate>();
    auto firstProgress = std::make_shared<VideoRepairEngine::Progress>();
    // The first file's callback is kept beyond its repair so that the test can call it once the
    // second file is under way.
    engines.repairer = [gate, firstProgress](const fs::path& source, const fs::path&,
                                             const VideoRepairEngine::Progress& progress) {
        if (numberOf(source) == 0) {
            *firstProgress = progress;
            // The lower value right after 0.7 must leave the shown fraction at 0.7.
            progress(0.7);
            progress(0.5);
            gate->arrive(0);
            // A report above the range is shown as 1.0. The gate before it keeps it from
            // overtaking the test's look at 0.7.
            progress(1.3);
            // Holds the first file at its end. Otherwise the second file could reset the fraction
            // before the test had seen 1.0.
            gate->arrive(10);
        } else {
            gate->arrive(1);
        }
        return outputBeside(source);
    };
    Fixture fx(std::move(engines), gate);
    fx.session->inspect(numberedFiles("/videos", 2));
    ASSERT_TRUE(fx.settle());
    fx.session->repairSelected();

    ASSERT_TRUE(test::processEventsUntil([&] { return gate->hasReached(0); }));
    ASSERT_TRUE(test::processEventsUntil([&] { return fx.session->fraction() == 0.7; }));
    // One more round of events gives the 0.5 report its chance to arrive, so the next check is not
    // passed merely by being early.
    QCoreApplication::processEvents();
    EXPECT_EQ(fx.session->fraction(), 0.7);
    gate->open(0);
    ASSERT_TRUE(test::processEventsUntil([&] { return gate->hasReached(10); }));
    ASSERT_TRUE(test::processEventsUntil([&] { return fx.session->fraction() == 1.0; }));
    gate->open(10);

    ASSERT_TRUE(test::processEventsUntil([&] { return gate->hasReached(1); }));
    // The worker reaching the gate doesn't mean the main thread has moved on to the second file,
    // so the name is awaited as well.
    ASSERT_TRUE(test::processEventsUntil([&] { return fx.session->currentName() == "v1.mp4"; }));
    (*firstProgress)(0.9);
    // The late 0.9 is delivered, if at all, in this round. The fraction belongs to the current
    // file alone, which has reported nothing yet, so it must read 0.0.
    QCoreApplication::processEvents();
    EXPECT_EQ(fx.session->fraction(), 0.0);
    gate->open(1);
    ASSERT_TRUE(fx.settle());
    EXPECT_EQ(fx.session->phase(), Phase::done);
}

// One video lies in a folder the copies cannot be written to.
TEST(VideoRepairSession, AnUnwritableFolderIsReportedBeforeAnyRunAndItsCopyGoesElsewhere) {
    test::TempDir dir;
    const fs::path readOnly = dir.write("locked/a.mp4", "a");
    const fs::path writable = dir.write("open/b.mp4", "b");
    const fs::path changes = dir.write("open/c.mp4", "c");
    const fs::path elsewhere = dir.mkdir("elsewhere");
    const fs::path trash = dir.mkdir("trash");

    VideoRepairSession::Engines engines;
    auto gate = std::make_shared<Gate>();
    int pickerCalls = 0;
    // Empty stands for a picker closed without a choice; the test fills it in before its second
    // attempt.
    std::optional<fs::path> picked;
    auto repairedInto = std::make_shared<std::vector<fs::path>>();
    // Decides by path alone and changes no real permissions, so the test doesn't depend on the
    // user it runs as.
    engines.writableFolder = [&](const fs::path& folder) { return folder != readOnly.parent_path(); };
    engines.destinationPicker = [&] {
        ++pickerCalls;
        return picked;
    };
    engines.repairer = [repairedInto](const fs::path& source, const fs::path& folder,
                                      const VideoRepairEngine::Progress&) -> RepairResult {
        repairedInto->push_back(folder);
        const fs::path copy = folder / (source.stem().string() + "-repaired.mp4");
        // A real file of 8 bytes is needed here: the history takes its sizes from the copies, and
        // a copy is later moved over its original.
        writeFile(copy, "repaired");
        return VideoRepairOutput{copy, 90, 90};
    };
    engines.trasher = [&trash](const fs::path& p) -> std::expected<void, Error> {
        fs::rename(p, trash / p.filename());
        return {};
    };
    std::vector<CleanRecord> records;
    engines.historyAppender = [&records](CleanRecord r) { records.push_back(std::move(r)); };
    // Several fakes refer to locals by reference. Those locals are declared before the fixture, so
    // they are still alive when its destructor waits for the pool.
    Fixture fx(std::move(engines), gate);
    fx.session->inspect({readOnly, writable, changes});
    ASSERT_TRUE(fx.settle());

    fx.session->repairSelected();
    // The picker is asked within the call itself, before any work starts. With no folder chosen
    // the session stays in review, sends no started event and repairs nothing.
    EXPECT_EQ(pickerCalls, 1);
    EXPECT_EQ(fx.session->phase(), Phase::review);
    EXPECT_TRUE(fx.eventsOf(AnalyticsEvent::videoRepairStarted).empty());
    EXPECT_TRUE(repairedInto->empty());

    picked = elsewhere;
    fx.session->repairSelected();
    ASSERT_TRUE(fx.settle());
    EXPECT_EQ(pickerCalls, 2);
    // Only the copy from the unwritable folder goes to the chosen one. The other two stay beside
    // their originals, and the order of the files is kept.
    EXPECT_EQ(*repairedInto, (std::vector<fs::path>{elsewhere, writable.parent_path(), changes.parent_path()}));
    ASSERT_EQ(fx.session->results().size(), 3U);
    EXPECT_FALSE(fx.session->results()[0].besideOriginal());
    EXPECT_TRUE(fx.session->results()[1].besideOriginal());
    // Originals are marked for removal beforehand only where the copy lies beside them.
    EXPECT_EQ(fx.session->removals(), (std::set<fs::path>{writable, changes}));
    // The run is recorded in the history with the copies it saved; they lie
    // beside their originals and take space of their own.
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].kind, CleanRecordKind::video);
    EXPECT_EQ(records[0].tool, "videoRepair");
    EXPECT_EQ(records[0].fileCount, 3);
    EXPECT_EQ(records[0].failedCount, 0);
    // Three copies of 8 bytes were added and no original has gone yet, so the run cost 24 bytes.
    EXPECT_EQ(records[0].freedBytes, -3 * 8);
    ASSERT_EQ(records[0].items.size(), 3U);
    EXPECT_EQ(records[0].items[0].path, (elsewhere / "a-repaired.mp4").string());
    EXPECT_EQ(records[0].items[1].name, "b-repaired.mp4");
    EXPECT_EQ(records[0].items[1].size, 8);
    EXPECT_EQ(records[0].items[1].method, "repair");

    // Ticked by hand, the copy saved elsewhere still does not replace its
    // original; an original changed since its repair stays too.
    fx.session->setRemoval(readOnly, true);
    // The file grows from 1 byte to 24, so it differs from the one repaired in its length as well
    // as its content.
    writeFile(changes, "changed after the repair");
    // The outcomes are read straight afterwards without pumping events: the removal is complete
    // when this call returns.
    fx.session->removeChosenOriginals();
    const auto& results = fx.session->results();
    EXPECT_EQ(results[0].original, VideoOriginalOutcome::kept);
    EXPECT_EQ(results[1].original, VideoOriginalOutcome::trashed);
    // The copy has been moved to the original's path, so the result must point there and no longer
    // at the -repaired name.
    EXPECT_EQ(results[1].output->url, writable);
    EXPECT_EQ(test::readFile(writable), "repaired");
    EXPECT_EQ(results[2].original, VideoOriginalOutcome::failed);
    EXPECT_EQ(test::readFile(changes), "changed after the repair");
    EXPECT_TRUE(fs::exists(readOnly));

    // The record is written again under its id: the copy that took its
    // original's place goes by the original's name, with both sizes.
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[1].id, records[0].id);
    EXPECT_EQ(records[1].date, records[0].date);
    ASSERT_EQ(records[1].items.size(), 3U);
    EXPECT_EQ(records[1].items[1].path, writable.string());
    EXPECT_EQ(records[1].items[1].name, "b.mp4");
    EXPECT_EQ(records[1].items[1].originalSize, 1);
    EXPECT_EQ(records[1].items[0].originalSize, std::nullopt);
    // The original went to the Trash, where its byte still is.
    EXPECT_EQ(records[1].items[1].originalPath, writable.string());
    EXPECT_EQ(records[1].items[1].originalWent, "trash");
    // Moving b.mp4 to the Trash frees nothing, so the total stays at minus 24 and its 1 byte is
    // counted apart.
    EXPECT_EQ(records[1].freedBytes, -8 - 8 - 8);
    EXPECT_EQ(records[1].trashedBytes, 1);

    // Each original has its outcome by now, so asking again, either way, must add neither an event
    // nor a history record.
    const auto before = fx.events->size();
    fx.session->removeChosenOriginals();
    fx.session->keepAllOriginals();
    EXPECT_EQ(fx.events->size(), before);
    EXPECT_EQ(records.size(), 2U);
    const auto done = fx.eventsOf(AnalyticsEvent::videoRepairCompleted);
    // The repair run sent the first event and the removal the second. The second counts b.mp4 as
    // removed and c.mp4 as failed; a.mp4, which was kept, is in neither number.
    ASSERT_EQ(done.size(), 2U);
    EXPECT_EQ(done[1].parameters.at("result"), AnalyticsValue(std::string("originals_removed")));
    EXPECT_EQ(done[1].parameters.at("item_count"), AnalyticsValue(std::int64_t{1}));
    EXPECT_EQ(done[1].parameters.at("failed_count"), AnalyticsValue(std::int64_t{1}));
}

TEST(VideoRepairSession, AStopWhileFindingEndsInReviewAndDropsLateReports) {
    VideoRepairSession::Engines engines;
    auto gate = std::make_shared<Gate>();
    engines.discoverer =
        [gate](const fs::path& folder, const VideoRepairEngine::DiscoveryProgress& progress,
               std::stop_token stop) -> std::expected<VideoRepairDiscovery, VideoRepairEngine::DiscoveryFailure> {
        // Shows that the walk has begun. The fake then waits for the stop token, so the walk can
        // end only through the test's stop.
        gate->arrive(0);
        while (!stop.stop_requested()) QThread::msleep(1);
        // Sent after the stop, so the session must ignore it: the progress checked below is still
        // the initial one, with zero counts and the folder itself.
        progress(VideoDiscoveryProgress{40, 4, folder / "late.mp4"});
        return std::unexpected(
            VideoRepairEngine::DiscoveryFailure{VideoRepairEngine::DiscoveryFailure::Kind::cancelled, Error{}});
    };
    Fixture fx(std::move(engines), gate);
    fx.session->inspectFolder("/videos");
    EXPECT_EQ(fx.session->phase(), Phase::finding);
    EXPECT_EQ(fx.session->sourceDirectory(), fs::path("/videos"));
    gate->open(0);
    ASSERT_TRUE(test::processEventsUntil([&] { return gate->hasReached(0); }));
    fx.session->stopAfterCurrent();
    ASSERT_TRUE(fx.settle());
    // Lets a report that is still queued arrive before the state is checked.
    QCoreApplication::processEvents();

    EXPECT_EQ(fx.session->phase(), Phase::review);
    EXPECT_TRUE(fx.session->inspections().empty());
    EXPECT_FALSE(fx.session->scanError().has_value());
    EXPECT_EQ(fx.session->discoveryProgress(), (VideoDiscoveryProgress{0, 0, fs::path("/videos")}));
    // Started and completed events belong to the check, which a cancelled walk never reaches.
    EXPECT_TRUE(fx.events->empty());
}

// Three scans follow one another on the same session, which also shows that each starts without
// the folder or error of the one before.
TEST(VideoRepairSession, EmptyFoldersFailedWalksAndRepeatedFiles) {
    VideoRepairSession::Engines engines;
    auto gate = std::make_shared<Gate>();
    // The worker reads this flag, and the test changes it only while the session is idle.
    auto fail = std::make_shared<bool>(false);
    engines.discoverer =
        [fail](const fs::path& folder, const VideoRepairEngine::DiscoveryProgress& progress,
               std::stop_token) -> std::expected<VideoRepairDiscovery, VideoRepairEngine::DiscoveryFailure> {
        if (*fail) {
            return std::unexpected(VideoRepairEngine::DiscoveryFailure{
                VideoRepairEngine::DiscoveryFailure::Kind::notReadableFolder, Error::fromErrno(EACCES, "x")});
        }
        progress(VideoDiscoveryProgress{3, 0, folder / "notes.txt"});
        // No videos, but two places that could not be read: the walk counts as a success and the
        // number is passed on to the review.
        return VideoRepairDiscovery{{}, 2};
    };
    Fixture fx(std::move(engines), gate);

    fx.session->inspectFolder("/empty");
    ASSERT_TRUE(fx.settle());
    EXPECT_EQ(fx.session->phase(), Phase::review);
    EXPECT_EQ(fx.session->unreadableLocations(), 2);
    EXPECT_FALSE(fx.session->canRepair());
    // An empty folder still goes through the check, so it sends a started event with a count of 0
    // and a completed one.
    ASSERT_EQ(fx.events->size(), 2U);
    EXPECT_EQ((*fx.events)[0].parameters.at("item_count"), AnalyticsValue(std::int64_t{0}));
    EXPECT_EQ((*fx.events)[1].parameters.at("result"), AnalyticsValue(std::string("complete")));

    *fail = true;
    fx.session->inspectFolder("/locked");
    ASSERT_TRUE(fx.settle());
    EXPECT_EQ(fx.session->phase(), Phase::review);
    ASSERT_TRUE(fx.session->scanError().has_value());
    EXPECT_FALSE(fx.session->scanError()->empty());
    // The failed walk adds nothing to the two events of the first scan.
    EXPECT_EQ(fx.events->size(), 2U);

    // Both paths name the same file once the dot is resolved, so it is checked and listed once.
    fx.session->inspect({"/videos/a.mp4", "/videos/./a.mp4"});
    ASSERT_TRUE(fx.settle());
    EXPECT_EQ(fx.session->inspections().size(), 1U);
    // Files given directly have no source folder, and the error of the failed walk is cleared.
    EXPECT_FALSE(fx.session->sourceDirectory().has_value());
    EXPECT_FALSE(fx.session->scanError().has_value());
}

// A walk that stops by an error ends in the review saying why; a check that
// does leaves that one file as one that cannot be checked, with the reason,
// and the others are checked still.
TEST(VideoRepairSession, WorkThatThrowsEndsWithTheReason) {
    VideoRepairSession::Engines engines;
    engines.discoverer =
        [](const fs::path&, const VideoRepairEngine::DiscoveryProgress&,
           std::stop_token) -> std::expected<VideoRepairDiscovery, VideoRepairEngine::DiscoveryFailure> {
        // An exception, unlike a returned failure, has to be caught around the background work;
        // its text then appears inside the localized message.
        throw std::runtime_error("walk failed");
    };
    engines.inspector = [](const fs::path& f) {
        // Only the middle file throws, so the results show both that the one before it is kept and
        // that the one after it is still checked.
        if (f.filename() == "b.mp4") throw std::runtime_error("decoder asserted");
        return VideoRepairInspection{
            f, VideoRepairIssue::damagedVideo, CorruptedStreamStats::Report{90, 1, 0, 0, 0, 30.0F}, {}};
    };
    Fixture fx(std::move(engines));
    fx.session->inspectFolder("/videos");
    ASSERT_TRUE(fx.settle());
    EXPECT_EQ(fx.session->phase(), Phase::review);
    ASSERT_TRUE(fx.session->scanError().has_value());
    EXPECT_EQ(*fx.session->scanError(), L("task.scanStopped", std::string("walk failed")));

    // The same session is used again, so a walk that threw must have left it idle and ready.
    fx.session->inspect({"/videos/a.mp4", "/videos/b.mp4", "/videos/c.mp4"});
    ASSERT_TRUE(fx.settle());
    const auto& found = fx.session->inspections();
    ASSERT_EQ(found.size(), 3U);
    EXPECT_EQ(found[0].issue, VideoRepairIssue::damagedVideo);
    // The failed file keeps its place in the list, so the inspections still match the order of the
    // files given.
    EXPECT_EQ(found[1].issue, VideoRepairIssue::unavailable);
    EXPECT_EQ(found[1].reason.text(), L("task.stopped", std::string("decoder asserted")));
    EXPECT_EQ(found[2].issue, VideoRepairIssue::damagedVideo);
}

}  // namespace VideoRepairSessionTest
}  // namespace tessary
