/*
 * Watches a field after a dictation was put in it and gets a report on the user's edits to the
 * backend, in two coroutines that meet in the stored outbox. observeEdits() starts
 * runObservation(), which polls the field, feeds a window with what it reads and passes the
 * window's payload to enqueue(). That stores the report before flushOutbox() starts runDelivery(),
 * which sends the stored reports one by one. Both coroutines hold just a QPointer and copies of
 * the tokens, and compare these with the members after a wait to see whether they still count. The
 * key and application monitors set flags and cut the wait between reads short.
 */
#include "delivery/DictateLearning.h"

#include "core/Async.h"
#include "core/Json.h"
#include "core/Log.h"
#include "core/Text.h"
#include "core/VelorError.h"
#include "delivery/DictateObservationWindow.h"
#include "delivery/DictateObservationReading.h"
#include "delivery/DictateOutcomeSending.h"
#include "platform/accessibility/Accessibility.h"
#include "platform/keyboard/GlobalKeyboard.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"
#include "platform/windows/Workspace.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kObservationLimit = 180s;
constexpr auto kQuietLimit = 15s;
constexpr auto kQuietRead = 800ms; // between two reads of a field where nothing happens
// A host that leaves this many reads in a row unanswered counts as one whose field cannot be read.
constexpr int kUnansweredLimit = 3;
constexpr qint64 kReturnKey = 36;
constexpr qint64 kKeypadEnterKey = 76;

std::chrono::nanoseconds uptime()
{
    return Clock::shared().uptime();
}

} // namespace

// The state of one run, owned by its coroutine. The two tokens are copies from the start of the
// run, so a difference from the members shows that the account or the observation has changed
// since. The window is empty until runObservation() fills it, which it does before any end, as
// endObservationTask() uses it unchecked.
struct DictateLearning::Observation {
    QString requestId;
    QString text;
    std::shared_ptr<DictateObservationReading> target;
    std::function<void(const QString &)> onChange;
    QUuid accountToken;
    QUuid observationToken;
    CancelToken cancel;
    std::optional<DictateObservationWindow> window;
    int values = 0;          // field values taken
    bool unreadable = false; // the last read found no value
    int unanswered = 0;      // reads the host did not answer in time, in all
};

DictateLearning::DictateLearning(std::shared_ptr<DictateOutcomeSending> backend, Preferences &defaults,
                                       bool observesEnterKey, Platform platform, QObject *parent)
    : QObject(parent), m_backend(std::move(backend)), m_defaults(&defaults), m_observesEnterKey(observesEnterKey),
      m_platform(std::move(platform))
{
    // Any sender: the object is compared with this learning's store by identity.
    m_accountResetObserver = NotificationCenter::defaultCenter().addObserver(
        accountResetNotification, this, [this](const Notification &notification) { handleAccountReset(notification.object); });
    // Reports left in the preferences by an earlier run go out now. None of them is the fresh one,
    // so they are sent without "awaitLearning".
    flushOutbox();
}

DictateLearning::~DictateLearning()
{
    NotificationCenter::defaultCenter().removeObserver(m_accountResetObserver);
    stopEnterMonitor();
    stopAppSwitchObserver();
    // Running tasks find the learning gone at their next check and stop without effect (a
    // cancelled observation may resume within cancel(): it must not report from here).
    m_accountToken = QUuid();
    // A QPointer to this object is cleared only in ~QObject, so a run that resumes here still
    // finds `self` set. The null account token above is what stops it.
    if (m_observation)
        m_observation->cancel();
    if (m_delivery)
        m_delivery->cancel();
}

void DictateLearning::observe(const DictateObservationTarget &target, const QString &requestId, const QString &text,
                                 std::optional<TextOutputControlling::RecentDictationUpdater> recentDictation)
{
    Accessibility &accessibility = m_platform.accessibility ? *m_platform.accessibility : Accessibility::shared();
    Workspace &workspace = m_platform.workspace ? *m_platform.workspace : Workspace::shared();
    observeEdits(requestId, text, DictateObservationReading::of(target, accessibility, workspace),
                 recentDictation ? std::function<void(const QString &)>(*recentDictation) : nullptr);
}

void DictateLearning::observeEdits(const QString &requestId, const QString &text,
                                      std::shared_ptr<DictateObservationReading> target,
                                      std::function<void(const QString &)> onChange)
{
    // The old run is cancelled while its token is still the current one: if it resumes within
    // cancel(), it stops its own monitors, and the new ones are started after that. If it resumes
    // later, the new token keeps it away from them.
    if (m_observation)
        m_observation->cancel();
    m_enterPressed = false;
    m_hostLeft = false;
    m_hostProcessIdentifier = target->processIdentifier();
    m_observationToken = QUuid::createUuid();
    startEnterMonitor();
    startAppSwitchObserver();

    m_observation.emplace();
    qCInfo(lcText).noquote() << QStringLiteral("MAC-TEXT learning start") << LoggedLength(text);
    auto observation = std::make_shared<Observation>(
        Observation{requestId, text, std::move(target), std::move(onChange), m_accountToken, m_observationToken,
                    m_observation->token(), std::nullopt});
    Async::spawn(runObservation(QPointer(this), std::move(observation)), "dictation observation");
}

// The account token stays as it is, so the cancelled run can still end as "superseded" and queue
// its report. resetForAccountChange() renews the token first and so prevents that.
void DictateLearning::cancelObservation()
{
    if (m_observation) {
        m_observation->cancel();
        m_observation.reset();
    }
    stopEnterMonitor();
    stopAppSwitchObserver();
}

QCoro::Task<> DictateLearning::runObservation(QPointer<DictateLearning> self, std::shared_ptr<Observation> o)
{
    const std::shared_ptr<DictateObservationReading> target = o->target;
    DictateObservationWindow &window = o->window.emplace(o->text, target->before(), target->after());
    const std::chrono::nanoseconds deadline = uptime() + kObservationLimit;
    std::chrono::nanoseconds lastChangeAt = uptime();
    std::optional<QString> lastSnapshot;
    // Reads that brought a value, blank or not; unanswered reads are left out. It limits how long
    // the text may stay unlocated in the field.
    int count = 0;
    int unansweredInRow = 0;

    const auto accountGone = [&] { return !self || self->m_accountToken != o->accountToken; };
    // False once a newer observation has started. The flags and m_readWake then belong to that
    // one, and this run must neither read nor clear them.
    const auto isCurrent = [&] { return self && self->m_observationToken == o->observationToken; };
    const auto end = [&](const QString &reason) {
        if (!accountGone())
            self->endObservationTask(*o, reason);
    };

    for (bool first = true;; first = false) {
        if (uptime() >= deadline) {
            end(QStringLiteral("timeout"));
            co_return;
        }
        if (accountGone())
            co_return;
        if (!first) {
            // A quiet field is read again after 0.8 s, at once after Return or a switch (they wake
            // the wait); a host that did not answer is given the whole cycle.
            const bool early = unansweredInRow == 0;
            // The wait is skipped when a Return or a switch is already noted, since no further
            // wake would come for it. After an unanswered read the wait is kept whole, and its
            // source is not put in m_readWake, so that a key cannot cut it short.
            if (!early || !(isCurrent() && (self->m_enterPressed || self->m_hostLeft))) {
                // Built on the run's own token, so cancelling the observation ends the sleep as
                // well. The check of o->cancel below tells the two cases apart: superseded, or
                // just woken for an early read.
                auto wake = std::make_shared<CancelSource>(o->cancel);
                if (early && isCurrent())
                    self->m_readWake = wake;
                bool woken = false;
                try {
                    co_await Async::sleepFor(kQuietRead, wake->token());
                } catch (const CancelledError &) {
                    woken = true;
                }
                // Clears only this run's own source; by now a newer observation may have put its
                // source there.
                if (self && self->m_readWake == wake)
                    self->m_readWake.reset();
                if (woken && o->cancel.isCancelled()) {
                    end(QStringLiteral("superseded"));
                    co_return;
                }
            }
        }

        // Both flags are taken before the read, so the value that follows is judged by what had
        // happened when the read began.
        const bool enterPressed = isCurrent() && self->m_enterPressed;
        const bool hostLeft = isCurrent() && self->m_hostLeft;
        ObservedFieldValue read;
        if (hostLeft)
            read = co_await target->readIgnoringFocus();
        else
            read = co_await target->readFocused();
        const std::optional<QString> &value = read.text;

        ++o->values;
        o->unreadable = !value;
        if (accountGone())
            co_return;
        if (o->cancel.isCancelled()) {
            end(QStringLiteral("superseded"));
            co_return;
        }
        // A host that did not answer in time is busy (right after a paste, or on a loaded machine),
        // not gone: no value this time, the field is read again after a whole cycle. The flags stay
        // set, so a Return or a switch meanwhile is still seen.
        unansweredInRow = read.unanswered ? unansweredInRow + 1 : 0;
        if (read.unanswered)
            ++o->unanswered;
        // With a limit of 3, the first and second unanswered reads in a row are tried again and
        // the third goes on to the "no value" case below. An answered read in between sets the row
        // back to 0.
        if (read.unanswered && unansweredInRow < kUnansweredLimit)
            continue;
        if (!value) {
            if (!hostLeft) {
                // One last look without the focus condition, so that the window has the latest
                // text before the payload is made. After a switch the read above was already of
                // this kind.
                const std::optional<QString> unfocused = (co_await target->readIgnoringFocus()).text;
                if (unfocused && !Text::isBlank(*unfocused))
                    window.update(*unfocused);
            }
            end(QStringLiteral("dismissed"));
            co_return;
        }
        // A field that empties after the text was located counts as sent. Before that, blank reads
        // are put up with for a while: from the start, the first two give a count of 1 and 2 and
        // go on, the third gives 3 and ends. Values read earlier count too, so after two of them
        // the first blank read ends it.
        if (Text::isBlank(*value)) {
            if (window.verified()) {
                end(QStringLiteral("sent"));
                co_return;
            }
            if (++count > 2) {
                end(QStringLiteral("dismissed"));
                co_return;
            }
            continue;
        }
        const bool wasVerified = window.verified();
        // Once the text is located, a value the window does not accept ends the run at once. Until
        // then the counts 0, 1 and 2 let it pass, so the fourth such value in a row from the start
        // ends it.
        if (!window.update(*value) && (window.verified() || count >= 3)) {
            end(QStringLiteral("dismissed"));
            co_return;
        }
        if (!wasVerified && window.verified())
            qCInfo(lcText).noquote() << QStringLiteral("MAC-TEXT learning located");
        // The whole field value is compared, so an edit outside the dictated text also restarts
        // the quiet time. The first value always counts as a change, as there is no snapshot yet.
        if (!lastSnapshot || *lastSnapshot != *value) {
            lastChangeAt = uptime();
            if (window.verified())
                qCInfo(lcText).noquote() << QStringLiteral("MAC-TEXT learning change") << LoggedLength(window.lastText());
            // After a switch one value that is not blank is enough: whether it changed or not, the
            // run ends here. The window has taken it in already, but onChange is not called for
            // it.
            if (hostLeft) {
                end(QStringLiteral("dismissed"));
                co_return;
            }
            if (o->onChange && window.verified())
                o->onChange(window.lastText());
        } else if (hostLeft) {
            end(QStringLiteral("dismissed"));
            co_return;
        }
        if (enterPressed && window.verified()) {
            end(QStringLiteral("sent"));
            co_return;
        }
        // A Return that came before the text was located is used up here. Left set, it would skip
        // the wait before each following read and end the run as "sent" as soon as the text is
        // found.
        if (isCurrent())
            self->m_enterPressed = false;
        // If the last change was seen at 40 s, the first read from 55 s on ends the run. Without a
        // located text this limit does not apply; the count above and the deadline do.
        if (window.verified() && uptime() - lastChangeAt >= kQuietLimit) {
            end(QStringLiteral("timeout"));
            co_return;
        }
        ++count;
        lastSnapshot = *value;
    }
}

void DictateLearning::endObservationTask(const Observation &observation, const QString &reason)
{
    // A superseded run ends after its successor may have started, and the monitors then belong to
    // the successor.
    if (m_observationToken == observation.observationToken) {
        stopEnterMonitor();
        stopAppSwitchObserver();
    }
    const auto payload = observation.window->payload(observation.requestId, reason);
    qCInfo(lcText).noquote()
        << QStringLiteral("MAC-TEXT learning end reason=%1 reported=%2 values=%3 located=%4 unreadable=%5 unanswered=%6")
               .arg(reason)
               .arg(int(payload.has_value()))
               .arg(observation.values)
               .arg(int(observation.window->verified()))
               .arg(int(observation.unreadable))
               .arg(observation.unanswered);
    // The window gives no payload when there is nothing to report; the end is then only logged.
    if (!payload)
        return;
    enqueue(payload->encode());
}

// --- monitors

void DictateLearning::startEnterMonitor()
{
    stopEnterMonitor();
    if (!m_observesEnterKey || !m_platform.keyboard)
        return;
    GlobalKeyboard *keyboard = m_platform.keyboard();
    if (!keyboard)
        return;
    // Shift+Return is a line break, not a send.
    m_enterMonitor = keyboard->addGlobalMonitor(GlobalKeyboard::keyDownMask, [self = QPointer(this)](const KeyboardEvent &event) {
        if ((event.keyCode == kReturnKey || event.keyCode == kKeypadEnterKey) && !(event.flags & ModifierFlags::shift) && self) {
            self->m_enterPressed = true;
            // The flag is set before the wake, because the run may resume within cancel() and
            // looks at the flag straight away. The application switch below keeps the same order.
            self->wakeRead();
        }
        return GlobalKeyboard::TapVerdict::pass;
    });
    // The identifier has a meaning only for the keyboard that gave it, so that keyboard is kept
    // for the removal, whatever m_platform.keyboard() returns later.
    if (m_enterMonitor)
        m_enterMonitorKeyboard = keyboard;
}

void DictateLearning::wakeRead()
{
    // The member is emptied before cancel(): the run may resume inside it and store the source of
    // its next wait, which a later reset would throw away.
    if (const std::shared_ptr<CancelSource> wake = std::exchange(m_readWake, nullptr))
        wake->cancel();
}

void DictateLearning::stopEnterMonitor()
{
    if (m_enterMonitor && m_enterMonitorKeyboard)
        m_enterMonitorKeyboard->removeMonitor(*m_enterMonitor);
    m_enterMonitor.reset();
    m_enterMonitorKeyboard.clear();
}

void DictateLearning::startAppSwitchObserver()
{
    stopAppSwitchObserver();
    Workspace &workspace = m_platform.workspace ? *m_platform.workspace : Workspace::shared();
    m_appSwitchObserver = connect(&workspace, &Workspace::didActivateApplication, this, [this](const RunningApplication &application) {
        // Coming back to the host does not undo having left it.
        if (m_hostProcessIdentifier && *m_hostProcessIdentifier != application.processIdentifier) {
            m_hostLeft = true;
            wakeRead();
        }
    });
}

void DictateLearning::stopAppSwitchObserver()
{
    if (m_appSwitchObserver)
        disconnect(m_appSwitchObserver);
    m_appSwitchObserver = {};
}

// --- account periods

void DictateLearning::handleAccountReset(QObject *object)
{
    // The null check matters once the preferences are gone: m_defaults is then null as well and
    // would equal a notification without a sender.
    if (object && object == m_defaults.data())
        resetForAccountChange();
}

void DictateLearning::resetForAccountChange()
{
    // New tokens come before the cancels, so that a task resuming within cancel() already sees
    // itself as out of date and queues nothing under the new account. The new delivery token also
    // keeps the old delivery's finishDelivery() from clearing a later m_delivery.
    m_accountToken = QUuid::createUuid();
    m_deliveryToken = QUuid::createUuid();
    if (m_observation) {
        m_observation->cancel();
        m_observation.reset();
    }
    stopEnterMonitor();
    stopAppSwitchObserver();
    if (m_delivery) {
        m_delivery->cancel();
        m_delivery.reset();
    }
    m_freshPayload.reset();
    m_freshClosedAt.reset();
    m_enterPressed = false;
    if (onAccountReset)
        onAccountReset();
}

std::function<void()> DictateLearning::accountGuarded(std::function<void()> callback)
{
    // The token is taken when the callback is wrapped, not when it runs, so a callback made before
    // an account reset stays silent after it.
    return [self = QPointer(this), token = m_accountToken, callback = std::move(callback)] {
        if (self && self->m_accountToken == token)
            callback();
    };
}

// --- the outbox

QList<QByteArray> DictateLearning::outbox() const
{
    QList<QByteArray> reports;
    if (!m_defaults)
        return reports;
    const std::optional<PreferenceValue::Array> stored = m_defaults->arrayValue(outboxKey);
    if (!stored)
        return reports;
    for (const PreferenceValue &element : *stored) {
        const std::optional<QByteArray> data = element.toData();
        if (!data)
            return {}; // one foreign element spoils the list: the next write replaces it
        reports.append(*data);
    }
    return reports;
}

void DictateLearning::writeOutbox(const QList<QByteArray> &reports)
{
    if (!m_defaults)
        return;
    PreferenceValue::Array array;
    array.reserve(size_t(reports.size()));
    for (const QByteArray &report : reports)
        array.emplace_back(report);
    m_defaults->setValue(outboxKey, PreferenceValue(std::move(array)));
    m_defaults->flush(); // reports not yet delivered exist nowhere else
}

void DictateLearning::enqueue(const QByteArray &report)
{
    QList<QByteArray> reports = outbox();
    if (!reports.contains(report))
        reports.append(report);
    // The oldest reports go first: with 129 in the list and a limit of 128, one is removed from
    // the front. The new report is at the back and stays.
    if (reports.size() > outboxLimit)
        reports.remove(0, reports.size() - outboxLimit);
    writeOutbox(reports);
    m_freshPayload = report;
    m_freshClosedAt = uptime();
    // Does nothing while a delivery is running; finishDelivery() then sees that the fresh report
    // was not in that run's list and starts another.
    flushOutbox();
}

bool DictateLearning::isFresh() const
{
    return m_freshClosedAt && uptime() - *m_freshClosedAt <= freshWindow;
}

QByteArray DictateLearning::markAwaitLearning(const QByteArray &report)
{
    std::optional<Json::Ordered> object = Json::parseOrdered(report);
    if (!object || !object->is_object())
        return report;
    (*object)["awaitLearning"] = true;
    // A report that cannot be encoded again is sent unmarked rather than lost. The mark goes only
    // into the body sent, never into the stored copy, which has to stay equal to m_freshPayload.
    try {
        return Json::encode(*object);
    } catch (...) {
        return report;
    }
}

void DictateLearning::flushOutbox()
{
    // m_delivery also serves as the sign that a run is under way, so at most one run is started at
    // a time until finishDelivery() or an account reset clears it.
    if (m_delivery)
        return;
    const QUuid account = m_accountToken;
    m_deliveryToken = QUuid::createUuid();
    m_delivery.emplace();
    Async::spawn(runDelivery(QPointer(this), account, m_deliveryToken, m_delivery->token()), "dictation outcome delivery");
}

QCoro::Task<> DictateLearning::runDelivery(QPointer<DictateLearning> self, QUuid accountToken, QUuid deliveryToken,
                                              CancelToken cancel)
{
    if (!self)
        co_return;
    // The run sends the list as it is now; what is queued meanwhile goes with the next run.
    const QList<QByteArray> reports = self->outbox();
    const auto stale = [&] { return !self || self->m_accountToken != accountToken || cancel.isCancelled(); };
    const auto finish = [&] {
        if (self)
            self->finishDelivery(deliveryToken, reports);
    };

    for (const QByteArray &report : reports) {
        if (stale())
            break;
        // Settled before the request, since the 30 s may run out while it is under way. A learned
        // term is passed on only if learning was asked for and the report is still fresh when the
        // answer comes.
        const bool awaitsLearning = self->m_freshPayload == report && self->isFresh();
        const QByteArray body = awaitsLearning ? markAwaitLearning(report) : report;
        const std::shared_ptr<DictateOutcomeSending> backend = self->m_backend;
        const DictateOutcomeSending::Outcome outcome = co_await backend->reportDictateOutcome(body);
        // The first failure ends the run; this report and the later ones stay stored for another
        // flush.
        if (!outcome.delivered || stale())
            break;
        // The list is read again because enqueue() may have added to it during the request;
        // writing back the list from the start would lose that report.
        QList<QByteArray> stored = self->outbox();
        stored.removeAll(report);
        self->writeOutbox(stored);
        if (self->onOutcomeDelivered)
            self->onOutcomeDelivered();
        // onOutcomeDelivered may have destroyed the learning.
        if (!self)
            co_return;
        if (self->m_freshPayload == report) {
            self->m_freshPayload.reset();
            if (awaitsLearning && self->isFresh() && outcome.learnedTerm && self->onLearned)
                self->onLearned(*outcome.learnedTerm);
        }
    }
    finish();
}

void DictateLearning::finishDelivery(QUuid token, const QList<QByteArray> &sent)
{
    if (m_deliveryToken != token)
        return;
    // Must come before flushOutbox(), which returns at once while m_delivery is set. `sent` holds
    // what the run took up, delivered or not, so a report that has just failed is not tried again
    // from here in an endless loop.
    m_delivery.reset();
    // A report queued while the run went goes out at once.
    if (m_freshPayload && !sent.contains(*m_freshPayload) && outbox().contains(*m_freshPayload))
        flushOutbox();
}
