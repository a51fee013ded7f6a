// The real program starts normally whatever its stored files hold: a preferences value too deeply
// nested to read is skipped, the values beside it stay, and the file is not set aside.

#include "support/OffscreenVelor.h"
#include "support/TestRegistry.h"

#include "platform/preferences/Preferences.h"

#include <QFile>
#include <QtTest>

class StoredFilesStartTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsWithADeeplyNestedPreferencesValue()
    {
        QVERIFY(QFile::exists(OffscreenVelor::kProgram));
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("config/velor"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/ai.velor.mac.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const int levels = 20000;
        file.write("{\"version\":1,\"values\":{\"k\":" + QByteArray("{\"array\":[").repeated(levels)
                   + QByteArray("]}").repeated(levels) + ",\"kept\":{\"int\":7}}}");
        file.close();

        QProcess velor;
        const QByteArray output = OffscreenVelor::startUntilDeferredDone(velor, home, 60000);
        const bool running = velor.state() == QProcess::Running;
        OffscreenVelor::end(velor);
        QVERIFY2(running && output.contains("MAC-START deferred=done"), output.constData());
        QVERIFY(QDir(folder).entryList({QStringLiteral("ai.velor.mac.json.corrupt-*")}, QDir::Files).isEmpty());
        QCOMPARE(Preferences::openFile(path)->intValue(QStringLiteral("kept")), std::optional<qint64>(7));
    }
};

VELOR_TEST(StoredFilesStartTest)
#include "StoredFilesStartTest.moc"
