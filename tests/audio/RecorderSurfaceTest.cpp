// The recorder's surface: its errors and their messages, the start report's log line, the
// exception guard, the interruption causes and how published levels are clamped.
#include "audio/AudioInterruptionCause.h"
#include "audio/AudioRecorder.h"
#include "audio/AudioRecorderError.h"
#include "audio/PlatformCallGuard.h"

#include "platform/audio/PlatformException.h"

#include "RecorderFixture.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QtTest>

#include <system_error>

using Code = AudioRecorderError::Code;

// One slot, publishedLevelIsClamped, creates a recorder, and it builds its own fixture. The others
// work on plain values or on the guard, so there is no init or cleanup here.
class RecorderSurfaceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void errorMessages_data()
    {
        // The code travels as an int, so the enum itself never has to pass through the test table;
        // errorMessages casts it back.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("microphoneDenied") << int(Code::microphoneDenied) << QStringLiteral("需要麦克风权限");
        QTest::newRow("alreadyRecording") << int(Code::alreadyRecording) << QStringLiteral("录音已在进行中");
        QTest::newRow("notRecording") << int(Code::notRecording) << QStringLiteral("当前没有录音");
        QTest::newRow("startCancelled") << int(Code::startCancelled) << QStringLiteral("录音已取消");
        QTest::newRow("captureFailed") << int(Code::captureFailed) << QStringLiteral("停止录音失败");
        QTest::newRow("startTimedOut") << int(Code::startTimedOut) << QStringLiteral("麦克风启动超时，请重试");
    }

    void errorMessages()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        const AudioRecorderError error{Code(code)};
        QCOMPARE(error.sourceText(), message);
        // Errors compare by value: a second one built from the same code equals the first.
        QCOMPARE(error, AudioRecorderError{Code(code)});
        // The label "x" and the name "y" must stay out of the user's text, which is the same
        // general message whatever was raised.
        QCOMPARE(PlatformCallException(QStringLiteral("x"), QStringLiteral("y"), std::nullopt).sourceText(),
                 QStringLiteral("麦克风启动失败，请重试"));
    }

    void logSummary()
    {
        AudioStartReport report;
        // With only the engine set, the line still prints each timing as 0ms and the input as
        // default, so its fields keep their places.
        report.engine = AudioStartReport::Engine::freshAfterKept;
        QCOMPARE(report.logSummary(), QStringLiteral("engine=fresh-after-kept issued=0ms wait=0ms build=0ms tap=0ms "
                                                     "file=0ms prepare=0ms start=0ms input=default"));
        report.engine = AudioStartReport::Engine::audioQueue;
        // A negative time is printed as it is, not clamped to zero.
        report.issuedMs = -3;
        report.waitMs = 12;
        report.startMs = 40;
        report.inputRoute = QStringLiteral("builtin-fallback");
        // Neither the fallback flag nor the microphone UID adds anything to the line; the fallback
        // shows only through inputRoute.
        report.fellBackToBuiltIn = true;
        report.microphoneUID = QStringLiteral("mic");
        QCOMPARE(report.logSummary(), QStringLiteral("engine=audio-queue issued=-3ms wait=12ms build=0ms tap=0ms "
                                                     "file=0ms prepare=0ms start=40ms input=builtin-fallback"));
        // The first character lands in the highest byte: b, l, u, e are 0x62, 0x6C, 0x75, 0x65.
        // This is checked at compile time, so a change of byte order breaks the build rather than
        // the run.
        static_assert(audio::fourCharCode("blue") == 0x626C7565);
    }

    // An ordinary error passes the guard unchanged and unlogged; anything raised becomes a
    // PlatformCallException with one "MAC-OBJC" line.
    void exceptionGuard()
    {
        TestHelpers::LogCapture log;
        // The guard hands back the callable's result, so callers can wrap a call that yields a
        // value.
        QCOMPARE(guardPlatformCall(QStringLiteral("engine.start"), [] { return 7; }), 7);
        try {
            guardPlatformCall(QStringLiteral("engine.start"), [] { throw AudioRecorderError(Code::notRecording); });
            // QFAIL leaves the slot at this point, so a guard that swallowed the error could not
            // slip through to the later checks.
            QFAIL("no error");
        } catch (const AudioRecorderError &error) {
            QCOMPARE(error.code(), Code::notRecording);
        }
        try {
            // A std::system_error also keeps its type and code, although std::out_of_range further
            // down is converted. Being a standard exception is therefore not what decides it.
            guardPlatformCall(QStringLiteral("engine.start"), [] { throw std::system_error(5, std::generic_category()); });
            QFAIL("no error");
        } catch (const std::system_error &error) {
            QCOMPARE(error.code().value(), 5);
        }
        // Checked before anything is raised, so the two lines expected at the end can only come
        // from the calls below.
        QCOMPARE(log.tagged(QStringLiteral("MAC-OBJC")), QStringList());

        try {
            // Raised with a name alone: reason stays empty in the exception, and the log prints
            // "-" in its place.
            guardPlatformCall(QStringLiteral("installTap"), [] { throw audio::PlatformException(QStringLiteral("com.velor.tap")); });
            QFAIL("no exception");
        } catch (const PlatformCallException &raised) {
            QCOMPARE(raised.label, QStringLiteral("installTap"));
            QCOMPARE(raised.name, QStringLiteral("com.velor.tap"));
            QVERIFY(!raised.reason);
        }
        try {
            // A standard exception has no platform name, so its type name fills that field and its
            // what() text becomes the reason.
            guardPlatformCall(QStringLiteral("engine.prepare"), [] { throw std::out_of_range("bus 0"); });
            QFAIL("no exception");
        } catch (const PlatformCallException &raised) {
            QCOMPARE(raised.name, QStringLiteral("std::out_of_range"));
            QVERIFY(raised.reason == std::optional<QString>(QStringLiteral("bus 0")));
        }
        QCOMPARE(log.tagged(QStringLiteral("MAC-OBJC")),
                 (QStringList{QStringLiteral("MAC-OBJC platform call installTap raised com.velor.tap: -"),
                              QStringLiteral("MAC-OBJC platform call engine.prepare raised std::out_of_range: bus 0")}));
        QVERIFY(log.messages(QStringLiteral("ai.velor.mac.audio")).size() == 2);
    }

    // Both mappings take small integers, but the same number differs between them: 2 is
    // builtInMicMuted as an interruption and routeDisconnected as a route change. Numbers with no
    // meaning of their own, such as 5, and a missing code give unknown.
    void interruptionCauses_data()
    {
        QTest::addColumn<QString>("mapping");
        QTest::addColumn<int>("code"); // -1: no code
        QTest::addColumn<QString>("cause");
        const QString interruption = QStringLiteral("interruption");
        const QString route = QStringLiteral("route");
        QTest::newRow("interruption 0") << interruption << 0 << QStringLiteral("otherApp");
        QTest::newRow("interruption 1") << interruption << 1 << QStringLiteral("unknown");
        QTest::newRow("interruption 2") << interruption << 2 << QStringLiteral("builtInMicMuted");
        QTest::newRow("interruption 3") << interruption << 3 << QStringLiteral("sceneBackgrounded");
        QTest::newRow("interruption 4") << interruption << 4 << QStringLiteral("routeDisconnected");
        QTest::newRow("interruption 5") << interruption << 5 << QStringLiteral("unknown");
        QTest::newRow("interruption none") << interruption << -1 << QStringLiteral("unknown");
        QTest::newRow("route 0") << route << 0 << QStringLiteral("unknown");
        QTest::newRow("route 1") << route << 1 << QStringLiteral("newDevice");
        QTest::newRow("route 2") << route << 2 << QStringLiteral("routeDisconnected");
        QTest::newRow("route 3") << route << 3 << QStringLiteral("systemStateChange");
        QTest::newRow("route 4") << route << 4 << QStringLiteral("systemStateChange");
        QTest::newRow("route 5") << route << 5 << QStringLiteral("unknown");
        QTest::newRow("route 6") << route << 6 << QStringLiteral("systemStateChange");
        QTest::newRow("route 7") << route << 7 << QStringLiteral("routeDisconnected");
        QTest::newRow("route 8") << route << 8 << QStringLiteral("systemStateChange");
        QTest::newRow("route 9") << route << 9 << QStringLiteral("unknown");
        QTest::newRow("route none") << route << -1 << QStringLiteral("unknown");
    }

    void interruptionCauses()
    {
        QFETCH(QString, mapping);
        QFETCH(int, code);
        QFETCH(QString, cause);
        // The -1 has to become an empty optional here. Converted straight to uint32_t it would be
        // 4294967295, a present but unlisted code, and the case without a reason would go
        // untested.
        const std::optional<std::uint32_t> reason = code < 0 ? std::nullopt : std::optional<std::uint32_t>(code);
        const AudioInterruptionCause mapped = mapping == QLatin1String("route")
                                                  ? AudioInterruptionCause::fromRouteChangeReason(reason)
                                                  : AudioInterruptionCause::fromInterruptionReason(reason);
        QCOMPARE(mapped.rawValue(), cause);
    }

    void interruptionCauseValues()
    {
        // The order matters, because this list is compared element by element with allCases. A new
        // cause has to be added here at the same position as there.
        const QStringList raw{QStringLiteral("otherApp"),          QStringLiteral("builtInMicMuted"),
                              QStringLiteral("routeDisconnected"), QStringLiteral("newDevice"),
                              QStringLiteral("systemStateChange"), QStringLiteral("mediaServicesReset"),
                              QStringLiteral("sceneBackgrounded"), QStringLiteral("unknown")};
        QStringList listed;
        for (auto value : AudioInterruptionCause::allCases) {
            const AudioInterruptionCause cause(value);
            listed.append(cause.rawValue());
            // The JSON form is just the raw value in quotes, with no object around it, and
            // decoding it must give back the same cause.
            QCOMPARE(cause.encodeJSON(), QByteArray('"' + cause.rawValue().toUtf8() + '"'));
            QVERIFY(AudioInterruptionCause::decodeJSON(cause.encodeJSON()) == std::optional(cause));
            // False for exactly two causes, the muted microphone and the media services reset; a
            // cause added later is expected to be true unless this condition is changed too.
            QCOMPARE(cause.isNeitherMutedNorReset(),
                     value != AudioInterruptionCause::builtInMicMuted && value != AudioInterruptionCause::mediaServicesReset);
        }
        QCOMPARE(listed, raw);
        QCOMPARE(AudioInterruptionCause(AudioInterruptionCause::builtInMicMuted).message(),
                 QStringLiteral("麦克风被遮住了，打开保护盖后再试"));
        QCOMPARE(AudioInterruptionCause(AudioInterruptionCause::routeDisconnected).message(),
                 QStringLiteral("刚才用的麦克风断开了，换一个或重新连接后再试"));
        QVERIFY(AudioInterruptionCause::fromRawValue(QStringLiteral("builtInMicMuted"))
                == std::optional(AudioInterruptionCause(AudioInterruptionCause::builtInMicMuted)));
        // Raw values are matched with case, so a capital B is enough for no result. Decoding
        // follows the same rule with "OtherApp".
        QVERIFY(!AudioInterruptionCause::fromRawValue(QStringLiteral("BuiltInMicMuted")));
        QVERIFY(!AudioInterruptionCause::decodeJSON(QByteArrayLiteral("\"OtherApp\"")));
        // A number is refused rather than read as an index into the causes.
        QVERIFY(!AudioInterruptionCause::decodeJSON(QByteArrayLiteral("3")));
    }

    // Published levels are clamped; bands come before the level; only a level above silence
    // counts as heard.
    void publishedLevelIsClamped()
    {
        // Declared before the recorder, so it is destroyed after it and the fakes outlast the
        // object that uses them.
        RecorderFixture fixture;
        AudioRecorder recorder;
        QStringList order;
        connect(&recorder, &AudioRecorder::audioBandsChanged, this, [&] { order.append(QStringLiteral("bands")); });
        connect(&recorder, &AudioRecorder::audioLevelChanged, this, [&] { order.append(QStringLiteral("level")); });

        // Values outside 0 to 1 move to the nearer end: -0.2 becomes 0.0, and the bands -1.0, 0.5,
        // 2.0 become 0.0, 0.5, 1.0. Both signals are expected although the clamped level is zero.
        recorder.applyLevel(-0.2, {-1.0, 0.5, 2.0});
        QCOMPARE(recorder.audioLevel(), 0.0);
        QCOMPARE(recorder.audioBands(), (QList<double>{0.0, 0.5, 1.0}));
        QVERIFY(!recorder.hasHeardSignal());
        QCOMPARE(order, (QStringList{QStringLiteral("bands"), QStringLiteral("level")}));

        // 1.7 is cut to 1.0, and as that is above zero the signal now counts as heard. An empty
        // band list is accepted along with it.
        recorder.applyLevel(1.7, {});
        QCOMPARE(recorder.audioLevel(), 1.0);
        QVERIFY(recorder.hasHeardSignal());
    }
};

VELOR_TEST(RecorderSurfaceTest)
#include "RecorderSurfaceTest.moc"
