// The real program starts normally whatever its stored files hold: a preferences file too deeply
// nested to read is set aside, and the domain starts empty.

#include "support/TestRegistry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kVelor = QStringLiteral(VELOR_BINARY_DIR "/bin/velor");

} // namespace

class StoredFilesStartTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsWithADeeplyNestedPreferencesFile()
    {
        QVERIFY(QFile::exists(kVelor));
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("config/velor"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/ai.velor.mac.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const int levels = 20000;
        file.write("{\"version\":1,\"values\":{\"k\":" + QByteArray("{\"array\":[").repeated(levels)
                   + QByteArray("]}").repeated(levels) + "}}");
        file.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        // The leak checker has nothing to say about a process ended from outside.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        environment.remove(QStringLiteral("DISPLAY"));

        QProcess velor;
        velor.setProcessEnvironment(environment);
        velor.setProcessChannelMode(QProcess::MergedChannels);
        velor.start(kVelor);
        QByteArray output;
        QElapsedTimer elapsed;
        elapsed.start();
        while (!output.contains("MAC-START deferred=done") && velor.state() != QProcess::NotRunning
               && elapsed.elapsed() < 60000) {
            velor.waitForReadyRead(100);
            output += velor.readAll();
        }
        const bool running = velor.state() == QProcess::Running;
        velor.terminate();
        if (!velor.waitForFinished(15000))
            velor.kill();
        QVERIFY2(running && output.contains("MAC-START deferred=done"), output.constData());
        QVERIFY(QFile::exists(path + QStringLiteral(".corrupt")));
    }
};

VELOR_TEST(StoredFilesStartTest)
#include "StoredFilesStartTest.moc"
