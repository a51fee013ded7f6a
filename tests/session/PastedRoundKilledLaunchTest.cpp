// The running program (tests/support DictationRoad) killed (SIGKILL) right after it pasted a
// dictation, on a first start whose disk makes every sync of the program 1 s slow from the key-up
// on (bench/slowsync preloaded): the round's line and its outcome's commit wait behind the history
// database being made when the kill comes. The next start, on the disk's own syncs, shows the
// round as the line of its text (the text the user has), never as a failed one.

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

namespace {

using Shown = LaunchedVelor::Shown;

const QString kDictated = QStringLiteral("Velor 把话变成了 text.");
const QString kFailedLine = QStringLiteral("处理失败，可重试");
const QString kSlowSyncLibrary = QStringLiteral(VELOR_BINARY_DIR "/lib/libvelor_slow_sync.so");

} // namespace

class PastedRoundKilledLaunchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DictationRoad> m_road;

    LaunchedVelor &velor() { return m_road->velor(); }
    QByteArray tail() const { return m_road->velor().lastScreen() + m_road->output().right(4000); }
    QString flag() const { return m_road->workFolder() + QStringLiteral("/slow-sync"); }
    bool slowSyncs(bool slow) const
    {
        QFile file(flag());
        if (!slow)
            return !file.exists() || file.remove();
        const bool made = file.open(QIODevice::WriteOnly);
        file.close();
        return made;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(kSlowSyncLibrary))
            QSKIP(qPrintable(QStringLiteral("PASTED ROUND KILLED LAUNCH TEST SKIPPED: no ") + kSlowSyncLibrary
                             + QStringLiteral(" (the build makes it with the benchmarks)")));
        m_road = std::make_unique<DictationRoad>();
        m_road->setProgramEnvironment(QStringLiteral("LD_PRELOAD"), kSlowSyncLibrary);
        m_road->setProgramEnvironment(QStringLiteral("VELOR_SLOW_SYNC_FLAG"), flag());
        m_road->setProgramEnvironment(QStringLiteral("VELOR_SLOW_SYNC_MS"), QStringLiteral("1000"));
        // A sanitised program takes the library ahead of its runtime; a killed one checks no leaks.
        m_road->setProgramEnvironment(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:verify_asan_link_order=0"));
        const bool started = m_road->start([](Preferences &preferences) {
            preferences.setValue(SettingsKeys::kMuteWhileDictatingKey, false);
            preferences.setValue(SettingsKeys::kInteractionSoundsKey, false);
            preferences.setValue(QStringLiteral("velor.history.sync"), false);
        });
        if (!started && !m_road->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("PASTED ROUND KILLED LAUNCH TEST SKIPPED: ") + m_road->skipReason()));
        QVERIFY2(started, qPrintable(m_road->failure()));
        m_road->answerDictations(kDictated);
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && m_road)
            m_road->keepLog(QStringLiteral("PastedRoundKilledLaunchTest"));
    }

    void cleanupTestCase()
    {
        if (m_road)
            (void)slowSyncs(false);
        m_road.reset();
    }

    void killedRightAfterThePasteOnAFirstStart()
    {
        // A first start: no history yet.
        QVERIFY(velor().stop());
        const QString data = velor().folder(QStringLiteral("data")) + QStringLiteral("/Velor");
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(data + QStringLiteral("/history.sqlite") + suffix);
        QVERIFY(QDir(data + QStringLiteral("/retry-audio")).removeRecursively());
        const qsizetype start = m_road->output().size();
        QVERIFY2(velor().start() && velor().waitForOutputAfter(start, "MAC-START deferred=done"), tail().constData());
        QCOMPARE(m_road->host().command(QStringLiteral("focus entry")), QStringLiteral("ok"));
        QVERIFY(m_road->host().prepare(QStringLiteral("entry"), QString(), 0, 0));
        (void)m_road->host().changes();

        // Slow from the key-up on: the line's write makes the database, the outcome waits behind it.
        const std::optional<DictationRoad::Hold> hold
            = m_road->speakHeld({DictationRoad::kRightControl}, [this] { return slowSyncs(true); });
        QVERIFY2(hold, tail().constData());
        QVERIFY2(QTest::qWaitFor(
                     [this] {
                         const QList<GtkTextHost::Change> changes = m_road->host().changes();
                         return std::any_of(changes.begin(), changes.end(),
                                            [](const GtkTextHost::Change &change) { return change.text == kDictated; });
                     },
                     LaunchedVelor::kTimeoutMs),
                 tail().constData());
        QVERIFY(velor().stop(SIGKILL));
        QVERIFY(slowSyncs(false));

        // The next start, on the disk's own syncs.
        const qsizetype restart = m_road->output().size();
        QVERIFY2(velor().start() && velor().waitForOutputAfter(restart, "MAC-START deferred=done"), tail().constData());
        QVERIFY2(velor().press(QStringLiteral("历史")), tail().constData());
        QList<Shown> shown;
        QVERIFY2(velor().waitForScreen([&shown](const QList<Shown> &elements) {
                     shown = elements;
                     return LaunchedVelor::listItems(elements, kDictated) == 1;
                 }),
                 tail().constData());
        QCOMPARE(LaunchedVelor::listItems(shown, kFailedLine), 0);
        QCOMPARE(m_road->host().command(QStringLiteral("focus entry")), QStringLiteral("ok"));
    }
};

VELOR_TEST(PastedRoundKilledLaunchTest)
#include "PastedRoundKilledLaunchTest.moc"
