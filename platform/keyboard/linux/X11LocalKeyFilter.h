#pragma once

#include "platform/keyboard/GlobalKeyboard.h"

#include <QObject>

#include <bitset>
#include <functional>

// The local key monitors: an event filter on the application that turns the key events of its own
// windows (and their left and right mouse-downs, with the window) into KeyboardEvents (key codes by position from the X key code Qt reports as the native
// scan code, the modifier-flag word from the modifier keys pressed in these windows) and lets the
// monitors keep an event from its window.
class X11LocalKeyFilter final : public QObject {
    Q_OBJECT

public:
    using Deliver = std::function<GlobalKeyboard::TapVerdict(const KeyboardEvent &)>;
    X11LocalKeyFilter(Deliver deliver, QObject *parent);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Deliver m_deliver;
    std::bitset<256> m_modifiersDown;
};
