/*
 * Synthesizes a whole keystroke on an X connection of its own, through the XTEST extension. A
 * virtual key code becomes an X key code by position, and a letter is then moved to wherever the
 * current keyboard mapping has it. Modifiers that are already down are released first, so that the
 * chord consists of the requested ones alone. Both the mapping and the held keys are queried from
 * the server on each call, so a layout change between two keystrokes is picked up.
 */
#include "platform/keyboard/linux/X11KeySender.h"

#include "platform/system/linux/XcbDisplay.h"

#include "platform/keyboard/linux/X11KeyCodes.h"
#include "platform/keyboard/linux/X11OwnInput.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace {

// The letters of the US layout by X key code: the keysym a shortcut's key means.
std::optional<quint32> usLetterKeysym(quint8 xKeyCode)
{
    // The keysym of a Latin letter equals its ASCII code, so the character itself is returned.
    // Lower case matches the unshifted level searched later; digits and punctuation are absent and
    // keep their position.
    static constexpr std::array<std::pair<quint8, char>, 26> letters{{
        {24, 'q'}, {25, 'w'}, {26, 'e'}, {27, 'r'}, {28, 't'}, {29, 'y'}, {30, 'u'}, {31, 'i'}, {32, 'o'},
        {33, 'p'}, {38, 'a'}, {39, 's'}, {40, 'd'}, {41, 'f'}, {42, 'g'}, {43, 'h'}, {44, 'j'}, {45, 'k'},
        {46, 'l'}, {52, 'z'}, {53, 'x'}, {54, 'c'}, {55, 'v'}, {56, 'b'}, {57, 'n'}, {58, 'm'},
    }};
    for (const auto &[code, letter] : letters) {
        if (code == xKeyCode)
            return quint32(letter);
    }
    return std::nullopt;
}

} // namespace

X11KeySender::X11KeySender(const QByteArray &displayName)
{
    const XcbDisplay display = XcbDisplay::open(displayName);
    if (!display.connection)
        return;
    m_connection = display.connection;
    m_root = display.root;
    // xcb caches this reply and owns it, so it is not freed here.
    const xcb_query_extension_reply_t *test = xcb_get_extension_data(m_connection, &xcb_test_id);
    m_xtest = test && test->present;
}

X11KeySender::~X11KeySender()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool X11KeySender::postKeystroke(qint64 keyCode, quint64 flags)
{
    if (!m_connection || !m_xtest)
        return false;
    // Key code 9 gives X key 55, the V position; on Dvorak the letter lookup below moves it to 60.
    std::optional<quint8> key = X11KeyCodes::xKeyCode(keyCode);
    if (!key)
        return false;
    // A letter goes to wherever the current layout has it (Ctrl+V on an AZERTY or Dvorak keyboard),
    // its US position when the layout has no such letter.
    if (const std::optional<quint32> keysym = usLetterKeysym(*key)) {
        if (const std::optional<quint8> placed = keyCodeOfKeysym(*keysym))
            key = placed;
    }
    using namespace ModifierFlags;
    std::vector<quint8> modifiers;
    if (flags & function)
        modifiers.push_back(X11KeyCodes::rightControl);
    if (flags & control)
        modifiers.push_back(X11KeyCodes::leftControl);
    // The right key is pressed only when the right side alone is named; both sides or neither give
    // the left one.
    if (flags & shift)
        modifiers.push_back((flags & rightShift) && !(flags & leftShift) ? X11KeyCodes::rightShift : X11KeyCodes::leftShift);
    if (flags & option)
        modifiers.push_back((flags & rightOption) && !(flags & leftOption) ? X11KeyCodes::rightAlt : X11KeyCodes::leftAlt);
    if (flags & command)
        modifiers.push_back((flags & rightCommand) && !(flags & leftCommand) ? X11KeyCodes::rightSuper : X11KeyCodes::leftSuper);
    const auto send = [this](quint8 code, bool press) {
        // Noted before the request is queued, so the note precedes any event the server generates
        // from it.
        X11OwnInput::note(code, press);
        xcb_test_fake_input(m_connection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, m_root, 0, 0, 0);
    };
    // Modifiers the user still holds (the dictation key) would turn Ctrl+V into another chord.
    for (quint8 held : heldModifiers())
        send(held, false);
    for (quint8 modifier : modifiers)
        send(modifier, true);
    send(*key, true);
    send(*key, false);
    // Released in reverse, so the modifiers nest around the key.
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        send(*it, false);
    xcb_flush(m_connection);
    // Tells only that the connection still works, not that a window received the keystroke.
    return !xcb_connection_has_error(m_connection);
}

std::optional<quint8> X11KeySender::keyCodeOfKeysym(quint32 keysym) const
{
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    const quint8 first = setup->min_keycode;
    const quint8 count = quint8(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t *reply
        = xcb_get_keyboard_mapping_reply(m_connection, xcb_get_keyboard_mapping(m_connection, first, count), nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<quint8> found;
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(reply);
    // Each key code has a row of this many keysyms: with 7 per code and a first code of 8, key 55
    // starts at index 329.
    const int perCode = reply->keysyms_per_keycode;
    // The unshifted level of the first group only: a letter reached through another level would
    // need that level's modifier as well.
    for (int i = 0; i < count && perCode > 0 && !found; ++i) {
        if (keysyms[i * perCode] == keysym)
            found = quint8(first + i);
    }
    free(reply);
    return found;
}

std::vector<quint8> X11KeySender::heldModifiers() const
{
    std::vector<quint8> held;
    xcb_query_keymap_reply_t *reply = xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), nullptr);
    if (!reply)
        return held;
    using namespace X11KeyCodes;
    for (quint8 code : {leftControl, rightControl, leftShift, rightShift, leftAlt, rightAlt, leftSuper, rightSuper}) {
        // The keymap holds one bit per key code: 37 is bit 5 of byte 4.
        if (reply->keys[code / 8] & (1u << (code % 8)))
            held.push_back(code);
    }
    free(reply);
    return held;
}

std::unique_ptr<KeySender> KeySender::createDefault()
{
    return std::make_unique<X11KeySender>();
}
