#include "app/QueuedContinuation.h"

#include <gtest/gtest.h>

#include <QFuture>
#include <QObject>
#include <memory>
#include <string>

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

}  // namespace QueuedContinuationTest
}  // namespace tessary
