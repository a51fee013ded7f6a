#include "SessionFixture.h"

#include "app/AppLifecycleNotifier.h"
#include "history/HistoryPersistence.h"
#include "history/LocalHistoryStore.h"

#include "platform/notifications/NotificationCenter.h"

#include "support/TestRegistry.h"

#include <QCoroFuture>
#include <QPromise>
#include <QtTest>

using Phase = VoiceSessionState::Phase;

// The session's round in the real history store (a database file in a temporary container),
// against the fake backend: the round's line and its recording's copy are there while its
// request waits for the answer, the answer takes the line's place, and a quit meanwhile leaves it
// a failed line with its recording. A round history could not keep says so once, after the round.
namespace {

// The real store as the session sees it, except that whoever waits for a recording's copy waits
// until release().
class HeldCopies final : public LocalHistoryStoring {
public:
    explicit HeldCopies(LocalHistoryStore &store) : m_store(store) { m_gate.start(); }
    ~HeldCopies() override { release(); }
    void release()
    {
        if (!m_gate.future().isFinished())
            m_gate.finish();
    }

    QCoro::Task<QList<qint64>> entryCreationTimesMs() override { return m_store.entryCreationTimesMs(); }
    void setRetention(HistoryRetentionPeriod period) override { m_store.setRetention(period); }
    void appendLog(const Round &round) override { m_store.appendLog(round); }
    [[nodiscard]] bool retentionOff() const override { return m_store.retentionOff(); }
    QCoro::Task<std::optional<QString>> stashRecording(QString path) override
    {
        co_await m_gate.future();
        co_return co_await m_store.stashRecording(path);
    }
    QCoro::Task<RoundStart> beginRound(RoundKind kind, QString path) override { return m_store.beginRound(kind, path); }
    [[nodiscard]] std::optional<QString> begunRecordingName(const QString &path) const override { return m_store.begunRecordingName(path); }
    bool endRound(const QString &path) override { return m_store.endRound(path); }
    void keepRoundsAtQuit(const std::optional<QString> &recording, RoundKind kind) override { m_store.keepRoundsAtQuit(recording, kind); }

private:
    LocalHistoryStore &m_store;
    QPromise<void> m_gate;
};

} // namespace

class RoundInHistoryTest : public QObject {
    Q_OBJECT

    struct Rig {
        Rig()
        {
            container = f.home.path() + QStringLiteral("/container");
            store = std::make_unique<LocalHistoryStore>([this] { return std::optional(container); });
            f.historyStore = store.get();
            f.backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"hold", "answer"}, {"json", {{"text", "你好世界"}}}});
        }
        // What the database file holds now (what a kill now would leave to the next start).
        [[nodiscard]] QList<InteractionLog> onDisk() const
        {
            // Read as the program's own reader does, beside the store's writer: a second writing
            // connection would run the schema against the writer's first open of the file, and
            // the two would race to add its columns. A file the writer is still making holds no
            // line yet.
            QList<InteractionLog> logs;
            const QString path = container + QLatin1Char('/') + LocalHistoryStore::kDatabaseFilename;
            if (!QFileInfo::exists(path))
                return logs;
            try {
                HistoryRowDatabase database(path, HistoryRowDatabase::Open::forReading);
                for (const HistoryRow &row : database.loadAllRows()) {
                    if (const std::optional<InteractionLog> log = HistoryPersistence::decodeRecord(row.payload))
                        logs << *log;
                }
            } catch (const HistoryDatabaseError &) {
                return {};
            }
            return logs;
        }
        // Dictates until the request is at the backend, its answer held.
        bool dictateUntilTheRequestWaits()
        {
            f.make();
            f.startDictation();
            f.finishRound();
            return f.waitFor([this] { return f.requestsTo(QStringLiteral("/dictate")).size() == 1; });
        }
        [[nodiscard]] bool kept(const InteractionLog &log) const
        {
            return log.audioFilename && QFile::exists(container + QStringLiteral("/retry-audio/") + *log.audioFilename);
        }
        // The program quits now: the round is one failed line, its recording kept for a retry.
        [[nodiscard]] bool quitKeepsAFailedLine() const
        {
            NotificationCenter::defaultCenter().post(AppLifecycleNotifier::kWillTerminate);
            const QList<InteractionLog> logs = onDisk();
            return logs.size() == 1 && logs.first().status == std::optional(QStringLiteral("failed"))
                   && logs.first().outputText == std::optional(QStringLiteral("处理失败，可重试")) && kept(logs.first());
        }
        // Holds the copies of the store's recordings for a test (none unless one asks).
        HeldCopies &holdCopies()
        {
            held = std::make_unique<HeldCopies>(*store);
            f.historyStore = held.get();
            return *held;
        }
        // The store outlives the session, whose last work it still takes, and so does the helper
        // in front of it: the session goes first.
        QString container;
        std::unique_ptr<LocalHistoryStore> store;
        std::unique_ptr<HeldCopies> held;
        SessionFixture f{true};
    };

private Q_SLOTS:
    void theLineIsThereWhileTheAnswerIsAwaited()
    {
        Rig rig;
        QVERIFY(rig.dictateUntilTheRequestWaits());
        // Written beside the request, on the history's own thread.
        QVERIFY(rig.f.waitFor([&] { return rig.onDisk().size() == 1; }));
        QList<InteractionLog> logs = rig.onDisk();
        QCOMPARE(logs.size(), 1);
        const qint64 id = logs.first().id;
        QCOMPARE(logs.first().status, std::optional(InteractionLog::kInProgress));
        QVERIFY(rig.f.waitFor([&] { return rig.kept(rig.onDisk().value(0)); }));

        rig.f.backend->release(QStringLiteral("answer"));
        QVERIFY(rig.f.waitFor([&] { return rig.f.text->delivered.size() == 1 && rig.f.controller->state().phase == Phase::idle; }));
        QVERIFY(rig.f.waitFor([&] { return rig.onDisk().value(0).status == std::optional(QStringLiteral("ok")); }));
        logs = rig.onDisk();
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs.first().id, id);
        QCOMPARE(logs.first().status, std::optional(QStringLiteral("ok")));
        QCOMPARE(logs.first().outputText, std::optional(QStringLiteral("你好世界")));
        QVERIFY(rig.kept(logs.first()));
        // The capture goes once its outcome is in the database.
        QVERIFY(rig.f.waitFor([&] { return rig.f.leftoverRecordings().isEmpty(); }));
    }

    // The program quits (the tray, a logout, SIGTERM) while the answer is awaited.
    void aQuitLeavesAFailedLineWithItsRecording()
    {
        Rig rig;
        QVERIFY(rig.dictateUntilTheRequestWaits());
        QVERIFY(rig.quitKeepsAFailedLine());
        rig.f.backend->release(QStringLiteral("answer"));
    }

    // The program quits right after the key-up, before history has the round's line: the
    // recording is kept in history itself (a temporary folder emptied at the next boot loses
    // nothing).
    void aQuitRightAfterTheKeyUpKeepsTheRound()
    {
        Rig rig;
        rig.f.make();
        rig.f.recorder->writesWhileRecording = true;
        rig.f.recorder->autoStop = false;
        rig.f.startDictation();
        rig.f.controller->handle(ShortcutAction::dictate);
        rig.f.settle();
        QCOMPARE(rig.f.controller->state().phase, Phase::processing);
        QVERIFY(rig.quitKeepsAFailedLine());
        rig.f.drain();
    }

    // A delivered round's outcome takes its line's place at once: nothing after the paste waits,
    // not even the recording's copy (held here until the end).
    void aDeliveredRoundSettlesWithoutWaitingForItsCopy()
    {
        Rig rig;
        HeldCopies &held = rig.holdCopies();
        QVERIFY(rig.dictateUntilTheRequestWaits());
        rig.f.backend->release(QStringLiteral("answer"));
        QVERIFY(rig.f.waitFor([&] { return rig.f.text->delivered.size() == 1; }));
        QVERIFY(rig.f.waitFor([&] {
            const QList<InteractionLog> logs = rig.onDisk();
            return logs.size() == 1 && logs.first().status == std::optional(QStringLiteral("ok"));
        }));
        QCOMPARE(rig.onDisk().first().outputText, std::optional(QStringLiteral("你好世界")));
        held.release();
        QVERIFY(rig.f.waitFor([&] { return rig.f.controller->state().phase == Phase::idle; }));
    }

    // A round cancelled with Esc is kept for its undo only: a kill in the undo window leaves the
    // next start nothing to keep, and an undo makes it a round like any other.
    void aCancelledRoundIsKeptForItsUndoOnly()
    {
        Rig rig;
        rig.f.make();
        rig.f.recorder->writesWhileRecording = true;
        rig.f.startDictation();
        const QString capture = *rig.f.recorder->recordingPath();
        rig.f.controller->cancelByUser();
        rig.f.settle();
        QVERIFY(rig.f.controller->holdsCancelledRecording());
        // What a start after a kill now finds beside the capture.
        QVERIFY(LocalHistoryStore::rescueCapture(capture, rig.container));
        QVERIFY(!QFileInfo::exists(rig.container + QStringLiteral("/retry-audio")));
        rig.f.controller->undoCancel();
        QVERIFY(rig.f.waitFor([&] { return rig.f.requestsTo(QStringLiteral("/dictate")).size() == 1; }));
        QVERIFY(rig.f.waitFor([&] { return rig.onDisk().size() == 1; }));
        const QList<InteractionLog> logs = rig.onDisk();
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs.first().status, std::optional(InteractionLog::kInProgress));
        rig.f.backend->release(QStringLiteral("answer"));
        QVERIFY(rig.f.waitFor([&] { return rig.f.text->delivered.size() == 1 && rig.f.controller->state().phase == Phase::idle; }));
    }

    // History could not keep the round (a full disk): the text is still delivered, and once the
    // round is over the user reads why, once.
    void troubleIsToldOnceAfterTheRound()
    {
        SessionFixture f(true);
        f.backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"json", {{"text", "你好世界"}}}});
        f.history.trouble = QStringLiteral("磁盘已满，历史记录无法保存");
        auto &session = f.make();
        const QString notice = QStringLiteral("hud.showNotice 磁盘已满，历史记录无法保存 6000");
        for (int round = 0; round < 2; ++round) {
            f.startDictation();
            f.finishRound();
            QVERIFY(f.waitFor([&] { return f.text->delivered.size() == round + 1 && session.state().phase == Phase::idle; }));
            f.hud.dismiss(); // the capsule closes after the paste
            QVERIFY(f.waitFor([&] { return f.log.contains(notice); }, 15000, true));
        }
        QCOMPARE(f.log.count(notice), 1);
        QCOMPARE(f.history.begun.size(), 2);
        QCOMPARE(f.history.rounds.size(), 2);
        QCOMPARE(f.history.rounds.first().recording, std::optional(f.history.begun.first()));
    }
};

VELOR_TEST(RoundInHistoryTest)
#include "RoundInHistoryTest.moc"
