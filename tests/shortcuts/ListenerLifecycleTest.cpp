/*
 * Checks how the shortcut listener reacts to sleep, wake and activation events. The first test
 * drives ShortcutListenerLifecycle directly with recording callbacks; the others emit events on
 * the fixture's fake session and look at the manager, the trace log and the fired actions.
 * Suspending drops the gesture or key press in progress, and resuming inspects the event tap and
 * repairs it only if needed. Logs are cleared after start() where a test wants to see the resume
 * alone.
 */
#include "ShortcutFixture.h"

#include "shortcuts/ShortcutListenerLifecycle.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

namespace {

using M = ShortcutModifiers;
using A = ShortcutAction;

} // namespace

class ListenerLifecycleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Which session event suspends and which resumes.
    void observations_data()
    {
        // The event column names a member of the fake session that is invoked by name; an empty
        // call column means that neither callback may run.
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("call");
        QTest::newRow("sleep") << "willSleep" << "suspend";
        QTest::newRow("screens sleep") << "screensDidSleep" << "suspend";
        QTest::newRow("session resigns") << "sessionDidResignActive" << "suspend";
        QTest::newRow("wake") << "didWake" << "resume";
        QTest::newRow("screens wake") << "screensDidWake" << "resume";
        QTest::newRow("session back") << "sessionDidBecomeActive" << "resume";
        QTest::newRow("another window active") << "didActivateApplication" << "resume";
        QTest::newRow("this application active") << "applicationDidBecomeActive" << "resume";
        QTest::newRow("this application inactive") << "applicationDidResignActive" << "";
    }

    void observations()
    {
        QFETCH(QString, event);
        QFETCH(QString, call);
        // Declared outside the inner block so that it outlives the lifecycle object and can be
        // signalled again after that object is gone.
        FakeSessionEvents session;
        QStringList calls;
        {
            ShortcutListenerLifecycle lifecycle(
                session, [&] { calls << QStringLiteral("suspend"); }, [&] { calls << QStringLiteral("resume"); });
            // Three events suspend and five resume, which makes eight. Resigning active, the ninth
            // row, has no observer.
            QCOMPARE(lifecycle.observers().size(), 8);
            // Invoking by name returns false for an unknown member, so a misspelt row fails here
            // rather than passing as "no call".
            QVERIFY(QMetaObject::invokeMethod(&session, event.toLatin1().constData()));
            QCOMPARE(calls.join(','), call);
        }
        // Dropping it removes every observation.
        QVERIFY(QMetaObject::invokeMethod(&session, event.toLatin1().constData()));
        QCOMPARE(calls.join(','), call);
    }

    void sleepDiscardsTheDictateKeyPress()
    {
        TestHelpers::LogCapture log;
        ShortcutFixture f({{A::dictate, {shortcutOf(2, M::function)}}});
        f.start();
        // Key 2 is still down after 100 ms, so its press is pending and its hold timer running
        // when sleep arrives.
        f.play(QStringLiteral("+fn v2 wait:100"));
        Q_EMIT f.session.willSleep();
        QVERIFY(log.contains(QStringLiteral("FN-TRACE lifecycle suspend -> discard press")));
        f.advance(1000); // the main-key hold timer was cancelled
        Q_EMIT f.session.didWake();
        // These releases would complete the press if it had survived the sleep. With the press
        // discarded they fire nothing.
        f.play(QStringLiteral("^2 -fn"));
        QCOMPARE(f.takeCalls(), QStringList{});
    }

    void suspendKeepsAStartedHold()
    {
        ShortcutFixture f;
        f.start();
        f.play(QStringLiteral("+fn wait:400"));
        QCOMPARE(f.takeCalls(), QStringList{"action:dictate"});
        // Comes after the hold has fired. No cancel call may follow, in contrast to a release that
        // ends a running hold.
        Q_EMIT f.session.screensDidSleep();
        // The gesture is gone, so its release is no tap; the hold is left to end or be replaced.
        f.play(QStringLiteral("-fn"));
        QCOMPARE(f.takeCalls(), QStringList{});
    }

    void resumeWithAHealthyTapDoesNothing()
    {
        TestHelpers::LogCapture log;
        ShortcutFixture f;
        GlobalShortcutManager &manager = f.start();
        // Drops the trace lines written by start(), so any that remain come from the two events
        // below.
        log.clear();
        Q_EMIT f.session.didActivateApplication();
        Q_EMIT f.session.applicationDidBecomeActive();
        QVERIFY(log.tagged(QStringLiteral("FN-TRACE")).isEmpty());
        QCOMPARE(manager.tapReenables(), 0);
    }

    void resumeWithoutAccessDoesNotTryToInstall()
    {
        ShortcutFixture f;
        // Must precede start(), which would otherwise install the tap.
        f.keyboard.trusted = false;
        TestHelpers::LogCapture log;
        GlobalShortcutManager &manager = f.start();
        QCOMPARE(manager.authorizationStatus(), ShortcutAuthorizationStatus::needsPermission);
        log.clear();
        Q_EMIT f.session.didWake();
        // Covers start() and the wake together: neither may attempt an installation without
        // access.
        QCOMPARE(f.keyboard.tapInstalls, 0);
        QVERIFY(!log.contains(QStringLiteral("lifecycle resume")));
    }

    void resumeRepairsATapSwitchedOffDuringSleep()
    {
        TestHelpers::LogCapture log;
        ShortcutFixture f;
        GlobalShortcutManager &manager = f.start();
        Q_EMIT f.session.willSleep();
        // No event reports this change, so only the check made on resume can discover it.
        f.keyboard.setTapEnabled(false); // switched off without telling the tap
        f.keyboard.secureInput = true;
        Q_EMIT f.session.didWake();
        QVERIFY(log.contains(QStringLiteral("FN-TRACE lifecycle resume secureInput=1")));
        // The line describes the state before the repair: enabled=0 is what makes the tap
        // unhealthy, and reenables=0 becomes 1 once the refresh is done. Secure input does not
        // hold the repair back.
        QVERIFY2(log.contains(QStringLiteral("FN-TRACE lifecycle resume tap unhealthy valid=1 enabled=0 active=1 gen=1 reenables=0 -> refresh")),
                 qPrintable(log.messages().join('\n')));
        QVERIFY(f.keyboard.tapIsEnabled());
        QCOMPARE(manager.tapReenables(), 1);
        QCOMPARE(manager.authorizationStatus(), ShortcutAuthorizationStatus::listening);
    }
};

VELOR_TEST(ListenerLifecycleTest)
#include "ListenerLifecycleTest.moc"
