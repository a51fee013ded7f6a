#include "platform/keyboard/linux/X11KeySender.h"

#include "platform/keyboard/linux/X11KeyCodes.h"
#include "platform/keyboard/linux/X11OwnInput.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <vector>

X11KeySender::X11KeySender(const QByteArray &displayName)
{
    if (displayName.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    int screenNumber = 0;
    m_connection = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;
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
    const std::optional<quint8> key = X11KeyCodes::xKeyCode(keyCode);
    if (!key)
        return false;
    using namespace ModifierFlags;
    std::vector<quint8> modifiers;
    if (flags & function)
        modifiers.push_back(X11KeyCodes::rightControl);
    if (flags & control)
        modifiers.push_back(X11KeyCodes::leftControl);
    if (flags & shift)
        modifiers.push_back((flags & rightShift) && !(flags & leftShift) ? X11KeyCodes::rightShift : X11KeyCodes::leftShift);
    if (flags & option)
        modifiers.push_back((flags & rightOption) && !(flags & leftOption) ? X11KeyCodes::rightAlt : X11KeyCodes::leftAlt);
    if (flags & command)
        modifiers.push_back((flags & rightCommand) && !(flags & leftCommand) ? X11KeyCodes::rightSuper : X11KeyCodes::leftSuper);
    const auto send = [this](quint8 code, bool press) {
        X11OwnInput::note(code, press);
        xcb_test_fake_input(m_connection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, m_root, 0, 0, 0);
    };
    for (quint8 modifier : modifiers)
        send(modifier, true);
    send(*key, true);
    send(*key, false);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        send(*it, false);
    xcb_flush(m_connection);
    return !xcb_connection_has_error(m_connection);
}

std::unique_ptr<KeySender> KeySender::createDefault()
{
    return std::make_unique<X11KeySender>();
}
