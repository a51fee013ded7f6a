/*
 * Drives a Python calendar client as a child process, with one line of text out on its stdin and
 * one line back on its stdout. start() has to come first and reads the greeting; after that
 * command() and events() each send a line and block in reply() until the answer is there.
 */
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

// tests/integration/eds_calendar_peer.py on the session bus `bus` (where Evolution Data Server runs):
// a second calendar client that makes and reads events. Every answer is awaited with a bound.
class EdsCalendarPeer {
public:
    bool start(const QByteArray &bus)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(VELOR_SOURCE_DIR "/tests/integration/eds_calendar_peer.py")});
        return reply() == QLatin1String("ready");
    }
    ~EdsCalendarPeer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10'000))
            m_process.kill();
    }
    QString command(const QString &line)
    {
        // write() only queues the bytes; the wait inside reply() is what pushes them to the child.
        m_process.write(line.toUtf8() + '\n');
        return reply();
    }
    // The peer's events with this summary.
    QList<QJsonObject> events(const QString &summary)
    {
        const QString answer = command(QStringLiteral("list"));
        QList<QJsonObject> found;
        // The first three characters of the answer are cut off and the rest is parsed as a JSON
        // array. An empty or unparsable answer gives an empty array, so no events.
        for (const QJsonValue &each : QJsonDocument::fromJson(answer.mid(3).toUtf8()).array()) {
            if (each.toObject().value(QStringLiteral("summary")).toString() == summary)
                found << each.toObject();
        }
        return found;
    }

private:
    QString reply()
    {
        const QDeadlineTimer deadline(60'000);
        // Waiting in 100 ms slices lets the loop notice a child that has exited, instead of
        // sitting out the whole minute.
        while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning)
            m_process.waitForReadyRead(100);
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    QProcess m_process;
};
