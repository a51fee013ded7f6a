// A kill at any moment loses no recorded round: a child process appends entries to the history
// store in a loop and prints each entry's text once `appendLog` returned; it is killed with
// SIGKILL at random moments, several times over one database. After each kill the database opens,
// SQLite's integrity check answers "ok", and every printed entry is there exactly once.

#include "history/MacLocalHistoryStore.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <cstdio>
#include <cstdlib>

namespace {

const char *const kChildContainer = "VELOR_HISTORY_CRASH_CONTAINER";
const char *const kChildPrefix = "VELOR_HISTORY_CRASH_PREFIX";

QString sqliteShell(const QString &path, const QString &script)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {path});
    if (!process.waitForStarted(30'000))
        return QStringLiteral("<no sqlite3>");
    process.write(script.toUtf8());
    process.closeWriteChannel();
    process.waitForFinished(60'000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

class HistoryCrashSafetyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void killedWhileAppendingLosesNothing()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
            QSKIP("SKIPPED LOUDLY: the sqlite3 shell is missing");
        TestHelpers::TemporaryHome home;
        const QString container = home.filePath(QStringLiteral("container"));
        QStringList printed;
        for (int run = 0; run < 5; ++run) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kChildContainer), container);
            env.insert(QString::fromLatin1(kChildPrefix), QStringLiteral("run%1-").arg(run));
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::SeparateChannels);
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("HistoryCrashSafetyChild")});
            QVERIFY(child.waitForStarted(30'000));

            // Some appends in, then a kill at a moment the child does not choose.
            const int before = 3 + int(QRandomGenerator::global()->bounded(20));
            QByteArray output;
            QDeadlineTimer deadline(120'000);
            while (output.count("stored ") < before && child.state() == QProcess::Running && !deadline.hasExpired()) {
                child.waitForReadyRead(1000);
                output += child.readAllStandardOutput();
            }
            QVERIFY2(output.count("stored ") >= before, (output + child.readAllStandardError()).right(2000).constData());
            QThread::usleep(QRandomGenerator::global()->bounded(20'000));
            child.kill(); // SIGKILL
            QVERIFY(child.waitForFinished(30'000));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            output += child.readAllStandardOutput();
            for (const QByteArray &line : output.split('\n')) {
                if (line.startsWith("stored "))
                    printed.append(QString::fromUtf8(line.mid(7)));
            }

            const QString database = container + QLatin1Char('/') + MacLocalHistoryStore::kDatabaseFilename;
            QCOMPARE(sqliteShell(database, QStringLiteral("PRAGMA integrity_check;\n")), QStringLiteral("ok"));

            Preferences::setStandard(m_preferences.get());
            MacLocalHistoryStore store([container] { return std::optional(container); });
            QMap<QString, int> counts;
            for (const MacInteractionLog &log : store.allLogs())
                ++counts[log.outputText.value_or(QString())];
            Preferences::setStandard(nullptr);
            for (const QString &text : std::as_const(printed))
                QVERIFY2(counts.value(text) == 1, qPrintable(text + QStringLiteral(" is there %1 times").arg(counts.value(text))));
            for (auto it = counts.cbegin(); it != counts.cend(); ++it)
                QVERIFY2(it.value() == 1, qPrintable(it.key() + QStringLiteral(" is stored twice")));
        }
    }

private:
    std::unique_ptr<Preferences> m_preferences = Preferences::inMemory();
};

// The appending side: runs only when started by the test above.
class HistoryCrashSafetyChild : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void appendUntilKilled()
    {
        const QString container = qEnvironmentVariable(kChildContainer);
        if (container.isEmpty())
            QSKIP("runs inside HistoryCrashSafetyTest");
        const QString prefix = qEnvironmentVariable(kChildPrefix);
        auto preferences = Preferences::inMemory();
        Preferences::setStandard(preferences.get());
        MacLocalHistoryStore store([container] { return std::optional(container); });
        for (int i = 0; i < 100'000; ++i) {
            MacLocalHistoryStore::Round round;
            round.outputText = prefix + QString::number(i);
            round.createdAt = double(Clock::shared().nowMs());
            store.appendLog(round);
            if (store.hasUnpersistedChanges()) {
                std::fprintf(stderr, "%s was not stored\n", qPrintable(round.outputText));
                std::exit(3);
            }
            // Printed only once the entry is stored: the parent counts on every printed one.
            std::printf("stored %s\n", qPrintable(round.outputText));
            std::fflush(stdout);
        }
        Preferences::setStandard(nullptr);
    }
};

VELOR_TEST(HistoryCrashSafetyTest)
VELOR_TEST(HistoryCrashSafetyChild)
#include "HistoryCrashSafetyTest.moc"
