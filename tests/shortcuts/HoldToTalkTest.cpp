/*
 * Plays scripted key presses against a fake keyboard and clock and checks which callbacks a global
 * shortcut manager makes, and when. A data row pairs a binding set with a script; runScript feeds
 * the steps to the fixture and returns its checkpoints as one string for comparison. Dictate waits
 * for the release or for 400 ms, whichever comes first, while translate and ask fire on the press
 * and add a finish only if held for 400 ms. Callbacks are queued, so a script sees them only where
 * it collects them. The last cases check the log line and the value types directly.
 */
#include "ShortcutFixture.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

namespace {

using M = ShortcutModifiers;
using A = ShortcutAction;

ShortcutMap bindingSet(const QString &name)
{
    if (name == QLatin1String("dictateKey")) // a key binding the tap handles
        return {{A::dictate, {shortcutOf(2, M::function)}}};
    // The scripts press these by id: 100 is dictate, 200 translate, 400 ask and 600 voice dialog,
    // as the expected callbacks show.
    if (name == QLatin1String("hotKeys")) // every action a plain hot key
        return {{A::dictate, {shortcutOf(2, M::command | M::shift)}},
                {A::ask, {shortcutOf(0, M::command | M::shift)}},
                {A::translate, {shortcutOf(17, M::command | M::shift)}},
                {A::voiceDialog, {shortcutOf(3, M::command | M::shift)}}};
    // Other names, "defaults" among them, give an empty map, and the rows using it still expect
    // fn, fn with space and the fn chords to work. A misspelt name ends up here too instead of
    // failing.
    return {};
}

// Runs a script (ShortcutFixture::play, plus "hk:200" / "hk^200" for a hot key's press and
// release); every "." records the callbacks made since the previous one ("-" for none), every "h"
// the action held down as a hold ("held:-" for none).
QString runScript(ShortcutFixture &f, const QString &script)
{
    QStringList checkpoints;
    for (const QString &step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (step == QLatin1String(".")) {
            // takeCalls lets the queued callbacks run before it returns them, and empties the
            // list, so a call is reported under one checkpoint only.
            const QStringList calls = f.takeCalls();
            checkpoints << (calls.isEmpty() ? QStringLiteral("-") : calls.join(QLatin1Char(',')));
        } else if (step == QLatin1String("h")) {
            // Unlike ".", this leaves the recorded calls alone, so an "h" does not change what the
            // next "." reports.
            const std::optional<ShortcutAction> held = f.manager->heldAction();
            checkpoints << QStringLiteral("held:") + (held ? held->rawValue() : QStringLiteral("-"));
        } else if (step.startsWith(QLatin1String("hk:"))) {
            // Cuts the three-character prefix, so "hk:200" fires id 200. toUInt gives 0 for text
            // that is not a number, which would fire id 0 rather than stop the script.
            f.keyboard.fireHotKey(step.mid(3).toUInt(), GlobalKeyboard::hotKeyPressed);
        } else if (step.startsWith(QLatin1String("hk^"))) {
            f.keyboard.fireHotKey(step.mid(3).toUInt(), GlobalKeyboard::hotKeyReleased);
        } else {
            f.play(step);
        }
    }
    return checkpoints.join(QLatin1Char(' '));
}

} // namespace

class HoldToTalkTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Which callback a press produces, and when.
    void whichCallback_data()
    {
        QTest::addColumn<QString>("bindings");
        QTest::addColumn<bool>("holdAllowed");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected");
        // The dictate key.
        QTest::newRow("dictate key tapped, fn let go first")
            << "dictateKey" << true << "+fn v2 wait:200 -fn . ^2 ." << "action:dictate -";
        // With fn still down, the key's release is not enough: the tap is reported as fn comes up.
        QTest::newRow("dictate key released first while fn is held defers")
            << "dictateKey" << true << "+fn v2 wait:200 ^2 . -fn ." << "- action:dictate";
        // Nothing happens at 399 ms and the next millisecond starts the hold. The key's release
        // finishes it, so the later fn release adds nothing.
        QTest::newRow("dictate key held") << "dictateKey" << true << "+fn v2 wait:399 . wait:1 . ^2 . -fn ."
                                          << "- action:dictate finish:dictate -";
        // Letting fn go first ends a running hold with a second action:dictate instead of
        // finish:dictate, and the key's own release is then silent.
        QTest::newRow("dictate key held, fn let go first ends by action")
            << "dictateKey" << true << "+fn v2 wait:500 . -fn . ^2 ." << "action:dictate action:dictate -";
        QTest::newRow("dictate key held without holds allowed")
            << "dictateKey" << false << "+fn v2 wait:1000 . ^2 -fn ." << "- action:dictate";
        // Unlike the other hot keys, dictate stays silent on the press, because only the release
        // or the threshold tells a tap from a hold.
        QTest::newRow("dictate hot key tapped") << "hotKeys" << true << "hk:100 wait:200 . hk^100 ." << "- action:dictate";
        QTest::newRow("dictate hot key held") << "hotKeys" << true << "hk:100 wait:400 . hk^100 ."
                                              << "action:dictate finish:dictate";
        // Shift completes the translate chord, which fires at once and drops the waiting dictate
        // press; neither the further 500 ms nor the releases bring it back.
        QTest::newRow("another action discards the dictate key")
            << "dictateKey" << true << "+fn v2 +lshift . -lshift ^2 wait:500 -fn ." << "action:translate -";
        // Press holds.
        QTest::newRow("translate hot key tapped") << "hotKeys" << true << "hk:200 . wait:399 hk^200 ." << "action:translate -";
        // 400 ms from press to release counts as a hold, while the 399 ms of the row above do not.
        QTest::newRow("translate hot key released at exactly 0.4 s")
            << "hotKeys" << true << "hk:200 . wait:400 hk^200 ." << "action:translate finish:translate";
        QTest::newRow("hot key hold without holds allowed")
            << "hotKeys" << false << "hk:400 . wait:1000 hk^400 ." << "action:ask -";
        QTest::newRow("voice dialog never holds") << "hotKeys" << true << "hk:600 . wait:1000 hk^600 ." << "action:voiceDialog -";
        QTest::newRow("fn space held") << "defaults" << true << "+fn v49 . wait:500 ^49 . -fn ." << "action:ask finish:ask -";
        QTest::newRow("fn space tapped") << "defaults" << true << "+fn v49 wait:100 ^49 -fn ." << "action:ask";
        // This hold ends with shift, the key that completed the chord, and not with fn.
        QTest::newRow("translate chord held")
            << "defaults" << true << "+fn +lshift . wait:1000 -lshift . -fn ." << "action:translate finish:translate -";
        QTest::newRow("voice dialog chord held") << "defaults" << true << "+fn +lctrl wait:1000 -lctrl -fn ." << "action:voiceDialog";
        // Modifier hold-to-talk.
        QTest::newRow("fn tapped") << "defaults" << true << "+fn wait:200 . -fn ." << "- action:dictate";
        QTest::newRow("fn held") << "defaults" << true << "+fn wait:399 . wait:1 . wait:600 -fn ."
                                 << "- action:dictate finish:dictate";
        QTest::newRow("fn held without holds allowed") << "defaults" << false << "+fn wait:1000 . -fn ." << "- action:dictate";
        // A click or key inside the first 400 ms rules out both outcomes: dictate fires neither at
        // the threshold nor at the release.
        QTest::newRow("a click before the hold starts") << "defaults" << true << "+fn wait:100 click wait:300 . -fn ." << "- -";
        QTest::newRow("a key before the hold starts") << "defaults" << true << "+fn wait:100 v0 wait:400 . ^0 -fn ." << "- -";
        // The first key ends the hold, so neither the second key nor the release of fn may report
        // it again.
        QTest::newRow("a key during the hold cancels it once")
            << "defaults" << true << "+fn wait:400 . v0 . ^0 v1 . -fn ." << "action:dictate cancel:dictate - -";
        // A click makes no callback of its own, but it turns the finish at the release into a
        // cancel.
        QTest::newRow("a click during the hold cancels it at the release")
            << "defaults" << true << "+fn wait:400 . click . -fn ." << "action:dictate - cancel:dictate";
        // What is held down as a hold, for the recording tip.
        QTest::newRow("fn held is held until let go")
            << "defaults" << true << "+fn wait:200 h wait:200 . h -fn . h" << "held:- action:dictate held:dictate finish:dictate held:-";
        QTest::newRow("fn tapped is never held") << "defaults" << true << "+fn wait:200 -fn . h" << "action:dictate held:-";
        // Ask has already been called at the press, yet nothing is held until 400 ms have passed:
        // having fired and being held are separate states.
        QTest::newRow("fn space held past the threshold")
            << "defaults" << true << "+fn v49 . h wait:400 h ^49 . h -fn" << "action:ask held:- held:ask finish:ask held:-";
        QTest::newRow("dictate key held past the threshold")
            << "dictateKey" << true << "+fn v2 wait:399 h wait:1 . h ^2 . h -fn" << "held:- action:dictate held:dictate finish:dictate held:-";
        // Shift is a modifier, not an ordinary key, so it does not cancel dictate. Both holds run
        // side by side, and each is finished by its own release.
        QTest::newRow("a chord during the hold still finishes it")
            << "defaults" << true << "+fn wait:400 . +lshift . wait:500 -lshift . -fn ."
            << "action:dictate action:translate finish:translate finish:dictate";
    }

    void whichCallback()
    {
        QFETCH(QString, bindings);
        QFETCH(bool, holdAllowed);
        QFETCH(QString, script);
        QFETCH(QString, expected);
        ShortcutFixture f(bindingSet(bindings));
        // Set before any key is pressed, because the manager asks the fixture about holds while it
        // handles the press.
        f.holdAllowed = holdAllowed;
        f.start();
        QCOMPARE(runScript(f, script), expected);
    }

    // A press that fired its action becomes a hold at the threshold with no event of its own; the
    // change is announced then (the recording tip names the release), and again as it is let go.
    void aPressThatBecomesAHoldIsAnnounced_data()
    {
        QTest::addColumn<QString>("bindings");
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("release");
        QTest::addColumn<QString>("action");
        QTest::newRow("fn space") << "defaults" << "+fn v49" << "^49 -fn" << "ask";
        QTest::newRow("the translate chord") << "defaults" << "+fn +lshift" << "-lshift -fn" << "translate";
        QTest::newRow("a hot key") << "hotKeys" << "hk:200" << "hk^200" << "translate";
        QTest::newRow("fn alone") << "defaults" << "+fn" << "-fn" << "dictate";
    }
    void aPressThatBecomesAHoldIsAnnounced()
    {
        QFETCH(QString, bindings);
        QFETCH(QString, press);
        QFETCH(QString, release);
        QFETCH(QString, action);
        ShortcutFixture f(bindingSet(bindings));
        f.start();
        // Attached after start(), so only changes caused by the script are counted.
        QSignalSpy changed(f.manager.get(), &GlobalShortcutManager::heldActionChanged);
        runScript(f, press + QStringLiteral(" wait:399 ."));
        QCOMPARE(changed.count(), 0);
        // Only the last checkpoint is compared, since the one before it differs: "-" for fn space,
        // whose action came with the press, but "action:dictate" for fn alone.
        QCOMPARE(runScript(f, QStringLiteral("wait:1 . h")).section(QLatin1Char(' '), -1), QStringLiteral("held:") + action);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(runScript(f, release + QStringLiteral(" . h")).section(QLatin1Char(' '), -1), QStringLiteral("held:-"));
        QCOMPARE(changed.count(), 2);
    }

    void callbacksAreNeverSynchronous()
    {
        ShortcutFixture f;
        f.start();
        f.keyboard.pressModifier(VirtualKey::function);
        f.keyboard.releaseModifier(VirtualKey::function);
        // The tap is already complete here, but its callback is still queued; the fixture collects
        // it later.
        QVERIFY(f.calls.isEmpty());
        f.keyboard.pressModifier(VirtualKey::function);
        f.keyboard.keyDown(VirtualKey::space);
        QVERIFY(f.calls.isEmpty());
        QCOMPARE(f.takeCalls(), (QStringList{"action:dictate", "action:ask"}));
        // The callback is read when the queued call runs.
        f.keyboard.keyUp(VirtualKey::space);
        f.keyboard.releaseModifier(VirtualKey::function);
        f.keyboard.pressModifier(VirtualKey::function);
        f.keyboard.releaseModifier(VirtualKey::function);
        f.manager->onHoldFinish = nullptr;
        // The second fn tap is still queued when start() installs another callback, and it must
        // reach the new one. The queued call therefore must not carry a copy of the callback set
        // at the time of the press.
        f.manager->start([&f](ShortcutAction a) { f.calls << QStringLiteral("replaced:") + a.rawValue(); });
        QCOMPARE(f.takeCalls(), QStringList{"replaced:dictate"});
        // A manager released before the turn comes calls nothing.
        f.keyboard.pressModifier(VirtualKey::function);
        f.keyboard.releaseModifier(VirtualKey::function);
        f.manager.reset();
        QCOMPARE(f.takeCalls(), QStringList{});
    }

    void holdQuestionIsAskedSynchronously()
    {
        ShortcutFixture f;
        f.start();
        // Discards any questions asked during start(), so the counts below belong to this press.
        f.holdQuestions = 0;
        f.keyboard.pressModifier(VirtualKey::function);
        QCOMPARE(f.holdQuestions, 1); // arming
        f.advance(400);
        QCOMPARE(f.holdQuestions, 2); // the timer asks again before it starts the hold
    }

    void holdMeasure_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("line");
        QTest::newRow("a hold") << "+fn wait:500 -fn"
                                << "HOLD-MEASURE end=fired heldMs=500 otherKeyAfterMs=- kinds=16 sides=0 action=dictate fired=1 hold=1 clock=ev";
        QTest::newRow("a tap") << "+fn wait:120 -fn"
                               << "HOLD-MEASURE end=fired heldMs=120 otherKeyAfterMs=- kinds=16 sides=0 action=dictate fired=1 hold=0 clock=ev";
        // otherKeyAfterMs runs from the fn press: 100 ms to the key, then 50 more make heldMs=150.
        // The action is named even with fired=0, as it tells the binding and not a call.
        QTest::newRow("another key") << "+fn wait:100 v0 wait:50 -fn"
                                     << "HOLD-MEASURE end=other-key heldMs=150 otherKeyAfterMs=100 kinds=16 sides=0 action=dictate fired=0 hold=0 clock=ev";
        QTest::newRow("a click") << "+fn wait:10 click wait:10 -fn"
                                 << "HOLD-MEASURE end=pointer heldMs=20 otherKeyAfterMs=- kinds=16 sides=0 action=dictate fired=0 hold=0 clock=ev";
        QTest::newRow("no hold binding touched") << "+lshift wait:100 -lshift" << "";
    }

    void holdMeasure()
    {
        QFETCH(QString, script);
        QFETCH(QString, line);
        ShortcutFixture f;
        f.start();
        TestHelpers::LogCapture log;
        f.play(script);
        const QStringList lines = log.tagged(QStringLiteral("HOLD-MEASURE"));
        // A list holding one empty string is not equal to an empty list, so a row without an
        // expected line has to be turned into the latter.
        QCOMPARE(lines, line.isEmpty() ? QStringList{} : QStringList{line});
        QCOMPARE(log.messages(QStringLiteral("ai.velor.mac.hold-measure")).size(), lines.size());
    }

    void holdStepsOfTheValueTypes()
    {
        // A press hold releases only its own key, once.
        HoldRelease<ShortcutAction, HoldReleaseKey> hold;
        hold.pendingAction = ShortcutAction(A::ask);
        hold.pendingKey = HoldReleaseKey::keyCode(49);
        hold.pressedAt = 10.0;
        // Both tries come 1 s after the press, past the threshold, so only the key can make them
        // fail. They must also leave the pending press in place for the matching release below.
        QVERIFY(!hold.release(HoldReleaseKey::keyCode(48), 11.0));
        QVERIFY(!hold.release(HoldReleaseKey::carbon(A::ask), 11.0));
        // 10.4 - 10.0 reaches the 0.4 s threshold, so this is a hold. The match uses up the
        // pending press, which is why the repeat returns nothing.
        QCOMPARE(hold.release(HoldReleaseKey::keyCode(49), 10.4), std::optional<ShortcutAction>(A::ask));
        QVERIFY(!hold.release(HoldReleaseKey::keyCode(49), 11.0));
        // Modifier keys compare their binding's key code, kinds and sides.
        QVERIFY(HoldReleaseKey::modifiers(shortcutOf(-1, M::shift, 16)) == HoldReleaseKey::modifiers(shortcutOf(-1, M::shift, 16)));
        QVERIFY(!(HoldReleaseKey::modifiers(shortcutOf(-1, M::shift, 16)) == HoldReleaseKey::modifiers(shortcutOf(-1, M::shift))));

        // Interrupting a started hold cancels it once; a stale key forgets it.
        HoldToTalk<ShortcutAction> talk;
        talk.started = ShortcutAction(A::dictate);
        QCOMPARE(talk.interrupt(QStringLiteral("voided")), HoldStep<ShortcutAction>::cancel(A::dictate));
        QCOMPARE(talk.interrupt(QStringLiteral("voided")), HoldStep<ShortcutAction>::none());
        QCOMPARE(talk.interrupt(QStringLiteral("dropped-stale")), HoldStep<ShortcutAction>::none());
        QVERIFY(talk.isIdle());
        talk.started = ShortcutAction(A::translate);
        // This reason leaves the started hold untouched, which the next line proves: a stale key
        // still finds translate to cancel.
        QCOMPARE(talk.interrupt(QStringLiteral("ignored")), HoldStep<ShortcutAction>::none());
        QCOMPARE(talk.interrupt(QStringLiteral("dropped-stale")), HoldStep<ShortcutAction>::cancel(A::translate));
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file; it must
// follow the class.
VELOR_TEST(HoldToTalkTest)
#include "HoldToTalkTest.moc"
