#pragma once

#include <QObject>
#include <QtQml/qqmlincubator.h>

#include <atomic>
#include <chrono>

class QQmlEngine;

// Drives what a QML engine makes asynchronously (a list's rows beyond its edge): one view begun
// is made whole in a turn of the event loop, then the loop goes on (frames, input) before the
// next, where a window's own controller makes views in slices between frames. Qt 6.4 goes on
// counting a view that goes half made (its list scrolled on, its page left) as still being made
// when a menu was in it or a binding read a control's part before the control was complete, and
// warns of it as the engine ends; made whole in one turn, no view goes half made. A turn costs
// one view, as a row the list makes at once when it scrolls into sight does. Set on an engine
// before its first window, which then keeps it.
class UnslicedIncubationController final : public QObject, public QQmlIncubationController {
public:
    // How long one view is made in one turn at most: one that takes longer (no row comes near
    // it) goes on at the next, a frame held longer being worse than a view made in pieces.
    static constexpr std::chrono::milliseconds kTurnBound { 1000 };

    // A controller of `engine`'s own (it goes with the engine), set as its incubation controller.
    static UnslicedIncubationController &install(QQmlEngine &engine);

protected:
    void incubatingObjectCountChanged(int count) override;

private:
    explicit UnslicedIncubationController(QObject *parent);
    void makeOneWhole();

    bool m_scheduled = false;
    // While a turn makes a view: the count below which that view (and all it nests) is made.
    int m_doneBelow = -1;
    std::atomic<bool> m_making { false };
};
