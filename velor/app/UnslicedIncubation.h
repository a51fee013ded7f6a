#pragma once

#include <QObject>
#include <QtQml/qqmlincubator.h>

#include <chrono>

class QQmlEngine;

// Drives what a QML engine makes asynchronously (a list's rows beyond its edge): each view begun
// is made whole at the next turn of the event loop, where a window's own controller makes it in
// slices between frames. Qt 6.4 goes on counting a view that goes half made (its list scrolled
// on, its page left) as still being made when a menu was in it or a binding read a control's
// part before the control was complete, and warns of it as the engine ends; made whole in one
// turn, no view goes half made. Set on an engine before its first window, which then keeps it.
class UnslicedIncubationController final : public QObject, public QQmlIncubationController {
public:
    // How long one turn makes views at most; what is left goes on at the next.
    static constexpr std::chrono::milliseconds kTurnBound { 2000 };

    // A controller of `engine`'s own (it goes with the engine), set as its incubation controller.
    static UnslicedIncubationController &install(QQmlEngine &engine);

protected:
    void incubatingObjectCountChanged(int count) override;

private:
    explicit UnslicedIncubationController(QObject *parent);
    void makeWhole();

    bool m_scheduled = false;
};
