#include "platform/keyboard/linux/X11KeyCodes.h"

#include "platform/keyboard/KeyboardEvent.h"

#include <array>

namespace X11KeyCodes {
namespace {

// -1: no ANSI key at this position.
constexpr std::array<qint16, 256> buildTable()
{
    std::array<qint16, 256> table{};
    for (auto &entry : table)
        entry = -1;
    const auto set = [&table](int x, int v) { table[size_t(x)] = qint16(v); };
    set(9, 53); // Escape
    // Digit row: 1 2 3 4 5 6 7 8 9 0 - =, Backspace, Tab
    const int digits[] = {18, 19, 20, 21, 23, 22, 26, 28, 25, 29, 27, 24, 51, 48};
    for (int i = 0; i < 14; ++i)
        set(10 + i, digits[i]);
    // Q W E R T Y U I O P [ ] Return
    const int top[] = {12, 13, 14, 15, 17, 16, 32, 34, 31, 35, 33, 30, 36};
    for (int i = 0; i < 13; ++i)
        set(24 + i, top[i]);
    set(37, VirtualKey::leftControl);
    // A S D F G H J K L ; ' `
    const int home[] = {0, 1, 2, 3, 5, 4, 38, 40, 37, 41, 39, 50};
    for (int i = 0; i < 12; ++i)
        set(38 + i, home[i]);
    set(50, VirtualKey::leftShift);
    set(51, 42); // backslash
    // Z X C V B N M , . /
    const int bottom[] = {6, 7, 8, 9, 11, 45, 46, 43, 47, 44};
    for (int i = 0; i < 10; ++i)
        set(52 + i, bottom[i]);
    set(62, VirtualKey::rightShift);
    set(63, 67); // keypad *
    set(64, VirtualKey::leftOption);
    set(65, 49); // Space
    set(66, VirtualKey::capsLock);
    // F1–F10
    const int functionKeys[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109};
    for (int i = 0; i < 10; ++i)
        set(67 + i, functionKeys[i]);
    set(77, 71);  // Num Lock: keypad clear
    set(78, 107); // Scroll Lock: F14's place
    // Keypad 7 8 9 - 4 5 6 + 1 2 3 0 .
    const int keypad[] = {89, 91, 92, 78, 86, 87, 88, 69, 83, 84, 85, 82, 65};
    for (int i = 0; i < 13; ++i)
        set(79 + i, keypad[i]);
    set(94, 10);  // the ISO key beside left Shift
    set(95, 103); // F11
    set(96, 111); // F12
    set(104, 76); // keypad Enter
    set(105, VirtualKey::function); // Right Ctrl carries the Fn kind
    set(106, 75);  // keypad /
    set(107, 105); // Print: F13's place
    set(108, VirtualKey::rightOption);
    set(110, 115); // Home
    set(111, 126); // Up
    set(112, 116); // Page Up
    set(113, 123); // Left
    set(114, 124); // Right
    set(115, 119); // End
    set(116, 125); // Down
    set(117, 121); // Page Down
    set(118, 114); // Insert: Help
    set(119, VirtualKey::forwardDelete);
    set(124, VirtualKey::power);
    set(125, 81);  // keypad =
    set(127, 113); // Pause: F15's place
    set(133, VirtualKey::leftCommand);
    set(134, VirtualKey::rightCommand);
    set(135, 110); // Menu
    // F13–F20
    const int upperFunctionKeys[] = {105, 107, 113, 106, 64, 79, 80, 90};
    for (int i = 0; i < 8; ++i) {
        if (table[size_t(191 + i)] == -1)
            set(191 + i, upperFunctionKeys[i]);
    }
    return table;
}

constexpr std::array<qint16, 256> kTable = buildTable();

} // namespace

qint64 virtualKeyCode(quint8 xKeyCode)
{
    const qint16 code = kTable[xKeyCode];
    return code >= 0 ? qint64(code) : unmappedBase + xKeyCode;
}

std::optional<quint8> xKeyCode(qint64 virtualKeyCode)
{
    if (virtualKeyCode >= unmappedBase && virtualKeyCode < unmappedBase + 256)
        return quint8(virtualKeyCode - unmappedBase);
    // The first position wins where two keys share a code (Print and F13 both stand for 105; the
    // main keys come before the upper function keys).
    for (int x = 8; x < 256; ++x) {
        if (kTable[size_t(x)] == virtualKeyCode)
            return quint8(x);
    }
    return std::nullopt;
}

std::optional<ModifierKey> modifierKey(quint8 xKeyCode)
{
    using namespace ModifierFlags;
    switch (xKeyCode) {
    case leftControl:
        return ModifierKey{VirtualKey::leftControl, control | ModifierFlags::leftControl};
    case rightControl:
        return ModifierKey{VirtualKey::function, function};
    case leftShift:
        return ModifierKey{VirtualKey::leftShift, shift | ModifierFlags::leftShift};
    case rightShift:
        return ModifierKey{VirtualKey::rightShift, shift | ModifierFlags::rightShift};
    case leftAlt:
        return ModifierKey{VirtualKey::leftOption, option | leftOption};
    case rightAlt:
        return ModifierKey{VirtualKey::rightOption, option | rightOption};
    case leftSuper:
        return ModifierKey{VirtualKey::leftCommand, command | leftCommand};
    case rightSuper:
        return ModifierKey{VirtualKey::rightCommand, command | rightCommand};
    case capsLock:
        return ModifierKey{VirtualKey::capsLock, 0};
    default:
        return std::nullopt;
    }
}

std::optional<qint64> auxiliaryKeyType(quint8 xKeyCode)
{
    switch (xKeyCode) {
    case 121: // mute
        return 7;
    case 122: // volume down
        return 1;
    case 123: // volume up
        return 0;
    case 171: // next track
        return 17;
    case 172: // play / pause
        return 16;
    case 173: // previous track
        return 18;
    case 232: // brightness down
        return 3;
    case 233: // brightness up
        return 2;
    default:
        return std::nullopt;
    }
}

} // namespace X11KeyCodes
