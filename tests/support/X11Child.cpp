#include "support/X11Child.h"

#include "support/PrivateXServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

X11Child::X11Child(QString testClass, QByteArray flag, Compositing compositing)
    : m_testClass(std::move(testClass)), m_flag(std::move(flag)), m_compositing(compositing)
{
}

QString X11Child::skipReason() const
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        return QStringLiteral("no Xvfb");
    if (m_compositing == Compositing::on && QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
        return QStringLiteral("xcompmgr is not installed");
    return {};
}

bool X11Child::run(const QString &flagValue, const QString &logPath, const QProcessEnvironment &extra, const QStringList &functions)
{
    m_output.clear();
    m_exit.clear();
    PrivateXServer x(true);
    if (!x.isRunning()) {
        m_exit = "the private X server did not start";
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x.display()));
    QProcess compositor;
    if (m_compositing == Compositing::on) {
        compositor.setProcessEnvironment(env);
        compositor.setStandardOutputFile(QProcess::nullDevice());
        compositor.start(QStringLiteral("xcompmgr"), {});
        if (!compositor.waitForStarted(10'000)) {
            m_exit = "xcompmgr did not start";
            return false;
        }
    }
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QString::fromLatin1(m_flag), flagValue);
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));

    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList{m_testClass} + functions);
    const bool started = child.waitForStarted(10'000);
    const bool finished = started && child.waitForFinished(240'000);
    if (started && !finished) {
        child.kill();
        child.waitForFinished(5000);
    }
    m_output = child.readAll();
    m_output.replace('\0', ' '); // a key trace may carry one
    if (m_compositing == Compositing::on) {
        compositor.terminate();
        compositor.waitForFinished(5000);
    }
    if (!started)
        m_exit = "the child did not start";
    else if (!finished)
        m_exit = "the child did not finish within 4 minutes";
    else if (child.exitStatus() != QProcess::NormalExit)
        m_exit = "the child crashed";
    else if (child.exitCode() != 0)
        m_exit = "the child exited with " + QByteArray::number(child.exitCode());

    QDir().mkpath(QFileInfo(logPath).absolutePath());
    QFile log(logPath);
    if (log.open(QIODevice::WriteOnly))
        log.write(m_output);
    return m_exit.isEmpty();
}

bool X11Child::passed(const char *function) const
{
    return m_output.contains("PASS   : " + m_testClass.toLatin1() + "::" + function);
}

QByteArray X11Child::report() const
{
    QByteArray failures;
    const QList<QByteArray> lines = m_output.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith("FAIL!"))
            continue;
        failures += lines[i] + '\n';
        // QtTest prints the location on the next line that has one.
        for (qsizetype j = i + 1; j < lines.size() && j <= i + 3; ++j) {
            if (lines[j].trimmed().startsWith("Loc:")) {
                failures += lines[j] + '\n';
                break;
            }
        }
    }
    QByteArray text = m_exit.isEmpty() ? QByteArray() : m_exit + '\n';
    text += failures;
    text += "--- end of the child's output:\n" + m_output.right(600);
    return text;
}
