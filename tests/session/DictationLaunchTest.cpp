// A dictation as a user makes it: the real `velor` program (tests/support LaunchedVelor) signed in,
// the test PulseAudio's velor_pipe as its microphone speaking, Right Ctrl held with xdotool over a
// GTK window's focused entry. One dictation reaches the fake backend, the answer lands at the
// entry's caret, the chimes sound on the default sink, whose volume is lowered while recording and
// put back after, and put back too when the program is ended during a hold.

#include "platform/preferences/Preferences.h"
#include "settings/MacSettings.h"

#include "core/Json.h"
#include "support/GtkTextHost.h"
#include "support/LaunchedVelor.h"
#include "support/PulseTestAudio.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>
#include <memory>

using namespace PulseTestAudio;

namespace {

// The first channel's level of the sink in percent, as pactl prints it; -1 when unreadable.
int sinkPercent(const QString &sink)
{
    const QString text = QString::fromUtf8(run(QStringLiteral("pactl"), {QStringLiteral("get-sink-volume"), sink}));
    const auto match = QRegularExpression(QStringLiteral("/\\s*(\\d+)%")).match(text);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

const QString kSink = QStringLiteral("velor_null");

} // namespace

class DictationLaunchTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<LaunchedVelor> m_velor;
    std::unique_ptr<GtkTextHost> m_host;
    std::unique_ptr<PipeFeeder> m_feeder;
    QTemporaryDir m_work;
    QTemporaryDir m_temp;
    std::vector<std::int16_t> m_speech;

    QByteArray output() const { return m_velor->output(); }

    bool holdRightControl(bool down)
    {
        // By key code: 105 is Right Ctrl (the key name may reach the server as another Control key).
        return m_velor->x().xdotool({down ? QStringLiteral("keydown") : QStringLiteral("keyup"), QStringLiteral("105")});
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString reason = PulseTestAudio::unavailableReason({QStringLiteral("espeak-ng"), QStringLiteral("sox"), QStringLiteral("pactl"), QStringLiteral("parec")}); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        std::signal(SIGPIPE, SIG_IGN);
        m_velor = std::make_unique<LaunchedVelor>();
        if (!m_velor->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("DICTATION LAUNCH TEST SKIPPED: ") + m_velor->skipReason()));
        QVERIFY2(m_velor->failure().isEmpty(), qPrintable(m_velor->failure()));
        m_speech = spoken(m_work.path(), QStringLiteral("Velor turns speech into text."));
        QVERIFY(m_speech.size() > 16000);
        m_feeder = std::make_unique<PipeFeeder>(qEnvironmentVariable("VELOR_TEST_PULSE_PIPE"));
        m_velor->backend().respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"json", {{"text", "你好世界"}}}});
        {
            auto preferences = m_velor->preferences();
            preferences->setValue(QStringLiteral("velor.ui.language"), QStringLiteral("zh-Hans"));
            preferences->setValue(QStringLiteral("velor.mac.dataConsentAccepted"), true);
            preferences->setValue(QStringLiteral("velor.mac.preferredMicrophoneID"), QStringLiteral("velor_pipe"));
            preferences->setValue(MacSettings::kInteractionSoundsKey, true);
            preferences->setValue(MacSettings::kMuteWhileDictatingKey, true);
            preferences->flush();
        }
        run(QStringLiteral("pactl"), {QStringLiteral("set-sink-volume"), kSink, QStringLiteral("80%")});
        // The program's private temporary folder (recordings) inside the test's own.
        m_velor->environment().insert(QStringLiteral("TMPDIR"), m_temp.path());
        QVERIFY2(m_velor->start(), output().constData());

        // Signed in with an e-mail code, as a user does.
        QVERIFY2(m_velor->signInWithEmailCode(), qPrintable(m_velor->lastScreen() + output().right(4000)));

        // The window the user dictates into, in front, its entry focused.
        m_host = std::make_unique<GtkTextHost>();
        QVERIFY(m_host->start(m_velor->environment()));
        QCOMPARE(m_host->command(QStringLiteral("focus entry")), QStringLiteral("ok"));
    }

    void cleanupTestCase()
    {
        m_host.reset();
        m_velor.reset();
        m_feeder.reset();
    }

    void holdDictatesAtTheCaret()
    {
        SourceRecording monitor(kSink + QStringLiteral(".monitor"));
        QVERIFY(monitor.waitFor(0.2));
        const std::size_t before = monitor.take().size();
        QCOMPARE(sinkPercent(kSink), 80);
        QVERIFY(holdRightControl(true));
        QVERIFY2(m_velor->waitForOutput("audioStarted="), output().right(4000).constData());
        m_feeder->speak(m_speech);
        QVERIFY(QTest::qWaitFor([&] { return m_feeder->done(); }, 30000));
        const int lowered = sinkPercent(kSink);
        QVERIFY2(lowered >= 0 && lowered < 80, qPrintable(QString::number(lowered)));
        const std::size_t held = monitor.take().size();
        QVERIFY(holdRightControl(false));
        QVERIFY2(QTest::qWaitFor([&] { return m_host->text(QStringLiteral("entry")) == QStringLiteral("你好世界"); }, 60000),
                 qPrintable(m_host->text(QStringLiteral("entry")) + QLatin1Char('\n') + QString::fromUtf8(output().right(4000))));
        QVERIFY(QTest::qWaitFor([&] { return sinkPercent(kSink) == 80; }, 30000));
        QCOMPARE(m_velor->requestsTo(QStringLiteral("/dictate")).size(), 1);
        QVERIFY(m_velor->requestsTo(QStringLiteral("/dictate")).constFirst().part(QStringLiteral("audio")));
        // The start chime while the key went down, the stop chime after it came up.
        QVERIFY(monitor.waitFor(0.5));
        const std::vector<std::int16_t> heard = monitor.take();
        const double start = loudestRMS({heard.begin() + long(before), heard.begin() + long(held)});
        const double stop = loudestRMS({heard.begin() + long(held), heard.end()});
        QVERIFY2(start > 100 && stop > 100, qPrintable(QStringLiteral("chimes: %1 %2").arg(start).arg(stop)));
    }

    // A hold broken by another key after two seconds is a cancel the user can undo; its recording
    // is deleted once the undo notice is gone.
    void aBrokenHoldIsCancelledWithUndo()
    {
        const QDir captures(m_temp.path() + QStringLiteral("/velor-") + QString::number(::geteuid()));
        const auto recordings = [&captures] { return captures.entryList({QStringLiteral("*.wav"), QStringLiteral("*.opus")}, QDir::Files); };
        const qsizetype before = output().size();
        QVERIFY(holdRightControl(true));
        QVERIFY2(m_velor->waitForOutputAfter(before, "audioStarted="), output().right(4000).constData());
        m_feeder->speak(m_speech);
        QTest::qWait(2000);
        QVERIFY(!recordings().isEmpty());
        QVERIFY(m_velor->x().xdotool({QStringLiteral("key"), QStringLiteral("a")}));
        QVERIFY(holdRightControl(false));
        QVERIFY2(m_velor->waitForOutputAfter(before, "MAC-CANCEL user action=dictate undo=1"), output().right(4000).constData());
        // Gone after the 5 s undo window.
        QVERIFY2(QTest::qWaitFor([&] { return recordings().isEmpty(); }, 30000), qPrintable(recordings().join(QLatin1Char(' '))));
        QCOMPARE(m_velor->requestsTo(QStringLiteral("/dictate")).size(), 1); // only the first test's
        QVERIFY(QTest::qWaitFor([&] { return m_feeder->done(); }, 30000));
    }

    // An upload whose connection is cut off is reported as a failed upload.
    void aDroppedUploadIsReported()
    {
        m_velor->backend().respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"drop", true}});
        const qsizetype before = output().size();
        QVERIFY(holdRightControl(true));
        QVERIFY2(m_velor->waitForOutputAfter(before, "audioStarted="), output().right(4000).constData());
        m_feeder->speak(m_speech);
        QVERIFY(QTest::qWaitFor([&] { return m_feeder->done(); }, 30000));
        QVERIFY(holdRightControl(false));
        QVERIFY2(m_velor->waitForOutputAfter(before, "MAC-NET upload failed="), output().right(4000).constData());
    }

    // Ended during a hold, the program puts the sink's volume back.
    void terminatedDuringAHoldRestoresTheVolume()
    {
        QVERIFY(holdRightControl(true));
        QVERIFY(QTest::qWaitFor([&] { return sinkPercent(kSink) < 80; }, 30000));
        QVERIFY(m_velor->stop(SIGTERM));
        QVERIFY(holdRightControl(false));
        QCOMPARE(sinkPercent(kSink), 80);
    }
};

VELOR_TEST(DictationLaunchTest)
#include "DictationLaunchTest.moc"
