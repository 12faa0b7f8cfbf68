/*
 * Runs HistoryStore against real files in a temporary folder, with FakeMainThread receiving
 * everything the store posts back. A test appends records, pumps that thread with runUntil until a
 * callback sets a local, and only then checks events, log lines and files. A callback given to
 * afterPendingOperations marks the point where the earlier appends are finished, successful or
 * not. Where handlers are used, they are set before the first append so that no notification is
 * missed.
 */
#include "core/history/HistoryStore.h"
#include "core/support/Json.h"

#include <gtest/gtest.h>
#include <future>
#include <mutex>
#include <thread>

#include "support/FakeMainThread.h"
#include "support/TempDir.h"

namespace tessary {
namespace HistoryStoreTest {

using test::FakeMainThread;
using test::TempDir;

// The converted date is dereferenced without a check, so pass only seconds that Json can turn into
// a date.
CleanRecord recordAt(double seconds) {
    CleanRecord r;
    r.date = *Json::dateFromReferenceSeconds(seconds);
    r.kind = CleanRecordKind::disk;
    return r;
}

// The sink captures this, so the log has to outlive the store that uses it and is declared first.
// The lock covers messages arriving from another thread; the tests read lines only after the
// store's pending work has been waited for.
struct RecordingLog {
    std::mutex mutex;
    std::vector<std::string> lines;
    LogSink sink() {
        return [this](LogLevel, std::string_view, std::string_view message) {
            std::lock_guard lock(mutex);
            lines.emplace_back(message);
        };
    }
};

TEST(HistoryStoreTest, AppendIsCountedUntilWrittenAndNotifiesOnTheMainThreadBeforeTheQuitCallback) {
    TempDir tmp;
    FakeMainThread main;
    RecordingLog log;
    HistoryStore history(CleanRecordHistoryStore(tmp / "Tessary/history.json"), main.poster(), log.sink());
    std::vector<std::string> events;
    // Both callbacks push to events on the main thread, so the vector needs no lock and its order
    // is the order of delivery.
    history.setChangeHandler([&] {
        EXPECT_TRUE(main.isMainThread());
        events.push_back("changed");
    });

    EXPECT_EQ(history.pendingOperations(), 0);
    history.append(recordAt(10));
    bool done = false;
    history.afterPendingOperations([&] {
        EXPECT_TRUE(main.isMainThread());
        events.push_back("after");
        done = true;
    });
    ASSERT_TRUE(main.runUntil([&] { return done; }));
    EXPECT_EQ(events, (std::vector<std::string>{"changed", "after"}));
    EXPECT_EQ(history.pendingOperations(), 0);
    EXPECT_TRUE(log.lines.empty());

    std::optional<HistoryStore::LoadResult> loaded;
    history.load([&](HistoryStore::LoadResult r) {
        EXPECT_TRUE(main.isMainThread());
        loaded = std::move(r);
    });
    ASSERT_TRUE(main.runUntil([&] { return loaded.has_value(); }));
    // Two layers: the optional says the callback ran, the LoadResult inside says the load
    // succeeded.
    ASSERT_TRUE(*loaded);
    EXPECT_EQ((*loaded)->size(), 1u);
}

TEST(HistoryStoreTest, PendingCountHoldsUntilTheWriteHasFinished) {
    TempDir tmp;
    FakeMainThread main;
    // The queue posts the change notification before it lowers the count;
    // holding that post keeps the append "running" for as long as the test
    // needs.
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::promise<void> reached;
    auto inner = main.poster();
    // Only the first post blocks, on the thread that makes it; later posts pass straight to inner.
    // The flag sits behind a shared_ptr because std::function needs a copyable callable and
    // std::once_flag cannot be copied, and every copy must share the same flag.
    MainThreadPoster gated = [&, first = std::make_shared<std::once_flag>()](std::function<void()> work) {
        std::call_once(*first, [&] {
            reached.set_value();
            gate.wait();
        });
        inner(std::move(work));
    };
    HistoryStore history(CleanRecordHistoryStore(tmp / "history.json"), gated, SystemLog::discard());
    history.append(recordAt(1));
    // Without this wait the checks below could run before the append has touched the file.
    reached.get_future().wait();
    EXPECT_EQ(history.pendingOperations(), 1);
    EXPECT_TRUE(std::filesystem::exists(tmp / "history.json")) << "the file is replaced before the notification";
    // Must come before runUntil: while the gate is shut the append cannot finish, so the callback
    // below would not arrive.
    release.set_value();
    bool done = false;
    history.afterPendingOperations([&] { done = true; });
    ASSERT_TRUE(main.runUntil([&] { return done; }));
    EXPECT_EQ(history.pendingOperations(), 0);
}

TEST(HistoryStoreTest, FailedAppendIsLoggedWithoutNotificationAndDamageIsReported) {
    TempDir tmp;
    FakeMainThread main;
    RecordingLog log;
    // A directory at the history file's own path makes the save fail.
    tmp.mkdir("blocked/history.json");
    {
        HistoryStore history(CleanRecordHistoryStore(tmp / "blocked/history.json"), main.poster(), log.sink());
        int changes = 0;
        history.setChangeHandler([&] { ++changes; });
        history.append(recordAt(1));
        bool done = false;
        history.afterPendingOperations([&] { done = true; });
        ASSERT_TRUE(main.runUntil([&] { return done; }));
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(history.pendingOperations(), 0);
        EXPECT_EQ(log.lines, (std::vector<std::string>{"[History] Cleanup record could not be saved."}));
    }

    // Drops the first store's message, so that the single line expected below belongs to the
    // damaged file.
    log.lines.clear();
    // Valid JSON, but not a history the store accepts. The append still succeeds: the old bytes
    // are kept under another name, which goes to the damage handler and into the log.
    tmp.write("damaged/history.json", "{}");
    HistoryStore history(CleanRecordHistoryStore(tmp / "damaged/history.json"), main.poster(), log.sink());
    int changes = 0;
    std::optional<std::filesystem::path> keptAs;
    history.setChangeHandler([&] { ++changes; });
    history.setDamageHandler([&](const std::filesystem::path& p) { keptAs = p; });
    history.append(recordAt(1));
    bool done = false;
    history.afterPendingOperations([&] { done = true; });
    ASSERT_TRUE(main.runUntil([&] { return done; }));
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(keptAs);
    EXPECT_EQ(test::readFile(*keptAs), "{}");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find(keptAs->filename().string()), std::string::npos);
}

TEST(HistoryStoreTest, AppendsFromManyThreadsAreAllKept) {
    TempDir tmp;
    FakeMainThread main;
    HistoryStore history(CleanRecordHistoryStore(tmp / "history.json"), main.poster(), SystemLog::discard());
    std::vector<std::thread> threads;
    // Four threads with ten appends each give 40 records, and the dates (0 to 9, 100 to 109 and so
    // on up to 309) do not repeat. Joining before the load means all 40 were issued ahead of it.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) history.append(recordAt(t * 100 + i));
        });
    for (auto& th : threads) th.join();
    std::optional<HistoryStore::LoadResult> loaded;
    history.load([&](HistoryStore::LoadResult r) { loaded = std::move(r); });
    ASSERT_TRUE(main.runUntil([&] { return loaded.has_value(); }));
    ASSERT_TRUE(*loaded);
    EXPECT_EQ((*loaded)->size(), 40u);
    EXPECT_EQ(history.pendingOperations(), 0);
}

}  // namespace HistoryStoreTest
}  // namespace tessary
