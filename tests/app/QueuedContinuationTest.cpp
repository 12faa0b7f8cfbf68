#include "app/QueuedContinuation.h"

#include <gtest/gtest.h>

#include <QFuture>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <functional>
#include <memory>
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
            });
    };
    step(0);
    ASSERT_TRUE(test::processEventsUntil([&] { return static_cast<int>(got.size()) >= kSteps; }));
    pool.waitForDone();
    QCoreApplication::processEvents();
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kSteps));
    for (int i = 0; i < kSteps; ++i) ASSERT_EQ(got[i], i);
}

}  // namespace QueuedContinuationTest
}  // namespace tessary
