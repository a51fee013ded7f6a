#include "SessionFixture.h"

#include "session/MacSessionAudioRecorder.h"

#include "fakes/FakeAudioSystem.h"
#include "support/TestRegistry.h"

#include <QtTest>

using Phase = MacVoiceSessionState::Phase;

// The session over the real recorder on the scripted audio system: a refused microphone, and
// rounds that leave no capture file in the private temporary folder whatever becomes of them.
class RealRecorderSessionTest : public QObject {
    Q_OBJECT

    struct Rig {
        explicit Rig(bool withBackend) : f(withBackend)
        {
            audio::DeviceSnapshot devices;
            devices.listReadable = true;
            devices.inputs = {FakeDevices::input(1, QStringLiteral("mic.builtin"), QStringLiteral("Built-in Microphone"),
                                                 audio::Transport::builtIn)};
            devices.defaultInput = 1;
            devices.defaultOutput = audio::OutputDevice{7, 48000};
            system.setDevices(devices);
            f.realRecorder = std::make_shared<MacSessionAudioRecorder>();
        }
        [[nodiscard]] QStringList captureFiles() const
        {
            return QDir(f.home.path() + QStringLiteral("/tmp")).entryList({QStringLiteral("velor-*.wav")}, QDir::Files);
        }
        SessionFixture f;
        FakeAudioSystem system;
    };

private Q_SLOTS:
    void deniedMicrophoneAsksOnceAndFails()
    {
        Rig rig(false);
        rig.system.setAuthorization(audio::MicrophoneAuthorization::denied);
        auto &session = rig.f.make();
        session.handle(MacShortcutAction::dictate);
        QVERIFY(rig.f.waitFor([&] { return session.state().phase == Phase::failed; }));
        QCOMPARE(session.state().message, QStringLiteral("需要麦克风权限"));
        QCOMPARE(rig.f.permissionRequests, 1);
        QVERIFY(rig.f.log.contains(QStringLiteral("hud.showStatus 需要麦克风权限")));
        QVERIFY(rig.captureFiles().isEmpty());
    }

    void roundsLeaveNoCaptureFile_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("delivered") << "delivered";
        QTest::newRow("cancelled while recording") << "cancel";
        QTest::newRow("cancelled while processing") << "cancelProcessing";
    }
    void roundsLeaveNoCaptureFile()
    {
        QFETCH(QString, ending);
        Rig rig(true);
        rig.system.setAuthorization(audio::MicrophoneAuthorization::authorized);
        rig.f.backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"),
                               {{"json", {{"text", "好的"}}}, {"delayMs", ending == QLatin1String("cancelProcessing") ? 300 : 0}});
        auto &session = rig.f.make();
        session.handle(MacShortcutAction::dictate);
        QVERIFY(rig.f.waitFor([&] { return rig.f.logs.contains(QStringLiteral("audioStarted=")); }));
        QCOMPARE(rig.captureFiles().size(), 1);
        if (ending == QLatin1String("cancel")) {
            session.cancel();
        } else {
            session.handle(MacShortcutAction::dictate);
            rig.f.time.scheduler.advance(std::chrono::milliseconds(30));
            if (ending == QLatin1String("cancelProcessing")) {
                QVERIFY(rig.f.waitFor([&] { return rig.f.requestsTo(QStringLiteral("/dictate")).size() == 1; }, 15000, true));
                session.cancelProcessing();
            }
        }
        QVERIFY(rig.f.waitFor([&] { return session.state().phase == Phase::idle && rig.captureFiles().isEmpty(); }, 15000, true));
        rig.f.settle();
        QVERIFY(rig.captureFiles().isEmpty());
        QCOMPARE(rig.f.text->delivered, ending == QLatin1String("delivered") ? QStringList{QStringLiteral("好的")} : QStringList{});
    }
};

VELOR_TEST(RealRecorderSessionTest)

#include "RealRecorderSessionTest.moc"
