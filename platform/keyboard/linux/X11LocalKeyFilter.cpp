/*
 * Turns the application's own key and mouse events into KeyboardEvents and hands them to the
 * m_deliver callback. The constructor hooks eventFilter() onto the application object, so it sees
 * an event before its receiver does. For keys it first corrects m_modifiersDown against Qt's
 * modifier state, then applies the current event and builds the flag word from the bits left. The
 * callback's verdict decides whether a key event goes on; for a mouse press it is ignored.
 */
#include "platform/keyboard/linux/X11LocalKeyFilter.h"

#include "platform/keyboard/linux/X11KeyCodes.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include <chrono>

X11LocalKeyFilter::X11LocalKeyFilter(Deliver deliver, QObject *parent)
    : QObject(parent)
    , m_deliver(std::move(deliver))
{
    // With no application object nothing is hooked and no event is delivered, so the application
    // must exist first.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

bool X11LocalKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // Reported with the window it went to, never taken from it.
        auto *window = qobject_cast<QWindow *>(watched);
        const Qt::MouseButton button = static_cast<QMouseEvent *>(event)->button();
        if (window && (button == Qt::LeftButton || button == Qt::RightButton)) {
            KeyboardEvent out;
            out.type = button == Qt::LeftButton ? KeyboardEvent::Type::leftMouseDown : KeyboardEvent::Type::rightMouseDown;
            out.window = window;
            m_deliver(out);
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    // A key event reaches the window first and is then passed on to its items: take it once.
    if (!qobject_cast<QWindow *>(watched))
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const quint32 scanCode = key->nativeScanCode();
    if (scanCode == 0 || scanCode > 255)
        return false; // not an X key code: nothing to place by position
    // Lossless after the check above, and a valid index into the 256 bits; unchecked, 256 would
    // wrap to 0.
    const quint8 code = quint8(scanCode);
    const bool press = event->type() == QEvent::KeyPress;

    // Forget modifier keys Qt says are not held (released while another window had the keyboard).
    const Qt::KeyboardModifiers qtHeld = key->modifiers();
    // Both sides go together because Qt's mask doesn't tell left from right.
    const auto forget = [this](quint8 a, quint8 b) {
        m_modifiersDown.reset(a);
        m_modifiersDown.reset(b);
    };
    if (!(qtHeld & Qt::ControlModifier))
        forget(X11KeyCodes::leftControl, X11KeyCodes::rightControl);
    if (!(qtHeld & Qt::ShiftModifier))
        forget(X11KeyCodes::leftShift, X11KeyCodes::rightShift);
    if (!(qtHeld & Qt::AltModifier))
        forget(X11KeyCodes::leftAlt, X11KeyCodes::rightAlt);
    if (!(qtHeld & Qt::MetaModifier))
        forget(X11KeyCodes::leftSuper, X11KeyCodes::rightSuper);

    KeyboardEvent out;
    out.timestampNs = quint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count());
    const std::optional<X11KeyCodes::ModifierKey> modifier = X11KeyCodes::modifierKey(code);
    // Applied after the clean-up, so a modifier press is kept even if Qt's mask doesn't show it.
    if (modifier)
        m_modifiersDown.set(code, press);
    // With both Shift keys down, releasing the left clears only its own bit: Qt still reports
    // Shift, so the right key's flags stay in the word.
    for (int held = 0; held < 256; ++held) {
        if (m_modifiersDown.test(size_t(held))) {
            if (const auto heldKey = X11KeyCodes::modifierKey(quint8(held)))
                out.flags |= heldKey->flags;
        }
    }
    if (modifier) {
        out.type = KeyboardEvent::Type::flagsChanged;
        out.keyCode = modifier->virtualKeyCode;
    } else {
        // A held key can arrive as release and press pairs; dropping the repeat releases leaves a
        // keyDown per repeat and one keyUp at the end.
        if (!press && key->isAutoRepeat())
            return false;
        out.type = press ? KeyboardEvent::Type::keyDown : KeyboardEvent::Type::keyUp;
        out.keyCode = X11KeyCodes::virtualKeyCode(code);
        out.autorepeat = key->isAutoRepeat() ? 1 : 0;
    }
    return m_deliver(out) == GlobalKeyboard::TapVerdict::swallow;
}
