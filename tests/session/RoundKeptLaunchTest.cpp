// The running program (tests/support DictationRoad) stopped in the middle of a dictation: quit
// (SIGTERM, what a logout or the tray's quit does) or killed (SIGKILL), while the key is held,
// right at its release, or while the answer is awaited from a slow backend; a quit at the key-up
// with the temporary folder emptied before the next start, as a boot empties a tmpfs /tmp. After
// the next start each round is a failed history line with its recording, nothing of it is left in
// the private temporary folder, and the history page's retry, with the backend answering, fills
// the line.

#include "platform/preferences/Preferences.h"

#include "settings/SettingsKeys.h"
#include "support/DictationRoad.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <utility>

namespace {

using Shown = LaunchedVelor::Shown;

const QString kFailedLine = QStringLiteral("处理失败，可重试");

// When the program is stopped.
enum When { whileHeld, atTheKeyUp, whileAwaited };

} // namespace

class RoundKeptLaunchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DictationRoad> m_road;
    qsizetype m_failedLines = 0;
    // The history page shows four lines at once: a row may leave the next one an empty history.
    bool m_forgetHistory = false;

    LaunchedVelor &velor() { return m_road->velor(); }
    QByteArray tail() const { return m_road->velor().lastScreen() + m_road->output().right(4000); }

private Q_SLOTS:
    void initTestCase()
    {
        m_road = std::make_unique<DictationRoad>();
        const bool started = m_road->start([](Preferences &preferences) {
            // Not about the output: nothing lowered is left behind by the kills.
            preferences.setValue(SettingsKeys::kMuteWhileDictatingKey, false);
            preferences.setValue(SettingsKeys::kInteractionSoundsKey, false);
            preferences.setValue(QStringLiteral("velor.history.sync"), false);
        });
        if (!started && !m_road->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("ROUND KEPT LAUNCH TEST SKIPPED: ") + m_road->skipReason()));
        QVERIFY2(started, qPrintable(m_road->failure()));
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && m_road)
            m_road->keepLog(QStringLiteral("RoundKeptLaunchTest"));
    }

    void cleanupTestCase() { m_road.reset(); }

    void stoppedInTheMiddle_data()
    {
        QTest::addColumn<int>("when");
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("temporaryEmptied");
        QTest::addRow("quit right at the key-up, the temporary folder emptied") << int(atTheKeyUp) << int(SIGTERM) << true;
        QTest::addRow("quit while the key is held") << int(whileHeld) << int(SIGTERM) << false;
        QTest::addRow("killed while the key is held") << int(whileHeld) << int(SIGKILL) << false;
        QTest::addRow("quit while the answer is awaited") << int(whileAwaited) << int(SIGTERM) << false;
        QTest::addRow("killed while the answer is awaited") << int(whileAwaited) << int(SIGKILL) << false;
    }
    void stoppedInTheMiddle()
    {
        QFETCH(int, when);
        QFETCH(int, signal);
        QFETCH(bool, temporaryEmptied);
        const bool held = when == whileHeld;
        // The service takes its time: the answer never comes while the program runs (a gate of
        // this row's own: a gate once opened stays open).
        const QString gate = QStringLiteral("slow-%1").arg(m_failedLines);
        velor().backend().respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"hold", gate.toStdString()}, {"json", {{"text", "太晚了"}}}});
        QVERIFY(m_road->host().prepare(QStringLiteral("entry"), QString(), 0, 0));
        const qsizetype sent = velor().requestsTo(QStringLiteral("/dictate")).size();
        const qsizetype from = m_road->output().size();
        QVERIFY(m_road->holdRightControl(true));
        QVERIFY2(velor().waitForOutputAfter(from, "audioStarted="), tail().constData());
        m_road->feeder().speak(m_road->speech());
        QVERIFY(QTest::qWaitFor([&] { return m_road->feeder().done(); }, LaunchedVelor::kTimeoutMs));
        if (when == atTheKeyUp) {
            // The signal as the program begins to finish the round, before its line is written.
            const qsizetype up = m_road->output().size();
            QVERIFY(m_road->holdRightControl(false));
            QVERIFY2(velor().waitForOutputAfter(up, "MAC-FINISH action=dictate begin"), tail().constData());
        } else if (when == whileAwaited) {
            QVERIFY(m_road->holdRightControl(false));
            QVERIFY2(QTest::qWaitFor([&] { return velor().requestsTo(QStringLiteral("/dictate")).size() == sent + 1; },
                                     LaunchedVelor::kTimeoutMs),
                     tail().constData());
        }
        QVERIFY(velor().stop(signal));
        if (held)
            QVERIFY(m_road->holdRightControl(false));
        velor().backend().release(gate);
        if (std::exchange(m_forgetHistory, false)) {
            const QString container = velor().folder(QStringLiteral("data")) + QStringLiteral("/Velor");
            for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
                QFile::remove(container + QStringLiteral("/history.sqlite") + suffix);
            QVERIFY(QDir(container + QStringLiteral("/retry-audio")).removeRecursively());
            m_failedLines = 0;
        }
        if (temporaryEmptied) {
            QDir temporary(m_road->privateTemporaryFolder());
            for (const QString &entry : temporary.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
                QVERIFY(QFileInfo(temporary.filePath(entry)).isDir() ? QDir(temporary.filePath(entry)).removeRecursively()
                                                                     : temporary.remove(entry));
        }

        // The next start.
        const qsizetype restart = m_road->output().size();
        QVERIFY2(velor().start() && velor().waitForOutputAfter(restart, "MAC-START deferred=done"), tail().constData());
        QVERIFY2(velor().press(QStringLiteral("历史")), tail().constData());
        ++m_failedLines;
        QVERIFY2(velor().waitForScreen([this](const QList<Shown> &elements) { return LaunchedVelor::listItems(elements, kFailedLine) == m_failedLines; }),
                 tail().constData());
        // Nothing outside history: the dead run's folder went, the running one holds no recording.
        const QStringList runs = QDir(m_road->privateTemporaryFolder()).entryList({QStringLiteral("run-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
        QVERIFY2(runs.size() <= 1, qPrintable(runs.join(QLatin1Char(' '))));
        QVERIFY2(m_road->recordings().isEmpty(), qPrintable(m_road->recordings().join(QLatin1Char(' '))));
        QCOMPARE(m_road->host().command(QStringLiteral("focus entry")), QStringLiteral("ok"));
        m_forgetHistory = when == atTheKeyUp;
    }

    // The page's retry sends a kept recording to the service, which answers now: the line takes
    // the text.
    void theRetryFillsTheLine()
    {
        if (m_failedLines == 0)
            QSKIP("no line was kept");
        m_road->answerDictations(QStringLiteral("重试的文字"));
        QVERIFY(m_road->bringMainWindowForward());
        QVERIFY2(velor().click(QStringLiteral("重试")), tail().constData());
        QVERIFY2(velor().waitForScreen([this](const QList<Shown> &elements) {
                     return LaunchedVelor::listItems(elements, QStringLiteral("重试的文字")) == 1 && LaunchedVelor::listItems(elements, kFailedLine) == m_failedLines - 1;
                 }),
                 tail().constData());
    }
};

VELOR_TEST(RoundKeptLaunchTest)
#include "RoundKeptLaunchTest.moc"
