#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/TaskFailure.h"

namespace tessary {

namespace detail {

// The one parameter of a continuation (void when it takes none).
template <class F>
struct ContinuationArg : ContinuationArg<decltype(&F::operator())> {};
template <class C, class R>
struct ContinuationArg<R (C::*)() const> {
    using type = void;
};
template <class C, class R>
struct ContinuationArg<R (C::*)()> {
    using type = void;
};
template <class C, class R, class A>
struct ContinuationArg<R (C::*)(A) const> {
    using type = std::decay_t<A>;
};
template <class C, class R, class A>
struct ContinuationArg<R (C::*)(A)> {
    using type = std::decay_t<A>;
};

}  // namespace detail

// Wraps `done` for `QFuture::then` so that it always runs later, from the
// event loop of `context`'s thread, and never once `context` is gone, even
// when it goes while the work ends on another thread.
// `then(context, done)` runs `done` at once, inside the call that attaches
// it, whenever the work has already finished by then: an operation would end
// inside the call that started it, before that call has set up the state the
// result is checked against.
template <class Done>
auto queuedTo(QObject* context, Done done) {
    using Arg = typename detail::ContinuationArg<Done>::type;
    QPointer<QObject> guard(context);
    // On the application's thread the event goes to the application object,
    // which outlives every context, and the guard is read when the event runs
    // there. Reading it on the worker and then posting to the context would
    // race with the context being destroyed on its own thread meanwhile.
    QCoreApplication* app = QCoreApplication::instance();
    const bool viaApplication = context != nullptr && app != nullptr && context->thread() == app->thread();
    if constexpr (std::is_void_v<Arg>) {
        return [guard, viaApplication, done = std::move(done)]() mutable {
            if (viaApplication) {
                if (QCoreApplication* receiver = QCoreApplication::instance()) {
                    QMetaObject::invokeMethod(
                        receiver,
                        [guard, done = std::move(done)]() mutable {
                            if (guard) done();
                        },
                        Qt::QueuedConnection);
                }
            } else if (guard) {
                QMetaObject::invokeMethod(guard.data(), std::move(done), Qt::QueuedConnection);
            }
        };
    } else {
        return [guard, viaApplication, done = std::move(done)](Arg value) mutable {
            if (viaApplication) {
                if (QCoreApplication* receiver = QCoreApplication::instance()) {
                    QMetaObject::invokeMethod(
                        receiver,
                        [guard, done = std::move(done), value = std::move(value)]() mutable {
                            if (guard) done(std::move(value));
                        },
                        Qt::QueuedConnection);
                }
            } else if (guard) {
                QMetaObject::invokeMethod(
                    guard.data(),
                    [done = std::move(done), value = std::move(value)]() mutable { done(std::move(value)); },
                    Qt::QueuedConnection);
            }
        };
    }
}

// Runs `work` on `pool` and hands what it returns to `done` the way
// `queuedTo` does. The result is posted from inside the work itself, never
// through `QFuture::then`: with the Qt of this platform a continuation
// attached while the work is finishing on another thread can run twice at
// once, and the second run frees the first one's state under it.
// `done` runs exactly once, whatever happens inside the work: when the work
// throws (an engine's bug, a library's assertion, a failed allocation),
// `failed` gets the reason on the work's thread and what it returns stands
// in for the work's value, so that the flow ends in its failure state
// instead of waiting for a result that never comes. For work that returns
// nothing, `failed` records the reason where `done` will find it.
// The callables are arguments of one call, built in no fixed order: what
// the work captures must not be moved into `done`'s captures.
template <class Work, class Done, class Failed>
void runQueued(QThreadPool* pool, QObject* context, Work work, Done done, Failed failed) {
    (void)QtConcurrent::run(pool, [work = std::move(work), failed = std::move(failed),
                                   post = queuedTo(context, std::move(done))]() mutable {
        using Result = std::invoke_result_t<Work&>;
        if constexpr (std::is_void_v<Result>) {
            try {
                work();
            } catch (...) {
                failed(TaskFailure::currentReason());
            }
            post();
        } else {
            std::optional<Result> value;
            try {
                value.emplace(work());
            } catch (...) {
                value.emplace(failed(TaskFailure::currentReason()));
            }
            post(std::move(*value));
        }
    });
}

}  // namespace tessary
