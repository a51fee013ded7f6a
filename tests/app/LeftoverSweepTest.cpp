// What a killed run leaves goes at the next start, and nothing of a run that still lives. A child
// process (this executable, LeftoverSweepChild) makes its files through the real code: a recording
// and an update download in its private temporary folder, and a preference write it is stopped
// in the middle of (its file size limit is reached and the signal that brings holds it there).
// The sweep runs while it lives and again after it is killed with SIGKILL.

#include "app/LeftoverSweep.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include "platform/files/AtomicFile.h"
#include "platform/files/PrivateTemp.h"
#include "platform/files/StandardLocations.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const kRootVariable = "VELOR_SWEEP_ROOT";

QString userFolderOf(const QString &root)
{
    return root + QStringLiteral("/tmp/velor");
}

// Both sides see the same folders.
void useFolders(const QString &root)
{
    StandardLocations::setRootForTesting(root);
    QDir().mkpath(userFolderOf(root));
    ::chmod(QFile::encodeName(userFolderOf(root)).constData(), 0700);
    PrivateTemp::setUserFolderForTesting(userFolderOf(root));
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

extern "C" void holdInTheMiddleOfTheWrite(int)
{
    static const char line[] = "stuck\n";
    (void)!::write(STDOUT_FILENO, line, sizeof line - 1);
    for (;;)
        ::pause();
}

} // namespace

class LeftoverSweepTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void killedRunsLeftoversGoLiveOnesStay()
    {
        QTemporaryDir root;
        useFolders(root.path());
        const auto restore = qScopeGuard([] {
            PrivateTemp::setUserFolderForTesting({});
            StandardLocations::setRootForTesting({});
        });
        const QString preferences = StandardLocations::preferencesFolder();
        // This process's own files, and what the landed layout and a dead writer left.
        const QString own = PrivateTemp::createFile(QStringLiteral("velor-"), QStringLiteral(".wav"));
        QVERIFY(!own.isEmpty() && own.startsWith(userFolderOf(root.path()) + QStringLiteral("/run-")));
        const QString loose = userFolderOf(root.path()) + QStringLiteral("/velor-1234ABCD.wav");
        writeFile(loose, QByteArray(1000, 'r'));
        const QString target = preferences + QStringLiteral("/ai.velor.mac.json");
        QVERIFY(AtomicFile::write(target, "{}"));
        const QString deadWrite = target + QStringLiteral(".tmp-5xq2k");
        writeFile(deadWrite, QByteArray(500, 'p'));
        const QString freshEmpty = target + QStringLiteral(".tmp-9ab");
        writeFile(freshEmpty, {});

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kRootVariable), root.path());
        environment.insert(QStringLiteral("ASAN_OPTIONS"), qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":detect_leaks=0"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("LeftoverSweepChild")});
        QVERIFY(child.waitForStarted(TestHelpers::kSettleTimeoutMs));
        QByteArray output;
        QDeadlineTimer deadline(TestHelpers::kSettleTimeoutMs);
        while (!output.contains("stuck\n") && child.state() == QProcess::Running && !deadline.hasExpired()) {
            child.waitForReadyRead(1000);
            output += child.readAllStandardOutput();
        }
        QVERIFY2(output.contains("stuck\n"), qPrintable(QString::fromUtf8(output + child.readAllStandardError()).right(2000)));
        QStringList made;
        for (const QByteArray &line : output.split('\n')) {
            if (line.startsWith("made "))
                made << QString::fromUtf8(line.mid(5));
        }
        QCOMPARE(made.size(), 2);
        const QStringList writing = QDir(preferences).entryList({QStringLiteral("ai.velor.mac.json.tmp-*")}, QDir::Files)
                                        .filter(QRegularExpression(QStringLiteral("^(?!.*tmp-(5xq2k|9ab)$)")));
        QCOMPARE(writing.size(), 1);
        const QString halfWritten = preferences + QLatin1Char('/') + writing.first();
        QVERIFY(QFileInfo(halfWritten).size() > 0);

        // While the child lives: only the dead writer's file goes.
        LeftoverSweep::run();
        for (const QString &path : made + QStringList{halfWritten, loose, own, target, freshEmpty})
            QVERIFY2(QFile::exists(path), qPrintable(path));
        QVERIFY(!QFile::exists(deadWrite));

        child.kill(); // SIGKILL
        QVERIFY(child.waitForFinished(TestHelpers::kSettleTimeoutMs));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        // Gone with it: its folder with the recording and the download, its half-written
        // preferences, and the loose files of the earlier layout. Ours stay.
        QVERIFY(LeftoverSweep::run() >= 3);
        for (const QString &path : made + QStringList{halfWritten, loose})
            QVERIFY2(!QFile::exists(path), qPrintable(path));
        QVERIFY(!QFileInfo::exists(QFileInfo(made.first()).path()));
        for (const QString &path : {own, target, freshEmpty})
            QVERIFY2(QFile::exists(path), qPrintable(path));
    }
};

// The run that is killed: runs only when started by the test above.
class LeftoverSweepChild : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void makeFilesThenHoldAWrite()
    {
        const QString root = qEnvironmentVariable(kRootVariable);
        if (root.isEmpty())
            QSKIP("runs inside LeftoverSweepTest");
        useFolders(root);
        for (const auto &[prefix, suffix] : {std::pair{"velor-", ".wav"}, std::pair{"update-", ".zip"}}) {
            const QString path = PrivateTemp::createFile(QLatin1String(prefix), QLatin1String(suffix));
            writeFile(path, QByteArray(64 * 1024, 'a'));
            std::printf("made %s\n", qPrintable(path));
        }
        std::fflush(stdout);
        // The preference write is held once it passes 4 KiB: it has its file and writes into it.
        struct sigaction hold {};
        hold.sa_handler = holdInTheMiddleOfTheWrite;
        ::sigaction(SIGXFSZ, &hold, nullptr);
        struct rlimit limit {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        (void)AtomicFile::write(StandardLocations::preferencesFolder() + QStringLiteral("/ai.velor.mac.json"),
                                QByteArray(64 * 1024, 'p'));
        QFAIL("the write was not held");
    }
};

VELOR_TEST(LeftoverSweepTest)
VELOR_TEST(LeftoverSweepChild)
#include "LeftoverSweepTest.moc"
