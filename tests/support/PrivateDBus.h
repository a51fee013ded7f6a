#pragma once

#include <QProcess>
#include <QString>

// A D-Bus daemon of the test's own (a session bus nobody else uses), stopped when destroyed.
// address() is empty when dbus-daemon is missing or did not start.
class PrivateDBus {
public:
    // `activation`: whether the bus starts the session services installed on this machine (a bus
    // without it has only the names its clients own).
    explicit PrivateDBus(bool activation = true);
    ~PrivateDBus();
    PrivateDBus(const PrivateDBus &) = delete;
    PrivateDBus &operator=(const PrivateDBus &) = delete;

    [[nodiscard]] QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};
