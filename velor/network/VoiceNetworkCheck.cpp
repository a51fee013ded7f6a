/*
 * Judges the network during a voice session. Streak::record turns successive check results into a
 * delay or a problem, and the text functions word that problem. probe obtains one such result: it
 * starts two coroutines and a deadline around a shared Race, whose decide accepts the first
 * outcome and then, on a later event-loop turn, stops the rest and resumes the waiting probe. Race
 * has no lock and relies on everything running on the GUI thread.
 */
#include "network/VoiceNetworkCheck.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/VelorError.h"
#include "network/HTTPResponse.h"
#include "network/NetworkPathStatus.h"
#include "network/SyncVersions.h"

#include "platform/time/Clock.h"
#include "platform/time/Scheduler.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <cmath>
#include <coroutine>
#include <memory>

namespace VoiceNetworkCheck {

Streak::Verdict Streak::record(std::optional<Failure> failure, bool offlineHint, double now)
{
    // Failures outside the set, such as cancelled or other, end the run just as a success does.
    if (!failure || !networkFailures.contains(*failure)) {
        reset();
        return {std::nullopt, 10000};
    }
    ++failures;
    // How long the run has lasted, in whole milliseconds; the first failure starts its clock.
    double elapsedMs = 0;
    if (failingSince) {
        // Rounding keeps floating-point noise off the limits: 9.9996 s counts as 10000 ms.
        elapsedMs = std::round((now - *failingSince) * 1000.0);
        if (!(elapsedMs >= 1)) // also a NaN from a clock that misbehaved
            elapsedMs = 0;
    } else {
        failingSince = now;
    }
    // Only the latest failure picks the limit. After 12 s of time-outs, one offline failure
    // reports no network at once, though time-outs alone would need 20 s.
    const bool offlineLike = offlineHint || offlineFailures.contains(*failure);
    if (failures >= 2) {
        // The run is not reset here, so further failures keep reporting a problem until a check
        // ends the run. Example: offline at 100 s gives a 2 s delay, offline again at 110 s gives
        // noNetwork.
        if (offlineLike && elapsedMs >= 10000)
            return {Problem::noNetwork, 0};
        if (!offlineLike && elapsedMs >= 20000)
            return {Problem::poorNetwork, 0};
    }
    return {std::nullopt, 2000};
}

QString bannerText(bool retryable, bool kind)
{
    if (kind)
        return retryable ? QStringLiteral("网络连接不佳，可在这里重试") : QStringLiteral("网络连接不佳");
    return retryable ? QStringLiteral("没有网络，可在这里重试") : QStringLiteral("没有网络");
}

QString problemText(Problem problem, bool kept)
{
    const bool poor = problem == Problem::poorNetwork;
    if (kept)
        return poor ? QStringLiteral("网络连接不佳，已录的内容存在历史里") : QStringLiteral("没有网络，已录的内容存在历史里");
    return poor ? QStringLiteral("网络连接不佳，请稍后再试") : QStringLiteral("没有网络，请联网后再试");
}

} // namespace VoiceNetworkCheck

namespace VoiceNetworkCheck {
namespace {

// The two sides of one probe and the deadline, deciding the outcome once.
struct Race {
    bool decided = false;
    std::optional<Failure> result;
    NetworkRetryPolicy::AbortReason stopReason = NetworkRetryPolicy::AbortReason::caller;
    bool ephemeralDone = false;
    bool operationDone = false;
    std::optional<Failure> ephemeralFailure;
    std::optional<Failure> operationFailure;
    CancelSource stop; // stops whatever still runs
    ScheduledCall deadline;
    std::coroutine_handle<> waiter;

    void decide(std::optional<Failure> outcome, NetworkRetryPolicy::AbortReason reason,
                const std::shared_ptr<Race> &self)
    {
        // Late reports end here, for instance the cancelled failure of the side that was stopped
        // after losing.
        if (decided)
            return;
        decided = true;
        result = outcome;
        // Set before the stop is posted, because the ephemeral side reads it when it aborts its
        // reply.
        stopReason = reason;
        deadline.cancel();
        // The waiting probe resumes and the losing side is stopped on the next turn of the event
        // loop, never inside the side that decided.
        Async::postToGuiThread([self] {
            self->stop.cancel();
            // Emptying the field first ensures a single resume. It is already empty when the race
            // was decided before probe began to wait.
            if (auto handle = std::exchange(self->waiter, {}))
                handle.resume();
        });
    }

    void reportEphemeral(std::optional<Failure> failure, const std::shared_ptr<Race> &self)
    {
        ephemeralDone = true;
        ephemeralFailure = failure;
        settle(failure, self);
    }
    void reportOperation(std::optional<Failure> failure, const std::shared_ptr<Race> &self)
    {
        operationDone = true;
        operationFailure = failure;
        settle(failure, self);
    }
    void settle(std::optional<Failure> failure, const std::shared_ptr<Race> &self)
    {
        // A success wins at once, while a first failure waits for the other side. With dnsFailed
        // from the ephemeral session and offline from the operation, the result is dnsFailed.
        if (!failure)
            decide(std::nullopt, NetworkRetryPolicy::AbortReason::caller, self);
        else if (ephemeralDone && operationDone)
            decide(ephemeralFailure ? ephemeralFailure : operationFailure, NetworkRetryPolicy::AbortReason::caller, self);
    }
};

class DecisionAwaiter {
public:
    explicit DecisionAwaiter(std::shared_ptr<Race> race) : m_race(std::move(race)) {}
    // If the outcome is already known, probe goes on without suspending; the posted call then
    // finds no waiter.
    bool await_ready() const noexcept { return m_race->decided; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { m_race->waiter = handle; }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<Race> m_race;
};

// Both arguments are taken by value so that the coroutine owns them: a losing side can still be
// running after probe has returned.
QCoro::Task<> runEphemeral(QNetworkRequest request, std::shared_ptr<Race> race)
{
    // A fresh session: no cookies or cache shared with anyone; thrown away afterwards.
    auto *session = new QNetworkAccessManager();
    QNetworkReply *reply = session->get(request);
    // Registered before the wait so that a decision can end it. The QPointer covers a reply that
    // has been destroyed by then.
    const CancelRegistration stopping = race->stop.token().onCancel([race, reply = QPointer<QNetworkReply>(reply)] {
        if (reply && !reply->isFinished())
            NetworkRetryPolicy::abortReply(reply, race->stopReason);
    });
    co_await reply;
    if (const std::optional<HTTPResponse> response = HTTPResponse::from(*reply)) {
        // Done before the report, so the announced versions are recorded before this side can
        // decide the race.
        SyncVersions::ingest(response, Clock::shared().now());
        race->reportEphemeral(std::nullopt, race);
    } else {
        race->reportEphemeral(NetworkRetryPolicy::classify(*reply, NetworkPathStatus::shared().isUnsatisfied()), race);
    }
    session->deleteLater(); // with its reply, once the reply's signal has returned
}

QCoro::Task<> runOperation(ProbeOperation operation, std::shared_ptr<Race> race)
{
    std::optional<Failure> failure;
    try {
        failure = co_await operation(race->stop.token());
    } catch (const CancelledError &) {
        // Caught ahead of the general case so that an ordinary stop is not logged as an error.
        failure = Failure::cancelled;
    } catch (const std::exception &error) {
        qCWarning(lcNetwork).noquote() << "MAC-NET probe operation failed:" << logDescription(error);
        // Turning exceptions into a failure still leads to the report below; without it, a failed
        // ephemeral side would leave the race waiting for the deadline.
        failure = Failure::other;
    }
    race->reportOperation(failure, race);
}

} // namespace

QCoro::Task<std::optional<Failure>> probe(QNetworkRequest request, ProbeOperation operation,
                                          std::chrono::milliseconds timeout)
{
    auto race = std::make_shared<Race>();
    // Started before either side, so the time-out covers both. It calls decide directly, so a
    // failure already reported by one side gives way to timedOut.
    race->deadline = Scheduler::shared().after(timeout, nullptr, [race] {
        race->decide(Failure::timedOut, NetworkRetryPolicy::AbortReason::deadline, race);
    });
    Async::spawn(runEphemeral(request, race), "voice network probe (ephemeral session)");
    Async::spawn(runOperation(std::move(operation), race), "voice network probe (backend client)");
    co_await DecisionAwaiter(race);
    co_return race->result;
}

} // namespace VoiceNetworkCheck
