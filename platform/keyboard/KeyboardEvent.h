#pragma once

#include <QtGlobal>

class QWindow;

// One keyboard event as the shortcut logic reads it, whatever window system it came from. The
// monitors also report left and right mouse-downs in this form (type and window only).
//
// Key codes are the virtual key codes of the ANSI keyboard the application was designed on (A is 0,
// Space 49, Escape 53, the Fn key 63 …), and the modifier state is that keyboard's 64-bit flag word
// with its side bits. The window-system layer translates its own key codes by position, so stored
// bindings, key names and every rule keep their documented form whatever the keyboard layout.
struct KeyboardEvent {
    enum class Type : quint32 {
        leftMouseDown = 1,
        rightMouseDown = 3,
        keyDown = 10,
        keyUp = 11,
        flagsChanged = 12,
        systemDefined = 14,
        // Pseudo events: the tap was switched off because its callback was too slow, or by the user.
        tapDisabledByTimeout = 0xFFFFFFFE,
        tapDisabledByUserInput = 0xFFFFFFFF,
    };

    Type type = Type::keyDown;
    qint64 keyCode = 0;
    // The modifier-flag word (ModifierFlags below).
    quint64 flags = 0;
    // Non-zero for a key-down repeated by the keyboard's auto-repeat.
    qint64 autorepeat = 0;
    // The event was synthesised by this process (its own paste keystroke, for example).
    bool fromThisProcess = false;
    // Nanoseconds of the steady (uptime) clock when the event happened; 0 when unknown.
    quint64 timestampNs = 0;
    // System-defined events (media and brightness keys): subtype 8 is an auxiliary control button,
    // data1 = (key type << 16) | (state << 8) with state 0x0A down, 0x0B up.
    qint64 subtype = 0;
    qint64 data1 = 0;
    // A mouse-down a local monitor sees: the application window it went to.
    QWindow *window = nullptr;

    [[nodiscard]] bool isKeyDown() const { return type == Type::keyDown; }
    [[nodiscard]] bool isKeyUp() const { return type == Type::keyUp; }
    [[nodiscard]] bool isFlagsChanged() const { return type == Type::flagsChanged; }
};

// Bits of the modifier-flag word.
namespace ModifierFlags {
inline constexpr quint64 alphaShift = 0x10000; // Caps Lock is on
inline constexpr quint64 shift = 0x20000;
inline constexpr quint64 control = 0x40000;
inline constexpr quint64 option = 0x80000;
inline constexpr quint64 command = 0x100000;
inline constexpr quint64 function = 0x800000;

inline constexpr quint64 leftControl = 0x1;
inline constexpr quint64 leftShift = 0x2;
inline constexpr quint64 rightShift = 0x4;
inline constexpr quint64 leftCommand = 0x8;
inline constexpr quint64 rightCommand = 0x10;
inline constexpr quint64 leftOption = 0x20;
inline constexpr quint64 rightOption = 0x40;
inline constexpr quint64 rightControl = 0x2000;
} // namespace ModifierFlags

// Virtual key codes the shortcut logic and the window-system layer both name.
namespace VirtualKey {
inline constexpr qint64 a = 0;
inline constexpr qint64 c = 8;
inline constexpr qint64 e = 14;
inline constexpr qint64 v = 9;
inline constexpr qint64 returnKey = 36;
inline constexpr qint64 tab = 48;
inline constexpr qint64 space = 49;
inline constexpr qint64 deleteKey = 51;
inline constexpr qint64 escape = 53;
inline constexpr qint64 rightCommand = 54;
inline constexpr qint64 leftCommand = 55;
inline constexpr qint64 leftShift = 56;
inline constexpr qint64 capsLock = 57;
inline constexpr qint64 leftOption = 58;
inline constexpr qint64 leftControl = 59;
inline constexpr qint64 rightShift = 60;
inline constexpr qint64 rightOption = 61;
inline constexpr qint64 rightControl = 62;
inline constexpr qint64 function = 63;
// Help, in the place of a PC keyboard's Insert.
inline constexpr qint64 help = 114;
inline constexpr qint64 forwardDelete = 117;
inline constexpr qint64 power = 127;
inline constexpr qint64 globe = 179;
} // namespace VirtualKey
