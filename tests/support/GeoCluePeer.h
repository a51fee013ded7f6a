#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// tests/integration/geoclue_peer.py on a private bus (given as its session bus): a scripted GeoClue
// that serves one position or refuses its client. Its lines are awaited with a bound.
class GeoCluePeer {
public:
    GeoCluePeer() = default;
    GeoCluePeer(const GeoCluePeer &) = delete;
    GeoCluePeer &operator=(const GeoCluePeer &) = delete;

    // `arguments`: "serve" <latitude> <longitude>, or "refuse". True once it owns its name.
    bool start(const QString &bus, const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        QStringList{QStringLiteral(VELOR_SOURCE_DIR "/tests/integration/geoclue_peer.py")} + arguments);
        return line() == QLatin1String("ready");
    }
    ~GeoCluePeer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10'000))
            m_process.kill();
    }
    // The next line it printed: "desktop <id>", "accuracy <level>", "start", "stop".
    QString line()
    {
        const QDeadlineTimer deadline(30'000);
        while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning)
            m_process.waitForReadyRead(100);
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

private:
    QProcess m_process;
};
