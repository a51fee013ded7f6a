// The running program (tests/support DictationRoad) stopped in the middle of a dictation: quit
// (SIGTERM, what a logout or the tray's quit does) or killed (SIGKILL), while the key is held or
// while the answer is awaited from a slow backend. After the next start each round is a failed
// history line with its recording, nothing of it is left in the private temporary folder, and the
// history page's retry, with the backend answering, fills the line.

#include "platform/preferences/Preferences.h"

#include "settings/SettingsKeys.h"
#include "support/DictationRoad.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>

namespace {

using Shown = LaunchedVelor::Shown;

constexpr quint32 kListItem = 32; // ATSPI_ROLE_LIST_ITEM
const QString kFailedLine = QStringLiteral("处理失败，可重试");

qsizetype listItems(const QList<Shown> &elements, const QString &name)
{
    return std::count_if(elements.begin(), elements.end(), [&](const Shown &shown) {
        return shown.role == kListItem && shown.name == name && !shown.extents.isEmpty();
    });
}

} // namespace

class RoundKeptLaunchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DictationRoad> m_road;
    qsizetype m_failedLines = 0;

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
        QTest::addColumn<bool>("held");
        QTest::addColumn<int>("signal");
        QTest::addRow("quit while the key is held") << true << int(SIGTERM);
        QTest::addRow("killed while the key is held") << true << int(SIGKILL);
        QTest::addRow("quit while the answer is awaited") << false << int(SIGTERM);
        QTest::addRow("killed while the answer is awaited") << false << int(SIGKILL);
    }
    void stoppedInTheMiddle()
    {
        QFETCH(bool, held);
        QFETCH(int, signal);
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
        if (!held) {
            QVERIFY(m_road->holdRightControl(false));
            QVERIFY2(QTest::qWaitFor([&] { return velor().requestsTo(QStringLiteral("/dictate")).size() == sent + 1; },
                                     LaunchedVelor::kTimeoutMs),
                     tail().constData());
        }
        QVERIFY(velor().stop(signal));
        if (held)
            QVERIFY(m_road->holdRightControl(false));
        velor().backend().release(gate);

        // The next start.
        const qsizetype restart = m_road->output().size();
        QVERIFY2(velor().start() && velor().waitForOutputAfter(restart, "MAC-START deferred=done"), tail().constData());
        QVERIFY2(velor().press(QStringLiteral("历史")), tail().constData());
        ++m_failedLines;
        QVERIFY2(velor().waitForScreen([this](const QList<Shown> &elements) { return listItems(elements, kFailedLine) == m_failedLines; }),
                 tail().constData());
        // Nothing outside history: the dead run's folder went, the running one holds no recording.
        const QStringList runs = QDir(m_road->privateTemporaryFolder()).entryList({QStringLiteral("run-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
        QVERIFY2(runs.size() <= 1, qPrintable(runs.join(QLatin1Char(' '))));
        QVERIFY2(m_road->recordings().isEmpty(), qPrintable(m_road->recordings().join(QLatin1Char(' '))));
        QCOMPARE(m_road->host().command(QStringLiteral("focus entry")), QStringLiteral("ok"));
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
                     return listItems(elements, QStringLiteral("重试的文字")) == 1 && listItems(elements, kFailedLine) == m_failedLines - 1;
                 }),
                 tail().constData());
    }
};

VELOR_TEST(RoundKeptLaunchTest)
#include "RoundKeptLaunchTest.moc"
