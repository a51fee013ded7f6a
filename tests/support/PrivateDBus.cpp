#include "support/PrivateDBus.h"

#include <QStandardPaths>

PrivateDBus::PrivateDBus(bool activation)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        return;
    QStringList arguments{QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")};
    // Routing only: no service directories, so nothing is started on demand.
    if (!activation)
        arguments.first() = QStringLiteral("--config-file=" VELOR_SOURCE_DIR "/tests/support/private-bus.conf");
    m_daemon.start(QStringLiteral("dbus-daemon"), arguments);
    // The daemon prints its address once it listens; a busy machine may take a while.
    if (!m_daemon.waitForStarted(30000))
        return;
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(30000))
            return;
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateDBus::~PrivateDBus()
{
    m_daemon.terminate();
    m_daemon.waitForFinished(3000);
}
