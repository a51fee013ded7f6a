// The program's optional modules (lib/velor beside bin/): each opens in a process of ours and has
// its entry point, a module or an entry that is not there gives none and says so once, and a start
// of the real program maps none of them nor their libraries.
#include "platform/system/OptionalModule.h"

#include "support/OffscreenVelor.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QtTest>

class OptionalModuleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a module's name with the one function looked up in it; a rename on either
    // side has to be repeated here.
    void everyModuleOpensWithItsEntry_data()
    {
        QTest::addColumn<QByteArray>("module");
        QTest::addColumn<QByteArray>("entry");
        QTest::newRow("pdf") << QByteArray("pdf-poppler") << QByteArray("velorOpenPDFDocument");
        QTest::newRow("calendar") << QByteArray("calendar-eds") << QByteArray("velorMakeCalendarStore");
        QTest::newRow("places") << QByteArray("places-gweather") << QByteArray("velorMakeReverseGeocoder");
        QTest::newRow("speech") << QByteArray("speech-pocketsphinx") << QByteArray("velorMakeSpeechRecognition");
        QTest::newRow("echo") << QByteArray("echo-webrtc") << QByteArray("velorMakeEchoCanceller");
    }
    void everyModuleOpensWithItsEntry()
    {
        QFETCH(QByteArray, module);
        QFETCH(QByteArray, entry);
        // The test programs live beside bin/ as the program does.
        QCOMPARE(OptionalModule::folder(), QStringLiteral(VELOR_BINARY_DIR "/lib/velor"));
        // Only finds the entry point and never calls it, so no feature behind a module is
        // exercised. The module's name is the message on failure.
        QVERIFY2(OptionalModule::entry(module.constData(), entry.constData()), module.constData());
    }

    // Covers two different misses: a module that does not exist, and an existing module without
    // the wanted function. Each is asked for twice, so four calls must leave one line of each
    // kind.
    void missingModuleOrEntryGivesNoneLoggedOnce()
    {
        // The capture has to start before the first call, because a repeated miss logs nothing
        // more.
        TestHelpers::LogCapture log;
        QVERIFY(!OptionalModule::entry("no-such-module", "velorMakeNothing"));
        QVERIFY(!OptionalModule::entry("no-such-module", "velorMakeNothing"));
        QVERIFY(!OptionalModule::entry("calendar-eds", "velorMakeNothing"));
        QVERIFY(!OptionalModule::entry("calendar-eds", "velorMakeNothing"));
        const QStringList lines = log.tagged(QStringLiteral("MODULE"));
        QCOMPARE(lines.filter(QStringLiteral("name=no-such-module unavailable")).size(), 1);
        QCOMPARE(lines.filter(QStringLiteral("no entry velorMakeNothing")).size(), 1);
    }

    void aStartMapsNoModule()
    {
        QVERIFY(QFile::exists(OffscreenVelor::kProgram));
        QTemporaryDir home;
        QProcess velor;
        const QByteArray output = OffscreenVelor::startUntilDeferredDone(velor, home, 90'000);
        // The memory map can be read only while the program runs, so this comes before end(); a
        // finished process has neither an id nor a maps file.
        QFile maps(QStringLiteral("/proc/%1/maps").arg(velor.processId()));
        // The result is kept and checked further down, because a check that failed here would
        // return before the program is ended.
        const bool read = maps.open(QIODevice::ReadOnly);
        const QByteArray mapped = read ? maps.readAll() : QByteArray();
        OffscreenVelor::end(velor);
        // The line shows that the start got as far as its deferred work. A program that stopped
        // early would also have mapped no modules and would prove nothing.
        QVERIFY2(output.contains("MAC-START deferred=done"), output.right(4000).constData());
        // Every check below is for something absent, so an unread or empty map would pass them
        // all.
        QVERIFY(read && !mapped.isEmpty());
        // The folder name catches the modules themselves; the other names catch their libraries,
        // also when the program is linked to one directly.
        for (const QByteArray &library : {QByteArray("/lib/velor/"), QByteArray("libpoppler"), QByteArray("libecal"),
                                          QByteArray("libgweather"), QByteArray("libpocketsphinx"),
                                          QByteArray("libwebrtc_audio_processing")})
            QVERIFY2(!mapped.contains(library), library.constData());
    }
};

VELOR_TEST(OptionalModuleTest)
#include "OptionalModuleTest.moc"
