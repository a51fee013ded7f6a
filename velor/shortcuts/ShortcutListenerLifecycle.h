#pragma once

#include <QList>
#include <QMetaObject>

#include <functional>

class SessionEvents;

// Watches sleep, screen sleep, session switches, wake and activation, and calls two closures of the
// shortcut manager: suspend, which throws away the press in progress, and resume, which checks the
// event tap and repairs it when it is not healthy. Dropping it removes every observation.
class ShortcutListenerLifecycle {
public:
    ShortcutListenerLifecycle(SessionEvents &events, std::function<void()> suspend, std::function<void()> resume);
    ~ShortcutListenerLifecycle();
    ShortcutListenerLifecycle(const ShortcutListenerLifecycle &) = delete;
    ShortcutListenerLifecycle &operator=(const ShortcutListenerLifecycle &) = delete;

    // The observations, in the order they were registered.
    [[nodiscard]] const QList<QMetaObject::Connection> &observers() const { return m_observers; }

private:
    QList<QMetaObject::Connection> m_observers;
};
