/*
 * Drives the text output controller against a fake accessibility tree, desktop and clock, and
 * checks what it reads, remembers, rebuilds and clears. The tests that need a controller build a
 * Harness of their own, so nothing carries over from one test or data row to the next. A typical
 * test changes one condition through the harness, captures a context and compares the result.
 * Order matters around the memory of a dictation: it is stored against an earlier capture, and a
 * later capture decides whether it still applies or is forgotten.
 */
#include "delivery/DictateObservationTarget.h"
#include "delivery/ResumeOnce.h"
#include "delivery/TextOutputController.h"
#include "remoteconfig/RemoteConfig.h"
#include "shortcuts/SharedInputState.h"

#include "fakes/FakeAccessibility.h"
#include "fakes/FakeTime.h"
#include "fakes/FakeWorkspace.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QCoroTask>
#include <QtTest>

namespace {

using Node = FakeAccessibility::Node;
// Process id of the application in front and the value restored to the node; the rows that need a
// different process use 5000 or 99.
constexpr qint32 kHost = 4242;
const QString kAccount = QStringLiteral("dictation.historyHints.account-1");

// One controller over a scripted tree, a scripted desktop and a fake clock.
struct Harness {
    // The controller holds pointers to the fakes below and callbacks into this object. It is
    // declared last, so it is destroyed first, while everything it refers to still exists.
    FakeTimeScope time;
    FakeAccessibility ax;
    FakeWorkspace workspace;
    SharedInputState input;
    // Tests change these three directly between calls. An empty key means history hints are off;
    // an empty config leaves the controller on its default limits.
    quint64 clicks = 0;
    std::optional<QString> key = kAccount;
    std::optional<RemoteCursorContextConfig> config;
    AccessibilityElement field;
    std::unique_ptr<TextOutputController> controller;

    Harness()
    {
        workspace.setFrontmost(RunningApplication{kHost, QStringLiteral("Gedit"), QStringLiteral("gedit"), QStringLiteral("/usr/bin")});
        Node node;
        node.role = QStringLiteral("AXTextArea");
        node.text = QStringLiteral("Hello there");
        // "Hello there" has 11 characters, so a range at 11 of length 0 is a caret at the very end
        // and the whole text counts as text before it.
        node.selection = AccessibilityRange{11, 0};
        field = ax.add(node);
        ax.setFocused(field);
        TextOutputEnvironment env;
        env.accessibility = &ax;
        env.workspace = &workspace;
        env.inputState = &input;
        // The callbacks capture this and read the members anew at each call, which is why a test
        // can change clicks, key or config after construction. It also means a Harness must stay
        // at the address where it was built.
        env.mouseDownCount = [this] { return clicks; };
        env.recognitionKey = [this] { return key; };
        env.cursorContext = [this] { return config; };
        controller = std::make_unique<TextOutputController>(std::move(env));
    }

    // Stores a dictation the way a delivery would: the context is captured first and then handed
    // over with the text. It needs a confirmed writable field, and a failing QVERIFY here leaves
    // only this helper, not the test that called it.
    void remember(const QString &text = QStringLiteral("there"))
    {
        const TextContext context = controller->captureContext();
        QVERIFY(context.isConfirmedWritableField);
        controller->rememberRecentDictation(text, context);
    }
    // Each call records the time of the key-down, but only an editing one raises the input
    // generation. The recognition test uses the editing form, while the rebuild test passes false
    // to show that the time alone is enough there.
    void keyDown(bool editing)
    {
        std::lock_guard lock(input.sharedInputStateLock);
        input.lastKeyDownUptime = time.clock.uptimeSeconds();
        input.noKeyDownYet = false;
        if (editing)
            ++input.inputGeneration;
    }
};

// A coroutine of its own (not a capturing lambda, whose captures die before it resumes).
QCoro::Task<> collectOffMain(TextOutputController *controller, std::optional<TextContext> *result)
{
    *result = co_await controller->snapshotOffMain(4000, 1.0);
}

} // namespace

// The controller's reading of the focused field: recognition of a continued dictation, the
// rebuild after a paste into an unreadable host, the recent dictation's updater and expiry, the
// snapshots and clearing the field.
class TextOutputControllerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs recognition() once per row. The change string selects the branch there, and one
    // that matches no name is read as a number of seconds. The last two rows pin the limit: 119.9
    // s is still recognised, exactly 120 s is not.
    void recognition_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("recognised");
        QTest::newRow("nothing changed") << QString() << true;
        QTest::newRow("not a confirmed field") << QStringLiteral("button") << false;
        QTest::newRow("history hints off") << QStringLiteral("no key") << false;
        QTest::newRow("another account") << QStringLiteral("other key") << false;
        QTest::newRow("another process") << QStringLiteral("pid") << false;
        QTest::newRow("another element") << QStringLiteral("element") << false;
        QTest::newRow("another application in front") << QStringLiteral("frontmost") << false;
        QTest::newRow("an editing key-down") << QStringLiteral("key") << false;
        QTest::newRow("a click") << QStringLiteral("click") << false;
        QTest::newRow("119.9 s later") << QStringLiteral("119.9") << true;
        QTest::newRow("exactly 120 s later") << QStringLiteral("120") << false;
    }
    void recognition()
    {
        QFETCH(QString, change);
        QFETCH(bool, recognised);
        Harness h;
        // 300 characters plus " end" make 304, over the limit of 240, so the first 64 must go: 236
        // of the repeated character and the 4 of " end" remain. The character takes one QChar but
        // three bytes in UTF-8, so a limit counted in bytes would give another result.
        h.remember(QString(300, QChar(0x4E2D)) + QStringLiteral(" end"));
        if (change == QLatin1String("button")) {
            h.ax.update(h.field, [](Node &node) {
                node.role = QStringLiteral("AXButton");
                node.selection.reset();
            });
        } else if (change == QLatin1String("no key")) {
            h.key.reset();
        } else if (change == QLatin1String("other key")) {
            h.key = QStringLiteral("dictation.historyHints.account-2");
        } else if (change == QLatin1String("pid")) {
            // The node and the front application move to 5000 together, so they agree with each
            // other and differ only from the process that was remembered.
            h.ax.update(h.field, [](Node &node) { node.pid = 5000; });
            h.workspace.setFrontmost(RunningApplication{5000, {}, QStringLiteral("x"), {}});
        } else if (change == QLatin1String("element")) {
            // The copy has the same role, text and selection, so only the identity of the element
            // can tell it from the remembered one.
            Node other = h.ax.node(h.field);
            h.ax.setFocused(h.ax.add(other));
        } else if (change == QLatin1String("frontmost")) {
            h.workspace.setFrontmost(RunningApplication{5000, {}, QStringLiteral("x"), {}});
        } else if (change == QLatin1String("key")) {
            h.keyDown(true);
        } else if (change == QLatin1String("click")) {
            ++h.clicks;
        } else if (!change.isEmpty()) {
            // Moved by hand so that the expiry does not run first.
            h.time.clock.advance(std::chrono::microseconds(qint64(change.toDouble() * 1'000'000)));
        }
        // This capture does two jobs: it reports whether the dictation is recognised, and on a
        // mismatch it also drops the memory, which the else branch checks with a second capture.
        TextContext context = h.controller->captureContext();
        QCOMPARE(context.recentDictation.has_value(), recognised);
        if (recognised) {
            QCOMPARE(context.recentDictation->accountKey, kAccount);
            // The last 240 scalars of the (already trimmed) delivered text.
            QCOMPARE(context.recentDictation->text, QString(236, QChar(0x4E2D)) + QStringLiteral(" end"));
            QCOMPARE(context.recognitionAccount, kAccount);
        } else {
            // Forgotten: not recognised again once everything is back.
            h.key = kAccount;
            h.ax.update(h.field, [](Node &node) {
                node.role = QStringLiteral("AXTextArea");
                node.selection = AccessibilityRange{11, 0};
                node.pid = kHost;
            });
            h.ax.setFocused(h.field);
            h.workspace.setFrontmost(RunningApplication{kHost, {}, QStringLiteral("gedit"), {}});
            context = h.controller->captureContext();
            QVERIFY(!context.recentDictation);
        }
    }

    // The key is missing both at the capture and when the text is handed over. It comes back only
    // for the last capture, so a dictation stored without an account would show up there.
    void nothingRememberedWithoutKey()
    {
        Harness h;
        h.key.reset();
        const TextContext context = h.controller->captureContext();
        QVERIFY(!context.recognitionAccount);
        h.controller->rememberRecentDictation(QStringLiteral("x"), context);
        h.key = kAccount;
        QVERIFY(!h.controller->captureContext().recentDictation);
    }

    void expiresAfter120Seconds()
    {
        Harness h;
        h.remember();
        // Advancing the scheduler, not just the clock, lets the expiry run. The capture at 119 s
        // must not extend the lifetime: one more second reaches 120 s and the dictation is gone.
        h.time.scheduler.advance(std::chrono::milliseconds(119'000));
        QVERIFY(h.controller->captureContext().recentDictation);
        h.time.scheduler.advance(std::chrono::milliseconds(1'000));
        // The expiry cleared it; a capture now finds nothing (and the clock says 120 s anyway).
        QVERIFY(!h.controller->captureContext().recentDictation);
    }

    // An updater belongs to the dictation that was current when it was fetched. After a newer one
    // is remembered, the old updater must change nothing, while a fresh one replaces the text.
    void updater()
    {
        Harness h;
        h.remember(QStringLiteral("first"));
        const DictateObservationTarget target(h.field, kHost, QString(), QString());
        const auto stale = h.controller->recentDictation(target);
        QVERIFY(stale);
        h.remember(QStringLiteral("second"));
        (*stale)(QStringLiteral("from the stale updater"));
        QCOMPARE(h.controller->captureContext().recentDictation->text, QStringLiteral("second"));

        const auto current = h.controller->recentDictation(target);
        (*current)(QStringLiteral("observed in the field"));
        QCOMPARE(h.controller->captureContext().recentDictation->text, QStringLiteral("observed in the field"));
        // The updater refuses to write once the click count has moved. The count is put back
        // before the next capture, because a capture that saw the click would forget the dictation
        // and hide whether the text had been changed.
        ++h.clicks;
        (*current)(QStringLiteral("after a click"));
        --h.clicks;
        QCOMPARE(h.controller->captureContext().recentDictation->text, QStringLiteral("observed in the field"));

        // Same process but another element: the target must match the remembered field as well, or
        // there is no updater.
        const DictateObservationTarget elsewhere(h.ax.add(Node{}), kHost, QString(), QString());
        QVERIFY(!h.controller->recentDictation(elsewhere));
    }

    void rebuild_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("rebuilt");
        QTest::newRow("just after the paste") << QString() << true;
        // Unlike the 120 s limit of recognition, this limit is inclusive: 180 s still rebuilds and
        // 180.001 s does not.
        QTest::newRow("exactly 180 s later") << QStringLiteral("180") << true;
        QTest::newRow("180.001 s later") << QStringLiteral("180.001") << false;
        QTest::newRow("a key-down after arming") << QStringLiteral("key") << false;
        QTest::newRow("a click") << QStringLiteral("click") << false;
        QTest::newRow("another application") << QStringLiteral("pid") << false;
        QTest::newRow("nothing delivered") << QStringLiteral("empty") << false;
    }
    void rebuild()
    {
        QFETCH(QString, change);
        QFETCH(bool, rebuilt);
        Harness h;
        // A host whose focused element offers no text.
        h.ax.update(h.field, [](Node &node) {
            node.role = QStringLiteral("AXGroup");
            node.selection.reset();
        });
        const double now = h.time.clock.uptimeSeconds();
        // The anchor holds the process, the text before the caret, the delivered text, the time of
        // delivery and the click count, 0 here to match a new harness. The text before it is
        // longer than the rebuild keeps, so the cut can be checked.
        h.controller->deliveredAnchor = DeliveredAnchor{kHost, QString(900, QLatin1Char('a')), QStringLiteral("delivered"), now, 0};
        if (change == QLatin1String("key")) {
            // The key-down has to be later than the anchor's time to count as new input, so the
            // clock moves 1 ms first.
            h.time.clock.advance(std::chrono::milliseconds(1));
            h.keyDown(false);
        } else if (change == QLatin1String("click")) {
            h.clicks = 1;
        } else if (change == QLatin1String("pid")) {
            // Here the anchor is changed and the desktop left alone, so the delivery belongs to a
            // process that is not in front.
            h.controller->deliveredAnchor->processIdentifier = 99;
        } else if (change == QLatin1String("empty")) {
            h.controller->deliveredAnchor->before.clear();
            h.controller->deliveredAnchor->text.clear();
        } else if (!change.isEmpty()) {
            h.time.clock.advance(std::chrono::microseconds(qint64(change.toDouble() * 1'000'000)));
        }
        // Must exist before the capture, since the log line checked below is written during it.
        TestHelpers::LogCapture log;
        const TextContext context = h.controller->captureContext();
        QVERIFY(!context.isConfirmedWritableField);
        if (rebuilt) {
            // 900 characters before the caret plus the 9 of "delivered" make 909, and the last 800
            // are kept: 791 and 9. The field counts as writable focus but not as confirmed, so it
            // gets no recognition account and its caret stays unknown.
            QCOMPARE(context.contextBefore, QString(791, QLatin1Char('a')) + QStringLiteral("delivered"));
            QVERIFY(context.hasWritableFocus);
            QVERIFY(!context.recognitionAccount);
            QCOMPARE(context.caret, ResultDestinations::Caret::unknown);
            QVERIFY(log.contains(QStringLiteral("MAC-TEXT context rebuilt from last delivery chars=800")));
        } else {
            QVERIFY(context.contextBefore.isEmpty());
        }
    }

    // The caret stands after 5000 characters, so the size of contextBefore shows the limit in
    // force. Without a config it is 3000. The small numbers 100 and 10 still give 800, so there is
    // a lower bound. With 20000 the whole text fits, and an explicit argument of 12 wins over that
    // config.
    void snapshotLimits()
    {
        Harness h;
        h.ax.update(h.field, [](Node &node) {
            node.text = QString(5000, QLatin1Char('b'));
            node.selection = AccessibilityRange{5000, 0};
        });
        TextContext context = h.controller->snapshot();
        QCOMPARE(context.contextBefore.size(), 3000);
        QCOMPARE(context.wholeField.kind, SayItEditSource::Field::Kind::tooLong);
        h.config = RemoteCursorContextConfig{100, 10, std::nullopt};
        context = h.controller->snapshot();
        QCOMPARE(context.contextBefore.size(), 800);
        h.config = RemoteCursorContextConfig{20000, std::nullopt, std::nullopt};
        context = h.controller->snapshot();
        QCOMPARE(context.contextBefore.size(), 5000);
        context = h.controller->snapshot(12);
        QCOMPARE(context.contextBefore.size(), 12);
    }

    void offMainSnapshotOfAStalledHost()
    {
        Harness h;
        // The stall lasts longer than the 1000 ms deadline, so the deadline must end the wait.
        // Nothing may arrive at 999 ms, and the result follows once the last millisecond has
        // passed.
        h.ax.stall(std::chrono::milliseconds(2000));
        TestHelpers::LogCapture log;
        std::optional<TextContext> result;
        auto task = collectOffMain(h.controller.get(), &result);
        h.time.advance(std::chrono::milliseconds(999));
        QVERIFY(!result);
        h.time.advance(std::chrono::milliseconds(1));
        // The fake clock has already reached the deadline; this waits in real time, running the
        // event loop, for the coroutine to resume.
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 5000);
        QVERIFY(result->focusUnresponsive);
        QVERIFY(!result->focusedElement);
        // The process is still reported although no focused element could be read.
        QCOMPARE(result->processIdentifier, kHost);
        QCOMPARE(result->caret, ResultDestinations::Caret::unknown);
        QVERIFY(log.contains(QStringLiteral("MAC-TEXT off-main snapshot missed its 1000ms deadline → treat as unknown")));
        // The stalled read is still pending after the deadline. Letting it go and draining the
        // queue finishes that work before the harness and its fakes are destroyed.
        h.ax.release();
        h.ax.drainQueue();
    }

    void offMainSnapshotInTime()
    {
        Harness h;
        // Offset 6 with length 5 covers "there" in "Hello there". The off-main snapshot reads this
        // selection but leaves the whole field marked as unread.
        h.ax.update(h.field, [](Node &node) { node.selection = AccessibilityRange{6, 5}; });
        std::optional<TextContext> result;
        auto task = collectOffMain(h.controller.get(), &result);
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 5000);
        QCOMPARE(result->selectedText, QStringLiteral("there"));
        QCOMPARE(result->selectionEvidence, SelectionEvidence::rangeBacked);
        // By now the coroutine has finished, so the deadline must not resume it a second time.
        QCOMPARE(result->wholeField, SayItEditSource::Field::unread());
        // The deadline that comes later changes nothing.
        h.time.advance(std::chrono::milliseconds(1000));
        QCOMPARE(result->selectedText, QStringLiteral("there"));
    }

    void resumeOnce()
    {
        int resumed = 0;
        // Adding the values makes a second call visible: 1 alone leaves 1, while letting the 10
        // through as well would give 11.
        ResumeOnce<int> once([&](int value) { resumed += value; });
        once.resume(1);
        once.resume(10);
        QCOMPARE(resumed, 1);
    }

    void clearField()
    {
        Harness h;
        // "Hello" is only the beginning of the field's text. The expected text has to match the
        // whole content, otherwise the call returns false and writes nothing.
        QVERIFY(!h.controller->clearFieldIfUnchanged(QStringLiteral("Hello"), QString()));
        QCOMPARE(h.ax.node(h.field).text, QStringLiteral("Hello there")); // nothing written
        h.workspace.setFrontmost(RunningApplication{5000, {}, QStringLiteral("x"), {}});
        // The text matches now, but another application is in front, and that alone is enough to
        // refuse. Once the host is in front again, the same call succeeds and empties the field.
        QVERIFY(!h.controller->clearFieldIfUnchanged(QStringLiteral("Hello there"), QString()));
        h.workspace.setFrontmost(RunningApplication{kHost, {}, QStringLiteral("gedit"), {}});
        QVERIFY(h.controller->clearFieldIfUnchanged(QStringLiteral("Hello there"), QString()));
        QCOMPARE(h.ax.node(h.field).text, QString());
    }
};

// The .moc include that follows is needed because a Q_OBJECT class defined in a .cpp file must
// have its generated code compiled in the same unit.
VELOR_TEST(TextOutputControllerTest)
#include "TextOutputControllerTest.moc"
