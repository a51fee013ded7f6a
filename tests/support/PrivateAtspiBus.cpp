/*
 * Starts the accessibility bus launcher on a session bus of its own and asks it over D-Bus for the
 * accessibility bus's address. The constructor blocks until an address arrives or a bound passes,
 * and on failure leaves m_address empty. environment() then gives both addresses to a child
 * process, and the destructor ends the launcher.
 */
#include "support/PrivateAtspiBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

namespace {
const QString kLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
} // namespace

PrivateAtspiBus::PrivateAtspiBus(const QByteArray &display)
    : m_display(display)
{
    if (m_session.address().isEmpty() || !QFileInfo::exists(kLauncher))
        return;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_session.address());
    env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    if (display.isEmpty())
        env.remove(QStringLiteral("DISPLAY"));
    else
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    m_launcher.setProcessEnvironment(env);
    m_launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_launcher.start(kLauncher, {QStringLiteral("--launch-immediately")});
    if (!m_launcher.waitForStarted(5000))
        return;

    // Qt keeps connections by name, so the object's address keeps those of two live instances
    // apart.
    const QString name = QStringLiteral("velor-atspi-%1").arg(quintptr(this));
    QDBusConnection bus = QDBusConnection::connectToBus(m_session.address(), name);
    const QDeadlineTimer deadline(10'000);
    // The launcher may not have its bus name yet, so an error or an empty address is retried after
    // 50 ms. The deadline is checked between calls only: one begun at 9.9 s may block until 11.9
    // s.
    while (bus.isConnected() && !deadline.hasExpired()) {
        const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")), QDBus::Block, 2000);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            m_address = reply.arguments().constFirst().toString();
            if (!m_address.isEmpty())
                break;
        }
        QThread::msleep(50);
    }
    QDBusConnection::disconnectFromBus(name);
}

PrivateAtspiBus::~PrivateAtspiBus()
{
    if (m_launcher.state() != QProcess::NotRunning) {
        m_launcher.terminate();
        if (!m_launcher.waitForFinished(3000))
            m_launcher.kill();
    }
}

QProcessEnvironment PrivateAtspiBus::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_session.address());
    env.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), m_address);
    // Inherited from the test's environment, this would keep toolkits that honour it off the bus.
    env.remove(QStringLiteral("NO_AT_BRIDGE"));
    if (!m_display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
    return env;
}
