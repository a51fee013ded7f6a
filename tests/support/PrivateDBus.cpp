#include "support/PrivateDBus.h"

#include <QFile>
#include <QStandardPaths>

namespace {

// A session bus that only routes: no service directories, so nothing is started on demand.
constexpr char kRoutingOnly[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

PrivateDBus::PrivateDBus(bool activation)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        return;
    QStringList arguments{QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")};
    if (!activation) {
        QFile config(m_config.filePath(QStringLiteral("bus.conf")));
        if (!m_config.isValid() || !config.open(QIODevice::WriteOnly) || config.write(kRoutingOnly) < 0)
            return;
        config.close();
        arguments.first() = QStringLiteral("--config-file=") + config.fileName();
    }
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
