#include "platform/files/AtomicFile.h"
#include "platform/files/FileNames.h"
#include "platform/files/PrivateTemp.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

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
        constexpr int size = 1 << 20;
        QVERIFY(AtomicFile::write(path, QByteArray(size, 'a')));
        std::mt19937 random(42);
        for (int round = 0; round < 12; ++round) {
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                for (int i = 0;; ++i)
                    AtomicFile::write(path, QByteArray(size, i % 2 ? 'b' : 'c'));
            }
            ::usleep(useconds_t(std::uniform_int_distribution<int>(1000, 30000)(random)));
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray content = file.readAll();
            QCOMPARE(content.size(), size);
            QVERIFY(content.count(content.at(0)) == size);
        }
    }

    void atomicWriteReplacesAndIsPrivate()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("new/sub/state.json"));
        QVERIFY(AtomicFile::write(path, "one"));
        QVERIFY(AtomicFile::write(path, "two"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("two"));
        QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        QCOMPARE(QDir(dir.filePath(QStringLiteral("new/sub"))).entryList(QDir::Files).size(), 1);
    }

    void bareFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("bare");
        QTest::newRow("plain") << QStringLiteral("kb-1.png") << true;
        QTest::newRow("unicode") << QStringLiteral("图片 1.png") << true;
        QTest::newRow("leading dot") << QStringLiteral(".hidden") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("dot") << QStringLiteral(".") << false;
        QTest::newRow("dot dot") << QStringLiteral("..") << false;
        QTest::newRow("folder") << QStringLiteral("a/b.png") << false;
        QTest::newRow("absolute") << QStringLiteral("/etc/passwd") << false;
        QTest::newRow("traversal") << QStringLiteral("../x") << false;
        QTest::newRow("backslash") << QStringLiteral("..\\x") << false;
        QTest::newRow("nul") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << false;
    }

    void bareFileNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, bare);
        QCOMPARE(FileNames::isBareName(name), bare);
        QTemporaryDir dir;
        QCOMPARE(FileNames::resolveInside(dir.path(), name).has_value(), bare);
    }

    // A bare name that is a symlink pointing out of the folder does not resolve inside it.
    void symlinkOutOfFolderIsRefused()
    {
        QTemporaryDir outside;
        QTemporaryDir dir;
        QVERIFY(QFile::link(outside.path(), dir.filePath(QStringLiteral("escape"))));
        QVERIFY(!FileNames::resolveInside(dir.path(), QStringLiteral("escape")).has_value());
        QVERIFY(!FileNames::isInside(dir.path(), dir.filePath(QStringLiteral("escape/x.png"))));
        QVERIFY(FileNames::isInside(dir.path(), dir.filePath(QStringLiteral("sub/x.png"))));
        QVERIFY(!FileNames::isInside(dir.path(), dir.path()));
    }

    void privateTempFilesAreExclusiveAndPrivate()
    {
        PrivateTemp::setFolderForTesting({});
        const QString folder = PrivateTemp::folder();
        QVERIFY(!folder.isEmpty());
        struct stat status {};
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &status), 0);
        QVERIFY(S_ISDIR(status.st_mode));
        QCOMPARE(int(status.st_mode & 0777), 0700);
        const QString first = PrivateTemp::createFile(QStringLiteral("rec-"), QStringLiteral(".wav"));
        const QString second = PrivateTemp::createFile(QStringLiteral("rec-"), QStringLiteral(".wav"));
        QVERIFY(!first.isEmpty() && !second.isEmpty() && first != second);
        QCOMPARE(::lstat(QFile::encodeName(first).constData(), &status), 0);
        QCOMPARE(int(status.st_mode & 0777), 0600);
        {
            TemporaryFileGuard guard(first);
        }
        QVERIFY(!QFile::exists(first));
        QVERIFY(PrivateTemp::createFile(QStringLiteral("x"), QString(), QStringLiteral("..")).isEmpty());
        const QString nested = PrivateTemp::createFile(QStringLiteral("part-"), QString(), QStringLiteral("uploads"));
        QVERIFY(nested.startsWith(folder + QStringLiteral("/uploads/")));
        QFile::remove(second);
        QFile::remove(nested);
    }
};

VELOR_TEST(FilesTest)
#include "FilesTest.moc"
