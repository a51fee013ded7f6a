#pragma once

#include "platform/windows/Workspace.h"

#include <QByteArray>
#include <QHash>

#include <mutex>

class QSocketNotifier;
class SessionEvents;
struct xcb_connection_t;

// The frontmost application on X11. The session events watch _NET_ACTIVE_WINDOW; this reads the
// active window's _NET_WM_PID and WM_CLASS over a connection of its own (queries only, guarded for
// any thread), and follows every application it saw active with a pidfd until it quits.
class X11Workspace final : public Workspace {
    Q_OBJECT

public:
    explicit X11Workspace(SessionEvents &events, const QByteArray &displayName = {}, QObject *parent = nullptr);
    ~X11Workspace() override;

    [[nodiscard]] std::optional<RunningApplication> frontmostApplication() const override;
    [[nodiscard]] bool isRunning(qint32 processIdentifier) const override;
    [[nodiscard]] std::optional<RunningApplication> runningApplication(qint32 processIdentifier) const override;
    bool activate(qint32 processIdentifier) override;
    bool activateWindow(quint64 windowId) override;
    [[nodiscard]] std::optional<QString> activeWindowTitle(qint32 processIdentifier) const override;
    [[nodiscard]] std::optional<quint64> activeWindowId() const override;

    // The application of a process: its executable and folder (window class left empty).
    [[nodiscard]] static RunningApplication application(qint32 processIdentifier);

private:
    void onActivation();
    // The process's windows, topmost last (caller holds m_lock).
    [[nodiscard]] QList<quint32> windowsOf(qint32 processIdentifier) const;
    [[nodiscard]] qint32 pidOf(quint32 window) const;
    // The window _NET_ACTIVE_WINDOW names, 0 for none (caller holds m_lock).
    [[nodiscard]] quint32 activeWindow() const;
    void watchTermination(qint32 processIdentifier);
    // Sends _NET_ACTIVE_WINDOW for the window (caller holds m_lock).
    void requestActivation(quint32 window);

    mutable std::mutex m_lock;
    xcb_connection_t *m_x = nullptr;
    quint32 m_root = 0;
    quint32 m_activeWindowAtom = 0;
    quint32 m_pidAtom = 0;
    quint32 m_clientListAtom = 0;
    quint32 m_stackingAtom = 0;
    quint32 m_nameAtom = 0;
    quint32 m_utf8Atom = 0;
    QHash<qint32, QSocketNotifier *> m_watched;
};
