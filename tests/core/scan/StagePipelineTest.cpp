/*
 * Runs lists of small stages through runStages and checks what comes back, then checks the
 * functions that select, order, merge and thin out groups. A stage returns its groups, which are
 * kept by the stage's position in the list, while a progress line counts the finished stages.
 * Results therefore follow stage order, and progress follows finishing order. Stages are lambdas,
 * some of which share local atomics by reference, and a Recorder collects the progress lines.
 */
#include "core/scan/StagePipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "core/i18n/Localization.h"

namespace tessary::ScanEngine {
namespace StagePipelineTest {

ScanItem item(std::string name) { return ScanItem{.name = std::move(name), .size = 1, .fileCount = 1}; }

ScanGroup group(GroupKind kind, std::string name = "x") { return ScanGroup{.kind = kind, .items = {item(name)}}; }

// Concurrent stages may report from several threads, hence the mutex. The callback keeps a pointer
// to this object, so the Recorder must outlive the run. The tests read lines without locking, but
// not before runStages has returned.
struct Recorder {
    std::mutex m;
    std::vector<std::string> lines;
    Progress callback() {
        return [this](const std::string& s) {
            std::lock_guard g(m);
            lines.push_back(s);
        };
    }
};

std::string doneLine(const std::string& step, int done, int total) {
    return L("scan.step.doneFmt", L(step), std::to_string(done), std::to_string(total));
}

TEST(StagePipeline, EmptyStagesReportOneLineEachWithCountsOneToTotal) {
    for (bool concurrent : {true, false}) {
        std::vector<Stage> stages;
        for (int i = 0; i < 15; ++i) {
            stages.push_back({"scan.step.systemCache",
                              {GroupKind::systemCache},
                              [](const ScanContext&, const Progress&) { return std::vector<ScanGroup>{}; }});
        }
        Recorder rec;
        auto groups = runStages(stages, ScanContext{}, concurrent, rec.callback());
        EXPECT_TRUE(groups.empty());
        ASSERT_EQ(rec.lines.size(), 15u);
        // Concurrent stages may report in any order, so sets are compared. All 15 stages have the
        // same step name and their lines differ in the count alone, so 15 lines that form the full
        // set mean that each count from 1 to 15 came exactly once.
        std::set<std::string> seen(rec.lines.begin(), rec.lines.end());
        std::set<std::string> expected;
        for (int i = 1; i <= 15; ++i) expected.insert(doneLine("scan.step.systemCache", i, 15));
        EXPECT_EQ(seen, expected);
    }
}

TEST(StagePipeline, ResultsKeepStageOrderWhateverTheFinishingOrder) {
    // Stage 0 waits until the last stage has finished, so it finishes last.
    std::atomic<bool> lastDone{false};
    std::vector<Stage> stages = {
        {"scan.step.systemCache",
         {GroupKind::systemCache},
         [&](const ScanContext&, const Progress&) {
             // Polls in 1 ms steps for at most 5000 rounds, so if the last stage cannot run in the
             // meantime, the test fails to prove its point after some seconds instead of hanging.
             for (int i = 0; i < 5000 && !lastDone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
             return std::vector<ScanGroup>{group(GroupKind::systemCache, "a"), group(GroupKind::devCache, "b")};
         }},
        {"scan.step.trash",
         {GroupKind::trash},
         [](const ScanContext&, const Progress&) { return std::vector<ScanGroup>{}; }},
        {"scan.step.duplicates",
         {GroupKind::duplicates},
         [&](const ScanContext&, const Progress&) {
             std::vector<ScanGroup> out{group(GroupKind::duplicates, "c")};
             lastDone = true;
             return out;
         }},
    };
    Recorder rec;
    auto groups = runStages(stages, ScanContext{}, true, rec.callback());
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].items[0].name, "a");
    EXPECT_EQ(groups[1].items[0].name, "b");
    EXPECT_EQ(groups[2].items[0].name, "c");
    EXPECT_EQ(rec.lines.size(), 3u);
}

TEST(StagePipeline, NestedParallelLoopsInsideStagesFinish) {
    // Eight outer stages start six inner ones each, 48 in all. If outer stages held all the
    // workers while waiting for inner work that needs a free one, the test would never finish. The
    // inner runs get an empty callback, so the recorder sees the 8 outer lines alone.
    std::vector<Stage> stages;
    std::atomic<int> inner{0};
    for (int i = 0; i < 8; ++i) {
        stages.push_back({"scan.step.devCache", {GroupKind::devCache}, [&](const ScanContext& c, const Progress& p) {
                              std::vector<ScanGroup> none;
                              std::vector<Stage> nested(
                                  6, Stage{"scan.step.devCache", {}, [&](const ScanContext&, const Progress&) {
                                               ++inner;
                                               return std::vector<ScanGroup>{};
                                           }});
                              (void)runStages(nested, c, true, {});
                              (void)p;
                              return none;
                          }});
    }
    Recorder rec;
    (void)runStages(stages, ScanContext{}, true, rec.callback());
    EXPECT_EQ(inner.load(), 48);
    EXPECT_EQ(rec.lines.size(), 8u);
}

TEST(StagePipeline, SinkCountsDistinctlyAndCallsBackOutsideTheLock) {
    // The callback needs the sink whose constructor it is passed to, so it goes through a pointer
    // that must be set before the first finish.
    StageSink* sinkPtr = nullptr;
    std::vector<std::size_t> seenDone;
    StageSink sink(2, [&](const std::string&) { seenDone.push_back(sinkPtr->done()); });  // would deadlock under lock
    sinkPtr = &sink;
    // Index 1 finishes before index 0. done() already includes the stage being reported, giving 1
    // and then 2, yet collected() returns the groups by index, with systemCache first.
    sink.finish(1, {group(GroupKind::trash)}, "scan.step.trash");
    sink.finish(0, {group(GroupKind::systemCache)}, "scan.step.systemCache");
    EXPECT_EQ(seenDone, (std::vector<std::size_t>{1, 2}));
    auto all = sink.collected();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].kind, GroupKind::systemCache);
    EXPECT_EQ(all[1].kind, GroupKind::trash);
}

TEST(StagePipeline, FdaStagesSelectGatedKindsInTableOrder) {
    auto none = [](const ScanContext&, const Progress&) { return std::vector<ScanGroup>{}; };
    std::vector<Stage> table = {
        {"scan.step.systemCache", {GroupKind::systemCache}, none},
        {"scan.step.appLeftover", {GroupKind::appLeftover}, none},
        {"scan.step.imClean", {GroupKind::imCache, GroupKind::imMedia}, none},
        {"scan.step.deviceBackups", {GroupKind::deviceBackups}, none},
        {"scan.step.mailAttachments", {GroupKind::mailAttachments}, none},
        {"scan.step.trash", {GroupKind::trash}, none},
        {"scan.step.unknownLarge", {GroupKind::repoArtifacts, GroupKind::unknownLarge}, none},
    };
    // Four of the seven stages are picked and keep their table order. systemCache and the two
    // stages that list two kinds stay out.
    auto picked = fdaStages(table);
    std::vector<std::string> steps;
    for (const auto& s : picked) steps.push_back(s.step);
    EXPECT_EQ(steps, (std::vector<std::string>{"scan.step.appLeftover", "scan.step.deviceBackups",
                                               "scan.step.mailAttachments", "scan.step.trash"}));
    Recorder rec;
    (void)runStages(picked, ScanContext{}, true, rec.callback());
    // The total is the 4 picked stages, not the 7 of the table. Which one finishes last is open,
    // so any of the four may carry the final count.
    std::set<std::string> seen(rec.lines.begin(), rec.lines.end());
    EXPECT_EQ(rec.lines.size(), 4u);
    EXPECT_TRUE(seen.contains(doneLine("scan.step.trash", 4, 4)) ||
                seen.contains(doneLine("scan.step.appLeftover", 4, 4)) ||
                seen.contains(doneLine("scan.step.deviceBackups", 4, 4)) ||
                seen.contains(doneLine("scan.step.mailAttachments", 4, 4)));
}

TEST(StagePipeline, DisplayOrderSortsAllKindsAndMergeTakesGatedKindsFromFresh) {
    std::vector<ScanGroup> reversed;
    // Starts from the exact reverse of the display order. The 19 below has to change when a kind
    // is added or removed.
    for (auto it = displayOrder().rbegin(); it != displayOrder().rend(); ++it) reversed.push_back(group(*it));
    auto sorted = merge(reversed, {});
    ASSERT_EQ(sorted.size(), 19u);
    for (std::size_t i = 0; i < 19; ++i) EXPECT_EQ(sorted[i].kind, displayOrder()[i]);
    EXPECT_EQ(sorted.back().kind, GroupKind::deepAnalysis);

    std::vector<ScanGroup> quick = {group(GroupKind::systemCache, "old"), group(GroupKind::appLeftover),
                                    group(GroupKind::mailAttachments), group(GroupKind::duplicates),
                                    group(GroupKind::deviceBackups)};
    // With nothing fresh, appLeftover, mailAttachments and deviceBackups vanish from the quick
    // result, because gated kinds are taken from the first argument alone.
    auto withoutFresh = merge({}, quick);
    std::vector<GroupKind> kinds;
    for (const auto& g : withoutFresh) kinds.push_back(g.kind);
    EXPECT_EQ(kinds, (std::vector<GroupKind>{GroupKind::systemCache, GroupKind::duplicates}));

    // The fresh systemCache replaces the quick one, while duplicates stays because the fresh side
    // has no such group.
    auto withTrash = merge(
        {group(GroupKind::trash), group(GroupKind::mailAttachments, "new"), group(GroupKind::systemCache, "fresh")},
        quick);
    kinds.clear();
    for (const auto& g : withTrash) kinds.push_back(g.kind);
    EXPECT_EQ(kinds, (std::vector<GroupKind>{GroupKind::systemCache, GroupKind::mailAttachments, GroupKind::trash,
                                             GroupKind::duplicates}));
    EXPECT_EQ(withTrash[0].items[0].name, "fresh");
    EXPECT_EQ(withTrash[1].items[0].name, "new");
}

TEST(StagePipeline, APathBelongsToOneItemAndTheEarlierGroupKeepsIt) {
    auto at = [](std::string path, bool readOnly = false, std::vector<std::string> extra = {}) {
        ScanItem i = item(path);
        i.url = FileUrl::file(path);
        i.readOnly = readOnly;
        for (auto& e : extra) i.extraURLs.push_back(FileUrl::file(e));
        return i;
    };
    auto admin = [&](std::string path) {
        ScanItem i = at(path);
        i.adminCleanup = AdminCleanupAction::removeRotatedLogs;
        return i;
    };
    // first goes into a largeDownloads group and second into a duplicates group behind it. kept
    // lists the surviving names across both.
    struct Case {
        const char* what;
        std::vector<ScanItem> first;
        std::vector<ScanItem> second;
        std::vector<std::string> kept;  // names, in group order
    };
    // Paths clash when they are equal after normalising or when one holds the other, compared by
    // whole components: /h/b holds neither /h/bc nor /h/b2/c. The earlier item wins, except that a
    // cleanable one beats a read-only one. Administrator items clash on an equal path but not on a
    // nested one, so /var/log and /var/log/journal both stay while the second /var/log goes.
    const std::vector<Case> cases = {
        {"same file", {at("/h/Downloads/a.iso")}, {at("/h/Downloads/a.iso")}, {"/h/Downloads/a.iso"}},
        {"same file spelled with a trailing slash and a dot",
         {at("/h/Downloads/a.iso")},
         {at("/h/Downloads/./a.iso/")},
         {"/h/Downloads/a.iso"}},
        {"inside a kept folder", {at("/h/.cache/x")}, {at("/h/.cache/x/y")}, {"/h/.cache/x"}},
        {"holding a kept file", {at("/h/.cache/x/y")}, {at("/h/.cache/x")}, {"/h/.cache/x/y"}},
        {"a sibling sharing a prefix", {at("/h/b")}, {at("/h/bc"), at("/h/b2/c")}, {"/h/b", "/h/bc", "/h/b2/c"}},
        {"through an extra URL", {at("/h/a", false, {"/h/shared"})}, {at("/h/shared/f")}, {"/h/a"}},
        {"a cleanable item wins over an earlier read-only one", {at("/h/x", true)}, {at("/h/x/y")}, {"/h/x/y"}},
        {"twice in one group", {at("/h/a"), at("/h/a")}, {}, {"/h/a"}},
        {"administrator items filter files of nested folders",
         {admin("/var/log")},
         {admin("/var/log/journal"), admin("/var/log")},
         {"/var/log", "/var/log/journal"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ScanGroup> groups{ScanGroup{.kind = GroupKind::largeDownloads, .items = c.first}};
        if (!c.second.empty()) groups.push_back(ScanGroup{.kind = GroupKind::duplicates, .items = c.second});
        std::vector<std::string> kept;
        for (const auto& g : withoutSharedPaths(groups)) {
            // A group that loses all its items must vanish too, as the second one does in the
            // first case.
            EXPECT_FALSE(g.items.empty());
            for (const auto& i : g.items) kept.push_back(i.name);
        }
        EXPECT_EQ(kept, c.kept);
    }
}

TEST(StagePipeline, OrderedIsStableWithinAKind) {
    auto out =
        ordered({group(GroupKind::trash, "1"), group(GroupKind::systemCache, "2"), group(GroupKind::trash, "3")});
    // systemCache moves ahead of trash, while 1 and 3 share a kind and keep their input order,
    // which an unstable sort would not ensure.
    EXPECT_EQ(out[0].items[0].name, "2");
    EXPECT_EQ(out[1].items[0].name, "1");
    EXPECT_EQ(out[2].items[0].name, "3");
    EXPECT_TRUE(groupOf(GroupKind::trash, {}).empty());
}

}  // namespace StagePipelineTest
}  // namespace tessary::ScanEngine
