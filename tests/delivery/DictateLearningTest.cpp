/*
 * Exercises the two jobs of DictateLearning: watching a delivered dictation in its field until the
 * observation ends, and getting the resulting reports out of a stored outbox. Except for the
 * marker case, a test builds a Rig whose clock, keyboard, workspace, store and sender it controls,
 * then scripts a field or queues reports. Results are read back from the outbox, from the bodies
 * the sender received and from the reasons in the log. A changed field value counts only once a
 * read sees it, so the order in which a test sets values, presses keys and advances time is what
 * it is about.
 */
#include "delivery/DictateLearning.h"

#include "core/Json.h"
#include "core/SharedTask.h"
#include "delivery/DictateObservationReading.h"
#include "delivery/DictateOutcomeSending.h"
#include "fakes/FakeGlobalKeyboard.h"
#include "fakes/FakeTime.h"
#include "fakes/FakeWorkspace.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/preferences/Preferences.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

using namespace std::chrono_literals;
using Outcome = DictateOutcomeSending::Outcome;

namespace {

// The process the field claims to belong to; an application brought to the front must have another
// identifier to count as a switch.
constexpr qint32 kHost = 42;

// A field whose value the test sets; both reads answer the current value (none: unreadable), or
// nothing in time while the host is busy.
class ScriptedField final : public DictateObservationReading {
public:
    // Neither `focused` nor `unfocused` is set here, so until set() is called both reads answer as
    // an unreadable field.
    ScriptedField(QString before, QString after) : m_before(std::move(before)), m_after(std::move(after)) {}

    std::optional<qint32> processIdentifier() const override { return kHost; }
    QString before() const override { return m_before; }
    QString after() const override { return m_after; }
    // The coroutine never suspends, so its answer is ready as soon as it is called and no event
    // loop is needed. The flag in the busy answer is what tells "no answer in time" from a field
    // that answered but has no readable value.
    QCoro::Task<ObservedFieldValue> readFocused() override
    {
        ++focusedReads;
        co_return busy ? ObservedFieldValue{std::nullopt, true} : ObservedFieldValue{focused};
    }
    QCoro::Task<ObservedFieldValue> readIgnoringFocus() override
    {
        ++unfocusedReads;
        co_return busy ? ObservedFieldValue{std::nullopt, true} : ObservedFieldValue{unfocused};
    }
    // Both reads get the same value, and a busy host becomes responsive again: a "busy" step
    // therefore lasts exactly until the next "=text" or "unreadable" step.
    void set(const std::optional<QString> &value)
    {
        focused = unfocused = value;
        busy = false;
    }

    std::optional<QString> focused;
    std::optional<QString> unfocused;
    bool busy = false;
    int focusedReads = 0;
    int unfocusedReads = 0;

private:
    QString m_before;
    QString m_after;
};

// Records every report body; answers from `outcomes` in order (delivered when it runs out), or
// holds each answer until the test releases it.
class FakeOutcomeSender final : public DictateOutcomeSending {
public:
    // The body is recorded before any waiting, so a test can count a report as sent while its
    // answer is still held. `hold` is looked at once per call: clearing it later affects new calls
    // only, and an answer already held still needs release().
    QCoro::Task<Outcome> reportDictateOutcome(QByteArray body) override
    {
        bodies << body;
        if (hold) {
            auto created = SharedTask<Outcome>::create();
            // The task is a local of the coroutine, so it stays alive in the suspended frame until
            // its promise is given a value.
            SharedTask<Outcome> task = created.first;
            held << created.second;
            co_return co_await task.value();
        }
        co_return outcomes.isEmpty() ? Outcome{true, std::nullopt} : outcomes.takeFirst();
    }
    // Answers the oldest held report first. There must be one: takeFirst() may not be called on an
    // empty list.
    void release(const Outcome &outcome)
    {
        held.takeFirst().setValue(outcome);
    }

    QList<QByteArray> bodies;
    QList<Outcome> outcomes;
    bool hold = false;
    QList<SharedTask<Outcome>::Promise> held;
};

// A body that does not parse becomes a default value instead of stopping the test, so the
// comparison that follows reports the mismatch.
Json::Value json(const QByteArray &body)
{
    return Json::parse(body).value_or(Json::Value());
}

// Gives the member as JSON text, so a string keeps its quotes: requestId req-1 comes back as
// "req-1" with the quote characters included, while a boolean is plain true. A missing member has
// a marker of its own, which no dumped value can equal.
QString member(const QByteArray &body, const char *key)
{
    const Json::Value value = json(body);
    return value.contains(key) ? Json::text(value[key].dump()) : QStringLiteral("<absent>");
}

struct Rig {
    // Declared first so that the fake time is in place before the other members are built and is
    // the last to go.
    FakeTimeScope time;
    std::unique_ptr<Preferences> defaults = Preferences::inMemory();
    std::shared_ptr<FakeOutcomeSender> sender = std::make_shared<FakeOutcomeSender>();
    FakeWorkspace workspace;
    FakeGlobalKeyboard keyboard;
    TestHelpers::LogCapture log;
    std::unique_ptr<DictateLearning> learning;

    explicit Rig(bool observesEnterKey = true)
    {
        // The learning gets a reference to the store and pointers to the keyboard and workspace,
        // all of them members of this Rig, so it must not outlive them. The keyboard is handed
        // over through a function that captures `this`.
        learning = std::make_unique<DictateLearning>(
            sender, *defaults, observesEnterKey, DictateLearning::Platform{[this] { return &keyboard; }, &workspace, nullptr});
    }
    // The body runs before any member is destroyed, so the learning can still remove its monitors
    // from a living keyboard and workspace.
    ~Rig() { learning.reset(); }

    // Takes the word after "reason=" in each end line, up to the next space: "... reason=sent ..."
    // gives "sent". The list keeps one entry per ending, so a comparison with a single reason also
    // proves that the observation did not end twice.
    [[nodiscard]] QStringList endings() const
    {
        QStringList reasons;
        for (const QString &line : log.tagged(QStringLiteral("MAC-TEXT learning end")))
            reasons << line.section(QStringLiteral("reason="), 1).section(QLatin1Char(' '), 0, 0);
        return reasons;
    }
    void press(qint64 keyCode, quint64 flags = 0)
    {
        KeyboardEvent event;
        event.keyCode = keyCode;
        event.flags = flags;
        keyboard.sendGlobal(event);
    }
};

} // namespace

// The learning that follows a delivered dictation in its field and delivers the outcome reports.
class DictateLearningTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Steps: "=text" the field's value, "unreadable" both reads fail, "busy" the host answers no
    // read in time (until the next value), "+ms" time passes, "enter",
    // "shift-enter", "switch" (another application comes to the front), "type:ms" the user keeps
    // changing the text for that long, "wall" the wall clock jumps a day ahead.
    void observation_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("reason"); // empty: still observing
        QTest::addColumn<QString>("finalText"); // "<none>": nothing queued

        // The shared beginning: the delivered text is read at the start and again at 800 ms, then
        // the user's edit is put in the field. The edit has not been read yet at this point, which
        // is why rows go on with "+800" before their own event; that read at 1600 ms is what makes
        // "hello there" the last known text.
        const QStringList edited{"=hello world", "+800", "=hello there"};
        QTest::newRow("chat field emptied after Return")
            << (edited + QStringList{"+800", "enter", "=", "+100"}) << "sent" << "hello there";
        QTest::newRow("Return in a field that keeps its text")
            << (edited + QStringList{"+800", "enter", "+100"}) << "sent" << "hello there";
        // No time passes after the key, so the row can end only if Return makes the next read due
        // immediately instead of leaving it to the 800 ms cycle.
        QTest::newRow("Return wakes the next read at once")
            << (edited + QStringList{"+800", "enter", "+0"}) << "sent" << "hello there";
        QTest::newRow("a switch wakes the next read at once")
            << (edited + QStringList{"+800", "switch", "+0"}) << "dismissed" << "hello there";
        QTest::newRow("Shift+Return is a line break")
            << (edited + QStringList{"+800", "shift-enter", "+100"}) << "" << "<none>";
        QTest::newRow("application switch") << (edited + QStringList{"+800", "switch", "+100"}) << "dismissed"
                                            << "hello there";
        // The emptied field decides over the switch: the text went away before the user did, so
        // the reason is "sent" where a switch with the text still there gives "dismissed".
        QTest::newRow("application switch, field emptied")
            << (edited + QStringList{"+800", "=", "switch", "+100"}) << "sent" << "hello there";
        QTest::newRow("both reads fail") << (edited + QStringList{"+800", "unreadable", "+800"}) << "dismissed"
                                         << "hello there";
        // Two unanswered reads in a row are tolerated and the last known text is kept; the third,
        // in the next row, ends the observation. Here the third read is answered with an empty
        // field, which means "sent".
        QTest::newRow("host busy for two reads")
            << (edited + QStringList{"+800", "busy", "+800", "+800", "=", "+800"}) << "sent" << "hello there";
        QTest::newRow("host busy for three reads")
            << (edited + QStringList{"+800", "busy", "+800", "+800", "+800"}) << "dismissed" << "hello there";
        // The field still holds its text when the host answers again, so "sent" can come only from
        // the Return pressed while it was busy: the key press has to be remembered across
        // unanswered reads.
        QTest::newRow("Return while the host is busy: read after a whole cycle")
            << (edited + QStringList{"+800", "busy", "+800", "enter", "+100", "=hello there", "+800"}) << "sent"
            << "hello there";
        // An unanswered first read must not end the observation or count as the starting text; the
        // delivered text is found by the following read.
        QTest::newRow("host busy at the first read")
            << QStringList{"busy", "=hello world", "+800", "=hello there", "+800"} << "" << "<none>";
        // Reads happen at 0, 800 and 1600 ms, and three values without the delivered text are
        // still put up with. The fourth, at 2400 ms in the next row, gives up. Nothing is queued
        // then, because no final text was ever found.
        QTest::newRow("never located") << QStringList{"=other", "+800", "+800"} << "" << "<none>";
        QTest::newRow("never located: fourth value")
            << QStringList{"=other", "+800", "+800", "+800"} << "dismissed" << "<none>";
        // Empty values run out sooner than wrong ones: the third, at 1600 ms, already ends it. The
        // next row shows that after two of them the delivered text can still be found.
        QTest::newRow("third empty value") << QStringList{"=", "+800", "+800"} << "dismissed" << "<none>";
        QTest::newRow("two empty values, then the text")
            << QStringList{"=", "+800", "=hello world", "+800", "=hello there", "+800", "=", "+800"} << "sent"
            << "hello there";
        // The edit is read at 1600 ms. This row stops at 16,000 ms, 14.4 s after it; the next one
        // reaches 16,800 ms, where the check finds 15.2 s without a change and ends with
        // "timeout".
        QTest::newRow("quiet for 15 s") << (edited + QStringList{"+15200"}) << "" << "<none>";
        QTest::newRow("quiet for 15 s: timeout") << (edited + QStringList{"+16000"}) << "timeout" << "hello there";
        // The wall clock moves by 24 hours, more than either time limit, yet only the emptied
        // field ends the observation: the limits have to be measured on a clock that such a jump
        // leaves alone.
        QTest::newRow("wall clock jump ends nothing")
            << (edited + QStringList{"wall", "+1600", "=", "+800"}) << "sent" << "hello there";
        // A change every 800 ms keeps restarting the quiet period, so only the overall limit can
        // end these two rows. 179,200 ms is 224 rounds, the last of which writes "hello 223".
        QTest::newRow("typing for 179 s") << QStringList{"=hello world", "type:179200"} << "" << "<none>";
        // "hello 224" is written at 224 × 800 = 179,200 ms and read at 180,000 ms. "hello 225" is
        // in the field by the next check, but that check ends the observation without taking it.
        QTest::newRow("typing for over 180 s") << QStringList{"=hello world", "type:181000"} << "timeout"
                                               << "hello 224"; // read at 180 s, ended at the check after it
    }
    // Plays the steps of a row against one observation, then compares the logged reason, the
    // queued report and the monitors. Steps run strictly in order, and setting a value or pressing
    // a key moves no time by itself.
    void observation()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, reason);
        QFETCH(QString, finalText);

        Rig rig;
        // Without this failure the sender would answer "delivered" and the report would leave the
        // outbox before it could be checked.
        rig.sender->outcomes = {Outcome{false, std::nullopt}}; // the report stays in the outbox
        auto field = std::make_shared<ScriptedField>(QString(), QString());
            for (const QString &step : steps) {
            if (step.startsWith('=')) {
                field->set(step.mid(1));
                // Only the first value starts an observation; later ones just change the field. A
                // row must not set a value after its observation has ended, since this test would
                // then start a second one.
                if (!rig.learning->isObserving()) // the first value is read at once
                    rig.learning->observeEdits(QStringLiteral("req-1"), QStringLiteral("hello world"), field);
            } else if (step == "unreadable") {
                field->set(std::nullopt);
            } else if (step == "busy") {
                field->busy = true;
                // The host is already busy when the observation starts, so its first read goes
                // unanswered.
                if (!rig.learning->isObserving())
                    rig.learning->observeEdits(QStringLiteral("req-1"), QStringLiteral("hello world"), field);
            } else if (step.startsWith('+')) {
                rig.time.advance(std::chrono::milliseconds(step.mid(1).toInt()));
            } else if (step == "enter") {
                rig.press(36);
            } else if (step == "shift-enter") {
                rig.press(76, ModifierFlags::shift);
            } else if (step == "switch") {
                rig.workspace.activate(RunningApplication{7, QStringLiteral("other"), {}, {}});
            } else if (step == "wall") {
                rig.time.clock.setWallMs(rig.time.clock.nowMs() + 86'400'000);
            } else if (step.startsWith("type:")) {
                // The value is set before time advances, so each round's text is there for the
                // read at the end of that round. The rounds are whole: a length that is not a
                // multiple of 800 is overrun, as with 181,000, which takes 227 rounds or 181,600
                // ms.
                for (int elapsed = 0, n = 0; elapsed < step.mid(5).toInt(); elapsed += 800, ++n) {
                    field->set(QStringLiteral("hello %1").arg(n));
                    rig.time.advance(800ms);
                }
            }
        }
        QCOMPARE(rig.endings(), reason.isEmpty() ? QStringList() : QStringList{reason});
        const QList<QByteArray> outbox = rig.learning->outbox();
        if (finalText == "<none>") {
            QVERIFY(outbox.isEmpty());
        } else {
            QCOMPARE(outbox.size(), 1);
            QCOMPARE(Json::text(json(outbox.first())["finalText"].get<std::string>()), finalText);
            QCOMPARE(Json::text(json(outbox.first())["captureReason"].get<std::string>()), reason);
        }
        // The monitors live exactly as long as the observation.
        QCOMPARE(rig.learning->hasEnterMonitor(), reason.isEmpty());
        QCOMPARE(rig.learning->hasAppSwitchObserver(), reason.isEmpty());
    }

    // Starting a second observation ends the first as "superseded" and reports the last text read
    // from it, while the second keeps running.
    void secondObservationSupersedesFirst()
    {
        Rig rig;
        auto first = std::make_shared<ScriptedField>(QString(), QString());
        first->set(QStringLiteral("one"));
        rig.learning->observeEdits(QStringLiteral("req-1"), QStringLiteral("one"), first);
        first->set(QStringLiteral("one!"));
        // Lets a read see "one!"; without it the first observation would know only the text it
        // began with.
        rig.time.advance(800ms);
        auto second = std::make_shared<ScriptedField>(QString(), QString());
        second->set(QStringLiteral("two"));
        rig.learning->observeEdits(QStringLiteral("req-2"), QStringLiteral("two"), second);
        rig.time.advance(100ms);

        QCOMPARE(rig.endings(), QStringList{"superseded"});
        QCOMPARE(rig.sender->bodies.size(), 1);
        QCOMPARE(member(rig.sender->bodies.first(), "requestId"), QStringLiteral("\"req-1\""));
        QCOMPARE(member(rig.sender->bodies.first(), "finalText"), QStringLiteral("\"one!\""));
        QVERIFY(rig.learning->hasEnterMonitor());
        QVERIFY(rig.learning->hasAppSwitchObserver());
        // One monitor, not two: the first observation's monitor must be gone once the second has
        // its own.
        QCOMPARE(rig.keyboard.globalMonitorCount(), 1);
    }

    // An account reset drops the observation without a report or an end line, changes the account
    // token and disarms callbacks that were wrapped for the account before it.
    void accountReset()
    {
        Rig rig;
        int resets = 0;
        rig.learning->onAccountReset = [&] { ++resets; };
        auto field = std::make_shared<ScriptedField>(QString(), QString());
        field->set(QStringLiteral("one"));
        rig.learning->observeEdits(QStringLiteral("req-1"), QStringLiteral("one"), field);
        field->set(QStringLiteral("one!"));
        rig.time.advance(800ms);
        const QUuid before = rig.learning->accountToken();
        bool guardedRan = false;
        // Wrapped while the old account is current and called only after the reset, when it must
        // do nothing.
        const auto guarded = rig.learning->accountGuarded([&] { guardedRan = true; });

        // Another store's reset is someone else's.
        auto otherStore = Preferences::inMemory();
        NotificationCenter::defaultCenter().post(DictateLearning::accountResetNotification, otherStore.get());
        QCOMPARE(resets, 0);
        QCOMPARE(rig.learning->accountToken(), before);

        NotificationCenter::defaultCenter().post(DictateLearning::accountResetNotification, rig.defaults.get());
        QCOMPARE(resets, 1);
        QVERIFY(rig.learning->accountToken() != before);
        QVERIFY(!rig.learning->hasEnterMonitor());
        // An emptied field would normally end the observation as "sent". Two seconds are enough
        // for more than one read, so the silence shows that no read is still at work.
        field->set(QString());
        rig.time.advance(2s);
        QVERIFY(rig.learning->outbox().isEmpty());
        QVERIFY(rig.sender->bodies.isEmpty());
        QVERIFY(rig.endings().isEmpty());
        guarded();
        QVERIFY(!guardedRan);
    }

    // With the key monitor turned off, nothing is registered with the keyboard, and an emptied
    // field is still enough to recognise a sent text.
    void withoutEnterMonitor()
    {
        Rig rig(false);
        auto field = std::make_shared<ScriptedField>(QString(), QString());
        field->set(QStringLiteral("one"));
        rig.learning->observeEdits(QStringLiteral("req-1"), QStringLiteral("one"), field);
        QCOMPARE(rig.keyboard.globalMonitorCount(), 0);
        field->set(QStringLiteral("one two"));
        rig.time.advance(800ms);
        field->set(QString());
        rig.time.advance(800ms);
        QCOMPARE(rig.endings(), QStringList{"sent"});
        QCOMPARE(rig.sender->bodies.size(), 1);
    }

    // --- the outbox

    void sameBytesTwiceKeepOneAndFreshAgain()
    {
        // Three sends happen here: one for each enqueue and one for the flush. Advancing 40 s
        // sends nothing by itself.
        Rig rig;
        rig.sender->outcomes = {Outcome{false, std::nullopt}, Outcome{false, std::nullopt}, Outcome{true, QStringLiteral("词")}};
        QStringList learned;
        rig.learning->onLearned = [&](const QString &term) { learned << term; };
        const QByteArray report = R"({"requestId":"a","captureReason":"sent","windowComplete":true,"finalText":"x"})";
        rig.learning->enqueue(report);
        rig.time.advance(40s); // stale
        // The same bytes replace the waiting report instead of joining it, and its age starts
        // again. That is why the flush, with no further time passed, still asks to await learning
        // and passes on the learned term.
        rig.learning->enqueue(report);
        QCOMPARE(rig.learning->outbox(), QList<QByteArray>{report});
        rig.learning->flushOutbox();
        QCOMPARE(rig.sender->bodies.size(), 3);
        QCOMPARE(member(rig.sender->bodies.last(), "awaitLearning"), QStringLiteral("true"));
        QCOMPARE(learned, QStringList{"词"});
        QVERIFY(rig.learning->outbox().isEmpty());
    }

    // Queues one report more than the limit while the first is still being sent. The oldest is
    // dropped even though its answer is pending, so "1" to "128" remain.
    void limitDropsOldest()
    {
        Rig rig;
        rig.sender->hold = true; // the first run holds its one report; the others wait
        for (int i = 0; i <= DictateLearning::outboxLimit; ++i)
            rig.learning->enqueue(QByteArray::number(i));
        const QList<QByteArray> outbox = rig.learning->outbox();
        QCOMPARE(outbox.size(), DictateLearning::outboxLimit);
        QCOMPARE(outbox.first(), QByteArray("1"));
        QCOMPARE(outbox.last(), QByteArray("128"));
        // The run that ends starts one for the fresh report, which fails too.
        rig.sender->hold = false;
        // Set before the held answer is released, because the run that follows sends its report as
        // soon as it gets going.
        rig.sender->outcomes = {Outcome{false, std::nullopt}};
        rig.sender->release(Outcome{false, std::nullopt});
        // Waits on the real event loop, up to five seconds; the fake clock plays no part in waking
        // the held sender.
        QVERIFY(QTest::qWaitFor([&] { return !rig.learning->isDelivering(); }, 5000));
        // "0" went out before it was dropped. The new run starts at the head of the outbox with
        // "1" and stops there.
        QCOMPARE(rig.sender->bodies, (QList<QByteArray>{"0", "1"}));
    }

    void runStopsAtFirstFailure()
    {
        Rig rig;
        // Written straight into the store, since enqueue() would start a run of its own for each
        // report.
        rig.defaults->setValue(DictateLearning::outboxKey,
                               PreferenceValue(PreferenceValue::Array{QByteArray("1"), QByteArray("2"), QByteArray("3")}));
        rig.sender->outcomes = {Outcome{true, std::nullopt}, Outcome{false, std::nullopt}};
        int delivered = 0;
        rig.learning->onOutcomeDelivered = [&] { ++delivered; };
        rig.learning->flushOutbox();
        QCOMPARE(rig.sender->bodies, (QList<QByteArray>{"1", "2"}));
        // "2" stays at the head after its failure and "3" was never tried, so the order of the
        // reports survives for the next run.
        QCOMPARE(rig.learning->outbox(), (QList<QByteArray>{"2", "3"}));
        QCOMPARE(delivered, 1);
        QVERIFY(!rig.learning->isDelivering());
    }

    void freshReportLearning_data()
    {
        QTest::addColumn<int>("sentAfterSeconds");
        QTest::addColumn<QString>("awaitLearning");
        QTest::addColumn<QStringList>("learned");
        QTest::newRow("10 s") << 10 << "true" << QStringList{"word"};
        // Past the fresh period the report is sent unmarked, and a term in the answer is not
        // announced even though the delivery succeeds and empties the outbox.
        QTest::newRow("31 s") << 31 << "<absent>" << QStringList();
    }
    void freshReportLearning()
    {
        QFETCH(int, sentAfterSeconds);
        QFETCH(QString, awaitLearning);
        QFETCH(QStringList, learned);
        Rig rig;
        QStringList terms;
        rig.learning->onLearned = [&](const QString &term) { terms << term; };
        rig.sender->outcomes = {Outcome{false, std::nullopt}};
        const QByteArray report = R"({"requestId":"a","captureReason":"sent","windowComplete":true,"finalText":"x"})";
        // This first send fails, which keeps the report waiting; its age runs from here to the
        // flush.
        rig.learning->enqueue(report);
        rig.time.advance(std::chrono::seconds(sentAfterSeconds));
        // The backend client's reading of the answer: the first term not blank, trimmed.
        rig.sender->outcomes = {Outcome{true, DictLearnNoticeTerm()}};
        rig.learning->flushOutbox();
        QCOMPARE(rig.sender->bodies.size(), 2);
        QCOMPARE(member(rig.sender->bodies.last(), "awaitLearning"), awaitLearning);
        QCOMPARE(terms, learned);
        QCOMPARE(rig.learning->outbox(), QList<QByteArray>());
    }

    void reportQueuedDuringRunGoesNext()
    {
        Rig rig;
        rig.sender->hold = true;
        rig.learning->enqueue("first");
        rig.learning->enqueue("second");
        // The second report is queued but not sent: only one is on its way at a time.
        QCOMPARE(rig.sender->bodies, QList<QByteArray>{"first"});
        // The same run goes on to "second" without a flush. `hold` is still set, so that report
        // needs a release of its own.
        rig.sender->release(Outcome{true, std::nullopt});
        QVERIFY(QTest::qWaitFor([&] { return rig.sender->bodies.size() == 2; }, 5000));
        QCOMPARE(rig.sender->bodies.last(), QByteArray("second"));
        rig.sender->release(Outcome{true, std::nullopt});
        QVERIFY(QTest::qWaitFor([&] { return !rig.learning->isDelivering(); }, 5000));
        QVERIFY(rig.learning->outbox().isEmpty());
    }

    // One element that is not bytes makes the whole stored list read as empty, the valid "1"
    // included. The next enqueue then writes a list holding only its own report, so the unreadable
    // content does not stay behind.
    void foreignElementReadsAsEmpty()
    {
        Rig rig;
        rig.sender->outcomes = {Outcome{false, std::nullopt}};
        rig.defaults->setValue(DictateLearning::outboxKey,
                               PreferenceValue(PreferenceValue::Array{QByteArray("1"), QStringLiteral("2")}));
        QVERIFY(rig.learning->outbox().isEmpty());
        rig.learning->enqueue("3");
        QCOMPARE(rig.defaults->arrayValue(DictateLearning::outboxKey)->size(), 1u);
        QCOMPARE(rig.learning->outbox(), QList<QByteArray>{"3"});
    }

    // The bodies are compared byte by byte, so the members must keep their order: a new marker
    // goes last and an existing one changes its value in place. Input that is not a JSON object
    // comes back unchanged.
    void awaitLearningMarker_data()
    {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("added") << QByteArray(R"({"a":1})") << QByteArray(R"({"a":1,"awaitLearning":true})");
        QTest::newRow("replaced") << QByteArray(R"({"awaitLearning":false,"a":1})") << QByteArray(R"({"awaitLearning":true,"a":1})");
        QTest::newRow("not an object") << QByteArray("[1]") << QByteArray("[1]");
        QTest::newRow("not JSON") << QByteArray("{") << QByteArray("{");
    }
    void awaitLearningMarker()
    {
        QFETCH(QByteArray, report);
        QFETCH(QByteArray, body);
        QCOMPARE(DictateLearning::markAwaitLearning(report), body);
    }

private:
    static std::optional<QString> DictLearnNoticeTerm() { return QStringLiteral("word"); }
};

VELOR_TEST(DictateLearningTest)
#include "DictateLearningTest.moc"
