/*
 * Runs a Python GTK script as a child process and drives it in lockstep: command() writes one line
 * to its stdin, then reply() reads one line of its stdout. Requests and answers are paired by
 * order alone, so whatever sends a line must also take its answer. start() comes first, since it
 * consumes the "ready" line. Texts and clipboard data travel as compact JSON, which keeps each
 * request on one line.
 */
#pragma once

#include "platform/clipboard/Clipboard.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A GTK host window with text fields (tests/integration/gtk_text_host.py), driven over its stdin;
// every answer is awaited with a bound.
class GtkTextHost {
public:
    bool start(const QProcessEnvironment &environment, const QStringList &arguments = {})
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(VELOR_SOURCE_DIR "/tests/integration/gtk_text_host.py")} + arguments);
        const QString ready = reply();
        if (!ready.startsWith(QLatin1String("ready ")))
            return false;
        // "ready 4711" gives 4711: the prefix with its space is six characters long.
        pid = ready.mid(6).toInt();
        return true;
    }
    ~GtkTextHost()
    {
        // Closing stdin is the host's cue to end; it has five seconds before it is killed.
        if (m_process.state() == QProcess::Running) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
        }
    }
    QString command(const QString &line)
    {
        m_process.write(line.toUtf8() + '\n');
        return reply();
    }
    static QString json(const QJsonValue &value)
    {
        // QJsonDocument takes only an array or object at its top, so the value goes in as ["a"]
        // and the brackets are cut off again. Line breaks inside a text come out escaped and
        // cannot end the command early.
        return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    }
    QString text(const QString &field)
    {
        const QString answer = command(QStringLiteral("text ") + field);
        // Wraps the value in an array again to parse it. An answer that does not parse gives an
        // empty string, just as an empty field does.
        return QJsonDocument::fromJson("[" + answer.mid(3).toUtf8() + "]").array().at(0).toString();
    }
    // The caret of the field in characters; -1 when the host did not answer.
    int caret(const QString &field)
    {
        const QString answer = command(QStringLiteral("caret ") + field);
        return answer.startsWith(QLatin1String("ok ")) ? answer.mid(3).toInt() : -1;
    }
    // Every change of the entry since the last call, stamped by the host on CLOCK_MONOTONIC.
    struct Change {
        qint64 ns = 0;
        QString text;
    };
    QList<Change> changes()
    {
        const QString answer = command(QStringLiteral("changes"));
        QList<Change> found;
        for (const QJsonValue &change : QJsonDocument::fromJson(answer.mid(3).toUtf8()).array()) {
            const QJsonArray pair = change.toArray();
            found.append({pair.at(0).toInteger(), pair.at(1).toString()});
        }
        return found;
    }
    bool prepare(const QString &field, const QString &text, int start, int end)
    {
        // The text goes first because the selection's offsets count in it. The two-argument arg()
        // fills both places at once, so a "%1" inside the text stays as it is.
        return command(QStringLiteral("set %1 %2").arg(field, json(text))) == QLatin1String("ok")
               && command(QStringLiteral("focus ") + field) == QLatin1String("ok")
               && command(QStringLiteral("select %1 %2 %3").arg(field).arg(start).arg(end)) == QLatin1String("ok");
    }
    // Takes the clipboard with these targets.
    bool own(const ClipboardPairs &pairs)
    {
        QJsonObject contents;
        // JSON cannot carry raw bytes, hence base64; a type given twice keeps its last data.
        for (const auto &[type, data] : pairs)
            contents.insert(type, QString::fromLatin1(data.toBase64()));
        return command(QStringLiteral("own ") + QString::fromUtf8(QJsonDocument(contents).toJson(QJsonDocument::Compact)))
               == QLatin1String("ok");
    }

    qint32 pid = 0;

private:
    QString reply()
    {
        const QDeadlineTimer deadline(30'000);
        // Short waits let the loop notice the deadline or the host's exit; a line already buffered
        // is still read after that exit.
        while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning)
            m_process.waitForReadyRead(100);
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    QProcess m_process;
};
