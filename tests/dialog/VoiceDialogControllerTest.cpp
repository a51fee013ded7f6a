#include "VoiceDialogFixture.h"

#include "support/TestRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace std::chrono_literals;

// The dialog controller on doubles and the fake clock: its begin with every way out, how the
// session's and the audio's reports reach the screen and the server, the env it keeps sending, and
// its endings.
class VoiceDialogControllerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aHangUpWhileBeginWaitsEndsItThere_data()
    {
        QTest::addColumn<QString>("during");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("sessionMade");
        QTest::addColumn<QStringList>("audioCalls");
        QTest::newRow("token") << "token" << "begin: hungUp during token, abort" << false << QStringList{};
        QTest::newRow("env") << "env" << "begin: hungUp during env, abort" << false << QStringList{};
        QTest::newRow("dictation engine") << "arbiter" << "begin: hungUp while waiting for dictation engine, abort" << true
                                          << QStringList{"stop"};
        QTest::newRow("engine start") << "start" << "begin: hungUp while engine starting, abort" << true
                                      << QStringList{"start", "stop", "started"};
    }
    void aHangUpWhileBeginWaitsEndsItThere()
    {
        QFETCH(QString, during);
        QFETCH(QString, line);
        QFETCH(bool, sessionMade);
        QFETCH(QStringList, audioCalls);
        VoiceDialogFixture f;
        if (during == QLatin1String("token"))
            f.duringToken = [&f] { f.controller->hangUp(); };
        if (during == QLatin1String("env"))
            f.text->snapshotDelay = 500ms;
        if (during == QLatin1String("arbiter"))
            VoiceAudioArbiter::shared().dictationEngineSettled = []() -> QCoro::Task<> { co_await Async::sleepFor(500ms); };
        if (during == QLatin1String("start"))
            f.audioStartDelay = 500ms;
        f.model().appendUser(QStringLiteral("left from before"));
        f.begin();
        if (during != QLatin1String("token"))
            f.controller->hangUp();
        f.time.advance(1s);

        QVERIFY2(f.log.contains(line), qPrintable(f.log.messages().join('\n')));
        QVERIFY(!f.log.contains(QStringLiteral("begin: engine started")));
        QCOMPARE(f.transport != nullptr, sessionMade);
        if (f.transport) {
            QCOMPARE(f.transport->connectCount, 0);
            QVERIFY(f.transport->sent().isEmpty()); // never started: its hang-up says nothing
        }
        QCOMPARE(f.audio ? f.audio->calls() : QStringList{}, audioCalls);
        QVERIFY(!f.controller->didBegin() && !f.controller->session() && !f.controller->engine());
        // A hang-up resets the screen rather than showing an ended dialog.
        QCOMPARE(f.model().phase(), VoiceAgentPhase::connecting);
        QVERIFY(f.model().lines().isEmpty());
    }

    void aFailedBeginShowsTheEndedPhase_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("line");
        QTest::newRow("no session token") << "token" << "begin: catch no stored session";
        QTest::newRow("base URL without http") << "url" << "begin: wsURL nil";
        QTest::newRow("no audio") << "audio" << "begin: engine init nil";
        QTest::newRow("audio fails to start") << "start" << "begin: catch";
    }
    void aFailedBeginShowsTheEndedPhase()
    {
        QFETCH(QString, cause);
        QFETCH(QString, line);
        VoiceDialogFixture f;
        if (cause == QLatin1String("token"))
            f.tokenFailure = QStringLiteral("no stored session");
        if (cause == QLatin1String("url"))
            f.base = QUrl(QStringLiteral("ftp://api.velor.test"));
        if (cause == QLatin1String("audio"))
            f.audioMissing = true;
        if (cause == QLatin1String("start"))
            f.audioStartFails = true;
        f.begin();
        QVERIFY2(f.log.contains(line), qPrintable(f.log.messages().join('\n')));
        QCOMPARE(f.model().phase(), VoiceAgentPhase::ended);
        QVERIFY(!f.controller->didBegin() && !f.controller->session());
        QVERIFY(!f.transport || f.transport->connectCount == 0);
        QVERIFY(!f.controller->hasToast());
        QVERIFY(!f.controller->engine());
    }

    void theEnvOfBeginCarriesPlaceEventsAndTheFocusedField()
    {
        VoiceDialogFixture f;
        f.context.snippets = {{QStringLiteral("地址"), QStringLiteral("上海")}};
        f.context.environment.locale = QStringLiteral("Shanghai");
        f.context.environment.events = QList<AskCalendarEvent>{
            {QStringLiteral("Standup"), QStringLiteral("2026-12-18T09:00:00+08:00"), QStringLiteral("2026-12-18T09:15:00+08:00"), {}}};
        f.text->context.isConfirmedWritableField = true;
        f.text->context.contextBefore = QStringLiteral("Dear ");
        f.text->context.contextAfter = QStringLiteral("!");
        f.text->context.selectedText = QStringLiteral("team");
        f.begin();
        QCOMPARE(f.text->calls, QStringList{QStringLiteral("snapshotOffMain 4000 1")});
        const QJsonObject hello = QJsonDocument::fromJson(f.transport->sentTexts().value(0).toUtf8()).object();
        QCOMPARE(hello.value("features").toObject().value("snippet_names").toArray(), QJsonArray{QStringLiteral("地址")});
        QCOMPARE(hello.value("features").toObject().value("send_mechanism").toString(), QStringLiteral("return_key"));
        const QJsonObject env = hello.value("env").toObject();
        QCOMPARE(env.value("locale").toString(), QStringLiteral("Shanghai"));
        QCOMPARE(env.value("events").toArray().size(), 1);
        QCOMPARE(env.value("app").toObject().value("bundleId").toString(), QStringLiteral("Gedit/gedit"));
        const QJsonObject cursor = env.value("cursor").toObject();
        QCOMPARE(cursor.value("before").toString(), QStringLiteral("Dear "));
        QCOMPARE(cursor.value("clipboard").toString(), QStringLiteral("team")); // the selection
        QVERIFY(!cursor.contains("selected"));
        QCOMPARE(f.transport->connectedToken, QStringLiteral("tok-secret"));
        QVERIFY(!f.log.contains(QStringLiteral("tok-secret")));
    }

    // Listening is shown once the microphone delivers; the first turn sends no env of its own.
    void listeningWaitsForTheMicrophone_data()
    {
        QTest::addColumn<bool>("buffer");
        QTest::newRow("first buffer after 1 s") << true;
        QTest::newRow("no buffer: fallback after 3 s") << false;
    }
    void listeningWaitsForTheMicrophone()
    {
        QFETCH(bool, buffer);
        VoiceDialogFixture f;
        f.begin();
        f.server(QStringLiteral(R"({"type":"hello","session_id":"s1"})"));
        QCOMPARE(f.controller->session()->state(), VoiceDialogState::listening);
        QCOMPARE(f.model().phase(), VoiceAgentPhase::connecting);
        f.time.advance(1s);
        QCOMPARE(f.model().phase(), VoiceAgentPhase::connecting);
        if (buffer) {
            f.audio->onCaptureReady();
            f.settle();
        } else {
            f.time.advance(1999ms);
            QCOMPARE(f.model().phase(), VoiceAgentPhase::connecting);
            f.time.advance(1ms);
        }
        QCOMPARE(f.model().phase(), VoiceAgentPhase::listening);
        QCOMPARE(f.log.contains(QStringLiteral("（3s 兜底）")), !buffer); // l10n-ignore
        f.audio->onCaptureReady(); // a later buffer changes nothing
        f.time.advance(5s);
        QCOMPARE(f.log.messages().filter(QStringLiteral("capture ready")).size(), 1);
        QCOMPARE(f.sentTypes(), (QStringList{"hello", "listen start"}));
    }

    void appSwitchesSendTheNewestEnvOnly()
    {
        VoiceDialogFixture f;
        f.beginListening();
        f.transport->clearSent();
        f.text->snapshotDelay = 300ms;
        f.workspace.activate(RunningApplication{200, QStringLiteral("Firefox"), QStringLiteral("firefox"), {}});
        f.time.advance(100ms);
        f.workspace.activate(RunningApplication{300, QStringLiteral("Kate"), QStringLiteral("kate"), {}});
        f.workspace.activate(RunningApplication{qint32(VoiceDialogFixture::kOwnPid), QStringLiteral("velor"), QStringLiteral("velor"), {}});
        f.time.advance(1s);
        QCOMPARE(f.sentTypes(), QStringList{"env"});
        QCOMPARE(QJsonDocument::fromJson(f.transport->sentTexts().constFirst().toUtf8()).object().value("env").toObject().value("app").toObject().value("bundleId").toString(),
                 QStringLiteral("Kate/kate"));
    }

    void aListeningTurnWithTheMicrophoneReadySendsTheEnv()
    {
        VoiceDialogFixture f;
        f.beginListening();
        f.server(QStringLiteral(R"({"type":"stt","text":"hi"})"));
        f.server(QStringLiteral(R"({"type":"tts","state":"start"})"));
        f.server(QStringLiteral(R"({"type":"tts","state":"stop"})"));
        QCOMPARE(f.sentTypes(), (QStringList{"hello", "listen start", "listen start", "env"}));
        QCOMPARE(f.model().phase(), VoiceAgentPhase::listening);
    }

    void packetsGoUpOnlyWhileListeningAndBargeInsStopPlayback()
    {
        VoiceDialogFixture f;
        f.beginListening();
        f.audio->onUplinkPacket(QByteArray("p1"));
        f.server(QStringLiteral(R"({"type":"stt","text":"hi"})"));
        f.audio->onUplinkPacket(QByteArray("thinking"));
        QCOMPARE(f.binaryFrames(), 1);

        // A barge-in while listening: no new listen start, playback stops all the same.
        f.server(QStringLiteral(R"({"type":"tts","state":"stop"})")); // not speaking: nothing
        f.transport->clearSent();
        QCOMPARE(f.controller->session()->state(), VoiceDialogState::thinking);
        f.audio->onBargeIn();
        f.settle();
        QVERIFY(f.sentTypes().isEmpty());
        QCOMPARE(f.audio->calls().count("stopPlayback"), 1);

        f.server(QStringLiteral(R"({"type":"tts","state":"start"})"));
        QVERIFY(f.audio->speaking());
        f.transport->serverData(QByteArray("reply audio"));
        f.settle();
        QCOMPARE(f.audio->played(), QByteArrayList{"reply audio"});
        f.audio->onUplinkPacket(QByteArray("echo"));
        f.audio->onBargeIn();
        f.settle();
        QCOMPARE(f.sentTypes(), (QStringList{"listen start", "env"}));
        QCOMPARE(f.audio->calls().count("stopPlayback"), 2);
        QCOMPARE(f.binaryFrames(), 0);
        QCOMPARE(f.model().phase(), VoiceAgentPhase::listening);
    }

    void aClosedQuotaOnlyUpdatesTheQuota()
    {
        VoiceDialogFixture f;
        f.beginListening();
        f.server(QStringLiteral(R"({"type":"quota","voice_turns":{"used":5,"limit":5,"exceeded":true,"closed":true}})"));
        QCOMPARE(f.model().turnQuota(), (VoiceDialogViewModel::TurnQuota{5, 5, true, true}));
        QCOMPARE(f.model().phase(), VoiceAgentPhase::listening);
        QVERIFY(f.controller->didBegin());
        QCOMPARE(f.transport->closeCount, 0);
    }

    void muteHoldsTheLevelAtZero()
    {
        VoiceDialogFixture f;
        f.beginListening();
        f.audio->onLevel(0.6f);
        f.settle();
        QCOMPARE(f.model().level(), 0.6f);
        f.controller->toggleMute();
        QVERIFY(f.model().muted() && f.audio->muted());
        QCOMPARE(f.model().level(), 0.f);
        f.controller->toggleMute();
        QVERIFY(!f.model().muted() && !f.audio->muted());
        QCOMPARE(f.model().level(), 0.f);
        f.audio->onLevel(0.3f);
        f.settle();
        QCOMPARE(f.model().level(), 0.3f);
    }

    void aNewerToastReplacesTheOlderAndKeepsItsFourSeconds()
    {
        VoiceDialogFixture f;
        f.controller->showToast(QStringLiteral("one"));
        f.time.advance(3s);
        f.controller->showToast(QStringLiteral("two"));
        f.time.advance(3500ms);
        QCOMPARE(f.controller->toast(), std::optional<QString>(QStringLiteral("two")));
        f.time.advance(500ms);
        QVERIFY(!f.controller->hasToast());
    }

    void aDeviceChangeEndsARunningDialogOnly()
    {
        VoiceDialogFixture f;
        // A hung-up dialog's audio reporting a stop is nobody's business.
        f.beginListening();
        const std::function<void()> hungUpAudio = f.audio->onEngineStoppedBySystem;
        f.controller->hangUp();
        hungUpAudio();
        QVERIFY(!f.log.contains(QStringLiteral("audio device changed")) && !f.controller->hasToast());

        f.beginListening();
        std::shared_ptr<ScriptedDialogAudio> audio = f.audio;
        audio->onEngineStoppedBySystem();
        QCOMPARE(audio->calls().constLast(), QStringLiteral("stop"));
        f.settle();
        QVERIFY(f.log.contains(QStringLiteral("audio device changed, engine stopped by system → end session")));
        QCOMPARE(f.model().phase(), VoiceAgentPhase::ended);
        QCOMPARE(f.controller->toast(), std::optional<QString>(QStringLiteral("音频设备变了，请重新开始对话")));
        QCOMPARE(f.sentTypes().constLast(), QStringLiteral("listen stop"));
        QCOMPARE(f.transport->closeCount, 1);

        // After the end a second report changes nothing.
        f.log.clear();
        f.controller->showToast(QStringLiteral("other"));
        audio->onEngineStoppedBySystem();
        QVERIFY(!f.log.contains(QStringLiteral("audio device changed")));
        QCOMPARE(f.controller->toast(), std::optional<QString>(QStringLiteral("other")));
    }

    // A state report already queued when the dialog ends leaves the ended phase alone; a line
    // queued with it still lands.
    void aQueuedStateReportDoesNotReviveAnEndedDialog()
    {
        VoiceDialogFixture f;
        f.beginListening();
        f.server(QStringLiteral(R"({"type":"stt","text":"hi"})"));
        f.transport->serverText(QStringLiteral(R"({"type":"tts","state":"start"})"));
        f.transport->serverText(QStringLiteral(R"({"type":"tts","state":"sentence_start","text":"Hello."})"));
        f.audio->onEngineStoppedBySystem(); // before the queued reports run
        f.settle();
        QCOMPARE(f.model().phase(), VoiceAgentPhase::ended);
        QCOMPARE(f.model().lines().constLast().text, QStringLiteral("Hello."));
    }

    void theConnectionEndingShowsTheEndedPhase()
    {
        VoiceDialogFixture f;
        f.beginListening();
        std::shared_ptr<ScriptedDialogAudio> audio = f.audio;
        f.transport->serverClose(VoiceTransportError{VoiceTransportError::Kind::closedByServer, 4001, QStringLiteral("bye")});
        f.settle();
        QCOMPARE(f.model().phase(), VoiceAgentPhase::ended);
        QVERIFY(f.log.contains(QStringLiteral("ended err=bye")));
        QCOMPARE(audio->calls().constLast(), QStringLiteral("stop"));
        QVERIFY(!f.controller->didBegin() && !f.controller->hasToast());
    }

    // No transcript and no credentials in the log.
    void theLogKeepsTheUsersWordsAndCredentialsOut()
    {
        VoiceDialogFixture f;
        f.base = QUrl(QStringLiteral("https://alice:hunter2@api.velor.test"));
        f.beginListening();
        f.server(QStringLiteral(R"({"type":"stt","text":"my secret plan"})"));
        const QString all = f.log.messages().join('\n');
        QVERIFY2(all.contains(QStringLiteral("begin: wsURL=wss://api.velor.test/voice/v1/")), qPrintable(all));
        QVERIFY(all.contains(QStringLiteral("stt: len=14")));
        QVERIFY(!all.contains(QStringLiteral("secret plan")) && !all.contains(QStringLiteral("hunter2")));
        QCOMPARE(f.model().lines().constFirst().text, QStringLiteral("my secret plan"));
    }

    void hangUpEndsOnceAndOnlyWhenBegun()
    {
        VoiceDialogFixture f;
        f.controller->hangUp();
        QVERIFY(f.log.contains(QStringLiteral("hangUp (didBegin=0)")));
        f.beginListening();
        f.controller->hangUp();
        f.controller->hangUp();
        f.settle();
        QCOMPARE(f.sentTypes().count("listen stop"), 1);
        QCOMPARE(f.transport->closeCount, 1);
        QCOMPARE(f.model().phase(), VoiceAgentPhase::connecting);
        f.begin(); // a second begin after the end starts afresh
        QVERIFY(f.controller->didBegin());
        f.begin();
        QVERIFY(f.log.contains(QStringLiteral("begin: already didBegin, skip")));
    }
};

VELOR_TEST(VoiceDialogControllerTest)

#include "VoiceDialogControllerTest.moc"
