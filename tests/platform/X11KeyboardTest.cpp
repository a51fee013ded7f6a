/*
 * Tests the X11 keyboard code from the outside: xdotool types into a private X server, and the
 * tests compare what the tap or hot-key handler heard with what another client's focused window
 * received. Events are flattened into short strings so that whole sequences can be compared, order
 * included. One server is started before the first test and shared by those that need it, so a
 * test has to leave the keys released and the layout as it was. Server events arrive
 * asynchronously, so checks poll with a timeout. The accelerator, key code and local monitor tests
 * at the end do not use the server.
 */
#include "platform/keyboard/linux/SystemKeyBindings.h"
#include "platform/keyboard/linux/X11GlobalKeyboard.h"
#include "platform/keyboard/linux/X11KeyCodes.h"
#include "platform/keyboard/linux/X11KeySender.h"

#include "support/PrivateXServer.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QKeyEvent>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>
#include <QWindow>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

using Verdict = GlobalKeyboard::TapVerdict;

// Key codes are printed in decimal and flags in hex: "down 49 40001" is key 49 with flags 0x40001.
// For systemDefined, the key sits in the bits of data1 above the low 16 and the state in the byte
// below them, so 0x00070A00 reads "aux 7 down"; a state byte other than 0x0A reads as "up".
QString describe(const KeyboardEvent &event)
{
    switch (event.type) {
    case KeyboardEvent::Type::flagsChanged:
        return QStringLiteral("flags %1 %2").arg(event.keyCode).arg(event.flags, 0, 16);
    case KeyboardEvent::Type::keyDown:
        return QStringLiteral("down %1 %2").arg(event.keyCode).arg(event.flags, 0, 16);
    case KeyboardEvent::Type::keyUp:
        return QStringLiteral("up %1 %2").arg(event.keyCode).arg(event.flags, 0, 16);
    case KeyboardEvent::Type::systemDefined:
        return QStringLiteral("aux %1 %2").arg(event.data1 >> 16).arg((event.data1 & 0xFF00) == 0x0A00 ? "down" : "up");
    // Every type not handled above ends up here. The slow-tap tests look for this string to learn
    // that the keyboard switched the tap off.
    default:
        return QStringLiteral("tap off");
    }
}

// A window of another client on the test's display that has the keyboard focus and records the
// keys it receives, as X key codes ("p65" pressed, "r65" released).
class FocusedWindow {
public:
    // When this returns, the window is mapped and has the focus, so a test may type at once. The
    // window must be mapped before it is given the focus, because X refuses the focus to a window
    // that is not viewable.
    explicit FocusedWindow(const QByteArray &display)
    {
        m_connection = xcb_connect(display.constData(), nullptr);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const quint32 mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 200, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
        xcb_map_window(m_connection, m_window);
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, m_window, XCB_CURRENT_TIME);
        // Asking for the focus forces a round trip: the server answers only after handling the
        // earlier requests. Without it, keys typed by xdotool could overtake the map and focus
        // requests and be lost. The reply is allocated by xcb and has to be freed here.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    ~FocusedWindow() { xcb_disconnect(m_connection); }

    // Drains whatever has arrived without blocking and returns everything recorded since the last
    // clear(), not just the new keys. That is why tests can call it repeatedly while polling for a
    // complete sequence.
    QStringList keys()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            // The top bit of response_type only marks events sent with SendEvent, so it is masked
            // off before comparing.
            const quint8 type = event->response_type & 0x7F;
            // The event mask does not keep out everything: the server also sends events such as
            // MappingNotify unasked, for example when the layout changes. They are dropped here
            // but still freed.
            if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                // Press and release events share one layout in xcb, so this cast is right for
                // both; detail is the X key code.
                const auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
                m_keys << (type == XCB_KEY_PRESS ? QStringLiteral("p") : QStringLiteral("r")) + QString::number(key->detail);
            }
            std::free(event);
        }
        return m_keys;
    }
    void clear()
    {
        // Drain first, or events already queued would turn up in the next step's list. Keys the
        // server has yet to send are not covered, so a test waits for its expected sequence before
        // clearing.
        keys();
        m_keys.clear();
    }

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = 0;
    QStringList m_keys;
};

// Counts the presses and releases that still reach a window of this application after the local
// monitors have had their say.
class CountingWindow : public QWindow {
public:
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent *) override { ++keys; }
    void keyReleaseEvent(QKeyEvent *) override { ++keys; }
};

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name.
class X11KeyboardTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateXServer> m_x;

    // Tests share the server but not the keyboard object, so each starts without a tap and with
    // its own counters. Needs the server that initTestCase created.
    std::unique_ptr<X11GlobalKeyboard> makeKeyboard() { return std::make_unique<X11GlobalKeyboard>(m_x->display()); }

private Q_SLOTS:
    void initTestCase()
    {
        m_x = std::make_unique<PrivateXServer>();
        // A skip in initTestCase skips the whole class, including the tests that never talk to the
        // server.
        if (!m_x->isRunning())
            QSKIP("Xvfb did not start: the X11 keyboard tests need it (scripts/test installs it)");
    }

    void cleanupTestCase() { m_x.reset(); }

    // The numbers given to xdotool are X key codes, those in the expected strings are virtual key
    // codes: 65 goes in and 49 comes out. "key" is a press and a release, while "keydown" and
    // "keyup" allow other keys to be typed in between.
    void rawEventsArriveAsVirtualKeys_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("expected");
        // Right Ctrl is reported as key 63 with flag 800000 and without the 40001 that Left Ctrl
        // sets in the next row. Hot keys and interception rely on this difference.
        QTest::newRow("right ctrl carries fn") << QStringList{"keydown", "105", "keyup", "105"}
                                               << QStringList{"flags 63 800000", "flags 63 0"};
        QTest::newRow("left ctrl space") << QStringList{"keydown", "37", "keydown", "65", "keyup", "65", "keyup", "37"}
                                         << QStringList{"flags 59 40001", "down 49 40001", "up 49 40001", "flags 59 0"};
        QTest::newRow("right shift A") << QStringList{"keydown", "62", "key", "38", "keyup", "62"}
                                       << QStringList{"flags 60 20004", "down 0 20004", "up 0 20004", "flags 60 0"};
        // Flags accumulate and are taken away one key at a time: Right Alt adds 80040 to Super's
        // 100008, giving 180048, and its release leaves 100008 again.
        QTest::newRow("super and right alt") << QStringList{"keydown", "133", "keydown", "108", "keyup", "108", "keyup", "133"}
                                             << QStringList{"flags 55 100008", "flags 61 180048", "flags 61 100008", "flags 55 0"};
        QTest::newRow("escape") << QStringList{"key", "Escape"} << QStringList{"down 53 0", "up 53 0"};
        QTest::newRow("F5 and delete") << QStringList{"key", "F5", "key", "Delete"}
                                       << QStringList{"down 96 0", "up 96 0", "down 117 0", "up 117 0"};
        // A media key arrives as a systemDefined event instead of keyDown and keyUp, so its
        // strings have no flags.
        QTest::newRow("a media key") << QStringList{"key", "XF86AudioMute"} << QStringList{"aux 7 down", "aux 7 up"};
    }

    void rawEventsArriveAsVirtualKeys()
    {
        QFETCH(QStringList, keys);
        QFETCH(QStringList, expected);
        auto keyboard = makeKeyboard();
        QVERIFY(keyboard->isAvailable() && keyboard->isTrusted());
        QStringList seen;
        QCOMPARE(keyboard->installTap([&seen](const KeyboardEvent &event) {
            seen << describe(event);
            return Verdict::pass;
        }),
                 std::optional<QString>(QStringLiteral("hid")));
        // Installing a tap and switching it on are separate steps; the tests always do both before
        // typing.
        keyboard->setTapEnabled(true);
        QVERIFY(m_x->xdotool(keys));
        QTRY_COMPARE_WITH_TIMEOUT(seen, expected, TestHelpers::kSettleTimeoutMs);
        // A switched-off tap hears nothing (once the keyboard has read the Shift press and release,
        // it has dropped them).
        keyboard->setTapEnabled(false);
        // The counter also moves while the tap is off. Shift's press and release add two, so
        // waiting for changes + 2 proves both were read before the tap is switched on again;
        // otherwise they could still be pending and slip into the tap.
        const quint64 changes = keyboard->flagsChangedCount();
        QVERIFY(m_x->xdotool({QStringLiteral("keydown"), QStringLiteral("50"), QStringLiteral("keyup"), QStringLiteral("50")}));
        QTRY_COMPARE_WITH_TIMEOUT(keyboard->flagsChangedCount(), changes + 2, TestHelpers::kSettleTimeoutMs);
        keyboard->setTapEnabled(true);
        QVERIFY(m_x->xdotool({QStringLiteral("key"), QStringLiteral("b")}));
        QTRY_COMPARE_WITH_TIMEOUT(seen.last(), QStringLiteral("up 11 0"), TestHelpers::kSettleTimeoutMs);
        // Only the press and release of "b" were added. A Shift event that leaked through while
        // the tap was off would make the count larger.
        QCOMPARE(seen.size(), expected.size() + 2);
    }

    void pointerButtonsButNotTheWheel()
    {
        auto keyboard = makeKeyboard();
        // The counter starts at zero and needs no tap: none is installed in this test.
        QCOMPARE(keyboard->pointerButtonCount(), quint64(0));
        QVERIFY(m_x->xdotool({QStringLiteral("click"), QStringLiteral("1")}));
        QTRY_COMPARE_WITH_TIMEOUT(keyboard->pointerButtonCount(), quint64(1), TestHelpers::kSettleTimeoutMs);
        // The wheel comes first; when the right button has been counted, the wheel was not.
        QVERIFY(m_x->xdotool({QStringLiteral("click"), QStringLiteral("4"), QStringLiteral("click"), QStringLiteral("5"),
                              QStringLiteral("click"), QStringLiteral("3")}));
        QTRY_COMPARE_WITH_TIMEOUT(keyboard->pointerButtonCount(), quint64(2), TestHelpers::kSettleTimeoutMs);
        QVERIFY(m_x->xdotool({QStringLiteral("keydown"), QStringLiteral("50"), QStringLiteral("keyup"), QStringLiteral("50")}));
        // Modifier changes are counted without a tap too, and pointer clicks do not add to them:
        // only the Shift press and release are there.
        QTRY_COMPARE_WITH_TIMEOUT(keyboard->flagsChangedCount(), quint64(2), TestHelpers::kSettleTimeoutMs);
    }

    void hotKeyNeedsItsExactKinds()
    {
        auto keyboard = makeKeyboard();
        FocusedWindow window(m_x->display());
        QStringList hotKeys;
        // Each call is recorded as "id:kind". Ctrl+Space below yields 200:5 for the press and
        // 200:6 for the release.
        QCOMPARE(keyboard->installHotKeyHandler([&](quint32 id, quint32 kind) { hotKeys << QStringLiteral("%1:%2").arg(id).arg(kind); }), 0);
        const auto registration = keyboard->registerHotKey(0x56454C52, 200, VirtualKey::space, GlobalKeyboard::hotKeyControl);
        QCOMPARE(registration.status, 0);
        QVERIFY(registration.reference);
        // Left Ctrl + Space: the hot key takes it, held and repeated or not, and the window never sees Space.
        QVERIFY(m_x->xdotool({QStringLiteral("key"), QStringLiteral("ctrl+space")}));
        QTRY_COMPARE_WITH_TIMEOUT(hotKeys, (QStringList{"200:5", "200:6"}), TestHelpers::kSettleTimeoutMs);
        // Right Ctrl is the Fn kind, not Control: Right Ctrl + Space is no hot key and reaches the window.
        window.clear();
        QVERIFY(m_x->xdotool({QStringLiteral("keydown"), QStringLiteral("105"), QStringLiteral("keydown"), QStringLiteral("65"),
                              QStringLiteral("keyup"), QStringLiteral("65"), QStringLiteral("keyup"), QStringLiteral("105")}));
        // X has a single Control modifier for both Ctrl keys, so the server cannot tell this chord
        // from the registered one. The keyboard has to notice that Right Ctrl is held and hand
        // Space on to the window.
        QTRY_COMPARE_WITH_TIMEOUT(window.keys(), (QStringList{"p105", "p65", "r65", "r105"}), TestHelpers::kSettleTimeoutMs);
        // Checked only after the window has received the whole chord, so the keys have been dealt
        // with by the time the count is read.
        QCOMPARE(hotKeys.size(), 2);
        // Unregistered, the combination is the window's again.
        keyboard->unregisterHotKey(*registration.reference);
        window.clear();
        QVERIFY(m_x->xdotool({QStringLiteral("keydown"), QStringLiteral("37"), QStringLiteral("key"), QStringLiteral("65"),
                              QStringLiteral("keyup"), QStringLiteral("37")}));
        QTRY_COMPARE_WITH_TIMEOUT(window.keys(), (QStringList{"p37", "p65", "r65", "r37"}), TestHelpers::kSettleTimeoutMs);
        QCOMPARE(hotKeys.size(), 2);
    }

    void aCombinationAnotherClientHoldsIsNotRegistered()
    {
        xcb_connection_t *other = xcb_connect(m_x->display().constData(), nullptr);
        QVERIFY(!xcb_connection_has_error(other));
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
        // X key code 28 is the same key as virtual key 17, which is registered below.
        const xcb_keycode_t t = 28;
        // The checked request waits for the server's answer, so the grab is in place before the
        // keyboard tries the same one; a null result means no error. X grants a key combination on
        // a window to only one client, which is what makes the registration below fail.
        QVERIFY(!xcb_request_check(other, xcb_grab_key_checked(other, 1, screen->root, XCB_MOD_MASK_CONTROL, t,
                                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        auto keyboard = makeKeyboard();
        const auto refused = keyboard->registerHotKey(0x56454C52, 201, 17, GlobalKeyboard::hotKeyControl);
        QCOMPARE(refused.status, GlobalKeyboard::hotKeyExistsStatus);
        QVERIFY(!refused.reference);
        // The other client lets the key go; once the server has answered, the key is free.
        QVERIFY(!xcb_request_check(other, xcb_ungrab_key_checked(other, t, screen->root, XCB_MOD_MASK_CONTROL)));
        xcb_disconnect(other);
        // The refused attempt leaves nothing behind: the same id can be registered as soon as the
        // key is free.
        QCOMPARE(keyboard->registerHotKey(0x56454C52, 201, 17, GlobalKeyboard::hotKeyControl).status, 0);
        // A key the keyboard does not have cannot be registered.
        QCOMPARE(keyboard->registerHotKey(0x56454C52, 202, 179, GlobalKeyboard::hotKeyControl).status,
                 GlobalKeyboard::hotKeyParameterStatus);
    }

    void interceptedKeysFollowTheTapsVerdict()
    {
        auto keyboard = makeKeyboard();
        FocusedWindow window(m_x->display());
        bool swallowEscape = false;
        keyboard->installTap([&swallowEscape](const KeyboardEvent &event) {
            // The grab also catches Left Ctrl + Space, so the tap has to test the Fn flag. There
            // is no isKeyDown() test here: press and release are both swallowed.
            if (event.keyCode == VirtualKey::space && (event.flags & ModifierFlags::function))
                return Verdict::swallow;
            // Only the press is answered with swallow, yet the last Escape step expects no "r9"
            // either: the release of a swallowed press is kept from the window as well, so it
            // never sees a release without its press.
            if (event.keyCode == VirtualKey::escape && event.isKeyDown() && swallowEscape)
                return Verdict::swallow;
            return Verdict::pass;
        });
        keyboard->setTapEnabled(true);
        keyboard->setInterceptedKeys({{VirtualKey::space, ModifierFlags::function}, {VirtualKey::escape, 0}});
        // Right Ctrl + Space: swallowed, press and release. Right Ctrl itself goes on.
        QVERIFY(m_x->xdotool({QStringLiteral("keydown"), QStringLiteral("105"), QStringLiteral("key"), QStringLiteral("65"),
                              QStringLiteral("keyup"), QStringLiteral("105")}));
        QTRY_COMPARE_WITH_TIMEOUT(window.keys(), (QStringList{"p105", "r105"}), TestHelpers::kSettleTimeoutMs);
        // Left Ctrl + Space is the same grab, but the tap passes it: replayed to the window.
        window.clear();
        QVERIFY(m_x->xdotool({QStringLiteral("keydown"), QStringLiteral("37"), QStringLiteral("key"), QStringLiteral("65"),
                              QStringLiteral("keyup"), QStringLiteral("37")}));
        QTRY_COMPARE_WITH_TIMEOUT(window.keys(), (QStringList{"p37", "p65", "r65", "r37"}), TestHelpers::kSettleTimeoutMs);
        // Escape: as the tap decides.
        window.clear();
        // The "a" typed afterwards is a marker. Once p38 and r38 have arrived, Escape has been
        // settled, and had it been let through it would stand before them in the list.
        QVERIFY(m_x->xdotool({QStringLiteral("key"), QStringLiteral("Escape"), QStringLiteral("key"), QStringLiteral("a")}));
        QTRY_COMPARE_WITH_TIMEOUT(window.keys(), (QStringList{"p9", "r9", "p38", "r38"}), TestHelpers::kSettleTimeoutMs);
        swallowEscape = true;
        window.clear();
        QVERIFY(m_x->xdotool({QStringLiteral("key"), QStringLiteral("Escape"), QStringLiteral("key"), QStringLiteral("a")}));
        QTRY_COMPARE_WITH_TIMEOUT(window.keys(), (QStringList{"p38", "r38"}), TestHelpers::kSettleTimeoutMs);
        // No longer intercepted: the window gets everything.
        keyboard->setInterceptedKeys({});
        window.clear();
        QVERIFY(m_x->xdotool({QStringLiteral("keydown"), QStringLiteral("105"), QStringLiteral("key"), QStringLiteral("65"),
                              QStringLiteral("keyup"), QStringLiteral("105")}));
        // The tap is still on and still answers swallow for Fn + Space. Space arrives all the
        // same, because a verdict can only hold back keys that are intercepted.
        QTRY_COMPARE_WITH_TIMEOUT(window.keys(), (QStringList{"p105", "p65", "r65", "r105"}), TestHelpers::kSettleTimeoutMs);
    }

    void aSlowTapNeverFreezesTheKeyboard()
    {
        auto keyboard = makeKeyboard();
        FocusedWindow window(m_x->display());
        QStringList seen;
        // The tap answers swallow to everything, but its answer to Escape comes after 1300 ms. The
        // keyboard stops waiting before that and lets the key through, which is why the window
        // still gets p9 and r9.
        keyboard->installTap([&seen](const KeyboardEvent &event) {
            seen << describe(event);
            // An application that hangs longer than the keyboard may wait.
            if (event.keyCode == VirtualKey::escape && event.isKeyDown())
                QThread::msleep(1300);
            return Verdict::swallow;
        });
        keyboard->setTapEnabled(true);
        keyboard->setInterceptedKeys({{VirtualKey::escape, 0}});
        QVERIFY(m_x->xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        // The key went on to its window, and the tap was switched off and told so.
        QTRY_COMPARE_WITH_TIMEOUT(window.keys(), (QStringList{"p9", "r9"}), TestHelpers::kSettleTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(seen.contains(QStringLiteral("tap off")), TestHelpers::kSettleTimeoutMs);
        // Switched off is not the same as removed: the tap stays valid, so enabling it again is
        // enough and it need not be installed a second time.
        QVERIFY(!keyboard->tapIsEnabled());
        QVERIFY(keyboard->tapIsValid());
        keyboard->setTapEnabled(true);
        QVERIFY(keyboard->tapIsEnabled());
    }

    // A press the tap always swallows is kept from the window at once, however long the application
    // takes to hear of it, and so are the repeats of the held key: nothing reaches the window and the
    // tap stays on.
    void aBusyApplicationNeverLetsAnAlwaysSwallowedKeyThrough()
    {
        auto keyboard = makeKeyboard();
        FocusedWindow window(m_x->display());
        QStringList seen;
        keyboard->installTap([&seen](const KeyboardEvent &event) {
            seen << describe(event);
            // Longer than a key may wait for a verdict; the key stays held meanwhile, so it repeats.
            if (event.keyCode == VirtualKey::space && event.isKeyDown())
                QThread::msleep(1300);
            return event.keyCode == VirtualKey::space ? Verdict::swallow : Verdict::pass;
        });
        keyboard->setTapEnabled(true);
        // The third value, true, declares that the tap always swallows this key, so the keyboard
        // can withhold it without waiting for a verdict. Escape in the previous test lacks it, and
        // there the same delay lets the key through and switches the tap off.
        keyboard->setInterceptedKeys({{VirtualKey::space, ModifierFlags::function, true}});
        // Both keys are left down on purpose, so that Space repeats while the tap sleeps.
        QVERIFY(m_x->xdotool({QStringLiteral("keydown"), QStringLiteral("105"), QStringLiteral("keydown"), QStringLiteral("65")}));
        QVERIFY(QTest::qWaitFor([&] { return seen.contains(QStringLiteral("down 49 800000")); }, TestHelpers::kSettleTimeoutMs));
        QVERIFY(m_x->xdotool({QStringLiteral("keyup"), QStringLiteral("65"), QStringLiteral("keyup"), QStringLiteral("105")}));
        // Right Ctrl is released last, so its "r105" marks the end of the input. Only then does
        // the comparison below prove that no Space, repeated or not, got through.
        QVERIFY(QTest::qWaitFor([&] { return window.keys().contains(QStringLiteral("r105")); }, TestHelpers::kSettleTimeoutMs));
        QCOMPARE(window.keys(), (QStringList{"p105", "r105"}));
        QVERIFY2(!seen.contains(QStringLiteral("tap off")), qPrintable(seen.join(QLatin1Char(','))));
        QVERIFY(keyboard->tapIsEnabled());
    }

    // A replayed press's auto-repeats have no raw event, so no verdict will ever come for them: they
    // follow their press to the window at once instead of holding the keyboard until the tap is
    // switched off for being slow.
    void repeatsOfAReplayedKeyGoOnAtOnce()
    {
        auto keyboard = makeKeyboard();
        FocusedWindow window(m_x->display());
        QStringList seen;
        keyboard->installTap([&seen](const KeyboardEvent &event) {
            seen << describe(event);
            return Verdict::pass;
        });
        keyboard->setTapEnabled(true);
        // Left Ctrl + Space shares the grab of Right Ctrl + Space and is passed by the tap.
        keyboard->setInterceptedKeys({{VirtualKey::space, ModifierFlags::function, false}});
        QVERIFY(m_x->xdotool({QStringLiteral("keydown"), QStringLiteral("37"), QStringLiteral("keydown"), QStringLiteral("65")}));
        // One press gives a single "p65", so three of them mean at least two repeats came through.
        // The exact number depends on timing and is not compared.
        QVERIFY(QTest::qWaitFor([&] { return window.keys().count(QStringLiteral("p65")) >= 3; }, TestHelpers::kSettleTimeoutMs));
        QVERIFY(m_x->xdotool({QStringLiteral("keyup"), QStringLiteral("65"), QStringLiteral("keyup"), QStringLiteral("37")}));
        QVERIFY(QTest::qWaitFor([&] { return window.keys().contains(QStringLiteral("r37")); }, TestHelpers::kSettleTimeoutMs));
        QVERIFY2(!seen.contains(QStringLiteral("tap off")), qPrintable(seen.join(QLatin1Char(','))));
        QVERIFY(keyboard->tapIsEnabled());
    }

    void ownKeystrokesAreMarked()
    {
        auto keyboard = makeKeyboard();
        QList<KeyboardEvent> seen;
        keyboard->installTap([&seen](const KeyboardEvent &event) {
            seen << event;
            return Verdict::pass;
        });
        keyboard->setTapEnabled(true);
        X11KeySender sender(m_x->display());
        QVERIFY(sender.postKeystroke(VirtualKey::v, ModifierFlags::control));
        // The chord makes four events: Ctrl down, V down, V up, Ctrl up. That puts the press of V
        // at seen[1], and all four have to carry the mark, the modifier's included.
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 4, TestHelpers::kSettleTimeoutMs);
        QCOMPARE(describe(seen[1]), QStringLiteral("down 9 40001"));
        for (const KeyboardEvent &event : seen)
            QVERIFY(event.fromThisProcess);
        seen.clear();
        // The same chord typed by another process: X key codes 37 and 55 give the same description
        // as above, so fromThisProcess alone tells the two apart.
        QVERIFY(m_x->xdotool({QStringLiteral("keydown"), QStringLiteral("37"), QStringLiteral("key"), QStringLiteral("55"),
                              QStringLiteral("keyup"), QStringLiteral("37")}));
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 4, TestHelpers::kSettleTimeoutMs);
        QCOMPARE(describe(seen[1]), QStringLiteral("down 9 40001"));
        for (const KeyboardEvent &event : seen)
            QVERIFY(!event.fromThisProcess);
    }

    // The paste chord on a Dvorak layout while the user still holds Right Ctrl: the held key is
    // released first, and V goes where the layout has it (the US position of '.').
    void keystrokeFollowsTheLayoutAndReleasesHeldModifiers()
    {
        FocusedWindow window(m_x->display());
        // True only if setxkbmap finished within ten seconds with exit code 0. An empty variant
        // brings back the plain US layout.
        const auto setLayout = [this](const QString &variant) {
            QProcess setxkbmap;
            setxkbmap.start(QStringLiteral("setxkbmap"), {QStringLiteral("-display"), QString::fromLatin1(m_x->display()),
                                                          QStringLiteral("-layout"), QStringLiteral("us"), QStringLiteral("-variant"), variant});
            return setxkbmap.waitForFinished(10'000) && setxkbmap.exitCode() == 0;
        };
        if (QStandardPaths::findExecutable(QStringLiteral("setxkbmap")).isEmpty())
            QSKIP("setxkbmap is not installed");
        QVERIFY(setLayout(QStringLiteral("dvorak")));
        // Runs on every way out, including a failed QVERIFY, which returns early. Later tests use
        // the same server and expect the US layout.
        const auto restore = qScopeGuard([&] { setLayout(QString()); });
        // xdotool never releases this key. The "r105" expected below can therefore only come from
        // the sender.
        QVERIFY(m_x->xdotool({QStringLiteral("keydown"), QStringLiteral("105")}));
        QTRY_COMPARE_WITH_TIMEOUT(window.keys(), QStringList{QStringLiteral("p105")}, TestHelpers::kSettleTimeoutMs);
        window.clear();
        X11KeySender sender(m_x->display());
        QVERIFY(sender.postKeystroke(VirtualKey::v, ModifierFlags::control));
        // Right Ctrl goes up first, then the sender presses its own Left Ctrl (37) around V. V is
        // X key code 60 here; on the US layout it is 55, as in ownKeystrokesAreMarked.
        QTRY_COMPARE_WITH_TIMEOUT(window.keys(), (QStringList{"r105", "p37", "p60", "r60", "r37"}), TestHelpers::kSettleTimeoutMs);
    }

    // Translates modifier flags to the bits X uses for grabs. Control and Fn both become the
    // Control bit, so a grab for one also catches the other. A general flag combined with its left
    // or right variant still gives one bit: shift | rightShift is just Shift.
    void modifierMasksOfThisServer()
    {
        auto keyboard = makeKeyboard();
        using namespace ModifierFlags;
        QCOMPARE(keyboard->modifierMask(control), quint16(XCB_MOD_MASK_CONTROL));
        QCOMPARE(keyboard->modifierMask(function), quint16(XCB_MOD_MASK_CONTROL));
        QCOMPARE(keyboard->modifierMask(shift | rightShift), quint16(XCB_MOD_MASK_SHIFT));
        QCOMPARE(keyboard->modifierMask(option | leftOption), quint16(XCB_MOD_MASK_1));
        QCOMPARE(keyboard->modifierMask(command), quint16(XCB_MOD_MASK_4));
        QCOMPARE(keyboard->modifierMask(0), quint16(0));
    }

    // The memory backend holds no stored settings, so read() sees the schema defaults whatever the
    // machine's own desktop is set to. It has to be chosen before read() is called, and the
    // variable stays set for the rest of the process.
    void systemKeyBindings()
    {
        // The desktop's defaults, as GNOME ships them.
        qputenv("GSETTINGS_BACKEND", "memory");
        xcb_connection_t *connection = xcb_connect(m_x->display().constData(), nullptr);
        const auto hotKeys = SystemKeyBindings::read(connection);
        xcb_disconnect(connection);
        if (!hotKeys)
            QSKIP("GNOME's key-binding schemas are not installed (gsettings-desktop-schemas)");
        // The modifiers must match exactly, and a disabled entry does not count.
        const auto has = [&](qint64 keyCode, quint32 modifiers) {
            for (const auto &hotKey : *hotKeys) {
                if (hotKey.enabled && hotKey.keyCode == keyCode && hotKey.modifiers == modifiers)
                    return true;
            }
            return false;
        };
        QVERIFY(has(118, GlobalKeyboard::hotKeyOption));                              // <Alt>F4
        QVERIFY(has(126, GlobalKeyboard::hotKeyCommand));                             // <Super>Up
        QVERIFY(has(49, GlobalKeyboard::hotKeyCommand));                              // <Super>space
        // Without a connection there is no list at all, the same result that leads to the skip
        // above.
        QVERIFY(!SystemKeyBindings::read(nullptr));
    }

    // A key code of -1 marks input the parser has to refuse; the modifiers of such a row are not
    // checked. In the others the bits add up: 4096 for Control or Primary, 2048 for Alt, 512 for
    // Shift and 256 for Super, so "<Primary><Alt>t" gives 6144.
    void acceleratorForms_data()
    {
        QTest::addColumn<QString>("accelerator");
        QTest::addColumn<qint64>("keyCode");
        QTest::addColumn<quint32>("modifiers");
        QTest::newRow("primary alt t") << "<Primary><Alt>t" << qint64(17) << quint32(4096 | 2048);
        QTest::newRow("super shift") << "<Super><Shift>t" << qint64(17) << quint32(256 | 512);
        QTest::newRow("control spelled out") << "<Control>t" << qint64(17) << quint32(4096);
        QTest::newRow("no modifiers") << "t" << qint64(17) << quint32(0);
        QTest::newRow("unknown modifier") << "<Banana>t" << qint64(-1) << quint32(0);
        QTest::newRow("disabled") << "disabled" << qint64(-1) << quint32(0);
        QTest::newRow("unknown key") << "<Alt>nothing" << qint64(-1) << quint32(0);
        QTest::newRow("unterminated") << "<Alt" << qint64(-1) << quint32(0);
    }

    void acceleratorForms()
    {
        QFETCH(QString, accelerator);
        QFETCH(qint64, keyCode);
        QFETCH(quint32, modifiers);
        // The parser asks this lookup for the key behind a name. It knows only "t", so the test
        // depends on no layout, and any other key name has to make the whole accelerator fail.
        const auto parsed = SystemKeyBindings::parseAccelerator(accelerator, [](const QString &name) -> std::optional<qint64> {
            if (name == QLatin1String("t"))
                return 17;
            return std::nullopt;
        });
        if (keyCode < 0) {
            QVERIFY(!parsed);
            return;
        }
        QVERIFY(parsed);
        QCOMPARE(parsed->keyCode, keyCode);
        QCOMPARE(parsed->modifiers, modifiers);
    }

    // The key codes by position, both ways.
    void positionalKeyCodes()
    {
        QCOMPARE(X11KeyCodes::virtualKeyCode(38), qint64(0));    // A
        QCOMPARE(X11KeyCodes::virtualKeyCode(65), qint64(49));   // Space
        QCOMPARE(X11KeyCodes::virtualKeyCode(105), qint64(63));  // Right Ctrl carries Fn
        QCOMPARE(X11KeyCodes::virtualKeyCode(124), qint64(127)); // power
        // The expected 456 is 200 + 256, well above the other codes checked here, the highest of
        // which is 127.
        QCOMPARE(X11KeyCodes::virtualKeyCode(200), qint64(456)); // no ANSI key there
        // X key codes run from 8 to 255. The round trip compares virtual codes, not X codes, so it
        // still holds if two X keys share a virtual code and the way back picks the other one. The
        // counter is an int because a quint8 would wrap before reaching 256 and the loop would
        // never end.
        for (int x = 8; x < 256; ++x) {
            const qint64 code = X11KeyCodes::virtualKeyCode(quint8(x));
            const std::optional<quint8> back = X11KeyCodes::xKeyCode(code);
            QVERIFY(back);
            QCOMPARE(X11KeyCodes::virtualKeyCode(*back), code);
        }
        QVERIFY(!X11KeyCodes::xKeyCode(179));
    }

    // Local monitors: the application's own windows, from Qt's key events.
    void localMonitors()
    {
        X11GlobalKeyboard keyboard(QByteArray(), false);
        // This keyboard has no X server to listen to, so it refuses a global monitor. Local
        // monitors work regardless, since they are fed by Qt.
        QVERIFY(!keyboard.isAvailable());
        QVERIFY(!keyboard.addGlobalMonitor(GlobalKeyboard::keyDownMask, {}));
        QStringList seen;
        const auto token = keyboard.addLocalMonitor(GlobalKeyboard::keyDownMask | GlobalKeyboard::flagsChangedMask,
                                                    [&seen](const KeyboardEvent &event) {
                                                        seen << describe(event);
                                                        return event.isFlagsChanged() ? Verdict::swallow : Verdict::pass;
                                                    });
        QVERIFY(token);
        CountingWindow window;
        // The scan code carries the X key code, from which the key's position is taken. sendEvent
        // delivers synchronously, so the results can be compared without waiting.
        const auto send = [&window](QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, quint32 scanCode) {
            QKeyEvent event(type, key, modifiers, scanCode, 0, 0);
            QCoreApplication::sendEvent(&window, &event);
        };
        send(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, 105);
        send(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier, 45);
        send(QEvent::KeyRelease, Qt::Key_K, Qt::ControlModifier, 45); // key-ups are not asked for
        send(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, 105);
        send(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 0);        // no X key code: nothing to place
        QCOMPARE(seen, (QStringList{"flags 63 800000", "down 40 800000", "flags 63 0"}));
        // The three are the press and release of K and the press of A. The monitor never heard the
        // last two, K's release because of its mask and A for lack of a key code, but both still
        // reach the window.
        QCOMPARE(window.keys, 3); // the swallowed modifier changes never reached it
        // A modifier Qt no longer reports as held was released elsewhere.
        send(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, 50);
        send(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, 45);
        QCOMPARE(seen.last(), QStringLiteral("down 40 0"));
        keyboard.removeMonitor(*token);
        send(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, 45);
        // Three events from before, then Shift's press and the K after it. The lost Shift release
        // only cleared the flag without an event of its own, and the K sent after removeMonitor
        // was not heard.
        QCOMPARE(seen.size(), 5);
    }
};

VELOR_TEST(X11KeyboardTest)
#include "X11KeyboardTest.moc"
