#pragma once

#include "platform/keyboard/KeyboardEvent.h"

#include <memory>

// Posts synthetic keystrokes to the focused application (the paste keystroke of text delivery).
// The keystrokes it posts reach the event tap marked as this process's own.
class KeySender {
public:
    virtual ~KeySender() = default;

    // Presses the modifier keys of `flags` (flag-word bits; a side bit picks the key, otherwise the
    // left one), presses and releases the key, then releases the modifiers. False when the keystroke
    // could not be posted.
    virtual bool postKeystroke(qint64 keyCode, quint64 flags) = 0;
    // Whether a modifier key (Shift, Control, Alt, Super, Right Ctrl) is held down now.
    [[nodiscard]] virtual bool modifiersHeld() { return false; }

    // The session's sender: X11 (XTest) when there is a usable display, otherwise one that fails.
    [[nodiscard]] static std::unique_ptr<KeySender> createDefault();
};
