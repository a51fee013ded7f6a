// A dictation as a user makes it: the real `velor` program (tests/support DictationRoad) signed in,
// the test PulseAudio's velor_pipe as its microphone speaking, Right Ctrl held with xdotool over a
// GTK window's focused entry. One dictation reaches the fake backend, the answer lands at the
// entry's caret, the chimes sound on the default sink, whose volume is lowered while recording and
// put back after, and put back too when the program is ended during a hold. The program runs with
// its leak checker on: ended while it still watches the first dictation's field for the user's
// edits (and during a hold), it leaves nothing of its own allocated.

#include "platform/preferences/Preferences.h"
#include "settings/SettingsKeys.h"

#include "core/Json.h"
#include "support/DictationRoad.h"
#include "support/TestRegistry.h"

#include <QRegularExpression>
#include <QtTest>

#include <csignal>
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
    std::unique_ptr<DictationRoad> m_road;

    QByteArray output() const { return m_road->output(); }
    LaunchedVelor &velor() { return m_road->velor(); }
    bool holdRightControl(bool down) { return m_road->holdRightControl(down) != 0; }
    // The program ended on its own with status 0, its leak checker silent (its whole log is kept
    // beside the test results otherwise).
    void checkEndedLeavingNothing()
    {
        if (!velor().leakReport().isEmpty())
            m_road->keepLog(QStringLiteral("DictationLaunchTest-leak"));
        QVERIFY2(velor().leakReport().isEmpty(), velor().leakReport().left(12000).constData());
        QCOMPARE(velor().process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(velor().process().exitCode(), 0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_road = std::make_unique<DictationRoad>();
        m_road->checkLeaksAtExit();
        const bool started = m_road->start([](Preferences &preferences) {
            preferences.setValue(SettingsKeys::kInteractionSoundsKey, true);
            preferences.setValue(SettingsKeys::kMuteWhileDictatingKey, true);
        });
        if (!started && !m_road->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("DICTATION LAUNCH TEST SKIPPED: ") + m_road->skipReason()));
        QVERIFY2(started, qPrintable(m_road->failure()));
        m_road->backend().respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"json", {{"text", "你好世界"}}}});
        run(QStringLiteral("pactl"), {QStringLiteral("set-sink-volume"), kSink, QStringLiteral("80%")});
    }

    // The sink goes back to the level the server started with, for the tests after this one.
    void cleanupTestCase()
    {
        m_road.reset();
        run(QStringLiteral("pactl"), {QStringLiteral("set-sink-volume"), kSink, QStringLiteral("100%")});
    }

    void holdDictatesAtTheCaret()
    {
        SourceRecording monitor(kSink + QStringLiteral(".monitor"));
        QVERIFY(monitor.waitFor(0.2));
        const std::size_t before = monitor.take().size();
        QCOMPARE(sinkPercent(kSink), 80);
        const qsizetype from = output().size();
        QVERIFY(holdRightControl(true));
        QVERIFY2(velor().waitForOutput("audioStarted="), output().right(4000).constData());
        m_road->feeder().speak(m_road->speech());
        QVERIFY(QTest::qWaitFor([&] { return m_road->feeder().done(); }, 30000));
        const int lowered = sinkPercent(kSink);
        QVERIFY2(lowered >= 0 && lowered < 80, qPrintable(QString::number(lowered)));
        const std::size_t held = monitor.take().size();
        QVERIFY(holdRightControl(false));
        QVERIFY2(QTest::qWaitFor([&] { return m_road->host().text(QStringLiteral("entry")) == QStringLiteral("你好世界"); }, 60000),
                 qPrintable(m_road->host().text(QStringLiteral("entry")) + QLatin1Char('\n') + QString::fromUtf8(output().right(4000))));
        QVERIFY(QTest::qWaitFor([&] { return sinkPercent(kSink) == 80; }, 30000));
        // The round is over only once the session is idle again (the text lands before): a hold
        // before that is a busy press, and the next test's round would never start.
        QVERIFY2(velor().waitForOutputAfter(from, "FN-TRACE session state=idle"), output().right(4000).constData());
        QCOMPARE(velor().requestsTo(QStringLiteral("/dictate")).size(), 1);
        QVERIFY(velor().requestsTo(QStringLiteral("/dictate")).constFirst().part(QStringLiteral("audio")));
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
        const auto recordings = [this] { return m_road->recordings(); };
        const qsizetype before = output().size();
        QVERIFY(holdRightControl(true));
        QVERIFY2(velor().waitForOutputAfter(before, "audioStarted="), output().right(4000).constData());
        m_road->feeder().speak(m_road->speech());
        QTest::qWait(2000);
        QVERIFY(!recordings().isEmpty());
        QVERIFY(velor().x().xdotool({QStringLiteral("key"), QStringLiteral("a")}));
        QVERIFY(holdRightControl(false));
        QVERIFY2(velor().waitForOutputAfter(before, "MAC-CANCEL user action=dictate undo=1"), output().right(4000).constData());
        // Gone after the 5 s undo window.
        QVERIFY2(QTest::qWaitFor([&] { return recordings().isEmpty(); }, 30000), qPrintable(recordings().join(QLatin1Char(' '))));
        QCOMPARE(velor().requestsTo(QStringLiteral("/dictate")).size(), 1); // only the first test's
        QVERIFY(QTest::qWaitFor([&] { return m_road->feeder().done(); }, 30000));
    }

    // An upload whose connection is cut off is reported as a failed upload.
    void aDroppedUploadIsReported()
    {
        velor().backend().respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"drop", true}});
        const qsizetype before = output().size();
        QVERIFY(holdRightControl(true));
        QVERIFY2(velor().waitForOutputAfter(before, "audioStarted="), output().right(4000).constData());
        m_road->feeder().speak(m_road->speech());
        QVERIFY(QTest::qWaitFor([&] { return m_road->feeder().done(); }, 30000));
        QVERIFY(holdRightControl(false));
        QVERIFY2(velor().waitForOutputAfter(before, "MAC-NET upload failed="), output().right(4000).constData());
    }

    // Ended during a hold, the program puts the sink's volume back, and leaves nothing of its own
    // allocated (the hold's waits and timers end with the quit).
    void terminatedDuringAHoldRestoresTheVolume()
    {
        QVERIFY(holdRightControl(true));
        QVERIFY(QTest::qWaitFor([&] { return sinkPercent(kSink) < 80; }, 30000));
        QVERIFY(velor().stop(SIGTERM));
        QVERIFY(holdRightControl(false));
        QCOMPARE(sinkPercent(kSink), 80);
        checkEndedLeavingNothing();
    }

    // Ended while a dictation's field is still watched for the user's edits (for three minutes
    // after its text landed): the quit ends the watch with its waits and timers, and the program
    // leaves nothing of its own allocated.
    void endedWhileTheFieldIsWatchedLeavesNothing()
    {
        QVERIFY2(velor().start(), output().right(4000).constData()); // signed in from the keyring
        m_road->backend().respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"json", {{"text", "你好世界"}}}});
        QCOMPARE(m_road->host().command(QStringLiteral("set entry \"\"")), QStringLiteral("ok"));
        QCOMPARE(m_road->host().command(QStringLiteral("focus entry")), QStringLiteral("ok"));
        const qsizetype from = output().size();
        QVERIFY(holdRightControl(true));
        QVERIFY2(velor().waitForOutputAfter(from, "audioStarted="), output().right(4000).constData());
        m_road->feeder().speak(m_road->speech());
        QVERIFY(QTest::qWaitFor([&] { return m_road->feeder().done(); }, 30000));
        QVERIFY(holdRightControl(false));
        QVERIFY2(QTest::qWaitFor([&] { return m_road->host().text(QStringLiteral("entry")) == QStringLiteral("你好世界"); }, 60000),
                 qPrintable(m_road->host().text(QStringLiteral("entry")) + QLatin1Char('\n') + QString::fromUtf8(output().right(4000))));
        QVERIFY2(velor().waitForOutputAfter(from, "MAC-TEXT learning start"), output().right(4000).constData());
        // Still watching: the watch this dictation started has not ended.
        const QByteArray run = output().mid(from);
        QVERIFY2(!run.contains("MAC-TEXT learning end"), run.right(4000).constData());

        QVERIFY(velor().stop(SIGTERM));
        QCOMPARE(sinkPercent(kSink), 80);
        checkEndedLeavingNothing();
    }
};

VELOR_TEST(DictationLaunchTest)
#include "DictationLaunchTest.moc"
