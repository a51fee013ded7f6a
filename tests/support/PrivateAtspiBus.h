#pragma once

#include "support/PrivateDBus.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// An accessibility bus of the test's own: at-spi-bus-launcher on a private session bus (its
// registry starts on demand). environment() is what a host started by the test needs to join it
// (and this process, through AT_SPI_BUS_ADDRESS, before its first accessibility call).
// isRunning() is false when the launcher is missing or did not start; such tests skip.
class PrivateAtspiBus {
public:
    explicit PrivateAtspiBus(const QByteArray &display = {});
    ~PrivateAtspiBus();
    PrivateAtspiBus(const PrivateAtspiBus &) = delete;
    PrivateAtspiBus &operator=(const PrivateAtspiBus &) = delete;

    [[nodiscard]] bool isRunning() const { return !m_address.isEmpty(); }
    // The accessibility bus's address.
    [[nodiscard]] QString address() const { return m_address; }
    [[nodiscard]] QString sessionAddress() const { return m_session.address(); }
    [[nodiscard]] QProcessEnvironment environment() const;

private:
    PrivateDBus m_session;
    QProcess m_launcher;
    QByteArray m_display;
    QString m_address;
};
