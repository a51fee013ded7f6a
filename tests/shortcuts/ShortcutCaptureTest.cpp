/*
 * Runs a shortcut manager against the fixture's keyboard, session and preferences to check how
 * bindings are captured, refused, removed and reset. Each test builds its own fixture, optionally
 * with starting bindings, and calls start() before anything else on the manager. A capture is
 * opened for an action and a slot, then key events reach it through the event tap or the window's
 * local monitor. The outcome is read from the bindings, the notice and the verdict that says
 * whether a key was swallowed. No bindings or captures carry over between tests.
 */
#include "ShortcutFixture.h"

#include "support/TestHelpers.h"
#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QWindow>
#include <QtTest>

namespace {

using M = ShortcutModifiers;
using S = ModifierSides;
using A = ShortcutAction;
using List = QList<KeyboardShortcut>;

// Writes bindings in slot order as code/modifiers/sides, so Command on code 40 reads "40/1/-". An
// empty list gives an empty string.
QString describe(const List &list)
{
    QStringList items;
    for (const KeyboardShortcut &s : list)
        items << QStringLiteral("%1/%2/%3").arg(s.keyCode).arg(s.modifiers.rawValue).arg(s.sides ? QString::number(s.sides->rawValue) : QStringLiteral("-"));
    return items.join(QLatin1Char(','));
}

// Puts the action's name before the text, so a comparison also catches a notice attached to the
// wrong action. No notice gives an empty string.
QString noticeText(const GlobalShortcutManager &manager)
{
    const auto &notice = manager.captureNotice();
    return notice ? notice->action.rawValue() + QLatin1Char(':') + notice->text : QString();
}

} // namespace

class ShortcutCaptureTest : public QObject {
    Q_OBJECT

    // Texts are checked in simplified Chinese, where each is its own key.
    TestHelpers::L10nScope m_language{AppLanguage::simplifiedChinese};

private Q_SLOTS:
    void whichSlotIsCaptured()
    {
        ShortcutFixture f;
        GlobalShortcutManager &manager = f.start();
        QVERIFY(!manager.isCapturing(A::ask, std::nullopt));
        // An absent slot means a new binding is being added. It is not the same as slot 0, and
        // isCapturing matches the exact choice.
        manager.beginCapture(A::ask, std::nullopt);
        QVERIFY(manager.isCapturing(A::ask, std::nullopt));
        QVERIFY(!manager.isCapturing(A::ask, 0));
        QVERIFY(!manager.isCapturing(A::dictate, std::nullopt));
        // Starting a second capture without cancelling replaces the first one.
        manager.beginCapture(A::ask, 0);
        QVERIFY(!manager.isCapturing(A::ask, std::nullopt));
        QVERIFY(manager.isCapturing(A::ask, 0));
        QVERIFY(!manager.isCapturing(A::ask, 1));
        QCOMPARE(f.keyboard.localMonitorCount(), 2); // the capture's and the dictate key's
        manager.cancelCapture();
        QVERIFY(!manager.capturingAction() && !manager.capturingShortcutIndex());
        QCOMPARE(f.keyboard.localMonitorCount(), 1);
    }

    // Key events during a capture, through the tap.
    void captureFromKeys_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("slot"); // -1: add a binding
        // A script lists events in order: + and - press and release a modifier, v and ^ press and
        // release a key by its code, and aux is a media key. The verdicts column holds one word
        // per event.
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("verdicts");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("notice");
        // Releasing Option commits the whole chord although Control is still down. Modifiers 6 is
        // Control 2 plus Option 4, and sides 5 is left Control 1 plus left Option 4.
        QTest::newRow("left control, left option, option up")
            << "ask" << 0 << "+lctrl +lopt -lopt" << "swallow swallow swallow" << "-1/6/5" << "";
        // The binding is stored and a notice appears as well, so a notice does not by itself mean
        // a refusal.
        QTest::newRow("left shift alone")
            << "ask" << 0 << "+lshift -lshift" << "swallow swallow" << "-1/8/16"
            << "ask:输入法也用 Shift 切换中英文的话，会跟着一起切换，可以在输入法设置里关掉";
        // With both Command keys held neither side is distinctive, so the binding is stored
        // without sides.
        QTest::newRow("both commands") << "ask" << 0 << "+lcmd +rcmd -rcmd -lcmd" << "swallow swallow swallow swallow" << "-1/1/-" << "";
        // Fn is already dictate's own key; capturing it again for the same action is no conflict.
        QTest::newRow("fn") << "dictate" << 0 << "+fn -fn" << "swallow swallow" << "-1/16/-" << "";
        // A letter without modifiers is passed on, and ask keeps its default of Space with Fn.
        QTest::newRow("a plain letter types") << "ask" << 0 << "v40 ^40" << "pass pass" << "49/16/-" << "";
        // A main key with a modifier commits on key down, without waiting for a release. The side
        // is not recorded, even though it was the left Command key.
        QTest::newRow("command letter taken at once") << "ask" << 0 << "+lcmd v40" << "swallow swallow" << "40/1/-" << "";
        QTest::newRow("added as a new slot") << "ask" << -1 << "+lcmd v40" << "swallow swallow" << "49/16/-,40/1/-" << "";
        QTest::newRow("a slot past the end is added") << "ask" << 5 << "+lcmd v40" << "swallow swallow" << "49/16/-,40/1/-" << "";
        // The gesture is swallowed although the binding is refused, and ask keeps what it had.
        QTest::newRow("already dictate's") << "ask" << 0 << "+fn -fn" << "swallow swallow" << "49/16/-"
                                           << "ask:这个键已经绑给「听写」了";
        QTest::newRow("escape") << "ask" << 0 << "v53" << "swallow" << "49/16/-" << "";
        QTest::newRow("refine ignores modifiers") << "refine" << -1 << "+lctrl -lctrl" << "swallow swallow" << "" << "";
        // The media key is passed on but spoils the gesture, so releasing Control afterwards
        // commits nothing.
        QTest::newRow("a media key aborts the modifier gesture")
            << "ask" << 0 << "+lctrl aux -lctrl" << "swallow pass swallow" << "49/16/-" << "";
    }

    void captureFromKeys()
    {
        QFETCH(QString, action);
        QFETCH(int, slot);
        QFETCH(QString, script);
        QFETCH(QString, verdicts);
        QFETCH(QString, stored);
        QFETCH(QString, notice);
        // Dictate keeps Fn; ask is the one being edited.
        ShortcutFixture f;
        GlobalShortcutManager &manager = f.start();
        const ShortcutAction target = *ShortcutAction::fromRawValue(action);
        manager.beginCapture(target, slot < 0 ? std::nullopt : std::optional<int>(slot));
        QCOMPARE(f.play(script), verdicts);
        // Refine has no expected bindings in the table, so its rows check verdicts, notice and
        // calls alone.
        if (target != A::refine)
            QCOMPARE(describe(manager.bindings(target)), stored);
        QCOMPARE(noticeText(manager), notice);
        QCOMPARE(f.takeCalls(), QStringList{}); // nothing fires during a capture
    }

    void aCommittedBindingIsSavedAndRegistered()
    {
        ShortcutFixture f;
        GlobalShortcutManager &manager = f.start();
        manager.beginCapture(A::translate, 0);
        f.play(QStringLiteral("+lcmd +lshift v17"));
        QVERIFY(!manager.capturingAction());
        QVERIFY(f.keyboard.hotKeyWithId(200));
        // Read back from the preferences, not from the manager, to show that the commit was saved.
        // Modifiers 9 is Command 1 plus Shift 8.
        QCOMPARE(describe(GlobalShortcutManager::loadShortcuts(*f.preferences).at(A::translate)), QStringLiteral("17/9/-"));
        // Capture is over: the same keys now fire the action through its hot key.
        f.play(QStringLiteral("^17 -lshift -lcmd"));
        // Id 200 belongs to translate's new binding, as the call recorded below shows.
        f.keyboard.fireHotKey(200, GlobalKeyboard::hotKeyPressed);
        QCOMPARE(f.takeCalls(), QStringList{"action:translate"});
    }

    void resetToDefault()
    {
        // Ask starts with modifiers 24, Fn 16 plus Shift 8, which is exactly translate's default.
        // Dictate gets two bindings so that a reset has more than one to replace.
        ShortcutFixture f({{A::ask, {shortcutOf(-1, M::function | M::shift)}},
                           {A::translate, {shortcutOf(17, M::command)}},
                           {A::dictate, {shortcutOf(2, M::command), shortcutOf(3, M::command)}}});
        GlobalShortcutManager &manager = f.start();
        // Translate's default (Fn + Shift) is ask's now: refused, nothing changes.
        manager.resetToDefault(A::translate);
        QCOMPARE(noticeText(manager), QStringLiteral("translate:这个键已经绑给「说说」了"));
        QCOMPARE(describe(manager.bindings(A::translate)), QStringLiteral("17/1/-"));
        // Dictate's default is free: all its bindings become that one.
        manager.resetToDefault(A::dictate);
        // A successful reset also clears the notice left by the refused one.
        QVERIFY(!manager.captureNotice());
        QCOMPARE(describe(manager.bindings(A::dictate)), QStringLiteral("-1/16/-"));
        QCOMPARE(describe(GlobalShortcutManager::loadShortcuts(*f.preferences).at(A::dictate)), QStringLiteral("-1/16/-"));
    }

    void resetIgnoresSides()
    {
        // Dictate holds Fn with left Shift. Translate's default names no side and so takes in the
        // left key, which makes the reset collide.
        ShortcutFixture f({{A::dictate, {shortcutOf(-1, M::function | M::shift, S::leftShift)}},
                           {A::translate, {shortcutOf(17, M::command)}}});
        GlobalShortcutManager &manager = f.start();
        manager.resetToDefault(A::translate);
        QCOMPARE(noticeText(manager), QStringLiteral("translate:这个键已经绑给「听写」了"));
        // The capture rule compares the sides both name.
        QVERIFY(!manager.conflictMessage(shortcutOf(-1, M::function | M::shift, S::rightShift), A::translate));
        // Without a side the candidate covers left Shift too and conflicts, while right Shift in
        // the check above does not.
        QVERIFY(manager.conflictMessage(shortcutOf(-1, M::function | M::shift), A::translate));
    }

    void conflictMessage()
    {
        ShortcutFixture f;
        GlobalShortcutManager &manager = f.start();
        QCOMPARE(manager.conflictMessage(shortcutOf(-1, M::function), A::ask), QStringLiteral("这个键已经绑给「听写」了"));
        // An action's own bindings are left out of the check, so it can be given its current key
        // again.
        QVERIFY(!manager.conflictMessage(shortcutOf(-1, M::function), A::dictate));
    }

    void removeShortcut()
    {
        ShortcutFixture f({{A::ask, {shortcutOf(40, M::command), shortcutOf(41, M::command)}}});
        GlobalShortcutManager &manager = f.start();
        // A binding the action does not have: nothing changes, the notice stays.
        manager.resetToDefault(A::translate); // conflicts with nothing here; clears the notice
        // Commits directly, without a capture or key events, to leave a notice standing for the
        // checks below.
        manager.commitCapturedShortcut(shortcutOf(-1, M::function), A::ask, std::nullopt); // refused: dictate's
        const QString notice = noticeText(manager);
        QVERIFY(!notice.isEmpty());
        manager.removeShortcut(shortcutOf(42, M::command), A::ask);
        QCOMPARE(noticeText(manager), notice);
        // The binding is found by its value, not by slot, and the one behind it moves up. A
        // removal that succeeds clears the notice.
        manager.removeShortcut(shortcutOf(40, M::command), A::ask);
        QCOMPARE(describe(manager.bindings(A::ask)), QStringLiteral("41/1/-"));
        QVERIFY(!manager.captureNotice());
        // Removing the last binding restores the default.
        manager.removeShortcut(shortcutOf(-1, M::function | M::control), A::voiceDialog);
        QCOMPARE(describe(manager.bindings(A::voiceDialog)), QStringLiteral("-1/18/-"));
    }

    void removingWhileReplacingASlotEndsTheCapture()
    {
        ShortcutFixture f({{A::ask, {shortcutOf(40, M::command), shortcutOf(41, M::command)}}});
        GlobalShortcutManager &manager = f.start();
        // Replacing slot 1 (Super + ;) while slot 0 is removed would otherwise replace nothing or the wrong one.
        manager.beginCapture(A::ask, 1);
        manager.removeShortcut(shortcutOf(40, M::command), A::ask);
        QVERIFY(!manager.capturingAction());
        // With the capture over, these keys must not be stored: ask still holds just code 41.
        f.play(QStringLiteral("+lcmd v43"));
        QCOMPARE(describe(manager.bindings(A::ask)), QStringLiteral("41/1/-"));
        // Adding a binding is not disturbed by a removal.
        manager.beginCapture(A::ask, std::nullopt);
        // This takes away ask's last configured binding, yet the capture goes on because it refers
        // to no existing slot.
        manager.removeShortcut(shortcutOf(41, M::command), A::ask);
        QVERIFY(manager.isCapturing(A::ask, std::nullopt));
    }

    void focusLossEndsTheCapture()
    {
        ShortcutFixture f;
        GlobalShortcutManager &manager = f.start();
        manager.beginCapture(A::ask, 0);
        Q_EMIT f.session.applicationDidResignActive();
        QVERIFY(!manager.capturingAction());

        QWindow settings;
        // Set before beginCapture, so that the capture has a window to watch.
        f.session.window = &settings;
        manager.beginCapture(A::ask, 0);
        // Emitted by hand while the window has never been shown and is therefore not active.
        Q_EMIT settings.activeChanged(); // the settings window lost the keyboard
        QVERIFY(!manager.capturingAction());
        settings.show();
        manager.beginCapture(A::ask, 0);
        settings.close();
        QVERIFY(!manager.capturingAction());
        // Observers are gone with the capture: a later signal touches nothing.
        manager.beginCapture(A::dictate, std::nullopt);
        manager.cancelCapture();
        // The session has no window now, so a connection left over from the earlier captures is
        // the one thing that could let the signal below end this capture.
        f.session.window.clear();
        manager.beginCapture(A::ask, std::nullopt);
        Q_EMIT settings.activeChanged();
        QVERIFY(manager.capturingAction());
    }

    void localMonitorCapturesWithoutTheTap()
    {
        ShortcutFixture f;
        // Without trust the tap is unavailable, so the window's local monitor has to do the
        // capturing itself.
        f.keyboard.trusted = false;
        GlobalShortcutManager &manager = f.start();
        manager.beginCapture(A::ask, 0);
        KeyboardEvent letter = f.keyboard.makeEvent(KeyboardEvent::Type::keyDown, 40);
        QCOMPARE(f.keyboard.sendLocal(letter), GlobalKeyboard::TapVerdict::pass);
        // The same key event as before, now with Command held: the first was passed on to the
        // window, this one is swallowed and committed.
        letter.flags = ModifierFlags::command | ModifierFlags::leftCommand;
        QCOMPARE(f.keyboard.sendLocal(letter), GlobalKeyboard::TapVerdict::swallow);
        QCOMPARE(describe(manager.bindings(A::ask)), QStringLiteral("40/1/-"));
        QVERIFY(!manager.capturingAction());
    }

    void localMonitorLeavesCapturingToAnActiveTap()
    {
        ShortcutFixture f;
        GlobalShortcutManager &manager = f.start();
        manager.beginCapture(A::ask, 0);
        // The window's copy of a modifier change arrives first; the tap's copy does the capturing.
        KeyboardEvent control = f.keyboard.makeEvent(KeyboardEvent::Type::flagsChanged, VirtualKey::leftControl);
        control.flags = ModifierFlags::control | ModifierFlags::leftControl;
        // The local copy is swallowed so the window does not react to it, but it must not advance
        // the capture.
        QCOMPARE(f.keyboard.sendLocal(control), GlobalKeyboard::TapVerdict::swallow);
        f.play(QStringLiteral("+lctrl +lopt"));
        KeyboardEvent option = control;
        option.flags |= ModifierFlags::option | ModifierFlags::leftOption;
        f.keyboard.sendLocal(option);
        f.keyboard.sendLocal(control); // a late copy of an earlier change must not commit early
        QVERIFY(manager.capturingAction());
        // The tap's own release of Option commits the full chord, Control 2 plus Option 4, with
        // the left sides 1 plus 4.
        f.play(QStringLiteral("-lopt"));
        QCOMPARE(describe(manager.bindings(A::ask)), QStringLiteral("-1/6/5"));
        // With the capture over, the window gets its keys again.
        KeyboardEvent letter = f.keyboard.makeEvent(KeyboardEvent::Type::keyDown, 40);
        QCOMPARE(f.keyboard.sendLocal(letter), GlobalKeyboard::TapVerdict::pass);
    }
};

// As the Q_OBJECT class lives in this .cpp file, its .moc is included after the class.
VELOR_TEST(ShortcutCaptureTest)
#include "ShortcutCaptureTest.moc"
