/*
 * Exercises atomic replacement, file name checks and private temporary files against the real file
 * system. Two tests depend on a second process. One forks a writer, kills it and inspects what it
 * left; the other starts this same test program with an environment variable that wakes
 * PrivateTempChild, and reads the folder it prints. The format of that printed line is therefore a
 * contract between the two classes.
 */
#include "platform/files/AtomicFile.h"
#include "platform/files/FileNames.h"
#include "platform/files/PrivateTemp.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QTemporaryDir>
#include <QProcess>
#include <QtTest>

#include <cstdio>

#include <csignal>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class FilesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A writer killed at any moment leaves the old file or the new one, never a mixture.
    void atomicWriteSurvivesKilledWriter()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("state.json"));
        // At 1 MiB a write takes long enough for a kill to land in the middle of it.
        constexpr int size = 1 << 20;
        QVERIFY(AtomicFile::write(path, QByteArray(size, 'a')));
        // The fixed seed repeats the same series of delays, though the moment a kill lands still
        // depends on scheduling.
        std::mt19937 random(42);
        for (int round = 0; round < 12; ++round) {
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                // The loop has no end, so the forked child never returns into the test framework;
                // the kill is what stops it.
                for (int i = 0;; ++i)
                    AtomicFile::write(path, QByteArray(size, i % 2 ? 'b' : 'c'));
            }
            ::usleep(useconds_t(std::uniform_int_distribution<int>(1000, 30000)(random)));
            ::kill(child, SIGKILL);
            // kill only sends the signal. Waiting for the child to be gone ensures that it can't
            // replace the file during the read below, and leaves no zombie behind.
            int status = 0;
            ::waitpid(child, &status, 0);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray content = file.readAll();
            QCOMPARE(content.size(), size);
            // Each write uses a single letter, so one foreign byte would bring the count below
            // 1048576. The size check above also guarantees that at(0) exists.
            QVERIFY(content.count(content.at(0)) == size);
        }
    }

    void atomicWriteReplacesAndIsPrivate()
    {
        QTemporaryDir dir;
        // Neither "new" nor "sub" exists yet, so the first write has to create both.
        const QString path = dir.filePath(QStringLiteral("new/sub/state.json"));
        QVERIFY(AtomicFile::write(path, "one"));
        QVERIFY(AtomicFile::write(path, "two"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("two"));
        QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        // Two writes must leave one file: a temporary file left beside it under a visible name
        // would raise the count.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("new/sub"))).entryList(QDir::Files).size(), 1);
    }

    void bareFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("bare");
        QTest::newRow("plain") << QStringLiteral("kb-1.png") << true;
        QTest::newRow("unicode") << QStringLiteral("图片 1.png") << true;
        // Only the whole names "." and ".." are refused, not every name that begins with a dot.
        QTest::newRow("leading dot") << QStringLiteral(".hidden") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("dot") << QStringLiteral(".") << false;
        QTest::newRow("dot dot") << QStringLiteral("..") << false;
        QTest::newRow("folder") << QStringLiteral("a/b.png") << false;
        QTest::newRow("absolute") << QStringLiteral("/etc/passwd") << false;
        QTest::newRow("traversal") << QStringLiteral("../x") << false;
        // A backslash is an ordinary character in a Linux file name, yet it is refused like a
        // slash.
        QTest::newRow("backslash") << QStringLiteral("..\\x") << false;
        // System calls take C strings, so this name would be cut at the NUL and reach the file "a"
        // instead.
        QTest::newRow("nul") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << false;
    }

    void bareFileNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, bare);
        QCOMPARE(FileNames::isBareName(name), bare);
        QTemporaryDir dir;
        // The folder is empty, so a bare name resolves even when no such file exists, and
        // resolveInside must agree with isBareName on each row.
        QCOMPARE(FileNames::resolveInside(dir.path(), name).has_value(), bare);
    }

    // A bare name that is a symlink pointing out of the folder does not resolve inside it.
    void symlinkOutOfFolderIsRefused()
    {
        QTemporaryDir outside;
        QTemporaryDir dir;
        QVERIFY(QFile::link(outside.path(), dir.filePath(QStringLiteral("escape"))));
        QVERIFY(!FileNames::resolveInside(dir.path(), QStringLiteral("escape")).has_value());
        // By its text this path lies inside the folder; the link has to be followed to see that it
        // leads out.
        QVERIFY(!FileNames::isInside(dir.path(), dir.filePath(QStringLiteral("escape/x.png"))));
        // "sub" doesn't exist, which doesn't stop the path from counting as inside. The folder
        // itself, checked next, does not.
        QVERIFY(FileNames::isInside(dir.path(), dir.filePath(QStringLiteral("sub/x.png"))));
        QVERIFY(!FileNames::isInside(dir.path(), dir.path()));
    }

    void privateTempFilesAreExclusiveAndPrivate()
    {
        PrivateTemp::setFolderForTesting({});
        const QString folder = PrivateTemp::folder();
        QVERIFY(!folder.isEmpty());
        struct stat status {};
        // lstat describes a link itself, not its target, so a symlink to a directory would fail
        // the S_ISDIR check below.
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &status), 0);
        QVERIFY(S_ISDIR(status.st_mode));
        QCOMPARE(int(status.st_mode & 0777), 0700);
        const QString first = PrivateTemp::createFile(QStringLiteral("rec-"), QStringLiteral(".wav"));
        const QString second = PrivateTemp::createFile(QStringLiteral("rec-"), QStringLiteral(".wav"));
        // The same prefix and suffix are given twice, so the part between them has to differ.
        QVERIFY(!first.isEmpty() && !second.isEmpty() && first != second);
        QCOMPARE(::lstat(QFile::encodeName(first).constData(), &status), 0);
        QCOMPARE(int(status.st_mode & 0777), 0600);
        {
            // The inner block ends the guard's life, and its destructor deletes the file. The
            // other files have no guard and are removed by hand at the end.
            TemporaryFileGuard guard(first);
        }
        QVERIFY(!QFile::exists(first));
        // A subfolder that would climb out of the private folder is refused, and an empty path
        // reports the failure.
        QVERIFY(PrivateTemp::createFile(QStringLiteral("x"), QString(), QStringLiteral("..")).isEmpty());
        const QString nested = PrivateTemp::createFile(QStringLiteral("part-"), QString(), QStringLiteral("uploads"));
        QVERIFY(nested.startsWith(folder + QStringLiteral("/uploads/")));
        QFile::remove(second);
        QFile::remove(nested);
    }

    // With the shared temporary folder's per-user name taken by another user, every run keeps its
    // files in the one place of the user's own under the cache folder, where the next start's
    // sweep finds what a dead run left.
    void privateTempFallsBackToOnePlaceOfTheUsers()
    {
        if (::geteuid() != 0)
            QSKIP("SKIPPED LOUDLY: making another user's folder needs root");
        QTemporaryDir dir;
        const QString temporary = dir.filePath(QStringLiteral("tmp"));
        // This must match the name PrivateTemp picks for the user, "velor-0" for root; otherwise
        // the folder made here wouldn't be in its way.
        const QString foreign = temporary + QStringLiteral("/velor-%1").arg(::geteuid());
        QVERIFY(QDir().mkpath(foreign));
        QCOMPARE(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        QStringList folders;
        // Two separate processes share no memory, so equal answers show that the fallback place
        // isn't chosen anew for each run.
        for (int run = 0; run < 2; ++run) {
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // Set for the child alone, these variables move its temporary and cache folders into
            // this test's directory.
            environment.insert(QStringLiteral("TMPDIR"), temporary);
            environment.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
            environment.insert(QStringLiteral("VELOR_TEST_KEEP_HOME"), QStringLiteral("1"));
            environment.insert(QStringLiteral("VELOR_TEST_PRIVATE_TEMP_CHILD"), QStringLiteral("1"));
            child.setProcessEnvironment(environment);
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("PrivateTempChild")});
            QVERIFY(child.waitForFinished(60000));
            const QByteArray output = child.readAllStandardOutput();
            // The test framework prints to the same stream, so the marker is searched for. Its
            // length is 7: for "folder=/a/b" at position 0 the newline is at 11, and 11 - 0 - 7
            // gives the 4 characters of "/a/b".
            const qsizetype at = output.indexOf("folder=");
            QVERIFY2(at >= 0, output.constData());
            folders << QString::fromUtf8(output.mid(at + 7, output.indexOf('\n', at) - at - 7));
        }
        QCOMPARE(folders.at(0), folders.at(1));
        QCOMPARE(folders.at(0), dir.filePath(QStringLiteral("cache/velor/tmp")));
    }
};

// Runs inside the test above: says where its private temporary folder is.
class PrivateTempChild : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void saysWhereItsFolderIs()
    {
        // In an ordinary run of the suite the variable is unset and this test skips itself.
        if (qEnvironmentVariableIsEmpty("VELOR_TEST_PRIVATE_TEMP_CHILD"))
            QSKIP("runs inside FilesTest");
        // The parent parses this line, so the prefix and the closing newline must stay as they
        // are.
        std::printf("folder=%s\n", qPrintable(PrivateTemp::userFolder()));
        std::fflush(stdout);
    }
};

// Both classes are registered, since the parent starts PrivateTempChild by that name.
VELOR_TEST(FilesTest)
VELOR_TEST(PrivateTempChild)
#include "FilesTest.moc"
