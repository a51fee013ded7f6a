#pragma once

#include <QtGlobal>

#include <optional>

// X11 key codes (evdev numbering: the kernel's key number + 8, which every current X server uses)
// mapped by position onto the virtual key codes of the ANSI keyboard the shortcut logic speaks, so
// that a stored binding means the same physical key whatever the keyboard layout.
namespace X11KeyCodes {

// Virtual key codes above this stand for X keys the ANSI keyboard has no code for: 256 + the X key
// code, so that such a key can still be bound and registered.
inline constexpr qint64 unmappedBase = 256;

// The virtual key code at an X key code (unmapped keys: unmappedBase + code).
[[nodiscard]] qint64 virtualKeyCode(quint8 xKeyCode);
// The X key code at a virtual key code; none when the keyboard has no such key.
[[nodiscard]] std::optional<quint8> xKeyCode(qint64 virtualKeyCode);

// The modifier keys. Right Ctrl carries the Fn kind (X11 cannot see an Fn key), so it reports the
// function bit and the Fn key's virtual code, never Control.
struct ModifierKey {
    qint64 virtualKeyCode;
    // Flag-word bits the key contributes while held (kind bit and side bit).
    quint64 flags;
};
[[nodiscard]] std::optional<ModifierKey> modifierKey(quint8 xKeyCode);

// Media and brightness keys arrive as system-defined events: their auxiliary key type.
[[nodiscard]] std::optional<qint64> auxiliaryKeyType(quint8 xKeyCode);

// X key codes of the modifier keys the grab masks are computed from.
inline constexpr quint8 leftControl = 37;
inline constexpr quint8 rightControl = 105;
inline constexpr quint8 leftShift = 50;
inline constexpr quint8 rightShift = 62;
inline constexpr quint8 leftAlt = 64;
inline constexpr quint8 rightAlt = 108;
inline constexpr quint8 leftSuper = 133;
inline constexpr quint8 rightSuper = 134;
inline constexpr quint8 capsLock = 66;
inline constexpr quint8 numLock = 77;

} // namespace X11KeyCodes
