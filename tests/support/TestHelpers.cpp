/*
 * Implements the helpers that tests share: event passes, a temporary home, log capture,
 * notification recording, whole-file access and running tools. TemporaryHome and LogCapture change
 * process-wide settings in their constructors and undo them in their destructors, so their
 * lifetime marks the stretch of a test they affect. The file and tool helpers report failure
 * through their return values.
 */
#include "support/TestHelpers.h"

#include "platform/files/PrivateTemp.h"
#include "platform/files/StandardLocations.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QProcess>

namespace TestHelpers {

void processEvents(int passes)
{
    for (int i = 0; i < passes; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

TemporaryHome::TemporaryHome()
{
    StandardLocations::setRootForTesting(m_dir.path());
    QDir(m_dir.path()).mkpath(QStringLiteral("tmp"));
    PrivateTemp::setFolderForTesting(m_dir.filePath(QStringLiteral("tmp")));
}

TemporaryHome::~TemporaryHome()
{
    // This body runs before m_dir is destroyed, so the overrides are gone before the folder is.
    StandardLocations::setRootForTesting({});
    PrivateTemp::setFolderForTesting({});
}

namespace {
// Qt's message handler is a plain function without an object, so handler() finds its capture
// through this pointer.
LogCapture *activeCapture = nullptr;
}

LogCapture::LogCapture()
{
    m_outer = activeCapture;
    activeCapture = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    activeCapture = m_outer;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogCapture *capture = activeCapture;
    if (!capture)
        return;
    {
        // Messages can come from any thread. The lock ends before the message is passed on, so a
        // slow previous handler does not keep lines() waiting.
        QMutexLocker locker(&capture->m_lock);
        capture->m_lines.append({QString::fromLatin1(context.category ? context.category : ""), type, message});
    }
    if (capture->m_previous)
        capture->m_previous(type, context, message);
}

QList<LogCapture::Line> LogCapture::lines() const
{
    QMutexLocker locker(&m_lock);
    return m_lines;
}

QStringList LogCapture::messages(const QString &category) const
{
    QStringList result;
    // lines() returns a copy made under the lock, so the filtering runs unlocked while other
    // threads go on logging.
    for (const Line &line : lines()) {
        if (category.isEmpty() || line.category == category)
            result.append(line.message);
    }
    return result;
}

QStringList LogCapture::tagged(const QString &tag) const
{
    QStringList result;
    for (const Line &line : lines()) {
        if (line.message.startsWith(tag))
            result.append(line.message);
    }
    return result;
}

bool LogCapture::contains(const QString &fragment) const
{
    for (const Line &line : lines()) {
        if (line.message.contains(fragment))
            return true;
    }
    return false;
}

void LogCapture::clear()
{
    QMutexLocker locker(&m_lock);
    m_lines.clear();
}

NotificationRecorder::NotificationRecorder(const QString &name, NotificationCenter &center)
{
    // The callback writes through `this`, so the recorder must stay at one address while it
    // observes.
    m_observation = NotificationObservation(
        center, center.addObserver(name, nullptr, [this](const Notification &notification) {
            m_received.append(notification);
        }));
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An empty result can also mean a file that exists but holds no bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString toolOutput(const QString &program, const QStringList &arguments, int timeoutMs, int *exitCode)
{
    QProcess process;
    process.start(program, arguments);
    const bool finished = process.waitForFinished(timeoutMs);
    // A tool that exits with 3 gives 3; one that cannot start gives -1, as waitForFinished() then
    // returns false. After a timeout the output so far is still returned, and destroying the
    // QProcess kills the tool.
    if (exitCode)
        *exitCode = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool toolSucceeds(const QString &program, const QStringList &arguments, int timeoutMs)
{
    int exitCode = -1;
    (void)toolOutput(program, arguments, timeoutMs, &exitCode);
    return exitCode == 0;
}

} // namespace TestHelpers
