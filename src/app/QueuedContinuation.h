#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <type_traits>
#include <utility>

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
// event loop of `context`'s thread, and never once `context` is gone.
// `then(context, done)` runs `done` at once, inside the call that attaches
// it, whenever the work has already finished by then: an operation would end
// inside the call that started it, before that call has set up the state the
// result is checked against.
template <class Done>
auto queuedTo(QObject* context, Done done) {
    using Arg = typename detail::ContinuationArg<Done>::type;
    QPointer<QObject> guard(context);
    if constexpr (std::is_void_v<Arg>) {
        return [guard, done = std::move(done)]() mutable {
            if (guard) QMetaObject::invokeMethod(guard.data(), std::move(done), Qt::QueuedConnection);
        };
    } else {
        return [guard, done = std::move(done)](Arg value) mutable {
            if (!guard) return;
            QMetaObject::invokeMethod(
                guard.data(),
                [done = std::move(done), value = std::move(value)]() mutable { done(std::move(value)); },
                Qt::QueuedConnection);
        };
    }
}

}  // namespace tessary
