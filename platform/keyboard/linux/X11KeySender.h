#pragma once

#include "platform/keyboard/KeySender.h"

#include <QByteArray>

struct xcb_connection_t;

// Synthetic keystrokes through XTest. Each press and release is noted as this process's own before
// it is sent, so the tap marks it when it comes back.
class X11KeySender final : public KeySender {
public:
    explicit X11KeySender(const QByteArray &displayName = {});
    ~X11KeySender() override;
    X11KeySender(const X11KeySender &) = delete;
    X11KeySender &operator=(const X11KeySender &) = delete;

    bool postKeystroke(qint64 keyCode, quint64 flags) override;

private:
    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    bool m_xtest = false;
};
