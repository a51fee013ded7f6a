#pragma once

#include <QObject>
#include <QString>

#include <optional>

// An application with a window on the desktop, as the frontmost-window service knows it.
struct RunningApplication {
    qint32 processIdentifier = 0;
    // The class of its window (X11: the class part of WM_CLASS).
    QString windowClass;
    // The file name of its executable, and the folder the executable lies in (the application's
    // bundle path).
    QString executableName;
    QString bundlePath;

    // What identifies the application across launches: "<window class>/<executable name>".
    [[nodiscard]] QString identifier() const;
    friend bool operator==(const RunningApplication &, const RunningApplication &) = default;
};

// The frontmost application and the changes to it: which application owns the active window,
// another one becoming active, a watched one quitting. Signals arrive on the GUI thread; the
// queries may be made from any thread.
//
// Linux (X11): _NET_ACTIVE_WINDOW (watched by the session events), the window's _NET_WM_PID and
// WM_CLASS, /proc/<pid>/exe, and a pidfd per application seen active for its termination.
class Workspace : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~Workspace() override = default;

    [[nodiscard]] virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    [[nodiscard]] std::optional<qint32> frontmostProcessIdentifier() const
    {
        if (const auto app = frontmostApplication())
            return app->processIdentifier;
        return std::nullopt;
    }
    // Whether a process with this identifier is running.
    [[nodiscard]] virtual bool isRunning(qint32 processIdentifier) const = 0;
    // A running process's application (its window class from one of its windows); none when it
    // is not running.
    [[nodiscard]] virtual std::optional<RunningApplication> runningApplication(qint32 processIdentifier) const = 0;
    // Asks the window manager to bring the process's most recent window to the front; false when
    // it has no window.
    virtual bool activate(qint32 processIdentifier) = 0;
    // Asks the window manager to bring one window of this process to the front, out of its
    // minimised state too, as a user's own request (a second start of the application); false
    // when there is no window manager to ask.
    virtual bool activateWindow(quint64 windowId) = 0;
    // The active window (X11: _NET_ACTIVE_WINDOW), whichever process it belongs to; none when no
    // window is active or there is no window manager to ask.
    [[nodiscard]] virtual std::optional<quint64> activeWindowId() const { return std::nullopt; }
    // The title of the active window when it belongs to the process.
    [[nodiscard]] virtual std::optional<QString> activeWindowTitle(qint32 processIdentifier) const = 0;

    // The workspace of this process: the X11 one unless a test installed another.
    [[nodiscard]] static Workspace &shared();
    static void setShared(Workspace *workspace);

Q_SIGNALS:
    void didActivateApplication(const RunningApplication &application);
    // An application that was once active has quit.
    void didTerminateApplication(qint32 processIdentifier);
};
