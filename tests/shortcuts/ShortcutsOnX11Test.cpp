// The shortcut manager on a real X server: keys typed with xdotool become actions. Press lengths
// are measured on the fake clock, which the test moves between the real key events, so a 0.3 s tap
// and a 0.5 s hold are exactly that, however busy the machine is. Right Ctrl is pressed by its X key
// code, 105: xdotool's "keydown Control_R" presses Left Ctrl along with it.
#include "ShortcutFixture.h"

#include "shortcuts/GlobalShortcutManager.h"

#include "platform/keyboard/linux/X11GlobalKeyboard.h"
#include "platform/preferences/Preferences.h"

#include "fakes/FakeSessionEvents.h"
#include "fakes/FakeTime.h"
#include "support/PrivateXServer.h"
#include "support/TestHelpers.h"
#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <xcb/xcb.h>

namespace {

using M = ShortcutModifiers;
using A = ShortcutAction;

} // namespace

// One X server serves the whole class, while each test builds its own Session, so stored bindings,
// recorded calls and captured log lines never carry over from one test to the next.
class ShortcutsOnX11Test : public QObject {
    Q_OBJECT

    // Texts are checked in simplified Chinese, where each is its own key.
    TestHelpers::L10nScope m_language{AppLanguage::simplifiedChinese};

    std::unique_ptr<PrivateXServer> m_x;

    // Everything one test needs, wired together. The order of the members matters: the fake clock
    // is built first and goes last, and the keyboard and session events outlive the manager that
    // was given them.
    struct Session {
        explicit Session(const QByteArray &display, const ShortcutMap &stored = {})
            : keyboard(display)
        {
            // The bindings are stored in the standard preferences before the manager exists, so
            // that they are already there when it registers its hot keys.
            Preferences::setStandard(preferences.get());
            ShortcutFixture::storeBindings(stored, *preferences);
            manager = std::make_unique<GlobalShortcutManager>(keyboard, session);
            manager->canStartHold = [] { return true; };
            // All three callbacks write to one list, each with its own prefix, so a single
            // comparison checks kind, action and order: a finished hold reads "action:dictate",
            // "finish:dictate".
            manager->onHoldFinish = [this](ShortcutAction a) { calls << QStringLiteral("finish:") + a.rawValue(); };
            manager->onHoldCancel = [this](ShortcutAction a) { calls << QStringLiteral("cancel:") + a.rawValue(); };
            manager->start([this](ShortcutAction a) { calls << QStringLiteral("action:") + a.rawValue(); });
        }
        ~Session()
        {
            // The manager goes first because its callbacks append to `calls`, which is declared
            // after it and would otherwise be destroyed before it. The standard preferences are
            // unset while the object they point to is still alive.
            manager.reset();
            Preferences::setStandard(nullptr);
        }

        FakeTimeScope time;
        std::unique_ptr<Preferences> preferences = Preferences::inMemory();
        X11GlobalKeyboard keyboard;
        FakeSessionEvents session;
        std::unique_ptr<GlobalShortcutManager> manager;
        QStringList calls;
        // Capturing begins before the constructor's body runs, so the lines logged while hot keys
        // are registered are in it.
        TestHelpers::LogCapture log;

        // Waits until the manager has seen Right Ctrl go down or up.
        bool sawFn(const QString &state)
        {
            // The spaces on both sides make the fragment match the whole field, not the beginning
            // of a longer value.
            const QString fragment = QStringLiteral(" fn=") + state + QLatin1Char(' ');
            QElapsedTimer waited;
            waited.start();
            // Bounded by real time, as the key event comes from the X server; the fake clock
            // stands still here.
            while (waited.elapsed() < 5000) {
                for (const QString &line : log.tagged(QStringLiteral("FN-TRACE flags code=63"))) {
                    if (line.contains(fragment)) {
                        // Clearing makes the next call wait for a new event. Without it, the
                        // second wait for "down" in rightCtrlTapAndHold would be met by the line
                        // of the first press. Checks of other log lines must therefore come before
                        // this call.
                        log.clear();
                        return true;
                    }
                }
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            return false;
        }
    };

    // The key stays down on the shared server until release() is called for it.
    bool press(const QString &key) { return m_x->xdotool({QStringLiteral("keydown"), key}); }
    bool release(const QString &key) { return m_x->xdotool({QStringLiteral("keyup"), key}); }

private Q_SLOTS:
    void initTestCase()
    {
        m_x = std::make_unique<PrivateXServer>();
        // A skip in initTestCase skips every test of the class, so the tests can use `m_x` without
        // checking it.
        if (!m_x->isRunning())
            QSKIP("Xvfb did not start: the shortcut tests on X11 need it (scripts/test installs it)");
    }

    void cleanupTestCase() { m_x.reset(); }

    void rightCtrlTapAndHold()
    {
        Session s(m_x->display());
        QCOMPARE(s.manager->authorizationStatus(), ShortcutAuthorizationStatus::listening);
        // A 0.3 s tap.
        QVERIFY(press(QStringLiteral("105")));
        // The clock may move only after the manager has seen the press. If it moved earlier, the
        // press would start at the later time and measure too short.
        QVERIFY(s.sawFn(QStringLiteral("down")));
        s.time.advance(std::chrono::milliseconds(300));
        // Nothing may happen while the key is still down: at 0.3 s this could yet become a hold,
        // so only the release decides.
        QCOMPARE(s.calls, QStringList{});
        QVERIFY(release(QStringLiteral("105")));
        QTRY_COMPARE_WITH_TIMEOUT(s.calls, QStringList{"action:dictate"}, TestHelpers::kSettleTimeoutMs);
        // A 0.5 s hold: started at 0.4 s, finished at the release.
        s.calls.clear();
        QVERIFY(press(QStringLiteral("105")));
        QVERIFY(s.sawFn(QStringLiteral("down")));
        s.time.advance(std::chrono::milliseconds(500));
        // No waiting here: the step of 500 ms passes the 0.4 s mark, and the action has been
        // recorded by the time advance() returns.
        QCOMPARE(s.calls, QStringList{"action:dictate"});
        QVERIFY(release(QStringLiteral("105")));
        QTRY_COMPARE_WITH_TIMEOUT(s.calls, (QStringList{"action:dictate", "finish:dictate"}), TestHelpers::kSettleTimeoutMs);
    }

    void rightCtrlChordsAndKeys()
    {
        Session s(m_x->display());
        // Right Ctrl + Space asks.
        QVERIFY(press(QStringLiteral("105")));
        QVERIFY(s.sawFn(QStringLiteral("down")));
        QVERIFY(m_x->xdotool({QStringLiteral("key"), QStringLiteral("space")}));
        QTRY_COMPARE_WITH_TIMEOUT(s.calls, QStringList{"action:ask"}, TestHelpers::kSettleTimeoutMs);
        QVERIFY(release(QStringLiteral("105")));
        QVERIFY(s.sawFn(QStringLiteral("up")));
        // Right Ctrl + Shift translates, on press; Right Ctrl + Left Ctrl opens the voice dialog.
        QVERIFY(m_x->xdotool({QStringLiteral("keydown"), QStringLiteral("105"), QStringLiteral("keydown"), QStringLiteral("50"),
                              QStringLiteral("keyup"), QStringLiteral("50"), QStringLiteral("keyup"), QStringLiteral("105"),
                              QStringLiteral("keydown"), QStringLiteral("105"), QStringLiteral("keydown"), QStringLiteral("37"),
                              QStringLiteral("keyup"), QStringLiteral("37"), QStringLiteral("keyup"), QStringLiteral("105")}));
        // The list keeps growing through the test. Comparing all of it also shows that releasing
        // Right Ctrl after a chord added no "action:dictate".
        QTRY_COMPARE_WITH_TIMEOUT(s.calls, (QStringList{"action:ask", "action:translate", "action:voiceDialog"}), TestHelpers::kSettleTimeoutMs);
        // Right Ctrl with a letter is the application's: no tap.
        QVERIFY(m_x->xdotool({QStringLiteral("keydown"), QStringLiteral("105"), QStringLiteral("key"), QStringLiteral("38"),
                              QStringLiteral("keyup"), QStringLiteral("105")}));
        QVERIFY(s.sawFn(QStringLiteral("up")));
        TestHelpers::processEvents();
        QCOMPARE(s.calls.size(), 3);
    }

    void controlSpaceHotKey()
    {
        // Stored key codes are not X key codes: 49 is displayed as Ctrl+Space here, and the test
        // below stores 17 for the key that X numbers 28.
        Session s(m_x->display(), {{A::translate, {{49, M::control, std::nullopt}}}});
        QVERIFY(s.log.contains(QStringLiteral(
            "MAC-HOTKEY register action=translate keyCode=49 modifiers=2 display=Ctrl+Space status=0 registered=yes")));
        QVERIFY(m_x->xdotool({QStringLiteral("key"), QStringLiteral("ctrl+space")}));
        QTRY_COMPARE_WITH_TIMEOUT(s.calls, QStringList{"action:translate"}, TestHelpers::kSettleTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(s.log.contains(QStringLiteral("MAC-HOTKEY carbon event action=translate kind=6")), TestHelpers::kSettleTimeoutMs);
    }

    void aGrabAnotherClientHoldsIsNotRegistered()
    {
        xcb_connection_t *other = xcb_connect(m_x->display().constData(), nullptr);
        QVERIFY(!xcb_connection_has_error(other));
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
        // X lets only one client grab a given key and modifier on a window. Checking the request
        // waits for the server's answer, so the grab is in force before the Session tries for the
        // same key.
        QVERIFY(!xcb_request_check(other, xcb_grab_key_checked(other, 1, screen->root, XCB_MOD_MASK_CONTROL, 28,
                                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        {
            // The inner scope ends the Session before the other client disconnects, so the key is
            // taken for as long as the manager lives.
            Session s(m_x->display(), {{A::translate, {{17, M::control, std::nullopt}}}});
            QVERIFY(s.log.contains(QStringLiteral(
                "MAC-HOTKEY register action=translate keyCode=17 modifiers=2 display=Ctrl+T status=-9878 registered=no")));
            // A refused registration must leave no entry behind, or an action would be listed for
            // a hot key that was never granted.
            QVERIFY(s.manager->hotKeyActionsByID().empty());
        }
        xcb_disconnect(other);
    }
};

VELOR_TEST(ShortcutsOnX11Test)
#include "ShortcutsOnX11Test.moc"
