// Quitting with a voice dialog open, as a user does: the desktop session ending (SIGTERM) or the
// tray menu's quit, while the dialog listens (the fake backend greeted it and takes its microphone)
// and while it is still connecting (the backend holds the WebSocket upgrade). The real `velor`
// program (tests/support LaunchedVelor), signed in once and started again for each case; each quit
// ends the process at once with exit status 0.

#include "platform/preferences/Preferences.h"

#include "support/LaunchedVelor.h"
#include "support/PulseTestAudio.h"
#include "support/TestRegistry.h"

#include <QElapsedTimer>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

enum class Quit { signal, trayMenu };
enum class Phase { listening, connecting };

// A quit that does not wait on anything ends well within this, even sanitised on a busy machine;
// one that waits for good never does.
constexpr int kQuitBoundMs = 5000;
// The status menu's quit is its last entry.
constexpr int kQuitEntryFromTheEnd = 1;

} // namespace

Q_DECLARE_METATYPE(Quit)
Q_DECLARE_METATYPE(Phase)

class VoiceDialogQuitLaunchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LaunchedVelor> m_velor;
    std::unique_ptr<PulseTestAudio::PipeFeeder> m_feeder;

    QByteArray output() const { return m_velor->output().right(6000); }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString reason = PulseTestAudio::unavailableReason({QStringLiteral("pactl")}); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        std::signal(SIGPIPE, SIG_IGN);
        m_velor = std::make_unique<LaunchedVelor>();
        if (!m_velor->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("VOICE DIALOG QUIT LAUNCH TEST SKIPPED: ") + m_velor->skipReason()));
        QVERIFY2(m_velor->failure().isEmpty(), qPrintable(m_velor->failure()));
        m_feeder = std::make_unique<PulseTestAudio::PipeFeeder>(qEnvironmentVariable("VELOR_TEST_PULSE_PIPE"));
        {
            auto preferences = m_velor->preferences();
            preferences->setValue(QStringLiteral("velor.ui.language"), QStringLiteral("zh-Hans"));
            preferences->setValue(QStringLiteral("velor.mac.dataConsentAccepted"), true);
            preferences->setValue(QStringLiteral("velor.mac.preferredMicrophoneID"), QStringLiteral("velor_pipe"));
            preferences->flush();
        }
        // Without a tray program the tray's cases skip; the signal's still run.
        (void)m_velor->startTray();
        QVERIFY2(m_velor->start(), output().constData());
        QVERIFY2(m_velor->signInWithEmailCode(), qPrintable(m_velor->lastScreen() + output()));
    }

    void cleanupTestCase()
    {
        m_velor.reset();
        m_feeder.reset();
    }

    void quitEndsWithTheDialogOpen_data()
    {
        QTest::addColumn<Quit>("quit");
        QTest::addColumn<Phase>("phase");
        QTest::newRow("SIGTERM while listening") << Quit::signal << Phase::listening;
        QTest::newRow("SIGTERM while connecting") << Quit::signal << Phase::connecting;
        QTest::newRow("tray quit while listening") << Quit::trayMenu << Phase::listening;
        QTest::newRow("tray quit while connecting") << Quit::trayMenu << Phase::connecting;
    }

    void quitEndsWithTheDialogOpen()
    {
        QFETCH(Quit, quit);
        QFETCH(Phase, phase);
        if (quit == Quit::trayMenu && !m_velor->hasTray())
            QSKIP("VOICE DIALOG QUIT LAUNCH TEST PARTLY SKIPPED: no tray program (trayer) for the status menu");
        // The first case meets the program signed in; the others start it again (the session kept).
        if (m_velor->process().state() == QProcess::NotRunning)
            QVERIFY2(m_velor->start(), output().constData());

        FakeBackend &backend = m_velor->backend();
        if (phase == Phase::listening)
            backend.scriptVoice({{{"afterClientText", 1}, {"json", {{"type", "hello"}, {"session_id", "s1"}}}}});
        else
            backend.holdVoiceUpgrade(10 * 60'000);
        const std::size_t connections = backend.voiceConnections().size();

        const qsizetype from = m_velor->output().size();
        QVERIFY(m_velor->pressVoiceDialogShortcut());
        QVERIFY2(m_velor->waitForOutputAfter(from, "window: shown"), output().constData());
        if (phase == Phase::listening) {
            QVERIFY2(m_velor->waitForOutputAfter(from, "state -> listening"), output().constData());
        } else {
            QVERIFY2(QTest::qWaitFor([&] { return backend.voiceConnections().size() > connections; }, LaunchedVelor::kTimeoutMs),
                     output().constData());
            QVERIFY2(!m_velor->output().mid(from).contains("state -> listening"), output().constData());
        }

        const qsizetype beforeQuit = m_velor->output().size();
        QElapsedTimer quitting;
        quitting.start();
        if (quit == Quit::signal)
            ::kill(pid_t(m_velor->process().processId()), SIGTERM);
        else
            QVERIFY2(m_velor->pickFromStatusMenu(kQuitEntryFromTheEnd), qPrintable(m_velor->failure()));
        const bool ended = m_velor->process().waitForFinished(kQuitBoundMs);
        qInfo("the quit took %lld ms", qint64(quitting.elapsed()));
        m_velor->readOutput();
        if (!ended)
            QVERIFY(m_velor->stop(SIGKILL));
        QVERIFY2(ended, m_velor->output().mid(beforeQuit).right(6000).constData());
        QCOMPARE(m_velor->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_velor->process().exitCode(), 0);
        QVERIFY2(m_velor->output().mid(beforeQuit).contains("MAC-QUIT status=0"), output().constData());
        QVERIFY2(!m_velor->output().mid(beforeQuit).contains("passed its deadline"), output().constData());
        // The server saw the connection end, a listening one with the normal close.
        Json::Value connection;
        QVERIFY(QTest::qWaitFor([&] {
            const Json::Value all = backend.voiceConnections();
            connection = all.size() > connections ? all[connections] : Json::Value::object();
            return connection.value("ended", false);
        }, LaunchedVelor::kTimeoutMs));
        if (phase == Phase::listening)
            QCOMPARE(connection.value("closeCode", Json::Value()), Json::Value(1000));
    }
};

VELOR_TEST(VoiceDialogQuitLaunchTest)

#include "VoiceDialogQuitLaunchTest.moc"
