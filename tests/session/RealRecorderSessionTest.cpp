/*
 * Runs whole dictation rounds from key press to delivered text or history entry, with only the
 * audio devices, the backend and the clock scripted. Each test builds a Rig, sets the microphone
 * permission and the backend's answer, and only then calls make() for the session. The first
 * handle(dictate) starts a round and a second one finishes it. Progress shows in the session's
 * state, the log lines and the capture folder, which the tests poll with waitFor, while recorded
 * time passes only as the fixture's scheduler is advanced.
 */
#include "SessionFixture.h"

#include "audio/HistoryRecording.h"
#include "history/LocalHistoryStore.h"
#include "session/SessionAudioRecorder.h"

#include "fakes/FakeAudioSystem.h"
#include "support/HistoryReading.h"
#include "support/TestRegistry.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using Phase = VoiceSessionState::Phase;

// The session over the real recorder on the scripted audio system: a refused microphone, a press
// after a timed-out microphone start, and rounds that leave no capture file in the private
// temporary folder whatever becomes of them.
class RealRecorderSessionTest : public QObject {
    Q_OBJECT

    struct Rig {
        // The fixture comes without a session: the devices and the real recorder are in place
        // first, and each test sets its own permission and answers before it calls make().
        explicit Rig(bool withBackend) : f(withBackend)
        {
            audio::DeviceSnapshot devices;
            devices.listReadable = true;
            devices.inputs = {FakeDevices::input(1, QStringLiteral("mic.builtin"), QStringLiteral("Built-in Microphone"),
                                                 audio::Transport::builtIn)};
            // The same 1 that the built-in microphone is listed under in inputs, so the default
            // input is a device that exists.
            devices.defaultInput = 1;
            devices.defaultOutput = audio::OutputDevice{7, 48000};
            system.setDevices(devices);
            f.realRecorder = std::make_shared<SessionAudioRecorder>();
        }
        [[nodiscard]] QStringList captureFiles() const
        {
            // entryList also returns an empty list when the folder does not exist, so an empty
            // result alone proves little. The tests that record therefore first check for exactly
            // one file while the microphone runs, which shows that the path and the pattern match.
            return QDir(f.home.path() + QStringLiteral("/tmp")).entryList({QStringLiteral("velor-*.wav")}, QDir::Files);
        }
        SessionFixture f;
        FakeAudioSystem system;
    };

private Q_SLOTS:
    void deniedMicrophoneAsksOnceAndFails()
    {
        // The round fails at the microphone, before there is anything to upload, so no backend is
        // asked for.
        Rig rig(false);
        rig.system.setAuthorization(audio::MicrophoneAuthorization::denied);
        auto &session = rig.f.make();
        session.handle(ShortcutAction::dictate);
        QVERIFY(rig.f.waitFor([&] { return session.state().phase == Phase::failed; }));
        QCOMPARE(session.state().message, QStringLiteral("需要麦克风权限"));
        QCOMPARE(rig.f.permissionRequests, 1);
        QVERIFY(rig.f.log.contains(QStringLiteral("hud.showStatus 需要麦克风权限")));
        // The capture goes once the round's line is in the database.
        QVERIFY(rig.f.waitFor([&] { return rig.captureFiles().isEmpty(); }));
    }

    // A microphone that was once slow to start: that round fails with the time-out, and the
    // user's next press records and delivers its text.
    void nextPressAfterATimedOutStartDictates()
    {
        Rig rig(true);
        rig.system.setAuthorization(audio::MicrophoneAuthorization::authorized);
        rig.f.backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"json", {{"text", "好的"}}}});
        auto &session = rig.f.make();
        // Held before the press, so that this round's start is the one that blocks at the gate.
        rig.system.queueCreateGate.holdNext();
        session.handle(ShortcutAction::dictate);
        // The start has to be at the gate before the failure is awaited; otherwise the failed
        // phase could come from something other than a start that hangs.
        QVERIFY(rig.f.waitFor([&] { return rig.system.queueCreateGate.waiting() == 1; }, 15000, true));
        QVERIFY(rig.f.waitFor([&] { return session.state().phase == Phase::failed; }, 15000, true));
        QCOMPARE(session.state().message, QStringLiteral("麦克风启动超时，请重试"));
        QVERIFY(rig.f.logs.contains(QStringLiteral("error=recorder.startTimedOut")));
        // The session has already given up on this start; opening the gate lets it return late.
        // Waiting for its clean-up line keeps the next press from overlapping with the old start.
        rig.system.queueCreateGate.open();
        QVERIFY(rig.f.waitFor(
            [&] { return rig.f.logs.contains(QStringLiteral("MAC-START timed-out start finally returned; cleaned up")); }));

        session.handle(ShortcutAction::dictate);
        QVERIFY(rig.f.waitFor([&] { return rig.f.logs.contains(QStringLiteral("audioStarted=")); }));
        // One file, not two: the timed-out round has left nothing beside the new capture.
        QCOMPARE(rig.captureFiles().size(), 1);
        session.handle(ShortcutAction::dictate);
        rig.f.time.scheduler.advance(std::chrono::milliseconds(30));
        // Both conditions are needed, since the idle phase by itself does not show that the text
        // has arrived.
        QVERIFY(rig.f.waitFor([&] { return session.state().phase == Phase::idle && !rig.f.text->delivered.isEmpty(); },
                              15000, true));
        QCOMPARE(rig.f.text->delivered, QStringList{QStringLiteral("好的")});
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
        // Only the round cancelled while processing gets a delayed answer: the 300 ms leave time
        // to see the request and cancel before the text comes back.
        rig.f.backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"),
                               {{"json", {{"text", "好的"}}}, {"delayMs", ending == QLatin1String("cancelProcessing") ? 300 : 0}});
        auto &session = rig.f.make();
        session.handle(ShortcutAction::dictate);
        QVERIFY(rig.f.waitFor([&] { return rig.f.logs.contains(QStringLiteral("audioStarted=")); }));
        QCOMPARE(rig.captureFiles().size(), 1);
        if (ending == QLatin1String("cancel")) {
            session.cancel();
        } else {
            // Both remaining endings finish the recording with a second press; "delivered" then
            // simply runs on to its text.
            session.handle(ShortcutAction::dictate);
            rig.f.time.scheduler.advance(std::chrono::milliseconds(30));
            if (ending == QLatin1String("cancelProcessing")) {
                // Cancelling only after the request has reached the backend makes sure that an
                // upload is really under way.
                QVERIFY(rig.f.waitFor([&] { return rig.f.requestsTo(QStringLiteral("/dictate")).size() == 1; }, 15000, true));
                session.cancelProcessing();
            }
        }
        QVERIFY(rig.f.waitFor([&] { return session.state().phase == Phase::idle && rig.captureFiles().isEmpty(); }, 15000, true));
        rig.f.settle();
        // The capture goes once the round's line is in the database.
        QVERIFY(rig.f.waitFor([&] { return rig.captureFiles().isEmpty(); }));
        // Checked after the settling above, so a text that slips through a cancelled round by then
        // fails the test.
        QCOMPARE(rig.f.text->delivered, ending == QLatin1String("delivered") ? QStringList{QStringLiteral("好的")} : QStringList{});
    }

    // A dictation whose upload is cut off: the history store keeps its recording as Opus in its
    // retry folder (other programs decode it), writes the failed entry, and the notice says so.
    void droppedUploadIsKeptInTheHistory()
    {
        Rig rig(true);
        rig.system.setAuthorization(audio::MicrophoneAuthorization::authorized);
        rig.f.backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"drop", true}});
        const QString container = rig.f.home.path() + QStringLiteral("/container");
        QVERIFY(QDir().mkpath(container));
        LocalHistoryStore store([container] { return std::optional<QString>(container); });
        (void)HistoryReading::read(store); // the list the round's line joins
        rig.f.historyStore = &store;
        auto &session = rig.f.make();
        session.handle(ShortcutAction::dictate);
        QVERIFY(rig.f.waitFor([&] { return rig.f.logs.contains(QStringLiteral("audioStarted=")); }));
        // 150 steps of 10 ms make 1500 ms, clear of the 900 ms recording that NetworkWatchTest
        // expects to be discarded. Events are processed after every step, so queued work runs
        // between the advances.
        for (int step = 0; step < 150; ++step) { // 1.5 s of capture
            rig.f.time.scheduler.advance(std::chrono::milliseconds(10));
            QCoreApplication::processEvents();
        }
        session.handle(ShortcutAction::dictate);
        // Unlike a stop by the network watch, which leaves the failed phase, a failed upload ends
        // idle and tells the user through the notice.
        QVERIFY(rig.f.waitFor([&] { return store.allLogs().size() == 1 && session.state().phase == Phase::idle; }, 30000, true));
        rig.f.settle();

        const InteractionLog entry = store.allLogs().first();
        QCOMPARE(entry.status, std::optional<QString>(QStringLiteral("failed")));
        QCOMPARE(entry.outputText, std::optional<QString>(QStringLiteral("网络连接不佳，可在这里重试")));
        QVERIFY(entry.audioFilename && entry.audioFilename->endsWith(QLatin1String(".opus")));
        const QString kept = container + QLatin1Char('/') + LocalHistoryStore::kRecordingsDirName + QLatin1Char('/') + *entry.audioFilename;
        QVERIFY(QFile::exists(kept));
        QVERIFY(rig.f.log.contains(QStringLiteral("hud.showNotice 网络连接不佳，已录的内容存在历史里 6000")));
        QVERIFY(rig.f.logs.contains(QStringLiteral("MAC-NET upload failed=connectionLost problem=poor")));
        // The capture goes once the round's line is in the database.
        QVERIFY(rig.f.waitFor([&] { return rig.captureFiles().isEmpty(); }));

        // The skip comes after the history checks, so those still run on a machine without the
        // decoder.
        if (QStandardPaths::findExecutable(QStringLiteral("opusdec")).isEmpty())
            QSKIP("opus-tools is not installed (scripts/test installs it)");
        // The stored packet stream, exported as the history exports it.
        QFile stored(kept);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QVERIFY(!HistoryRecording::opusPackets(stored.readAll()).empty());
        // The first readAll left the position at the end; without going back, the export would be
        // made from no data.
        stored.seek(0);
        const QString exported = rig.f.home.path() + QStringLiteral("/kept.ogg");
        QFile ogg(exported);
        QVERIFY(ogg.open(QIODevice::WriteOnly));
        ogg.write(HistoryRecording::oggOpusData(stored.readAll()));
        // Closing flushes the buffered bytes, so the decoder, a separate process, reads the
        // complete file.
        ogg.close();
        QProcess decoder;
        // Merged so that the decoder's error output is part of the message if the check on its
        // exit fails.
        decoder.setProcessChannelMode(QProcess::MergedChannels);
        decoder.start(QStringLiteral("opusdec"), {exported, rig.f.home.path() + QStringLiteral("/decoded.wav")});
        QVERIFY(decoder.waitForFinished(30000));
        QVERIFY2(decoder.exitStatus() == QProcess::NormalExit && decoder.exitCode() == 0, decoder.readAll().constData());
        // A plain PCM WAV header takes 44 bytes, so a file with a header and no samples fails
        // here, as does a missing one, whose size is 0.
        QVERIFY(QFileInfo(rig.f.home.path() + QStringLiteral("/decoded.wav")).size() > 44);
    }
};

VELOR_TEST(RealRecorderSessionTest)

#include "RealRecorderSessionTest.moc"
