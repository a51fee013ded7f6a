#pragma once

#include <QProcess>
#include <QString>

// A D-Bus daemon of the test's own (a session bus nobody else uses), stopped when destroyed.
// address() is empty when dbus-daemon is missing or did not start.
class PrivateDBus {
public:
    PrivateDBus();
    ~PrivateDBus();
    PrivateDBus(const PrivateDBus &) = delete;
    PrivateDBus &operator=(const PrivateDBus &) = delete;

    [[nodiscard]] QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};
