/*
 * Feeds scripted key events to the shortcut manager and checks what comes out: the tap's verdict
 * on an event, the actions fired, the trace log, the input bookkeeping and the chord reports. Each
 * test builds a ShortcutFixture from a binding map, sets its switches, calls start(), then plays a
 * script or sends hand-built events. play() returns the verdicts in event order, while takeCalls()
 * hands over the actions collected since it was last called, so a test must drain it between
 * phases. Data-driven tests name their bindings by string, and bindingSet() turns the name into a
 * map.
 */
#include "ShortcutFixture.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

namespace {

using M = ShortcutModifiers;
using S = ModifierSides;
using A = ShortcutAction;

// Binding sets the tables refer to by name.
ShortcutMap bindingSet(const QString &name)
{
    // The hot-key test relies on this set needing no hold support and leaving the tap nothing to
    // swallow.
    if (name == QLatin1String("plain")) {
        // No Fn, no sides: every binding is a hot key.
        return {{A::dictate, {shortcutOf(2, M::command | M::shift)}},
                {A::ask, {shortcutOf(0, M::command | M::shift)}},
                {A::translate, {shortcutOf(17, M::command | M::shift)}},
                {A::voiceDialog, {shortcutOf(3, M::command | M::shift)}}};
    }
    // Fn together with a main key, unlike a binding on Fn alone: here the press of key 2 decides,
    // not the tap of Fn.
    if (name == QLatin1String("dictateKey"))
        return {{A::dictate, {shortcutOf(2, M::function)}}};
    // Only the left Option key satisfies this binding. The right one, or both at once, must not.
    if (name == QLatin1String("sided"))
        return {{A::ask, {shortcutOf(40, M::option, S::leftOption)}}};
    // An empty map leaves the fixture on its default bindings. The tables write "defaults" for
    // this, but any unlisted name ends up here too, so a misspelt name silently tests the
    // defaults.
    return {};
}

} // namespace

class KeyEventInterpretationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What the tap swallows and what it passes on, event by event.
    void swallowOrPass_data()
    {
        // In a script, +name and -name press and release a modifier, vN is a key-down of key code
        // N, rN its auto-repeat and ^N its key-up. The verdicts column holds one word per event,
        // in the same order.
        QTest::addColumn<QString>("bindings");
        QTest::addColumn<bool>("cancelAnswer");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("verdicts");
        QTest::newRow("a letter") << "defaults" << false << "v0 ^0" << "pass pass";
        // Both edges must be swallowed together. Compare the next row, where the same keys pass
        // because no binding involves Fn.
        QTest::newRow("fn alone is swallowed") << "defaults" << false << "+fn -fn" << "swallow swallow";
        QTest::newRow("fn passes when no binding uses it") << "plain" << false << "+fn -fn" << "pass pass";
        QTest::newRow("shift alone passes") << "defaults" << false << "+lshift -lshift" << "pass pass";
        QTest::newRow("fn space (ask)") << "defaults" << false << "+fn v49 ^49 -fn" << "swallow swallow swallow swallow";
        // Modifiers must match exactly: Shift turns Fn + Space into a chord nobody has bound, so
        // key 49 passes. Shift itself is swallowed because it arrives while Fn is held, though it
        // passes when pressed alone.
        QTest::newRow("fn shift space is no binding") << "defaults" << false << "+fn +lshift v49 ^49"
                                                      << "swallow swallow pass pass";
        // Auto-repeats of a swallowed key are swallowed as well, otherwise the focused window
        // would receive spaces while the chord is held.
        QTest::newRow("repeated fn space") << "defaults" << false << "+fn v49 r49 r49 ^49" << "swallow swallow swallow swallow swallow";
        // Control + Command + Space stands in for the dictate key. Only the space is withheld; the
        // two modifiers pass on press and on release.
        QTest::newRow("character-viewer alias") << "defaults" << false << "+lctrl +lcmd v49 ^49 -lcmd -lctrl"
                                                << "pass pass swallow swallow pass pass";
        QTest::newRow("no alias without fn-only dictate") << "plain" << false << "+lctrl +lcmd v49 ^49"
                                                          << "pass pass pass pass";
        // Key code 179 follows the use of Fn: swallowed with the default bindings, passed on when
        // no binding contains Fn.
        QTest::newRow("globe key while fn is in use") << "defaults" << false << "v179 ^179" << "swallow swallow";
        QTest::newRow("globe key otherwise") << "plain" << false << "v179 ^179" << "pass pass";
        // Fn + E is no default binding, yet both edges of E are swallowed while Fn is in use. The
        // next row shows the same keys passing without an Fn binding.
        QTest::newRow("fn E") << "defaults" << false << "+fn v14 ^14" << "swallow swallow swallow";
        QTest::newRow("fn E when fn is not in use") << "plain" << false << "+fn v14 ^14" << "pass pass pass";
        // Only the key-down is withheld when the session accepts the cancel. The key-up passes
        // whatever the answer was.
        QTest::newRow("escape, session cancelled") << "defaults" << true << "v53 ^53" << "swallow pass";
        QTest::newRow("escape, nothing to cancel") << "defaults" << false << "v53 ^53" << "pass pass";
        // The keys match the ask binding, but the tap must let them through because the registered
        // hot key reports this chord.
        QTest::newRow("plain binding is the hot key's") << "plain" << false << "+lcmd +lshift v0 ^0" << "pass pass pass pass";
        QTest::newRow("sided, the named side") << "sided" << false << "+lopt v40 ^40" << "pass swallow swallow";
        QTest::newRow("sided, the other side") << "sided" << false << "+ropt v40 ^40" << "pass pass pass";
        // Holding the right Option as well breaks the match, so the side test is for exactly the
        // named side and not for "at least" that side.
        QTest::newRow("sided, both sides") << "sided" << false << "+lopt +ropt v40 ^40" << "pass pass pass pass";
        // Fn passes on its own because the binding needs key 2. Once key 2 has been pressed, its
        // key-up and the release of Fn belong to the chord and are swallowed.
        QTest::newRow("dictate key") << "dictateKey" << false << "+fn v2 ^2 -fn" << "pass swallow swallow swallow";
        // A key-up is swallowed only as the partner of a matched key-down. Without one it passes,
        // so the window never misses the release of a key it saw go down.
        QTest::newRow("dictate key up alone is not") << "dictateKey" << false << "+fn ^2" << "pass pass";
    }

    void swallowOrPass()
    {
        QFETCH(QString, bindings);
        QFETCH(bool, cancelAnswer);
        QFETCH(QString, script);
        QFETCH(QString, verdicts);
        ShortcutFixture f(bindingSet(bindings));
        // Set before any key is played, since the verdict on Escape depends on it.
        f.sessionCancelAnswer = cancelAnswer;
        f.start();
        QCOMPARE(f.play(script), verdicts);
    }

    // Which action each key press fires, and through which channel.
    void keyBindingsFireActions()
    {
        ShortcutFixture f(bindingSet(QStringLiteral("sided")));
        f.start();
        f.play(QStringLiteral("+lopt v40"));
        // A binding with a main key that the tap handles fires on key-down, before any release.
        QCOMPARE(f.takeCalls(), QStringList{"action:ask"});
        // A repeat triggers nothing; neither does the key-up.
        f.play(QStringLiteral("r40 ^40 -lopt"));
        QCOMPARE(f.takeCalls(), QStringList{});
    }

    void plainBindingFiresThroughItsHotKey()
    {
        ShortcutFixture f(bindingSet(QStringLiteral("plain")));
        // Without hold support this map needs hot keys only, which the authorization status then
        // reports.
        f.holdAllowed = false;
        GlobalShortcutManager &manager = f.start();
        QCOMPARE(manager.authorizationStatus(), ShortcutAuthorizationStatus::hotKeysOnly);
        f.play(QStringLiteral("+lcmd +lshift v17"));
        // The chord seen as ordinary key events must fire nothing. If it did, the action would run
        // twice, once for the keys and once for the hot key.
        QCOMPARE(f.takeCalls(), QStringList{});
        // Number 200 belongs to the translate binding here. Press and release are both sent before
        // the calls are drained, so the test asks for exactly one action from the pair and does
        // not say which edge triggers it.
        f.keyboard.fireHotKey(200, GlobalKeyboard::hotKeyPressed);
        f.keyboard.fireHotKey(200, GlobalKeyboard::hotKeyReleased);
        QCOMPARE(f.takeCalls(), QStringList{"action:translate"});
        // An unknown hot-key number does nothing.
        f.keyboard.fireHotKey(999, GlobalKeyboard::hotKeyPressed);
        QCOMPARE(f.takeCalls(), QStringList{});
    }

    void characterViewerAliasActsAsTheDictateKey()
    {
        ShortcutFixture f;
        f.start();
        f.play(QStringLiteral("+lctrl +lcmd v49"));
        f.advance(1000); // no main-key hold timer for the alias
        QCOMPARE(f.takeCalls(), QStringList{});
        // The alias fires on the release of Space, however long it was held: nothing was reported
        // during the 1000 ms above.
        f.play(QStringLiteral("^49"));
        QCOMPARE(f.takeCalls(), QStringList{"action:dictate"});
    }

    void fnEDoesNotSpoilTheFnTap()
    {
        ShortcutFixture f;
        TestHelpers::LogCapture log;
        f.start();
        // Key 14 is left out of the Fn gesture, so releasing Fn still counts as a tap. Another
        // key, such as key 0 in the stale-modifier test, voids the tap.
        f.play(QStringLiteral("+fn v14 ^14 -fn"));
        QCOMPARE(f.takeCalls(), QStringList{"action:dictate"});
        QVERIFY(log.contains(QStringLiteral("FN-TRACE otherKey src=fnE -> ignored")));
    }

    void escapeAskedOnlyOutsideCapture()
    {
        ShortcutFixture f;
        f.sessionCancelAnswer = true;
        GlobalShortcutManager &manager = f.start();
        f.play(QStringLiteral("v53"));
        // The session is asked once per Escape key-down outside a capture. The count must still be
        // 1 after the second Escape, which the capture consumes.
        QCOMPARE(f.sessionCancelQuestions, 1);
        manager.beginCapture(A::ask, std::nullopt);
        // Swallowed on behalf of the capture, although the session would have said yes too; only
        // the question count tells the two paths apart.
        QCOMPARE(f.play(QStringLiteral("v53")), QStringLiteral("swallow"));
        QCOMPARE(f.sessionCancelQuestions, 1);
        QVERIFY(!manager.capturingAction()); // Escape cancelled the capture instead
    }

    void staleModifierResetsTheGestureInsteadOfVoidingIt()
    {
        ShortcutFixture f;
        TestHelpers::LogCapture log;
        f.start();
        f.play(QStringLiteral("+fn"));
        // A key-down whose flags no longer carry Fn: Fn's release was missed.
        KeyboardEvent stale = f.keyboard.makeEvent(KeyboardEvent::Type::keyDown, 0);
        // Clearing the flags by hand makes the event contradict the Fn press played before it,
        // which is how a lost release shows itself.
        stale.flags = 0;
        f.keyboard.send(stale);
        QVERIFY(log.contains(QStringLiteral("-> dropped-stale")));
        // The gesture was forgotten: the release is no tap.
        f.play(QStringLiteral("-fn"));
        QCOMPARE(f.takeCalls(), QStringList{});
        // A key during a gesture still holding its kinds only voids it.
        log.clear();
        f.play(QStringLiteral("+fn v0 ^0 -fn"));
        // The held value is the sum of the modifier kinds: 16 is Fn alone, as in the bindings
        // trace, where Fn + Shift reads 24.
        QVERIFY(log.contains(QStringLiteral("FN-TRACE otherKey src=key code=char repeat=0 held=16 -> voided")));
        QCOMPARE(f.takeCalls(), QStringList{});
    }

    void mediaKeyVoidsTheTapButNotAStartedHold()
    {
        ShortcutFixture f;
        f.start();
        // A media key during the gesture spoils the tap just as an ordinary key would, so the
        // release fires nothing.
        f.play(QStringLiteral("+fn aux -fn"));
        QCOMPARE(f.takeCalls(), QStringList{});
        // Here Fn is held long enough for the hold to begin, so dictate fires while the key is
        // still down and not on release.
        f.play(QStringLiteral("+fn wait:400"));
        QCOMPARE(f.takeCalls(), QStringList{"action:dictate"});
        // Neither the media key nor another 600 ms may produce a call: the running hold is not
        // stopped, and dictate is not fired again.
        f.play(QStringLiteral("aux wait:600"));
        QCOMPARE(f.takeCalls(), QStringList{});
        // The hold runs on; its release ends it as a cancel (the tap was voided).
        f.play(QStringLiteral("-fn"));
        QCOMPARE(f.takeCalls(), QStringList{"cancel:dictate"});
    }

    void fallbackMonitorsServeAPlainDictateKey()
    {
        ShortcutFixture f(bindingSet(QStringLiteral("plain")));
        // Both switches must be set before start(), which decides between the tap and the
        // monitors.
        f.keyboard.trusted = false; // no tap
        f.holdAllowed = false;
        GlobalShortcutManager &manager = f.start();
        QVERIFY(!manager.dictateEventTapActive());
        // Two monitors are needed because the events of this application and those of other
        // applications arrive separately.
        QCOMPARE(f.keyboard.localMonitorCount(), 1);
        QCOMPARE(f.keyboard.globalMonitorCount(), 1);
        // Extra modifiers are fine on the way down; the way up needs only the same key code.
        KeyboardEvent down = f.keyboard.makeEvent(KeyboardEvent::Type::keyDown, 2);
        down.flags = ModifierFlags::command | ModifierFlags::shift | ModifierFlags::option;
        // The press arrives through the global monitor and the release through the local one. Both
        // feed the same pending press, so the pair still completes when focus moves in between.
        f.keyboard.sendGlobal(down);
        QCOMPARE(f.takeCalls(), QStringList{});
        KeyboardEvent up = f.keyboard.makeEvent(KeyboardEvent::Type::keyUp, 2);
        f.keyboard.sendLocal(up);
        // Dictate fires on the release, even though that event carries none of the binding's
        // modifiers.
        QCOMPARE(f.takeCalls(), QStringList{"action:dictate"});
        // Another key's release does nothing.
        f.keyboard.sendGlobal(down);
        f.keyboard.sendGlobal(f.keyboard.makeEvent(KeyboardEvent::Type::keyUp, 3));
        QCOMPARE(f.takeCalls(), QStringList{});
    }

    void bindingsTrace_data()
    {
        QTest::addColumn<QString>("bindings");
        QTest::addColumn<QString>("trace");
        // Only bindings made of modifiers alone are listed, so ask, which is Fn + Space, is
        // absent. The number after m is the sum of the modifier kinds: dictate has 16 for Fn, and
        // translate has 16 + 8 = 24 for Fn + Shift.
        QTest::newRow("defaults") << "defaults" << "FN-TRACE bindings dictate=m16s0R,translate=m24s0P,voiceDialog=m18s0P";
        // The trailing blank matters, since the whole log entry is compared.
        QTest::newRow("none") << "plain" << "FN-TRACE bindings ";
    }

    void bindingsTrace()
    {
        QFETCH(QString, bindings);
        QFETCH(QString, trace);
        // Capturing has to begin before start(), because the bindings are traced while the manager
        // starts.
        TestHelpers::LogCapture log;
        ShortcutFixture f(bindingSet(bindings));
        f.start();
        QVERIFY2(log.messages(QStringLiteral("ai.velor.mac.fn-trace")).contains(trace), qPrintable(log.messages().join('\n')));
    }

    // The key-down bookkeeping of the text-delivery service.
    void inputInvalidation_data()
    {
        QTest::addColumn<qint64>("keyCode");
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<bool>("own");
        // True when the key-down must raise the input generation; the time of the key-down is
        // recorded either way.
        QTest::addColumn<bool>("counted");
        using namespace ModifierFlags;
        QTest::newRow("A typed") << qint64(0) << quint64(0) << false << false;
        // Exempt only with Command by itself. Control + A and Option + Command + A below both
        // count.
        QTest::newRow("Command A (select all) stays") << qint64(0) << command << false << false;
        QTest::newRow("Control A") << qint64(0) << control << false << true;
        QTest::newRow("Option Command A") << qint64(0) << (option | command) << false << true;
        QTest::newRow("V typed") << qint64(9) << quint64(0) << false << false;
        QTest::newRow("Shift V typed") << qint64(9) << shift << false << false;
        QTest::newRow("Command V by the user") << qint64(9) << command << false << true;
        // The fromThisProcess mark is what separates this row from the one above; key and flags
        // are identical.
        QTest::newRow("Command V of our own paste") << qint64(9) << command << true << false;
        QTest::newRow("Control V of our own paste") << qint64(9) << control << true << false;
        QTest::newRow("Return") << qint64(36) << quint64(0) << false << true;
        QTest::newRow("Tab") << qint64(48) << quint64(0) << false << true;
        // Shift leaves a letter plain typing, while Option on the same key counts.
        QTest::newRow("K typed") << qint64(40) << shift << false << false;
        QTest::newRow("Option K") << qint64(40) << option << false << true;
        QTest::newRow("Delete") << qint64(51) << quint64(0) << false << false;
        QTest::newRow("Control Delete") << qint64(51) << control << false << true;
        // The event carries the Fn flag instead of Control, so it must count like the Control row
        // above even though the Control bit is missing.
        QTest::newRow("Right Ctrl Delete reaches the window as Control") << qint64(51) << function << false << true;
        QTest::newRow("Forward Delete with control") << qint64(117) << control << false << true;
        QTest::newRow("an arrow") << qint64(123) << quint64(0) << false << true;
    }

    void inputInvalidation()
    {
        QFETCH(qint64, keyCode);
        QFETCH(quint64, flags);
        QFETCH(bool, own);
        QFETCH(bool, counted);
        // The plain set keeps the tap from swallowing these keys. That matters because a swallowed
        // key never reaches the bookkeeping.
        ShortcutFixture f(bindingSet(QStringLiteral("plain")));
        f.start();
        QVERIFY(f.inputState.noKeyDownYet);
        // Moves the clock away from the start time, so that a stamp taken at start could not pass
        // for the time of this key.
        f.advance(5000);
        KeyboardEvent event = f.keyboard.makeEvent(KeyboardEvent::Type::keyDown, keyCode);
        event.flags = flags;
        event.fromThisProcess = own;
        QCOMPARE(f.keyboard.send(event), GlobalKeyboard::TapVerdict::pass);
        QVERIFY(!f.inputState.noKeyDownYet);
        QCOMPARE(f.inputState.lastKeyDownUptime, Clock::shared().uptimeSeconds());
        // One event is sent, so the generation is 1 if the key counted and 0 otherwise.
        QCOMPARE(f.inputState.inputGeneration, counted ? 1 : 0);
    }

    void swallowedKeysAreNotBookkept()
    {
        ShortcutFixture f;
        f.start();
        // Space goes down here, but it is swallowed for the ask binding and never reaches the
        // window, so it must not count as user input.
        f.play(QStringLiteral("+fn v49 ^49 -fn"));
        QVERIFY(f.inputState.noKeyDownYet);
    }

    // The first key of a chord that can end in a binding with a main key is reported with its time
    // (the main key's grab takes the focus from the window the user types in while it is down), and
    // the chord's end once every key of it is up, each after what the keys triggered before it.
    void chordKeysAreReported_data()
    {
        // A lone dot in a script is a checkpoint and not a key. It shows up in the expected text
        // too, which fixes between which steps a report arrived. The number in down@N is
        // milliseconds since start.
        QTest::addColumn<QString>("bindings");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected");
        // Defaults: Fn + Space asks, Fn alone dictates, Fn + Shift translates (no main key).
        QTest::newRow("fn space, space let go first") << "" << "+fn wait:30 v49 . ^49 -fn ." << "down@0 . up";
        // The order of release does not matter: the chord ends with the last key up, here Space,
        // so nothing is reported at the first release.
        QTest::newRow("fn let go before space") << "" << "+fn v49 -fn . ^49 ." << "down@0 . up";
        // Fn could still lead to Fn + Space, so it is reported at once, and its end is reported
        // although the main key never came.
        QTest::newRow("fn alone: it begins the ask's chord") << "" << "+fn wait:200 -fn ." << "down@0 up";
        QTest::newRow("shift begins no binding with a main key") << "" << "+lshift v0 ^0 -lshift ." << "";
        // The second press starts a new chord with its own time: 50 ms had passed, hence down@50
        // rather than down@0.
        QTest::newRow("the next press begins anew") << "" << "+fn -fn wait:50 +fn -fn ." << "down@0 up down@50 up";
        // Ctrl + Alt + K asks.
        QTest::newRow("ctrl then alt: one chord") << "chord" << "+lctrl wait:10 +lopt v40 . ^40 -lopt -lctrl ." << "down@0 . up";
        // The time is that of the first key, 7 ms after start. Letting go of Control reports
        // nothing because Option is still down.
        QTest::newRow("alt first") << "chord" << "wait:7 +lopt +lctrl v40 ^40 -lctrl . -lopt ." << "down@7 . up";
        QTest::newRow("fn begins nothing then") << "chord" << "+fn -fn ." << "";
    }
    void chordKeysAreReported()
    {
        QFETCH(QString, bindings);
        QFETCH(QString, script);
        QFETCH(QString, expected);
        ShortcutFixture f(bindings == QLatin1String("chord") ? ShortcutMap{{A::ask, {shortcutOf(40, M::control | M::option)}}}
                                                              : ShortcutMap{});
        f.start();
        // The clock counts in nanoseconds, so reports are taken relative to this value and divided
        // by 1,000,000: a difference of 7,000,000 becomes down@7.
        const qint64 origin = Clock::shared().uptime().count();
        QStringList seen;
        for (const QString &step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (step != QLatin1String(".")) {
                f.play(step);
                continue;
            }
            (void)f.takeCalls();
            // Taking the list and leaving an empty one behind keeps each checkpoint to the reports
            // made since the last.
            for (const QString &chord : std::exchange(f.shortcutKeys, {})) {
                // A report with a time marks the start of a chord; one without it is its end and
                // is copied as it is.
                const qsizetype at = chord.indexOf(QLatin1Char('@'));
                seen << (at < 0 ? chord : QStringLiteral("down@%1").arg((chord.mid(at + 1).toLongLong() - origin) / 1'000'000));
            }
            seen << QStringLiteral(".");
        }
        // Trailing checkpoints carry no information, so the expected texts leave them out: "down@0
        // . up ." is compared as "down@0 . up".
        while (!seen.isEmpty() && seen.last() == QLatin1String("."))
            seen.removeLast();
        QCOMPARE(seen.join(QLatin1Char(' ')), expected);
    }

    // This process's own keys (the paste's Ctrl + V) begin no chord; the user's Ctrl does.
    void ownKeysBeginNoChord()
    {
        ShortcutFixture f({{A::ask, {shortcutOf(40, M::control | M::option)}}});
        f.start();
        KeyboardEvent event;
        event.type = KeyboardEvent::Type::flagsChanged;
        event.keyCode = VirtualKey::leftControl;
        event.flags = ModifierFlags::control | ModifierFlags::leftControl;
        // This mark stays set for both the press and the release below, so neither may be taken
        // for the user's Control key.
        event.fromThisProcess = true;
        f.keyboard.send(event);
        event.flags = 0;
        f.keyboard.send(event);
        (void)f.takeCalls();
        QVERIFY(f.shortcutKeys.isEmpty());
        f.play(QStringLiteral("+lctrl -lctrl"));
        (void)f.takeCalls();
        // The same key from the user gives two reports, the start and the end of a chord.
        QCOMPARE(f.shortcutKeys.size(), 2);
    }

};

VELOR_TEST(KeyEventInterpretationTest)
#include "KeyEventInterpretationTest.moc"
