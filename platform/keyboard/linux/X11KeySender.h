#pragma once

#include "platform/keyboard/KeySender.h"

#include <QByteArray>

#include <optional>
#include <vector>

struct xcb_connection_t;

// Synthetic keystrokes through XTest. Each press and release is noted as this process's own before
// it is sent, so the tap marks it when it comes back. A letter key is looked up by its symbol in the
// current layout, and modifier keys still held are released first.
class X11KeySender final : public KeySender {
public:
    explicit X11KeySender(const QByteArray &displayName = {});
    ~X11KeySender() override;
    X11KeySender(const X11KeySender &) = delete;
    X11KeySender &operator=(const X11KeySender &) = delete;

    bool postKeystroke(qint64 keyCode, quint64 flags) override;
    [[nodiscard]] bool modifiersHeld() override { return m_connection && !heldModifiers().empty(); }

private:
    // The key code whose unshifted symbol is `keysym` in the current layout.
    [[nodiscard]] std::optional<quint8> keyCodeOfKeysym(quint32 keysym) const;
    [[nodiscard]] std::vector<quint8> heldModifiers() const;

    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    bool m_xtest = false;
};
