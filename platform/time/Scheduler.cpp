#include "platform/time/Scheduler.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {
std::atomic<Scheduler *> installedScheduler{nullptr};

ScheduledCall startTimer(std::chrono::milliseconds interval, bool repeating, QObject *context,
                         std::function<void()> call)
{
    auto state = std::make_shared<ScheduledCall::State>();
    QObject *app = QCoreApplication::instance();
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    auto arm = [state, interval, repeating, hasContext, guard, call = std::move(call)]() mutable {
        // A cancel from another thread either comes first (nothing is started) or finds the timer.
        std::lock_guard locker(state->lock);
        if (state->cancelled)
            return;
        // Owned by the application object, so a call still pending when it ends goes with it.
        auto *timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(!repeating);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(int(std::max<std::chrono::milliseconds::rep>(0, interval.count())));
        QPointer<QTimer> timerGuard(timer);
        // A cancelled timer goes at once, not when it would have fired: a call re-armed often
        // (a lease renewed on every use) must not leave a pending timer per renewal.
        state->onCancel = [timerGuard] {
            QObject *app = QCoreApplication::instance();
            if (!app || QThread::currentThread() == app->thread()) {
                if (timerGuard)
                    timerGuard->deleteLater();
                return;
            }
            QMetaObject::invokeMethod(app, [timerGuard] {
                if (timerGuard)
                    timerGuard->deleteLater();
            }, Qt::QueuedConnection);
        };
        QObject::connect(timer, &QTimer::timeout, timer, [state, repeating, hasContext, guard, call, timer] {
            if (state->cancelled || (hasContext && !guard)) {
                state->finished = true;
                timer->deleteLater();
                return;
            }
            if (!repeating) {
                state->finished = true;
                timer->deleteLater();
            }
            call();
        });
        timer->start();
    };
    // Timers belong to the GUI thread whoever asks. Posted to the application object, a call that
    // never runs (the program ends first) goes with the application's events.
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(app, std::move(arm), Qt::QueuedConnection);
    } else {
        arm();
    }
    return ScheduledCall(state);
}

} // namespace

void ScheduledCall::cancel()
{
    if (!m_state || m_state->finished || m_state->cancelled.exchange(true))
        return;
    std::function<void()> onCancel;
    {
        std::lock_guard locker(m_state->lock);
        onCancel = std::exchange(m_state->onCancel, nullptr);
    }
    if (onCancel)
        onCancel();
}

bool ScheduledCall::isActive() const
{
    return m_state && !m_state->cancelled && !m_state->finished;
}

Scheduler &Scheduler::shared()
{
    if (Scheduler *scheduler = installedScheduler.load())
        return *scheduler;
    static TimerScheduler timerScheduler;
    return timerScheduler;
}

void Scheduler::setShared(Scheduler *scheduler) { installedScheduler.store(scheduler); }

ScheduledCall TimerScheduler::after(std::chrono::milliseconds delay, QObject *context, std::function<void()> call)
{
    return startTimer(delay, false, context, std::move(call));
}

ScheduledCall TimerScheduler::every(std::chrono::milliseconds interval, QObject *context, std::function<void()> call)
{
    return startTimer(interval, true, context, std::move(call));
}
