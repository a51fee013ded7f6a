#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <memory>

// What happens to the user's session and to the application's activation: sleep and wake, the
// screens going dark, switching to another user and back, another window or this application
// becoming active. Signals are emitted on the GUI thread.
//
// Linux: logind's PrepareForSleep and the session's Active property (system bus), the screen
// saver's ActiveChanged (session bus), _NET_ACTIVE_WINDOW on the X root window, and Qt's
// application state.
class SessionEvents : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~SessionEvents() override = default;

    // The application window that has the keyboard focus now; none when no window of ours has it.
    [[nodiscard]] virtual QWindow *keyWindow() const = 0;

    // The session's events of this process: the Linux implementation, created once on first use.
    [[nodiscard]] static SessionEvents &shared();
    // Tests install a double; nullptr restores the default.
    static void setShared(SessionEvents *events);

Q_SIGNALS:
    void willSleep();
    void didWake();
    void screensDidSleep();
    void screensDidWake();
    void sessionDidResignActive();
    void sessionDidBecomeActive();
    // Another window (of any application) became the active one.
    void didActivateApplication();
    void applicationDidBecomeActive();
    void applicationDidResignActive();
};
