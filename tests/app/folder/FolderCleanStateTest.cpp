/*
 * Exercises FolderCleanState from picking a folder through scan, choice, review, cleanup and the
 * rescue of damaged videos, without touching a real file. A Fixture supplies fake engines that run
 * on its thread pool, and their reports come back to the test through the event loop, so a test
 * pumps events until the flow it expects is reached. Where timing matters, a Gate holds a worker
 * at a numbered point while the test acts. Outcomes are read from the state itself and from the
 * recorded usage events, activities and history records.
 */
#include "app/folder/FolderCleanState.h"

#include <gtest/gtest.h>

#include <QThreadPool>
#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

#include "app/QtTestSupport.h"
#include "app/TestGate.h"
#include "app/folder/FolderTestFiles.h"
#include "core/folder/FolderProtectedLocations.h"
#include "core/i18n/Localization.h"

namespace tessary {
namespace FolderCleanStateTest {

using Flow = FolderCleanFlow;
using Kind = FolderScanResult::KeeperGroupKind;
using Phase = FolderVideoWorkPhase;
using namespace std::chrono_literals;

using test::Gate;

struct Event {
    AnalyticsEvent event;
    AnalyticsParameters parameters;
};

using FolderTestFiles::file;

std::vector<std::string> urls(const std::vector<FolderMediaFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.url);
    return out;
}

// A state over fakes: a scanner answering from a map of results, engines
// that record what they were given, a clock the test moves, recorded usage
// events, crash activities and history records.
struct Fixture {
    // Members are destroyed in reverse order, so the state goes first, while the lists its
    // callbacks write to through the captured fixture pointer and the pool it works on still
    // exist. Keep the state as the last member.
    QThreadPool pool;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::vector<Event> events;
    std::vector<CleanRecord> records;
    std::map<CrashReporter::Activity, bool> activities;
    // Shared, so that the clock engine can hold it by value; it starts at 1000 seconds and moves
    // only when a test adds to it.
    std::shared_ptr<std::atomic<std::int64_t>> clockSeconds = std::make_shared<std::atomic<std::int64_t>>(1000);
    FolderVideoOriginalPolicy policy = FolderVideoOriginalPolicy::trash;
    std::unique_ptr<FolderCleanState> state;

    // Replaces the recording engines, the clock and the stored settings in all cases, but leaves a
    // caller's own readOnlyChecker and isProtected in place. The cleaning engines are not filled
    // in, so a run needs fakeRunEngines() or fakes of the test's own first.
    explicit Fixture(FolderCleanState::Engines engines = {}) {
        test::coreApplication();
        // Several workers at once are needed when one scan is held at a gate while another runs; a
        // fixed number keeps this independent of the machine's cores.
        pool.setMaxThreadCount(4);
        engines.track = [this](AnalyticsEvent e, AnalyticsParameters p) { events.push_back({e, std::move(p)}); };
        engines.setActivity = [this](CrashReporter::Activity a, bool on) { activities[a] = on; };
        engines.historyAppender = [this](const CleanRecord& r) { records.push_back(r); };
        engines.now = [clock = clockSeconds] {
            return FolderCleanState::Clock::time_point{} + std::chrono::seconds(clock->load());
        };
        engines.videoOriginalPolicy = [this] { return policy; };
        engines.storeVideoOriginalPolicy = [this](FolderVideoOriginalPolicy p) { policy = p; };
        engines.preferredQuality = [] { return VideoQuality::sd540; };
        if (!engines.readOnlyChecker) engines.readOnlyChecker = [](const std::string&) { return false; };
        if (!engines.isProtected)
            engines.isProtected = [places = FolderProtectedLocations("/home/u", "/home/u/.config", "/home/u/.cache",
                                                                     "/home/u/.local/share")](const std::string& p) {
                return places.contains(p);
            };
        state = std::make_unique<FolderCleanState>(pool, std::move(engines));
    }
    // The gate must open first: a worker still held there would keep waitForDone() from returning.
    // The last turn of the event loop delivers what the workers posted while the members still
    // exist.
    ~Fixture() {
        gate->openAll();
        pool.waitForDone();
        QCoreApplication::processEvents();
    }

    // Swaps in a scanner that answers at once with a copy of the result, then waits until the scan
    // is over. The caller must check where the flow ended: a result with files to clean leads to
    // results, one with nothing but damaged videos to empty.
    void scanTo(const FolderScanResult& result) {
        state->engines.scanner = [result](const std::string&, VideoQuality, const FolderCleanState::StageHandler&,
                                          const FolderCleanState::VideoAnalysisHandler&,
                                          std::stop_token) { return result; };
        state->pick("/data/photos");
        EXPECT_TRUE(test::processEventsUntil([&] { return state->flow() != Flow::scanning; }));
    }
    // Pumps the event loop until the flow is the wanted one; the returned bool lets the caller use
    // ASSERT_TRUE and stop there when it is not reached.
    bool settle(Flow flow) {
        return test::processEventsUntil([&] { return state->flow() == flow; });
    }
    std::vector<AnalyticsEvent> eventNames() const {
        std::vector<AnalyticsEvent> out;
        for (const auto& e : events) out.push_back(e.event);
        return out;
    }
    // Searches from the back, so that the newest event of the kind counts when a test caused
    // several. With none it fails the test and returns an empty static map, as a reference to a
    // local one would dangle.
    const AnalyticsParameters& last(AnalyticsEvent event) const {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->event == event) return it->parameters;
        static const AnalyticsParameters none;
        ADD_FAILURE() << "no such event";
        return none;
    }
};

// The example result: an exact group (keeper P, copy Q), a duplicate-video
// group to review (keeper K, copies V1 and V2), a similar group (keeper S,
// copy T), two photo candidates and two video candidates.
FolderScanResult example() {
    FolderScanResult r;
    r.videoQuality = VideoQuality::sd540;
    r.duplicateGroups.emplace_back(file("/f/P.jpg", 500), std::vector{file("/f/Q.jpg", 500)});
    // The final true marks the group as one to review, whose copies start unchosen; the exact
    // photo group leaves it out and its copy Q starts chosen.
    r.duplicateGroups.emplace_back(file("/f/K.mp4", 900, true),
                                   std::vector{file("/f/V1.mp4", 800, true), file("/f/V2.mp4", 700, true)}, true);
    r.similarGroups.emplace_back(file("/f/S.jpg", 400), std::vector{file("/f/T.jpg", 300)});
    r.compressiblePhotos = {file("/f/c1.jpg", 3'000'000), file("/f/c2.jpg", 4'000'000)};
    // Each slimmable video carries its estimated saving next to the file: m1.mov is 60,000,000
    // bytes with 20,000,000 to save.
    r.slimmableVideos = {{file("/f/m1.mov", 60'000'000, true), 20'000'000},
                         {file("/f/m2.mov", 70'000'000, true), 9'000'000}};
    r.videoDurations = {{"/f/m1.mov", 120}, {"/f/m2.mov", 30}};
    r.photoCount = 7;
    r.videoCount = 5;
    return r;
}

// First checks the list of protected places by itself, then that picking one while a scan is held
// at the gate only reports the refusal: flow, root folder and epoch stay those of the running
// scan.
TEST(FolderCleanState, ProtectedLocationsAreRefusedWithoutTouchingARunningScan) {
    const FolderProtectedLocations places("/home/u", "/home/u/.config", "/home/u/.cache", "/home/u/.local/share");
    for (const std::string p : {"/",
                                "/home/u",
                                "/home/u/",
                                "/home",
                                "/media",
                                "/mnt",
                                "/run",
                                "/proc",
                                "/sys",
                                "/dev",
                                "/boot",
                                "/usr",
                                "/etc",
                                "/var",
                                "/opt",
                                "/tmp",
                                "/home/u/.local/share/Trash",
                                "/home/u/.Trash",
                                "/home/u/.config",
                                "/home/u/.cache",
                                "/home/u/.local/share",
                                "/home/u/Documents",
                                "/usr/../usr/",
                                "/home/u/Library/Caches"})
        EXPECT_TRUE(places.contains(p)) << p;
    // For places such as these, protection covers the folder itself and not an ordinary one below
    // it: /home/u/Documents is refused but /home/u/Documents/scans is not, and /tmp is refused but
    // /tmp/x is not.
    for (const std::string p : {"/home/u/Pictures/Trip", "/mnt/usb/DCIM", "/home/u/Documents/scans", "/media/u/card",
                                "/home/other/photos", "/tmp/x"})
        EXPECT_FALSE(places.contains(p)) << p;

    Fixture fx;
    auto scanning = std::make_shared<std::atomic<int>>(0);
    fx.state->engines.scanner = [gate = fx.gate, scanning](
                                    const std::string&, VideoQuality, const FolderCleanState::StageHandler&,
                                    const FolderCleanState::VideoAnalysisHandler&, std::stop_token) {
        ++*scanning;
        // The scan stays here until the fixture's destructor opens the gate, so the refusals below
        // all meet a running scan.
        gate->arrive(1);
        return FolderScanResult{};
    };
    fx.state->pick("/data/photos");
    ASSERT_EQ(fx.state->flow(), Flow::scanning);
    const auto epoch = fx.state->scanEpoch();
    for (const std::string p : {"/", "/home/u"}) {
        fx.events.clear();
        fx.state->pick(p);
        EXPECT_EQ(fx.state->pickRefusedPath(), p);
        ASSERT_EQ(fx.events.size(), 1u);
        EXPECT_EQ(fx.events[0].event, AnalyticsEvent::folderScanFailed);
        EXPECT_EQ(fx.events[0].parameters, (AnalyticsParameters{{"reason", std::string("protected_location")}}));
        EXPECT_EQ(fx.state->flow(), Flow::scanning);
        EXPECT_EQ(fx.state->rootURL(), "/data/photos");
        EXPECT_EQ(fx.state->scanEpoch(), epoch);
    }
    // A read-only volume has its own refusal; an accepted pick clears both.
    fx.state->engines.readOnlyChecker = [](const std::string& p) { return p == "/cdrom/photos"; };
    fx.state->pick("/cdrom/photos");
    EXPECT_EQ(fx.state->pickReadOnlyPath(), "/cdrom/photos");
    EXPECT_EQ(fx.last(AnalyticsEvent::folderScanFailed), (AnalyticsParameters{{"reason", std::string("read_only")}}));
    // The read-only refusal does not wipe the protected one from before: both paths are set at
    // this point.
    EXPECT_EQ(fx.state->pickRefusedPath(), "/home/u");
    fx.state->pick("/data/other");
    EXPECT_FALSE(fx.state->pickRefusedPath());
    EXPECT_FALSE(fx.state->pickReadOnlyPath());
}

// Two scans run at the same time on the pool, each held at its own gate. The second is let through
// first, so that the first one's result arrives after the state has already shown the results for
// /b, which is the order in which a stale result could do harm.
TEST(FolderCleanState, ASecondPickDuringAScanDropsTheFirstResult) {
    Fixture fx;
    std::mutex mutex;
    std::map<std::string, std::stop_token> tokens;
    fx.state->engines.scanner = [&, gate = fx.gate](const std::string& root, VideoQuality quality,
                                                    const FolderCleanState::StageHandler& onStage,
                                                    const FolderCleanState::VideoAnalysisHandler& onVideo,
                                                    std::stop_token stop) {
        EXPECT_EQ(quality, VideoQuality::sd540);
        {
            // Both scans write to the map from pool threads while the test reads it, so each
            // access takes the lock.
            std::lock_guard lock(mutex);
            tokens[root] = stop;
        }
        const bool first = root == "/a";
        gate->arrive(first ? 1 : 2);
        // The first scan's late reports and result must all be dropped.
        onStage(FolderScanStage::similar);
        onVideo({FolderVideoProgress::Phase::comparing, 1, 2});
        FolderScanResult r;
        r.compressiblePhotos = {file(first ? "/a/x.jpg" : "/b/y.jpg", 4'000'000)};
        // The first result's table would start with its copies unchosen.
        if (first)
            r.duplicateGroups.emplace_back(file("/a/k.mp4", 9, true), std::vector{file("/a/c.mp4", 9, true)}, true);
        return r;
    };
    fx.state->pick("/a");
    ASSERT_TRUE(test::processEventsUntil([&] { return fx.gate->hasReached(1); }));
    fx.state->pick("/b");
    ASSERT_TRUE(test::processEventsUntil([&] { return fx.gate->hasReached(2); }));
    {
        std::lock_guard lock(mutex);
        // The second pick asks the first scan to stop, but this fake ignores its token and still
        // returns a result; dropping that is up to the state.
        EXPECT_TRUE(tokens["/a"].stop_requested());
        EXPECT_FALSE(tokens["/b"].stop_requested());
    }
    fx.gate->open(2);
    ASSERT_TRUE(fx.settle(Flow::results));
    fx.gate->open(1);
    // Waits until the first scan has returned, then lets the event loop deliver what it posted;
    // without this the checks below could pass before the stale result had a chance to arrive.
    fx.pool.waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_TRUE(fx.state->result());
    EXPECT_EQ(urls(fx.state->result()->compressiblePhotos), (std::vector<std::string>{"/b/y.jpg"}));
    // The table of choices came and went with its own result.
    EXPECT_TRUE(fx.state->deselected().empty());
    // Only /b/y.jpg is counted. Had the first result leaked in, its unchosen copy /a/c.mp4 would
    // show in the marks above and in the duplicates' count below.
    EXPECT_EQ(fx.state->selectedCount(), 1);
    EXPECT_EQ(fx.state->offeredCount(FolderSelection::Section::duplicates), 0U);
    EXPECT_TRUE(fx.state->allSelected(FolderSelection::Section::photos));
    EXPECT_EQ(fx.state->rootURL(), "/b");
    EXPECT_EQ(fx.state->stage(), FolderScanStage::similar);
    EXPECT_FALSE(fx.state->scanVideoProgress());  // cleared when the result was applied
    // Two starts but one completion: the dropped scan reports no end of its own.
    EXPECT_EQ(fx.eventNames(), (std::vector{AnalyticsEvent::folderScanStarted, AnalyticsEvent::folderScanStarted,
                                            AnalyticsEvent::folderScanCompleted}));
    EXPECT_FALSE(fx.activities[CrashReporter::Activity::folderScan]);
}

// Walks through the choice after a scan: which files start chosen, the order of the review list,
// the counts sent with the scan event, and what toggles and a change of keeper do to the marks.
TEST(FolderCleanState, DefaultSelectionDeselectsOnlyDuplicateVideoCopies) {
    Fixture fx;
    fx.scanTo(example());
    ASSERT_EQ(fx.state->flow(), Flow::results);
    EXPECT_FALSE(fx.state->isSelected("/f/V1.mp4"));
    EXPECT_FALSE(fx.state->isSelected("/f/V2.mp4"));
    for (const auto* u : {"/f/Q.jpg", "/f/T.jpg", "/f/c1.jpg", "/f/m1.mov"}) EXPECT_TRUE(fx.state->isSelected(u)) << u;
    const auto items = fx.state->reviewItems();
    std::vector<std::string> order;
    // Joins path and action key, so that one comparison checks the order of the files and what
    // will happen to each. The unchosen V1 and V2 must be absent.
    for (const auto& i : items) order.push_back(i.url.string() + " " + i.actionKey);
    EXPECT_EQ(order,
              (std::vector<std::string>{
                  "/f/Q.jpg cleanup.method.trash", "/f/T.jpg cleanup.method.trash",
                  "/f/c1.jpg photo.confirm.action.recompress", "/f/c2.jpg photo.confirm.action.recompress",
                  "/f/m1.mov photo.confirm.action.compressVideo", "/f/m2.mov photo.confirm.action.compressVideo"}));
    EXPECT_EQ(items.back().size, 70'000'000);
    const auto& completed = fx.last(AnalyticsEvent::folderScanCompleted);
    EXPECT_EQ(completed.at("result"), AnalyticsValue(std::string("found")));
    EXPECT_EQ(completed.at("item_count"), AnalyticsValue(std::int64_t{8}));  // Q, V1, V2, T, two photos, two videos
    EXPECT_EQ(completed.at("photo_count"), AnalyticsValue(7));

    // Select-all and toggles work on the marks alone.
    EXPECT_FALSE(fx.state->allSelected({}));
    fx.state->setSelected(true, {"/f/V1.mp4", "/f/V2.mp4"});
    EXPECT_TRUE(fx.state->allSelected({"/f/V1.mp4", "/f/V2.mp4"}));
    fx.state->toggle("/f/V2.mp4");
    fx.state->toggle("/f/V2.mp4");
    EXPECT_TRUE(fx.state->isSelected("/f/V2.mp4"));

    // The keeper change: the new keeper takes the previous keeper's mark.
    fx.state->setSelected(false, {"/f/V2.mp4"});
    // V2 is unchosen at this point while K, as keeper, carries no such mark. After the change V2
    // must read as chosen, so it took over K's mark, and K, now a copy, is chosen as well.
    fx.state->makeKeeper("/f/V2.mp4", Kind::duplicate);
    EXPECT_EQ(fx.state->result()->duplicateGroups[1].keeper.url, "/f/V2.mp4");
    EXPECT_TRUE(fx.state->isSelected("/f/K.mp4"));
    EXPECT_TRUE(fx.state->isSelected("/f/V2.mp4"));
}

TEST(FolderCleanState, SavingsOfTheSelection) {
    FolderScanResult r;
    r.duplicateGroups.emplace_back(file("/f/K.jpg", 100), std::vector{file("/f/A.jpg", 100), file("/f/B.jpg", 100)});
    r.compressiblePhotos = {file("/f/p.jpg", 1'000'001)};
    r.slimmableVideos = {{file("/f/v.mov", 90'000'000, true), 7'000'000}};
    Fixture fx;
    fx.scanTo(r);
    fx.state->toggle("/f/B.jpg");
    // The copy A counts in full with 100, the video with its estimate of 7,000,000, and the photo
    // of 1,000,001 bytes with 600,000, which is three fifths of its size rounded down. The
    // unchosen B adds nothing, so the total is 7,600,100.
    EXPECT_EQ(fx.state->selectedSavedBytes(), 7'600'100);

    // Shows that the rounding is done per file: three fifths of 3 is 1.8, cut to 1, and twice 1 is
    // 2. Rounding the sum of 3.6 would give 3.
    FolderScanResult tiny;
    tiny.compressiblePhotos = {file("/f/a.jpg", 3), file("/f/b.jpg", 3)};
    fx.scanTo(tiny);
    EXPECT_EQ(fx.state->selectedSavedBytes(), 2);
}

// Each section's files, read from the result: the copies of its groups, or
// its photos or videos.
std::vector<std::string> sectionFiles(const FolderScanResult& r, FolderSelection::Section section) {
    std::vector<std::string> out;
    // The members include the keeper itself, so it is skipped by its path; after a change of
    // keeper the same rule still yields the right copies.
    const auto copies = [&](const auto& groups) {
        for (const auto& g : groups)
            for (const auto& m : g.members)
                if (m.url != g.keeper.url) out.push_back(m.url);
    };
    switch (section) {
        case FolderSelection::Section::duplicates:
            copies(r.duplicateGroups);
            break;
        case FolderSelection::Section::similar:
            copies(r.similarGroups);
            break;
        case FolderSelection::Section::photos:
            out = urls(r.compressiblePhotos);
            break;
        case FolderSelection::Section::videos:
            for (const auto& v : r.slimmableVideos) out.push_back(v.file.url);
            break;
    }
    return out;
}

constexpr std::array kSections{FolderSelection::Section::duplicates, FolderSelection::Section::similar,
                               FolderSelection::Section::photos, FolderSelection::Section::videos};

// The chosen files' count, savings and videos are kept as the choices
// change; after every step of a random run of toggles, bulk choices (by
// paths and by section), keeper changes, rescans and leaving they equal a
// recount from scratch, and each section's "all chosen" and file count
// equal what its paths say. One file sits in two places (a similar group's
// copy that is also compressible), so choosing one section moves another.
TEST(FolderCleanState, TheChosenTotalsEqualARecountAfterEveryKindOfChange) {
    FolderScanResult big = example();
    // Thirty more groups with one to four copies each, by 1 + g % 4. Those with g divisible by 7,
    // which are 0, 7, 14, 21 and 28, are groups to review, so that both chosen and unchosen copies
    // exist from the start.
    for (int g = 0; g < 30; ++g) {
        std::vector<FolderMediaFile> members;
        for (int m = 0; m < 1 + g % 4; ++m)
            members.push_back(file("/f/g" + std::to_string(g) + "-" + std::to_string(m) + ".jpg", 1000 + g * 10 + m));
        big.duplicateGroups.emplace_back(file("/f/g" + std::to_string(g) + ".jpg", 1000 + g), members, g % 7 == 0);
    }
    // c1.jpg is the file with two places: unchoosing the similar section also takes it from the
    // photos, so neither section can keep its count by itself.
    big.similarGroups.emplace_back(file("/f/S2.jpg", 50), std::vector{file("/f/c1.jpg", 3'000'000)});
    // Everything a step can pick from: group members with their keepers, photos, videos and one
    // path that is in no result. After a rescan to the smaller example() many of these are unknown
    // to the state as well, and the totals must stand that too.
    std::vector<std::string> offered;
    for (const auto& g : big.duplicateGroups)
        for (const auto& m : g.members) offered.push_back(m.url);
    for (const auto& g : big.similarGroups)
        for (const auto& m : g.members) offered.push_back(m.url);
    offered.insert(offered.end(), {"/f/c1.jpg", "/f/c2.jpg", "/f/m1.mov", "/f/m2.mov", "/f/elsewhere.jpg"});

    Fixture fx;
    int announced = 0;
    QObject::connect(fx.state.get(), &FolderCleanState::selectionChanged, [&] { ++announced; });
    // Compares the totals the state keeps with FolderSelection::recount(), worked out anew from
    // the result and the unchosen paths; without a result they must equal a fresh Totals. The
    // section counts go through a set, since a path counts once however often it is listed.
    const auto expectRecount = [&](int step) {
        FolderSelection::Totals kept{fx.state->selectedCount(), fx.state->selectedSavedBytes(),
                                     fx.state->selectedVideoCount(), fx.state->selectedEstimateCount()};
        const auto& r = fx.state->result();
        EXPECT_EQ(kept, r ? FolderSelection::recount(*r, fx.state->deselected()) : FolderSelection::Totals{})
            << "step " << step;
        for (const auto section : kSections) {
            const auto files = r ? sectionFiles(*r, section) : std::vector<std::string>{};
            EXPECT_EQ(fx.state->offeredCount(section), std::set<std::string>(files.begin(), files.end()).size())
                << "step " << step << " section " << int(section);
            EXPECT_EQ(fx.state->allSelected(section), fx.state->allSelected(files))
                << "step " << step << " section " << int(section);
        }
    };
    fx.scanTo(big);
    expectRecount(-1);
    EXPECT_EQ(fx.state->selectedVideoCount(), 2);
    // The fixed seed gives the same numbers in each run, so that a step named in a failure can be
    // reached again.
    std::mt19937 random(59);
    for (int step = 0; step < 400; ++step) {
        const auto pick = [&] { return offered[random() % offered.size()]; };
        // Of the nine values three toggle one file, two set a batch, one changes a keeper, one may
        // rescan, one may leave for the landing and one sets a whole section.
        switch (random() % 9) {
            case 0:
            case 1:
            case 2:
                fx.state->toggle(pick());
                break;
            case 8: {
                // A section's select-all: exactly its files change.
                const auto section = kSections[random() % kSections.size()];
                const bool selected = random() % 2 == 0;
                // The expected marks are worked out from this copy by adding or removing the
                // section's files alone, so a mark changed outside the section also fails.
                const auto before = fx.state->deselected();
                const auto files =
                    fx.state->result() ? sectionFiles(*fx.state->result(), section) : std::vector<std::string>{};
                fx.state->setSelected(selected, section);
                auto expected = before;
                for (const auto& f : files) {
                    if (selected) {
                        expected.erase(f);
                    } else {
                        expected.insert(f);
                    }
                }
                EXPECT_EQ(fx.state->deselected(), expected) << "step " << step;
                break;
            }
            case 3:
            case 4: {
                std::vector<std::string> some;
                // The draws may repeat a path, so batches that name a file twice are covered too.
                for (int i = 0; i < 12; ++i) some.push_back(pick());
                fx.state->setSelected(random() % 2 == 0, some);
                break;
            }
            case 5:
                // The path is drawn from all of them, so it may be in no group of the drawn kind,
                // or be the keeper already; the totals must hold then too.
                fx.state->makeKeeper(pick(), random() % 2 ? Kind::duplicate : Kind::similar);
                break;
            case 6:
                if (random() % 4 == 0) fx.scanTo(random() % 2 ? big : example());
                break;
            default:
                if (random() % 10 == 0) {
                    fx.state->backToLanding();
                    // Checked here as well, while there is no result; the scan that follows brings
                    // one back before the check at the end of the step.
                    expectRecount(step);
                    fx.scanTo(big);
                }
        }
        expectRecount(step);
    }

    // Choosing every file and then none: one announcement each, none when
    // nothing changes.
    fx.scanTo(big);
    announced = 0;
    fx.state->setSelected(true, offered);
    EXPECT_EQ(announced, 1);
    expectRecount(1000);
    fx.state->setSelected(true, offered);
    EXPECT_EQ(announced, 1);
    fx.state->setSelected(false, offered);
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(fx.state->selectedCount(), 0);
    EXPECT_EQ(fx.state->selectedSavedBytes(), 0);
    EXPECT_FALSE(fx.state->allSelected({"/f/Q.jpg"}));
    // By section: one announcement when marks move, none otherwise.
    fx.state->setSelected(true, FolderSelection::Section::duplicates);
    EXPECT_EQ(announced, 3);
    fx.state->setSelected(true, FolderSelection::Section::duplicates);
    EXPECT_EQ(announced, 3);
    EXPECT_TRUE(fx.state->allSelected(FolderSelection::Section::duplicates));
    EXPECT_FALSE(fx.state->allSelected(FolderSelection::Section::similar));
    expectRecount(1001);
}

// A run starts only from a review whose items equal the current list in number and order and whose
// quality fits the scan. canExecute() is asked with reviews that miss this in different ways.
TEST(FolderCleanState, ARunNeedsAReviewThatStillMatches) {
    Fixture fx;
    fx.scanTo(example());
    const auto items = fx.state->reviewItems();
    auto reordered = items;
    std::swap(reordered[0], reordered[1]);
    std::vector<CleanupReviewItem> photosOnly;
    // Despite the name it keeps the two copies to be trashed as well: Q.jpg, T.jpg, c1.jpg and
    // c2.jpg, four of the six items.
    for (const auto& i : items)
        if (i.actionKey != "photo.confirm.action.compressVideo") photosOnly.push_back(i);
    struct Case {
        const char* name;
        CleanupReview review;
        bool expected;
    };
    // As the list holds videos, the review must carry the quality of the scan, sd540; a missing
    // one is refused like a wrong one.
    const Case cases[] = {
        {"same items, the scan's quality", CleanupReview(items, std::nullopt, VideoQuality::sd540), true},
        {"same items, no quality", CleanupReview(items), false},
        {"same items, another quality", CleanupReview(items, std::nullopt, VideoQuality::hd720), false},
        {"other order", CleanupReview(reordered, std::nullopt, VideoQuality::sd540), false},
        {"empty", CleanupReview({}, std::nullopt, std::nullopt), false},
        {"fewer items", CleanupReview(photosOnly, std::nullopt, VideoQuality::sd540), false},
    };
    for (const auto& c : cases) EXPECT_EQ(fx.state->canExecute(c.review), c.expected) << c.name;

    // Without videos in the choice, a review carries no quality.
    fx.state->setSelected(false, {"/f/m1.mov", "/f/m2.mov"});
    EXPECT_TRUE(fx.state->canExecute(CleanupReview(photosOnly)));
    // The quality must be absent when there is nothing to re-encode; the same list was just
    // accepted without it.
    EXPECT_FALSE(fx.state->canExecute(CleanupReview(photosOnly, std::nullopt, VideoQuality::sd540)));
    // A toggle that changes the list makes an earlier review stale.
    fx.state->toggle("/f/Q.jpg");
    EXPECT_FALSE(fx.state->canExecute(CleanupReview(photosOnly)));
    // Outside the results nothing can run.
    fx.state->cancelScan();
    EXPECT_FALSE(fx.state->canExecute(CleanupReview(fx.state->reviewItems())));
}

// Engines that report to the test: the trasher gets its list and reports
// each name; the compressors return what the test sets.
struct FakeRun {
    std::vector<std::string> trashed;
    std::map<std::string, FolderMediaFile> keepers;
    FolderCleanOutcome trashOutcome;
    FolderCleanOutcome videoOutcome;
};

// Fills the three engines a cleanup run calls. Each reports all its files as done and then
// returns: the trasher and the video compressor the outcomes set in run, the photo compressor an
// empty one. The run is shared, because the engines hold it for as long as the state has them. A
// test that wants an engine of its own must set it after this call.
void fakeRunEngines(Fixture& fx, std::shared_ptr<FakeRun> run) {
    fx.state->engines.trasher = [run](const std::vector<FolderMediaFile>& files,
                                      const std::map<std::string, FolderMediaFile>& keepers,
                                      const FolderCleanState::ItemDone& done) {
        run->trashed = urls(files);
        run->keepers = keepers;
        for (const auto& f : files) done(f.url.substr(f.url.rfind('/') + 1));
        return run->trashOutcome;
    };
    fx.state->engines.photoCompressor = [](const std::vector<FolderMediaFile>& files,
                                           const FolderCleanState::ItemDone& done) {
        for (const auto& f : files) done(f.url);
        return FolderCleanOutcome{};
    };
    fx.state->engines.videoCompressor = [run](const std::vector<FolderMediaFile>& files, VideoQuality,
                                              FolderVideoOriginalPolicy, const FolderCleanState::VideoDone& done,
                                              const FolderCleanState::VideoWorkProgress&, std::stop_token) {
        for (const auto& f : files) done(f);
        return run->videoOutcome;
    };
}

TEST(FolderCleanState, HistoryRecordOnlyWhenBytesWereFreedAndNothingDoneIsNotSuccess) {
    struct Case {
        std::int64_t freed;
        int processed;
        std::vector<std::string> failed;
        std::string result;
        bool recorded;
    };
    // Each case lists the bytes freed, the files processed, the failed names, the expected result
    // word and whether a history record is due. Three processed with 0 bytes freed is a success
    // yet leaves no record; one failure next to two processed is partial; none processed is failed
    // or, without failures, nothing.
    const Case cases[] = {
        {0, 3, {}, "success", false},       {1, 3, {}, "success", true},  {500, 2, {"x.jpg"}, "partial", true},
        {0, 0, {"x.jpg"}, "failed", false}, {0, 0, {}, "nothing", false},
    };
    for (const auto& c : cases) {
        Fixture fx;
        auto run = std::make_shared<FakeRun>();
        run->trashOutcome.freedBytes = c.freed;
        // Trashed copies take their space in the Trash, as the trasher says.
        run->trashOutcome.trashedBytes = c.freed;
        run->trashOutcome.processed = c.processed;
        for (const auto& name : c.failed) run->trashOutcome.recordFailure(name, "boom");
        fakeRunEngines(fx, run);
        fx.scanTo(example());
        // Leaves only Q.jpg and T.jpg chosen, so that the trasher's outcome alone decides the
        // result.
        fx.state->setSelected(false, {"/f/c1.jpg", "/f/c2.jpg", "/f/m1.mov", "/f/m2.mov"});
        fx.state->execute();
        EXPECT_EQ(fx.state->flow(), Flow::working);
        EXPECT_TRUE(fx.activities[CrashReporter::Activity::folderClean]);
        *fx.clockSeconds += 42;
        ASSERT_TRUE(fx.settle(Flow::done));
        // Duplicate copies first, then similar copies; deselected files never.
        EXPECT_EQ(run->trashed, (std::vector<std::string>{"/f/Q.jpg", "/f/T.jpg"}));
        // Each with the file its group keeps, which must still stand.
        ASSERT_EQ(run->keepers.size(), 2U);
        EXPECT_EQ(run->keepers.at("/f/Q.jpg").url, "/f/P.jpg");
        EXPECT_EQ(run->keepers.at("/f/T.jpg").url, "/f/S.jpg");
        EXPECT_EQ(fx.state->workTotal(), 2);
        // The item count is waited for on its own, as the end of the flow is not taken as proof
        // that both item reports have been handled.
        ASSERT_TRUE(test::processEventsUntil([&] { return fx.state->workDone() == 2; }));
        EXPECT_EQ(fx.state->outcome()->processed, c.processed);
        const auto& completed = fx.last(AnalyticsEvent::folderCleanupCompleted);
        EXPECT_EQ(completed.at("result"), AnalyticsValue(c.result)) << c.result;
        EXPECT_FALSE(fx.activities[CrashReporter::Activity::folderClean]);
        ASSERT_EQ(fx.records.size(), c.recorded ? 1u : 0u);
        if (c.recorded) {
            EXPECT_EQ(fx.records[0].kind, CleanRecordKind::folder);
            // What lies in the Trash is no freed space.
            EXPECT_EQ(fx.records[0].freedBytes, 0);
            EXPECT_EQ(fx.records[0].trashedBytes, c.freed);
            EXPECT_EQ(fx.records[0].fileCount, c.processed);
            EXPECT_EQ(fx.records[0].itemCount, c.processed);
            EXPECT_EQ(fx.records[0].failedCount, static_cast<std::int64_t>(c.failed.size()));
            // The clock stood at 1000 when the run began and at 1042 when it ended.
            EXPECT_DOUBLE_EQ(fx.records[0].duration, 42);
        }
    }
}

// The record names every file with where it went: a trashed copy as moved
// to the Trash, a replaced original with its copy and whether it went to the
// Trash or was deleted for good; only what left the disk counts as freed.
TEST(FolderCleanState, TheRecordNamesEachFileAndWhereItWent) {
    Fixture fx;
    auto run = std::make_shared<FakeRun>();
    run->trashOutcome.freedBytes = 300;
    run->trashOutcome.trashedBytes = 300;
    run->trashOutcome.processed = 1;
    run->trashOutcome.changedFiles.push_back({"/f/Q.jpg", 300});
    // The record's freed bytes follow diskFreedBytes and not freedBytes: 1200 here, and nothing
    // from the trasher's outcome, where it is not set. Trashed bytes add up over both engines: 300
    // + 1000 = 1300.
    run->videoOutcome.freedBytes = 1500;
    run->videoOutcome.trashedBytes = 1000;
    run->videoOutcome.diskFreedBytes = 1200;
    run->videoOutcome.processed = 2;
    // Each entry here gives the new file and its size, the original's size and path, and whether
    // that original was deleted for good. m2 went from 2000 to 800 bytes with its original
    // deleted, which makes up the 1200 bytes freed from the disk; m1's original of 1000 bytes lies
    // in the Trash.
    run->videoOutcome.changedFiles.push_back({"/f/m1.mp4", 400, 1000, "/f/m1.mov", false});
    run->videoOutcome.changedFiles.push_back({"/f/m2.mp4", 800, 2000, "/f/m2.mov", true});
    fakeRunEngines(fx, run);
    fx.scanTo(example());
    fx.state->setSelected(false, {"/f/c1.jpg", "/f/c2.jpg", "/f/m1.mov", "/f/m2.mov"});
    fx.state->execute();
    ASSERT_TRUE(fx.settle(Flow::done));
    ASSERT_EQ(fx.records.size(), 1u);
    const CleanRecord& r = fx.records[0];
    EXPECT_EQ(r.freedBytes, 1200);
    EXPECT_EQ(r.trashedBytes, 1300);
    EXPECT_EQ(r.freedFromDisk(), 1200);
    EXPECT_EQ(r.trashed(), 1300);
    ASSERT_EQ(r.items.size(), 3u);
    EXPECT_EQ(r.items[0].path, "/f/Q.jpg");
    EXPECT_EQ(r.items[0].went, "trash");
    // A trashed file has no original beside it: its own went says where it is. For a replaced
    // video it is the other way round: went is empty because the new copy stays, and originalWent
    // tells what became of the old file.
    EXPECT_EQ(r.items[0].originalPath, std::nullopt);
    EXPECT_EQ(r.items[1].path, "/f/m1.mp4");
    EXPECT_EQ(r.items[1].went, std::nullopt);
    EXPECT_EQ(r.items[1].originalPath, "/f/m1.mov");
    EXPECT_EQ(r.items[1].originalWent, "trash");
    EXPECT_EQ(r.items[2].originalPath, "/f/m2.mov");
    EXPECT_EQ(r.items[2].originalWent, "deleted");
    EXPECT_EQ(r.items[2].originalSize, 2000);
}

// Work that stops by an error ends its flow with the reason, within the
// event loop's turn: a scan back on the landing saying why, a run on its
// done screen with the folder failed, never a screen that waits for ever.
TEST(FolderCleanState, WorkThatThrowsEndsItsFlowWithTheReason) {
    Fixture fx;
    // The return type is spelled out because a lambda whose body only throws would otherwise
    // return void and not fit the engine.
    fx.state->engines.scanner = [](const std::string&, VideoQuality, const FolderCleanState::StageHandler&,
                                   const FolderCleanState::VideoAnalysisHandler&, std::stop_token) -> FolderScanResult {
        throw std::runtime_error("resize asserted");
    };
    fx.state->pick("/data/photos");
    ASSERT_TRUE(fx.settle(Flow::idle));
    ASSERT_TRUE(fx.state->failure().has_value());
    EXPECT_EQ(*fx.state->failure(), L("task.scanStopped", std::string("resize asserted")));
    EXPECT_FALSE(fx.state->result().has_value());
    EXPECT_FALSE(fx.activities[CrashReporter::Activity::folderScan]);
    EXPECT_EQ(fx.last(AnalyticsEvent::folderScanFailed).at("reason"), AnalyticsValue(std::string("error")));
    fx.state->dismissFailure();
    EXPECT_FALSE(fx.state->failure().has_value());

    // A failed allocation in the run.
    auto run = std::make_shared<FakeRun>();
    fakeRunEngines(fx, run);
    // The order matters: fakeRunEngines() above also sets a trasher, and this one must replace it.
    fx.state->engines.trasher = [](const std::vector<FolderMediaFile>&, const std::map<std::string, FolderMediaFile>&,
                                   const FolderCleanState::ItemDone&) -> FolderCleanOutcome { throw std::bad_alloc(); };
    fx.scanTo(example());
    EXPECT_FALSE(fx.state->failure().has_value());
    fx.state->setSelected(false, {"/f/c1.jpg", "/f/c2.jpg", "/f/m1.mov", "/f/m2.mov"});
    fx.state->execute();
    ASSERT_TRUE(fx.settle(Flow::done));
    ASSERT_TRUE(fx.state->outcome().has_value());
    EXPECT_TRUE(fx.state->outcome()->succeededNothing());
    ASSERT_EQ(fx.state->outcome()->failureDetails.size(), 1U);
    // The failed allocation is reported as out of memory rather than by the exception's own text.
    // Only a part is searched for, as the detail holds more than the reason.
    EXPECT_NE(fx.state->outcome()->failureDetails[0].find(L("task.stopped", std::string("out of memory"))),
              std::string::npos);
    EXPECT_TRUE(fx.records.empty());
}

TEST(FolderCleanState, ARunWhoseEngineIsMissingDoesNotStart) {
    Fixture fx;
    fx.scanTo(example());
    // The review matches the list and the quality, so the missing engines are the only reason left
    // for the run not to start.
    fx.state->execute(CleanupReview(fx.state->reviewItems(), std::nullopt, VideoQuality::sd540));
    EXPECT_EQ(fx.state->flow(), Flow::results);
    EXPECT_EQ(fx.events.back().event, AnalyticsEvent::folderScanCompleted);
}

// With the policy to delete after validation and videos chosen, a bare execute() changes nothing,
// and only the call with a matching review starts the run.
TEST(FolderCleanState, DeletingOriginalsForGoodNeedsTheConfirmedReview) {
    Fixture fx;
    auto run = std::make_shared<FakeRun>();
    fakeRunEngines(fx, run);
    fx.policy = FolderVideoOriginalPolicy::deleteAfterValidation;
    fx.scanTo(example());
    EXPECT_TRUE(fx.state->requiresReview());
    fx.state->execute();
    EXPECT_EQ(fx.state->flow(), Flow::results);
    EXPECT_TRUE(fx.events.back().event == AnalyticsEvent::folderScanCompleted);
    fx.state->execute(CleanupReview(fx.state->reviewItems(), std::nullopt, VideoQuality::sd540));
    EXPECT_EQ(fx.state->flow(), Flow::working);
    ASSERT_TRUE(fx.settle(Flow::done));

    // Without videos in the choice, nothing is deleted for good.
    Fixture plain;
    fakeRunEngines(plain, run);
    plain.policy = FolderVideoOriginalPolicy::deleteAfterValidation;
    plain.scanTo(example());
    plain.state->setSelected(false, {"/f/m1.mov", "/f/m2.mov"});
    EXPECT_FALSE(plain.state->requiresReview());
    plain.state->execute();
    EXPECT_EQ(plain.state->flow(), Flow::working);
    ASSERT_TRUE(plain.settle(Flow::done));
}

// The fixture's policy starts as trash, so the first call sets what is already stored and must not
// emit; the third call repeats the second for the same reason.
TEST(FolderCleanState, TheOriginalsChoiceIsStoredAndAnnouncedOnlyWhenItChanges) {
    Fixture fx;
    int changes = 0;
    QObject::connect(fx.state.get(), &FolderCleanState::videoOriginalPolicyChanged, [&] { ++changes; });
    fx.state->setVideoOriginalPolicy(FolderVideoOriginalPolicy::trash);
    EXPECT_EQ(changes, 0);
    fx.state->setVideoOriginalPolicy(FolderVideoOriginalPolicy::deleteAfterValidation);
    EXPECT_EQ(fx.policy, FolderVideoOriginalPolicy::deleteAfterValidation);
    EXPECT_EQ(fx.state->videoOriginalPolicy(), FolderVideoOriginalPolicy::deleteAfterValidation);
    EXPECT_EQ(changes, 1);
    fx.state->setVideoOriginalPolicy(FolderVideoOriginalPolicy::deleteAfterValidation);
    EXPECT_EQ(changes, 1);
}

// The fake compressor sends reports out of order, backwards, out of range and after a video's end,
// stopping at three gates so that the test can look at the rows in between. At the end the whole
// trail of published lists is checked for order and for steps back.
TEST(FolderCleanState, VideoProgressRowsFollowTheVideoListAndNeverMoveBackwards) {
    Fixture fx;
    auto run = std::make_shared<FakeRun>();
    fakeRunEngines(fx, run);
    FolderScanResult r;
    r.videoQuality = VideoQuality::sd540;
    for (const auto* name : {"/f/V1.mov", "/f/V2.mov", "/f/V3.mov"})
        r.slimmableVideos.push_back({file(name, 90'000'000, true), 10'000'000});
    r.videoDurations = {{"/f/V1.mov", 100}, {"/f/V2.mov", 100}, {"/f/V3.mov", 100}};
    const auto v = [&](int i) { return r.slimmableVideos[static_cast<std::size_t>(i)].file; };
    fx.state->engines.videoCompressor = [&, gate = fx.gate](
                                            const std::vector<FolderMediaFile>&, VideoQuality,
                                            FolderVideoOriginalPolicy, const FolderCleanState::VideoDone& done,
                                            const FolderCleanState::VideoWorkProgress& progress, std::stop_token) {
        // V3 reports first but must be listed after V1, as the rows keep the video list's order.
        progress(v(2), Phase::compressing, 0.2);
        progress(v(0), Phase::compressing, 0.5);
        progress(v(0), Phase::compressing, 0.4);  // backwards: ignored
        gate->arrive(1);
        progress(v(0), Phase::verifying, 0.1);
        progress(v(0), Phase::compressing, 0.9);   // an earlier phase: ignored
        progress(v(2), Phase::compressing, -0.2);  // no progress: ignored
        // A fraction above 1 is cut to 1.0, as the second comparison below shows for V2.
        progress(v(1), Phase::compressing, 1.7);
        gate->arrive(2);
        done(v(0));
        progress(v(0), Phase::verifying, 0.9);  // after its finish: ignored
        gate->arrive(3);
        done(v(1));
        done(v(2));
        return FolderCleanOutcome{};
    };
    std::vector<std::vector<FolderVideoWorkProgress>> published;
    // Copies the list at each signal, so that short-lived states between the gates are checked
    // too. The state as context object ends the connection together with it.
    QObject::connect(fx.state.get(), &FolderCleanState::videoProgressItemsChanged, fx.state.get(),
                     [&] { published.push_back(fx.state->videoProgressItems()); });
    std::vector<double> fractions;
    QObject::connect(fx.state.get(), &FolderCleanState::overallProgressChanged, fx.state.get(),
                     [&] { fractions.push_back(fx.state->overallFraction()); });
    fx.scanTo(r);
    fx.state->execute(CleanupReview(fx.state->reviewItems(), std::nullopt, VideoQuality::sd540));
    const auto row = [](const char* id, Phase phase, double f) {
        return FolderVideoWorkProgress{id, std::string(id).substr(3), phase, f};
    };
    // The worker may reach the gate before the event loop has handled its reports, so both the
    // gate and the number of rows are waited for.
    ASSERT_TRUE(
        test::processEventsUntil([&] { return fx.gate->hasReached(1) && fx.state->videoProgressItems().size() == 2; }));
    EXPECT_EQ(fx.state->videoProgressItems(),
              (std::vector{row("/f/V1.mov", Phase::compressing, 0.5), row("/f/V3.mov", Phase::compressing, 0.2)}));
    fx.gate->open(1);
    ASSERT_TRUE(
        test::processEventsUntil([&] { return fx.gate->hasReached(2) && fx.state->videoProgressItems().size() == 3; }));
    EXPECT_EQ(fx.state->videoProgressItems(),
              (std::vector{row("/f/V1.mov", Phase::verifying, 0.1), row("/f/V2.mov", Phase::compressing, 1.0),
                           row("/f/V3.mov", Phase::compressing, 0.2)}));
    fx.gate->open(2);
    ASSERT_TRUE(test::processEventsUntil([&] { return fx.gate->hasReached(3) && fx.state->workDone() == 1; }));
    // V1 is finished and its row gone; the verifying report sent after its finish must not bring
    // it back, so V2 and V3 remain.
    EXPECT_EQ(fx.state->videoProgressItems().size(), 2u);
    EXPECT_EQ(fx.state->workCurrentName(), "V1.mov");
    fx.gate->open(3);
    ASSERT_TRUE(fx.settle(Flow::done));
    EXPECT_TRUE(fx.state->videoProgressItems().empty());

    // Every published list is in video-list order and no row ever went back.
    std::map<std::string, std::pair<Phase, double>> best;
    for (const auto& list : published) {
        for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1].id, list[i].id);
        for (const auto& p : list) {
            const auto seen = best.find(p.id);
            if (seen != best.end()) {
                // Pairs compare the phase first and the fraction second, so V1 going from
                // compressing at 0.5 to verifying at 0.1 counts as a step forward.
                EXPECT_GE(std::pair(p.phase, p.fraction), seen->second) << p.id;
            }
            best[p.id] = {p.phase, p.fraction};
        }
    }
    for (std::size_t i = 1; i < fractions.size(); ++i) EXPECT_GE(fractions[i], fractions[i - 1]);
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    // The clock never moved: no estimate before its first 20 s.
    EXPECT_FALSE(fx.state->remainingSeconds());
    EXPECT_EQ(fx.state->remainingTimeText(), L("folder.working.eta.estimating"));
}

// The user cannot stop a cleanup or a re-encode, but quitting reaches their
// video lanes: stopForQuit during a cleanup, destruction during a re-encode.
// What the stopped run returns is dropped.
TEST(FolderCleanState, QuittingStopsTheVideoLanesOfACleanupAndOfAReencode) {
    // Declared ahead of the fixture, so that it is still there while the fixture's destructor
    // waits for the worker that writes it.
    std::stop_token lanes;  // written before the fake arrives at its gate
    Fixture fx;
    auto run = std::make_shared<FakeRun>();
    fakeRunEngines(fx, run);
    fx.state->engines.videoCompressor = [&, gate = fx.gate](
                                            const std::vector<FolderMediaFile>&, VideoQuality,
                                            FolderVideoOriginalPolicy, const FolderCleanState::VideoDone&,
                                            const FolderCleanState::VideoWorkProgress&, std::stop_token stop) {
        lanes = stop;
        gate->arrive(1);
        // Returns one file processed and 5 bytes freed, so that the checks below can see a result
        // being dropped and not merely an empty one.
        FolderCleanOutcome partial;
        partial.processed = 1;
        partial.freedBytes = 5;
        return partial;
    };
    fx.scanTo(example());
    fx.state->execute(CleanupReview(fx.state->reviewItems(), std::nullopt, VideoQuality::sd540));
    ASSERT_TRUE(test::processEventsUntil([&] { return fx.gate->hasReached(1); }));
    EXPECT_FALSE(lanes.stop_requested());
    fx.state->stopForQuit();
    EXPECT_TRUE(lanes.stop_requested());
    fx.gate->open(1);
    fx.pool.waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // The stopped run's end is not applied: the flow does not move on to done.
    EXPECT_EQ(fx.state->flow(), Flow::working);
    EXPECT_FALSE(fx.state->outcome());
    EXPECT_TRUE(fx.records.empty());

    std::stop_token reencode;
    Fixture rescue;
    auto damaged = std::make_shared<FakeRun>();
    damaged->videoOutcome.corruptedVideos = {file("/f/d1.mp4", 10, true)};
    fakeRunEngines(rescue, damaged);
    // An empty report still counts as measured and puts d1.mp4 on the review list; nullopt would
    // leave it out.
    rescue.state->engines.corruptedStatsScanner = [](const std::string&) {
        return std::optional<CorruptedStreamStats::Report>(CorruptedStreamStats::Report{});
    };
    rescue.state->engines.corruptedCompressor = [&, gate = rescue.gate](const std::vector<FolderMediaFile>&,
                                                                        VideoQuality, const FolderCleanState::ItemDone&,
                                                                        std::stop_token stop) {
        reencode = stop;
        gate->arrive(2);
        return FolderCleanOutcome{};
    };
    rescue.scanTo(example());
    rescue.state->execute(CleanupReview(rescue.state->reviewItems(), std::nullopt, VideoQuality::sd540));
    ASSERT_TRUE(rescue.settle(Flow::done));
    // On this path the re-encode is reached through a finished run, the inspection and the review,
    // in this order, and one video must be chosen.
    rescue.state->inspectCorruptedVideos();
    ASSERT_TRUE(rescue.settle(Flow::corruptedReview));
    rescue.state->toggleCorrupted("/f/d1.mp4");
    rescue.state->compressCorruptedVideos();
    ASSERT_TRUE(test::processEventsUntil([&] { return rescue.gate->hasReached(2); }));
    EXPECT_FALSE(reencode.stop_requested());
    // Destroys the state while its worker still stands at the gate, so that the stop request can
    // only come from the destructor. The fixture's own destructor then opens the gate.
    rescue.state.reset();
    EXPECT_TRUE(reencode.stop_requested());
}

// Follows three damaged videos through measuring, choosing and re-encoding, and checks how the
// rescue's outcome is merged into that of the cleanup: the rescued d1 leaves the damaged list and
// the failures, the sums are added and the others stay.
TEST(FolderCleanState, DamagedVideosAreMeasuredChosenAndReencoded) {
    Fixture fx;
    auto run = std::make_shared<FakeRun>();
    fakeRunEngines(fx, run);
    FolderScanResult r;
    r.videoQuality = VideoQuality::sd540;
    for (const auto* name : {"/f/d1.mp4", "/f/d2.mp4", "/f/d3.mp4"})
        r.slimmableVideos.push_back({file(name, 80'000'000, true), 30'000'000});
    r.slimmableVideos.pop_back();  // d3's saving is unknown to the scan
    r.slimmableVideos.push_back({file("/f/ok.mp4", 80'000'000, true), 30'000'000});
    const std::vector damaged{file("/f/d1.mp4", 80'000'000, true), file("/f/d2.mp4", 80'000'000, true),
                              file("/f/d3.mp4", 70'000'000, true)};
    run->videoOutcome.corruptedVideos = damaged;
    run->videoOutcome.processed = 1;
    run->videoOutcome.freedBytes = 10;
    // d1.mp4x is there because its name starts like d1.mp4: when d1 is rescued, only the exact
    // file may lose its failure.
    for (const auto* name : {"d1.mp4", "d1.mp4x", "d2.mp4", "d3.mp4"})
        run->videoOutcome.recordFailure(name, "damaged", std::string("/f/") + name);
    fx.scanTo(r);
    fx.state->execute(CleanupReview(fx.state->reviewItems(), std::nullopt, VideoQuality::sd540));
    ASSERT_TRUE(fx.settle(Flow::done));
    EXPECT_TRUE(fx.state->hasCorruptedVideos());
    EXPECT_EQ(fx.state->corruptedBytes(), 230'000'000);

    // The second video cannot be measured: the review lists the others.
    fx.state->engines.corruptedStatsScanner =
        [](const std::string& path) -> std::optional<CorruptedStreamStats::Report> {
        if (path == "/f/d2.mp4") return std::nullopt;
        CorruptedStreamStats::Report report;
        report.totalSamples = 100;
        report.badSamples = path == "/f/d1.mp4" ? 5 : 9;
        return report;
    };
    fx.state->inspectCorruptedVideos();
    EXPECT_EQ(fx.state->flow(), Flow::corruptedScanning);
    ASSERT_TRUE(fx.settle(Flow::corruptedReview));
    // d2 cannot be measured but still counts as a finished step, so the count reaches 3 while the
    // review lists two.
    ASSERT_TRUE(test::processEventsUntil([&] { return fx.state->workDone() == 3; }));
    ASSERT_EQ(fx.state->corruptedInfos().size(), 2u);
    EXPECT_EQ(fx.state->corruptedInfos()[0].file.url, "/f/d1.mp4");
    EXPECT_EQ(fx.state->corruptedInfos()[0].estimatedSavedBytes, 30'000'000);
    EXPECT_EQ(fx.state->corruptedInfos()[1].file.url, "/f/d3.mp4");
    // The scan gave no estimate for d3, so its saving is 0; d1's 30,000,000 comes from the scan's
    // slimmable list.
    EXPECT_EQ(fx.state->corruptedInfos()[1].estimatedSavedBytes, 0);
    EXPECT_FALSE(fx.state->canCompressCorrupted());
    fx.state->toggleCorrupted("/f/d3.mp4");
    fx.state->toggleCorrupted("/f/d3.mp4");
    fx.state->toggleCorrupted("/f/d1.mp4");
    EXPECT_TRUE(fx.state->isCorruptedSelected("/f/d1.mp4"));

    // Back and again: the same videos are measured anew.
    fx.state->backFromCorruptedReview();
    EXPECT_EQ(fx.state->flow(), Flow::done);
    EXPECT_TRUE(fx.state->corruptedInfos().empty());
    fx.state->inspectCorruptedVideos();
    ASSERT_TRUE(fx.settle(Flow::corruptedReview));
    // Going back also dropped the choice: had d1 stayed chosen, this toggle would take it out and
    // nothing would be re-encoded.
    fx.state->toggleCorrupted("/f/d1.mp4");

    std::vector<std::string> reencoded;
    fx.state->engines.corruptedCompressor = [&](const std::vector<FolderMediaFile>& files, VideoQuality quality,
                                                const FolderCleanState::ItemDone& done, std::stop_token) {
        EXPECT_EQ(quality, VideoQuality::sd540);
        reencoded = urls(files);
        for (const auto& f : files) done(f.url);
        // The re-encode replaced its original, which went to the Trash.
        FolderCleanOutcome fresh;
        fresh.freedBytes = 40'000'000;
        fresh.trashedBytes = 50'000'000;
        fresh.processed = 1;
        return fresh;
    };
    // Clears the cleanup's record, so that the one counted below is the rescue's own.
    fx.records.clear();
    fx.state->compressCorruptedVideos();
    EXPECT_EQ(fx.state->flow(), Flow::corruptedWorking);
    ASSERT_TRUE(fx.settle(Flow::done));
    EXPECT_EQ(reencoded, (std::vector<std::string>{"/f/d1.mp4"}));
    const auto& outcome = *fx.state->outcome();
    EXPECT_EQ(urls(outcome.corruptedVideos), (std::vector<std::string>{"/f/d2.mp4", "/f/d3.mp4"}));
    EXPECT_EQ(outcome.failed, (std::vector<std::string>{"d1.mp4x", "d2.mp4", "d3.mp4"}));
    EXPECT_EQ(outcome.failureDetails, (std::vector<std::string>{folderFailureDetail("d1.mp4x", "damaged"),
                                                                folderFailureDetail("d2.mp4", "damaged"),
                                                                folderFailureDetail("d3.mp4", "damaged")}));
    EXPECT_EQ(outcome.freedBytes, 40'000'010);
    EXPECT_EQ(outcome.processed, 2);
    EXPECT_EQ(fx.state->corruptedBytes(), 150'000'000);
    ASSERT_EQ(fx.records.size(), 1u);
    // The record covers the rescue alone. The fake gives no diskFreedBytes, so the freed bytes
    // stay 0 although freedBytes is 40,000,000, and the trashed original is entered with its
    // 50,000,000.
    EXPECT_EQ(fx.records[0].freedBytes, 0);
    EXPECT_EQ(fx.records[0].trashedBytes, 50'000'000);

    // Nothing measurable: the list is emptied and the flow returns.
    fx.state->engines.corruptedStatsScanner = [](const std::string&) {
        return std::optional<CorruptedStreamStats::Report>();
    };
    fx.state->inspectCorruptedVideos();
    ASSERT_TRUE(
        test::processEventsUntil([&] { return fx.state->flow() == Flow::done && !fx.state->hasCorruptedVideos(); }));
    EXPECT_TRUE(fx.state->corruptedInfos().empty());
}

// The damaged videos the scan set apart: reached from the results (and from
// a result with nothing else in it), a video without its index listed
// unmeasured and never chosen; after a run they join those it set aside,
// but for a copy the run trashed.
TEST(FolderCleanState, DamagedVideosTheScanSetApartReachTheDamagedReview) {
    using DamageKind = FolderDamagedVideo::Kind;
    // The damaged review is reached in three ways, with one fixture each: from the results, from a
    // scan with nothing but a damaged video, and after a run whose own damaged videos join those
    // of the scan.
    FolderScanResult r = example();
    r.damagedVideos = {{file("/f/cut.mp4", 60, true), DamageKind::truncated},
                       {file("/f/no-index.mp4", 40, true), DamageKind::indexMissing},
                       {file("/f/V1.mp4", 800, true), DamageKind::truncated}};
    FolderScanResult onlyDamaged;
    onlyDamaged.damagedVideos = {r.damagedVideos[1]};
    std::vector<std::string> measured;
    // Notes each path it is asked for, so that the test can tell that the video without its index
    // is not measured.
    const auto scanner = [&measured](const std::string& path) -> std::optional<CorruptedStreamStats::Report> {
        measured.push_back(path);
        CorruptedStreamStats::Report report;
        report.totalSamples = 90;
        report.badSamples = 45;
        return report;
    };

    {
        Fixture fx;
        fx.state->engines.corruptedStatsScanner = scanner;
        fx.scanTo(r);
        ASSERT_EQ(fx.state->flow(), Flow::results);
        EXPECT_TRUE(fx.state->hasCorruptedVideos());
        // 60 + 40 + 800: the video without its index and the copy V1 are counted as well.
        EXPECT_EQ(fx.state->corruptedBytes(), 900);
        fx.state->inspectCorruptedVideos();
        ASSERT_TRUE(fx.settle(Flow::corruptedReview));
        EXPECT_EQ(measured, (std::vector<std::string>{"/f/cut.mp4", "/f/V1.mp4"}));
        ASSERT_EQ(fx.state->corruptedInfos().size(), 3u);
        EXPECT_FALSE(fx.state->corruptedInfos()[0].indexMissing);
        EXPECT_EQ(fx.state->corruptedInfos()[0].report.badSamples, 45);
        EXPECT_TRUE(fx.state->corruptedInfos()[1].indexMissing);
        // A toggle on a video without its index is ignored, so there is still nothing to compress.
        fx.state->toggleCorrupted("/f/no-index.mp4");
        EXPECT_FALSE(fx.state->isCorruptedSelected("/f/no-index.mp4"));
        EXPECT_FALSE(fx.state->canCompressCorrupted());
        fx.state->backFromCorruptedReview();
        // Going back leads to where the inspection was started: the results here, empty in the
        // next block, and done after a run.
        EXPECT_EQ(fx.state->flow(), Flow::results);

        // A rescue from the results ends on the done screen, the others
        // still listed there.
        fx.state->inspectCorruptedVideos();
        ASSERT_TRUE(fx.settle(Flow::corruptedReview));
        fx.state->toggleCorrupted("/f/cut.mp4");
        fx.state->engines.corruptedCompressor = [](const std::vector<FolderMediaFile>& files, VideoQuality,
                                                   const FolderCleanState::ItemDone& done, std::stop_token) {
            for (const auto& f : files) done(f.url);
            FolderCleanOutcome fresh;
            fresh.processed = static_cast<std::int64_t>(files.size());
            return fresh;
        };
        fx.state->compressCorruptedVideos();
        ASSERT_TRUE(fx.settle(Flow::done));
        EXPECT_EQ(fx.state->outcome()->processed, 1);
        EXPECT_EQ(urls(fx.state->corruptedVideos()), (std::vector<std::string>{"/f/no-index.mp4", "/f/V1.mp4"}));
    }
    {
        Fixture fx;
        fx.state->engines.corruptedStatsScanner = scanner;
        fx.scanTo(onlyDamaged);
        ASSERT_EQ(fx.state->flow(), Flow::empty);
        EXPECT_TRUE(fx.state->hasCorruptedVideos());
        fx.state->inspectCorruptedVideos();
        ASSERT_TRUE(fx.settle(Flow::corruptedReview));
        ASSERT_EQ(fx.state->corruptedInfos().size(), 1u);
        EXPECT_TRUE(fx.state->corruptedInfos()[0].indexMissing);
        fx.state->backFromCorruptedReview();
        EXPECT_EQ(fx.state->flow(), Flow::empty);
    }
    {
        Fixture fx;
        auto run = std::make_shared<FakeRun>();
        fakeRunEngines(fx, run);
        run->videoOutcome.corruptedVideos = {file("/f/cut.mp4", 60, true), file("/f/set-aside.mp4", 10, true)};
        fx.scanTo(r);
        // Copies of a video group to review start unchosen, so V1 has to be chosen by hand for the
        // run to trash it.
        fx.state->setSelected(true, {"/f/V1.mp4"});
        fx.state->execute(CleanupReview(fx.state->reviewItems(), std::nullopt, VideoQuality::sd540));
        ASSERT_TRUE(fx.settle(Flow::done));
        EXPECT_TRUE(std::ranges::find(run->trashed, "/f/V1.mp4") != run->trashed.end());
        // The run's list comes first, then those of the scan that it lacks: cut.mp4 is in both and
        // appears once, no-index.mp4 is added, and V1.mp4 is left out since it was trashed.
        EXPECT_EQ(urls(fx.state->outcome()->corruptedVideos),
                  (std::vector<std::string>{"/f/cut.mp4", "/f/set-aside.mp4", "/f/no-index.mp4"}));
    }
}

// Two videos wait to be measured, and the first is held at the gate when the user leaves. The
// scanner must not be called for the second, so the count stays at 1, and the finished first must
// not show up in the state either.
TEST(FolderCleanState, LeavingDuringAnInspectionStopsIt) {
    Fixture fx;
    auto run = std::make_shared<FakeRun>();
    fakeRunEngines(fx, run);
    run->videoOutcome.corruptedVideos = {file("/f/d1.mp4", 10, true), file("/f/d2.mp4", 10, true)};
    fx.scanTo(example());
    fx.state->execute(CleanupReview(fx.state->reviewItems(), std::nullopt, VideoQuality::sd540));
    ASSERT_TRUE(fx.settle(Flow::done));
    auto measured = std::make_shared<std::atomic<int>>(0);
    fx.state->engines.corruptedStatsScanner = [gate = fx.gate, measured](const std::string&) {
        ++*measured;
        gate->arrive(1);
        return std::optional<CorruptedStreamStats::Report>(CorruptedStreamStats::Report{});
    };
    fx.state->inspectCorruptedVideos();
    ASSERT_TRUE(test::processEventsUntil([&] { return fx.gate->hasReached(1); }));
    fx.state->backToLanding();
    fx.gate->open(1);
    fx.pool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(measured->load(), 1);
    EXPECT_EQ(fx.state->flow(), Flow::idle);
    EXPECT_TRUE(fx.state->corruptedInfos().empty());
    EXPECT_EQ(fx.state->workDone(), 0);
}

// A rescue that kept a larger copy freed nothing but rescued a video: it is
// recorded. A video whose rescue failed stays on the damaged list with its
// reason, so that the card offers it again.
TEST(FolderCleanState, AGrownRescueIsRecordedAndAFailedOneIsOfferedAgain) {
    using DamageKind = FolderDamagedVideo::Kind;
    FolderScanResult onlyDamaged;
    onlyDamaged.damagedVideos = {{file("/f/grows.mp4", 600'000, true), DamageKind::truncated},
                                 {file("/f/fails.mp4", 400'000, true), DamageKind::damagedSamples}};
    Fixture fx;
    fx.state->engines.corruptedStatsScanner = [](const std::string&) -> std::optional<CorruptedStreamStats::Report> {
        CorruptedStreamStats::Report report;
        report.totalSamples = 200;
        report.badSamples = 67;
        return report;
    };
    fx.state->engines.corruptedCompressor = [](const std::vector<FolderMediaFile>& files, VideoQuality,
                                               const FolderCleanState::ItemDone& done, std::stop_token) {
        FolderCleanOutcome fresh;
        for (const auto& f : files) {
            done(f.url);
            if (f.url == "/f/grows.mp4") {
                fresh.processed += 1;
                // The rescued copy is 1,254,843 bytes against 600,000 before, so it grew by
                // 654,843. A cleanup that frees nothing leaves no record, but this rescue must
                // leave one, with 0 bytes freed.
                fresh.changedFiles.push_back({f.url, 1'254'843, f.size});
            } else {
                // The fake gives a failed rescue in both places: as a failure with its reason and
                // path, and in corruptedVideos, which keeps it on the list to be offered again.
                fresh.recordFailure("fails.mp4", "too damaged", f.url);
                fresh.corruptedVideos.push_back(f);
            }
        }
        return fresh;
    };
    fx.scanTo(onlyDamaged);
    ASSERT_EQ(fx.state->flow(), Flow::empty);
    fx.state->inspectCorruptedVideos();
    ASSERT_TRUE(fx.settle(Flow::corruptedReview));
    fx.state->toggleCorrupted("/f/grows.mp4");
    fx.state->toggleCorrupted("/f/fails.mp4");
    fx.records.clear();
    fx.state->compressCorruptedVideos();
    ASSERT_TRUE(fx.settle(Flow::done));
    EXPECT_EQ(fx.state->outcome()->processed, 1);
    EXPECT_EQ(fx.state->outcome()->failureDetails,
              std::vector<std::string>{folderFailureDetail("fails.mp4", "too damaged")});
    EXPECT_EQ(urls(fx.state->corruptedVideos()), std::vector<std::string>{"/f/fails.mp4"});
    EXPECT_TRUE(fx.state->hasCorruptedVideos());
    ASSERT_EQ(fx.records.size(), 1U);
    EXPECT_EQ(fx.records[0].freedBytes, 0);
    EXPECT_EQ(fx.records[0].fileCount, 1);
    // Offered again: the card's inspection measures it anew.
    fx.state->inspectCorruptedVideos();
    ASSERT_TRUE(fx.settle(Flow::corruptedReview));
    ASSERT_EQ(fx.state->corruptedInfos().size(), 1U);
    EXPECT_EQ(fx.state->corruptedInfos()[0].file.url, "/f/fails.mp4");
}

}  // namespace FolderCleanStateTest
}  // namespace tessary
