#pragma once

#include "core/Async.h"
#include "core/SharedTask.h"

#include <QThreadPool>

#include <exception>
#include <type_traits>

// Work that may block (talking to the sound server, closing files, stopping devices) runs on a
// pool of its own so it never holds up the GUI thread or Qt's shared pool; its outcome comes
// back to the GUI thread as a SharedTask.
namespace Background {

QThreadPool &pool();

// Runs `work` on the pool now. The task completes on the GUI thread with what `work` returned
// or threw.
template<typename Work>
auto run(Work work) -> SharedTask<std::invoke_result_t<Work>>
{
    using Result = std::invoke_result_t<Work>;
    auto created = SharedTask<Result>::create();
    SharedTask<Result> task = created.first;
    typename SharedTask<Result>::Promise promise = created.second;
    pool().start([work = std::move(work), promise]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                Async::postToGuiThread([promise]() mutable { promise.setValue(); });
            } else {
                auto value = std::make_shared<Result>(work());
                Async::postToGuiThread([promise, value]() mutable { promise.setValue(std::move(*value)); });
            }
        } catch (...) {
            Async::postToGuiThread([promise, error = std::current_exception()]() mutable { promise.setError(error); });
        }
    });
    return task;
}

// Waits until every piece of background work started so far has finished, at most `timeoutMs`
// (-1: no limit); true when it has (tests, shutdown).
bool waitForIdle(int timeoutMs = -1);

} // namespace Background
