#include "app/QueuedContinuation.h"

#include <gtest/gtest.h>

#include <QFuture>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/QtTestSupport.h"

namespace tessary {
namespace QueuedContinuationTest {

// Work that is over before its continuation is attached: Qt would run a
// continuation given a context at once, inside `then`.
TEST(QueuedContinuation, AFinishedFutureStillReportsThroughTheEventLoop) {
    test::coreApplication();
    QObject context;
    std::string got;
    bool ran = false;
    QtFuture::makeReadyFuture(std::string("done")).then(queuedTo(&context, [&](std::string value) {
        got = std::move(value);
    }));
    QtFuture::makeReadyFuture().then(queuedTo(&context, [&] { ran = true; }));
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(ran);
    ASSERT_TRUE(test::processEventsUntil([&] { return ran && !got.empty(); }));
    EXPECT_EQ(got, "done");
}

TEST(QueuedContinuation, NothingRunsOnceTheContextIsGone) {
    test::coreApplication();
    auto context = std::make_unique<QObject>();
    int calls = 0;
    QtFuture::makeReadyFuture(1).then(queuedTo(context.get(), [&](int) { ++calls; }));
    context.reset();
    QtFuture::makeReadyFuture(2).then(queuedTo(static_cast<QObject*>(nullptr), [&](int) { ++calls; }));
    QObject marker;
    bool flushed = false;
    QMetaObject::invokeMethod(
        &marker, [&] { flushed = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(test::processEventsUntil([&] { return flushed; }));
    EXPECT_EQ(calls, 0);
}

// A chain of work that ends as soon as it starts, each step started from the
// result of the one before, as a folder check of thousands of files goes:
// every result arrives once, in order, on the context's thread.
TEST(QueuedContinuation, AChainOfInstantWorkHandsEachResultOverOnceInOrder) {
    test::coreApplication();
    QObject context;
    QThreadPool pool;
    constexpr int kSteps = 3000;
    std::vector<int> got;
    std::function<void(int)> step = [&](int i) {
        runQueued(
            &pool, &context, [i] { return i; },
            [&](int value) {
                EXPECT_EQ(QThread::currentThread(), context.thread());
                got.push_back(value);
                if (value + 1 < kSteps) step(value + 1);
            },
            [](const std::string&) { return -1; });
    };
    step(0);
    ASSERT_TRUE(test::processEventsUntil([&] { return static_cast<int>(got.size()) >= kSteps; }));
    pool.waitForDone();
    QCoreApplication::processEvents();
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kSteps));
    for (int i = 0; i < kSteps; ++i) ASSERT_EQ(got[i], i);
}

// Work that throws still reports, once: what the failure handler makes of
// the reason stands in for the value, and work that returns nothing reaches
// its completion after the handler recorded why.
TEST(QueuedContinuation, WorkThatThrowsReportsItsFailureOnce) {
    test::coreApplication();
    QObject context;
    QThreadPool pool;
    std::vector<std::string> got;
    int voidDone = 0;
    auto voidWhy = std::make_shared<std::string>();
    runQueued(
        &pool, &context, []() -> std::string { throw std::runtime_error("first line\nsecond line"); },
        [&](std::string value) { got.push_back(std::move(value)); },
        [](std::string reason) { return "failed: " + reason; });
    runQueued(
        &pool, &context, []() -> std::string { throw std::bad_alloc(); },
        [&](std::string value) { got.push_back(std::move(value)); },
        [](std::string reason) { return "failed: " + reason; });
    runQueued(
        &pool, &context, []() -> std::string { throw 42; }, [&](std::string value) { got.push_back(std::move(value)); },
        [](std::string reason) { return "failed: " + reason; });
    runQueued(
        &pool, &context, [] { throw std::logic_error("void work"); }, [&] { ++voidDone; },
        [voidWhy](std::string reason) { *voidWhy = std::move(reason); });
    ASSERT_TRUE(test::processEventsUntil([&] { return got.size() == 3 && voidDone == 1; }));
    pool.waitForDone();
    QCoreApplication::processEvents();
    std::ranges::sort(got);
    EXPECT_EQ(got, (std::vector<std::string>{"failed: first line", "failed: out of memory", "failed: unknown error"}));
    EXPECT_EQ(voidDone, 1);
    EXPECT_EQ(*voidWhy, "void work");
}

}  // namespace QueuedContinuationTest
}  // namespace tessary
