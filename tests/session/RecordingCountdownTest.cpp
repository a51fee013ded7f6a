#include "SessionFixture.h"

#include "support/TestRegistry.h"

#include <QtTest>

using namespace std::chrono_literals;
using Phase = VoiceSessionState::Phase;

// The recording-limit countdown on the fake clock: what the capsule's subtitle says at each
// second of a recording, the finish at the limit, the silent-microphone warning and a countdown
// that ends with its round. The network watch beside it talks to the fake backend, whose health
// route answers.
class RecordingCountdownTest : public QObject {
    Q_OBJECT

private:
    // The capsule's subtitle at each whole second from `from` to `to` (inclusive); "-" for none,
    // "finished" once the round left recording.
    static QStringList subtitles(SessionFixture &f, int from, int to)
    {
        QStringList seen;
        int second = 0;
        while (second < from) {
            f.runFor(1000ms);
            ++second;
        }
        for (; second <= to; ++second) {
            if (!f.controller->state().isRecording(ShortcutAction::dictate))
                seen << QStringLiteral("finished");
            else
                seen << f.hud.hudState().subtitle().value_or(QStringLiteral("-"));
            if (second < to)
                f.runFor(1000ms);
        }
        return seen;
    }

private Q_SLOTS:
    void countdown_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<int>("from");
        QTest::addColumn<QStringList>("expected");

        QStringList sixty{QStringLiteral("-")};
        for (int left = 10; left >= 1; --left)
            sixty << QStringLiteral("还剩 %1 秒").arg(left);
        sixty << QStringLiteral("finished");
        QTest::newRow("60 s: the last 10 s, then the finish") << qint64(60) << 49 << sixty;
        QTest::newRow("300 s: the last minute")
            << qint64(300) << 239 << QStringList{QStringLiteral("-"), QStringLiteral("还剩 60 秒"), QStringLiteral("还剩 59 秒")};
        QTest::newRow("0: no countdown, no finish") << qint64(0) << 61 << QStringList{QStringLiteral("-"), QStringLiteral("-")};
        QTest::newRow("below 0: the same") << qint64(-5) << 61 << QStringList{QStringLiteral("-")};
    }
    void countdown()
    {
        QFETCH(qint64, limit);
        QFETCH(int, from);
        QFETCH(QStringList, expected);

        SessionFixture f(true);
        f.stats.fixedLimit = RecordingLimit{limit, RecordingLimit::Source::server};
        f.make();
        f.startDictation();
        QCOMPARE(subtitles(f, from, from + int(expected.size()) - 1), expected);
        const bool finished = expected.last() == QLatin1String("finished");
        QCOMPARE(f.logs.contains(QStringLiteral("MAC-REC-LIMIT action=dictate max=%1s source=server → 自动提交").arg(limit)),
                 finished);
        if (finished)
            QVERIFY(f.controller->state().isProcessing(ShortcutAction::dictate));
        f.drain();
        QVERIFY(f.leftoverRecordings().isEmpty());
    }

    // The limit is read at every tick: a limit that changes during the recording counts at once.
    void limitIsReadAtEveryTick()
    {
        SessionFixture f(true);
        f.stats.fixedLimit = RecordingLimit{600, RecordingLimit::Source::fallback};
        f.make();
        f.startDictation();
        f.runFor(20s);
        QCOMPARE(f.hud.hudState().subtitle(), std::optional<QString>());
        f.stats.fixedLimit = RecordingLimit{25, RecordingLimit::Source::cached};
        f.runFor(250ms);
        QCOMPARE(f.hud.hudState().subtitle(), std::optional<QString>(QStringLiteral("还剩 5 秒")));
        f.runFor(5s);
        QVERIFY(f.logs.contains(QStringLiteral("MAC-REC-LIMIT action=dictate max=25s source=cached")));
    }

    // A silent microphone is pointed out from 5 s on, and the first heard signal takes it back.
    void silentMicrophoneWarning()
    {
        SessionFixture f(true);
        f.recorder->heardSignal = false;
        f.make();
        f.startDictation();
        f.runFor(4750ms);
        QCOMPARE(f.hud.hudState().subtitle(), std::optional<QString>());
        f.runFor(250ms);
        QCOMPARE(f.hud.hudState().subtitle(), std::optional<QString>(QStringLiteral("麦克风没有声音，请检查输入设备")));
        QCOMPARE(f.log.filter(QStringLiteral("hud.updateSubtitle 麦克风没有声音")).size(), 1);
        f.runFor(2s);
        QCOMPARE(f.log.filter(QStringLiteral("hud.updateSubtitle 麦克风没有声音")).size(), 1); // set once
        f.recorder->heardSignal = true;
        f.runFor(250ms);
        QCOMPARE(f.hud.hudState().subtitle(), std::optional<QString>());
        QVERIFY(f.controller->state().isRecording(ShortcutAction::dictate));
    }

    // A round finished by hand stops its countdown: nothing more changes the capsule, and the
    // limit never finishes the round that follows in processing.
    void finishByHandStopsTheCountdown()
    {
        SessionFixture f(true);
        f.backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"silence", true}});
        f.stats.fixedLimit = RecordingLimit{60, RecordingLimit::Source::server};
        f.make();
        f.startDictation();
        f.runFor(55s);
        QCOMPARE(f.hud.hudState().subtitle(), std::optional<QString>(QStringLiteral("还剩 5 秒")));
        f.controller->finish(ShortcutAction::dictate);
        f.settle();
        const int subtitleChanges = int(f.log.filter(QStringLiteral("hud.updateSubtitle")).size());
        f.runFor(10s);
        QCOMPARE(int(f.log.filter(QStringLiteral("hud.updateSubtitle")).size()), subtitleChanges);
        QVERIFY(!f.logs.contains(QStringLiteral("MAC-REC-LIMIT")));
    }
};

VELOR_TEST(RecordingCountdownTest)

#include "RecordingCountdownTest.moc"
