#pragma once

#include "platform/session/SessionEvents.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class QSocketNotifier;
struct xcb_connection_t;

// Session events on a Linux desktop: logind (PrepareForSleep; the session's Active property), the
// screen saver's ActiveChanged (freedesktop and GNOME), the X root window's _NET_ACTIVE_WINDOW and
// Qt's application state. Whatever is missing (no logind, no screen saver, no X) stays silent.
class LinuxSessionEvents final : public SessionEvents {
    Q_OBJECT

public:
    // The buses and display to watch (tests pass a private bus for both); `displayName` empty:
    // $DISPLAY.
    LinuxSessionEvents(QDBusConnection systemBus, QDBusConnection sessionBus, const QByteArray &displayName = {},
                       QObject *parent = nullptr);
    ~LinuxSessionEvents() override;

    [[nodiscard]] QWindow *keyWindow() const override;

private Q_SLOTS:
    void onPrepareForSleep(bool start);
    void onSessionPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);
    void onScreenSaverActiveChanged(bool active);

private:
    void watchSession(const QString &path);
    void readSessionActive();
    void setSessionActive(bool active);
    void watchActiveWindow(const QByteArray &displayName);
    void readActiveWindowEvents();
    void readActiveWindow();

    QDBusConnection m_systemBus;
    QDBusConnection m_sessionBus;
    QString m_sessionPath;
    std::optional<bool> m_sessionActive;
    std::optional<bool> m_screenSaverActive;
    bool m_applicationActive = false;

    xcb_connection_t *m_x = nullptr;
    quint32 m_activeWindowAtom = 0;
    quint32 m_root = 0;
    std::optional<quint32> m_activeWindow;
    QSocketNotifier *m_xNotifier = nullptr;
};
