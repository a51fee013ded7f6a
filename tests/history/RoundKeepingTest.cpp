// A voice round in the history store from the end of its recording to its outcome, on a real
// database file: its line is there before anything is sent, its outcome takes the line's place,
// and a quit, a kill or a full disk still leave the recording with a line a retry can take. The
// full disk is a real one: a child of this executable in a user and mount namespace of its own
// (unshare) puts the data container on a small tmpfs and fills it.

#include "history/HistoryRowDatabase.h"
#include "history/HistoryStore.h"
#include "history/LocalHistoryStore.h"

#include "app/LeftoverSweep.h"
#include "audio/HistoryRecording.h"

#include "RoundCaptures.h"

#include "support/HistoryReading.h"
#include "support/SyncWatch.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include "platform/audio/WavFileWriter.h"
#include "platform/files/PrivateTemp.h"
#include "platform/files/StandardLocations.h"
#include "platform/preferences/Preferences.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <sys/mount.h>

using namespace RoundCaptures;

namespace {

const char *const kFullDiskChild = "VELOR_TEST_FULL_DISK_CHILD";
// What the child that is killed after its pastes does: its scene, its container, its captures
// and their texts (one line each: scene, container, then "capture|text" per round).
const char *const kKilledChild = "VELOR_TEST_KILLED_CHILD";
const QString kFirstStart = QStringLiteral("first start");
const QString kLaterRound = QStringLiteral("later round");
const QString kFullData = QStringLiteral("full disk");
const QString kQuitHeld = QStringLiteral("quit held");
const QString kInProgress = QStringLiteral("处理中");
const QString kInterrupted = QStringLiteral("处理失败，可重试");
const QString kFailed = QStringLiteral("处理失败");

// What a run that ended left behind.
enum class Scene {
    undecodableRowBesideADeadRunsRecording,
    rescuedAsk,
    rescuedTranslation,
    cancelledKilledInItsUndoWindow,
    pastedKilledBeforeItsCopy,
    setAsideHistoryWithSettledRecordings,
    killedRightAfterTheKeyUpTemporaryFolderEmptied,
    endedWithoutAnEntryQuitDuringItsCopy,
    endedWithoutAnEntryQuitDuringItsCopyHistoryRead,
};

// A line the next start shows.
struct Line {
    InteractionKind kind = InteractionKind::dictate;
    QString status;
    QString text;
    std::optional<QString> sourceVerb;
    bool kept = true; // its recording is there (of the length recorded)
};

} // namespace

Q_DECLARE_METATYPE(Line)

class RoundKeepingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHelpers::TemporaryHome> m_home;
    std::unique_ptr<Preferences> m_preferences;
    QString m_container;
    QString m_captures;

    std::unique_ptr<LocalHistoryStore> make() const
    {
        return std::make_unique<LocalHistoryStore>([this] { return std::optional(m_container); });
    }
    QString kept(const QString &name) const { return m_container + QStringLiteral("/retry-audio/") + name; }
    static LocalHistoryStoring::Round outcome(const QString &path, const QString &status, const QString &text)
    {
        LocalHistoryStoring::Round round;
        round.outputText = text;
        round.status = status;
        round.requestId = QStringLiteral("req-1");
        round.createdAt = double(QDateTime::currentMSecsSinceEpoch());
        round.recording = path;
        return round;
    }

    // A dictation round through the store as the session makes it, its recording `seconds` long:
    // begun at the key-up (its line, its copy beside the request), its outcome in the line's place
    // after the answer, ended; and whatever the event loop does meanwhile. The paths the GUI
    // thread synced meanwhile; none when the round did not go as it should (its disk syncs made
    // elsewhere included, unless `stored` is false: a full disk).
    std::optional<QStringList> guiThreadSyncsOfARound(
        LocalHistoryStore &store, double seconds = 1.0, bool stored = true, QString *recording = nullptr)
    {
        const QString path = capture(m_captures, seconds);
        if (path.isEmpty())
            return std::nullopt;
        if (recording)
            *recording = path;
        SyncWatch::Scope watch;
        const LocalHistoryStoring::RoundStart start
            = TestHelpers::runTask(store.beginRound(InteractionKind::dictate, path));
        store.appendLog(
            outcome(path, stored ? QStringLiteral("ok") : QStringLiteral("failed"), QStringLiteral("粘贴了")));
        // The recording stays until the outcome is in the database; stored, the store removes it.
        const bool recordingStays = store.endRound(path);
        // The page's reloads and counts, and the writes' replies.
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents();
        store.waitForWrites();
        QCoreApplication::processEvents();
        const QList<SyncWatch::Sync> syncs = watch.take();
        if (start.stored != stored || !recordingStays || QFile::exists(path) == stored
            || (stored && SyncWatch::offGuiThread(syncs) == 0))
            return std::nullopt;
        return SyncWatch::pathsOnGuiThread(syncs);
    }
    // Runs `function` of this class in a child of this executable, given `environment`; with
    // `fullDisk`, in a user and mount namespace of its own, where it can put the data container on
    // a small tmpfs and fill it.
    void runInAChild(const char *function, bool fullDisk = true, const QList<std::pair<QString, QString>> &environment = {})
    {
        if (fullDisk && QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
            QSKIP("SKIPPED LOUDLY: unshare is missing (util-linux)");
        QProcess child;
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        if (fullDisk)
            variables.insert(QString::fromLatin1(kFullDiskChild), m_home->filePath(QStringLiteral("full")));
        for (const auto &[name, value] : environment)
            variables.insert(name, value);
        child.setProcessEnvironment(variables);
        child.setProcessChannelMode(QProcess::MergedChannels);
        const QStringList test = { QCoreApplication::applicationFilePath(), QStringLiteral("RoundKeepingTest"),
            QString::fromLatin1(function) };
        if (fullDisk)
            child.start(QStringLiteral("unshare"),
                QStringList { QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount") } + test);
        else
            child.start(test.first(), test.mid(1));
        QVERIFY(child.waitForFinished(240'000));
        const QByteArray output = child.readAll();
        if (output.contains("unshare failed") || output.contains("cannot mount"))
            QSKIP(qPrintable(QStringLiteral("SKIPPED LOUDLY: no user and mount namespace here: ")
                + QString::fromUtf8(output.left(300))));
        // What went wrong in the child, as its own lines say (a test's message is cut short).
        QByteArray told;
        for (const QByteArray &line : output.split('\n')) {
            if (line.startsWith("FAIL!") || line.contains("Loc: [") || line.contains("ERROR: AddressSanitizer"))
                told += line.left(600) + '\n';
        }
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
                && output.contains(QByteArray("PASS   : RoundKeepingTest::") + function + "()"),
            (told.isEmpty() ? output.right(800) : told).constData());
    }
    // In the child: the data container on a 2 MiB tmpfs whose history database exists; the file
    // that fills it (none when that could not be done).
    std::optional<QString> fullDiskContainer()
    {
        const QString folder = qEnvironmentVariable(kFullDiskChild);
        if (folder.isEmpty())
            return std::nullopt;
        if (!QDir().mkpath(folder))
            return std::nullopt;
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=2m") != 0) {
            std::printf("cannot mount: %s\n", std::strerror(errno));
            return std::nullopt;
        }
        setUp(folder + QStringLiteral("/container"));
        if (!QDir().mkpath(m_container))
            return std::nullopt;
        return folder + QStringLiteral("/filler");
    }
    static bool fill(const QString &filler)
    {
        QFile file(filler);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(64 * 1024, 'x');
        while (file.write(block) == block.size()) { }
        return true;
    }

    void setUp(const QString &container)
    {
        m_home = std::make_unique<TestHelpers::TemporaryHome>();
        m_preferences = Preferences::inMemory();
        Preferences::setStandard(m_preferences.get());
        m_container = container.isEmpty() ? m_home->filePath(QStringLiteral("container")) : container;
        m_captures = m_home->filePath(QStringLiteral("run"));
    }

private Q_SLOTS:
    void init() { setUp({}); }
    void cleanup()
    {
        Preferences::setStandard(nullptr);
        m_preferences.reset();
        m_home.reset();
    }

    // The line says the round is in progress before the copy is made; the outcome takes its
    // place (same entry, the recording kept with it), or a round that ends without one takes the
    // line and the copy with it. The next run reads what this one left.
    void fromStopToOutcome_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addRow("answered") << QStringLiteral("ok");
        QTest::addRow("failed") << QStringLiteral("failed");
        QTest::addRow("no entry") << QString();
    }
    void fromStopToOutcome()
    {
        QFETCH(QString, status);
        const QString path = capture(m_captures, 1.2);
        QVERIFY(!path.isEmpty());
        auto store = make();
        QCoro::Task<LocalHistoryStoring::RoundStart> begun = store->beginRound(InteractionKind::dictate, path);
        // Written as the call returns, the copy still under way.
        QList<InteractionLog> logs = HistoryReading::read(*store);
        QCOMPARE(logs.size(), 1);
        const qint64 id = logs.first().id;
        QCOMPARE(logs.first().status, std::optional(InteractionLog::kInProgress));
        QCOMPARE(logs.first().outputText, std::optional(kInProgress));
        const QString name = QStringLiteral("rec-") + uuidOf(path) + QStringLiteral(".opus");
        QCOMPARE(logs.first().audioFilename, std::optional(name));
        const LocalHistoryStoring::RoundStart start = TestHelpers::runTask(std::move(begun));
        QVERIFY(start.stored);
        QVERIFY(!start.firstTrouble);
        QVERIFY(std::abs(keptMs(kept(name)) - 1200) <= 120);
        QCOMPARE(TestHelpers::runTask(store->stashRecording(path)), std::optional(name)); // no second copy

        if (!status.isEmpty())
            store->appendLog(outcome(path, status, QStringLiteral("你好")));
        // An outcome keeps the capture, with its notes, until its commit is done; then it goes.
        const bool recordingStays = store->endRound(path);
        QCOMPARE(recordingStays, !status.isEmpty());
        if (!recordingStays)
            QVERIFY(QFile::remove(path));
        store->waitForWrites(); // read through a connection of its own
        QVERIFY(!QFile::exists(path));
        const QDir captures(m_captures);
        QCOMPARE(captures.entryList(QDir::Files | QDir::Hidden), QStringList());
        logs = HistoryReading::read(*make());
        if (status.isEmpty()) {
            QVERIFY(logs.isEmpty());
            QVERIFY(!QFile::exists(kept(name)));
            return;
        }
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs.first().id, id);
        QCOMPARE(logs.first().status, std::optional(status));
        QCOMPARE(logs.first().outputText, std::optional(QStringLiteral("你好")));
        QCOMPARE(logs.first().requestId, std::optional(QStringLiteral("req-1")));
        QCOMPARE(logs.first().audioFilename, std::optional(name));
        QVERIFY(QFile::exists(kept(name)));
    }

    // However the run ends while a round is under way, the next run finds the round as a failed
    // line with its recording: quit or killed, while the answer was awaited or while recording.
    void aStopLeavesAFailedLineWithItsRecording_data()
    {
        QTest::addColumn<bool>("recording");
        QTest::addColumn<bool>("quit");
        QTest::addColumn<bool>("copyMade");
        QTest::addRow("quit while waiting") << false << true << true;
        QTest::addRow("killed while waiting") << false << false << true;
        QTest::addRow("killed before its copy was made") << false << false << false;
        QTest::addRow("quit while recording") << true << true << false;
        QTest::addRow("killed while recording") << true << false << false;
    }
    void aStopLeavesAFailedLineWithItsRecording()
    {
        QFETCH(bool, recording);
        QFETCH(bool, quit);
        QFETCH(bool, copyMade);
        const QString path = capture(m_captures, 2.0, !(recording && !quit));
        QVERIFY(!path.isEmpty());
        {
            auto store = make();
            if (!recording) {
                (void)TestHelpers::runTask(store->beginRound(InteractionKind::dictate, path));
                if (!copyMade)
                    QVERIFY(QFile::remove(kept(QStringLiteral("rec-") + uuidOf(path) + QStringLiteral(".opus"))));
            } else {
                QVERIFY(HistoryReading::read(*store).isEmpty());
            }
            if (quit)
                store->keepRoundsAtQuit(recording ? std::optional(path) : std::nullopt, InteractionKind::dictate);
            store->waitForWrites(); // what the run wrote before it ended
        }
        // The next start's sweep takes in what a killed run left where it recorded.
        if (!quit)
            QVERIFY(LocalHistoryStore::rescueCapture(path, m_container));
        const QList<InteractionLog> logs = HistoryReading::read(*make());
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs.first().status, std::optional(QStringLiteral("failed")));
        QCOMPARE(logs.first().outputText, std::optional(kInterrupted));
        QCOMPARE(logs.first().kind, InteractionKind::dictate);
        QVERIFY(logs.first().audioFilename);
        QVERIFY2(std::abs(keptMs(kept(*logs.first().audioFilename)) - 2000) <= 120,
                 qPrintable(QString::number(keptMs(kept(*logs.first().audioFilename)))));
        // A rescue of what its round had kept adds nothing.
        QVERIFY(LocalHistoryStore::rescueCapture(path, m_container));
        QCOMPARE(HistoryReading::read(*make()).size(), 1);
    }

    // What the next start shows of what a run that ended left behind: a line for every round that
    // never settled, of its own kind and promising a retry only where the page offers one, and
    // nothing else: not the round the user cancelled, not a round whose outcome was in history
    // before, whatever became of that history.
    void whatTheNextStartShows_data()
    {
        QTest::addColumn<int>("scene");
        QTest::addColumn<QList<Line>>("lines");
        const Line failedDictation{InteractionKind::dictate, QStringLiteral("failed"), kInterrupted, std::nullopt};
        const Line failedAsk{InteractionKind::ask, QStringLiteral("failed"), QStringLiteral("处理失败"), std::nullopt};
        QTest::addRow("an undecodable row beside a dead run's recording")
            << int(Scene::undecodableRowBesideADeadRunsRecording) << QList<Line>{failedDictation};
        QTest::addRow("a rescued ask") << int(Scene::rescuedAsk) << QList<Line>{failedAsk};
        QTest::addRow("a rescued translation")
            << int(Scene::rescuedTranslation)
            << QList<Line>{{InteractionKind::ask, QStringLiteral("failed"), QStringLiteral("处理失败"), QStringLiteral("翻译")}};
        QTest::addRow("a cancelled round killed in its undo window") << int(Scene::cancelledKilledInItsUndoWindow) << QList<Line>{};
        QTest::addRow("a pasted round killed before its copy")
            << int(Scene::pastedKilledBeforeItsCopy) << QList<Line>{{InteractionKind::dictate, QStringLiteral("ok"), QStringLiteral("粘贴了"), std::nullopt}};
        QTest::addRow("a set-aside history with settled recordings")
            << int(Scene::setAsideHistoryWithSettledRecordings) << QList<Line> { failedDictation };
        QTest::addRow("killed right after the key-up, the temporary folder emptied")
            << int(Scene::killedRightAfterTheKeyUpTemporaryFolderEmptied)
            << QList<Line> { { InteractionKind::dictate, QStringLiteral("failed"), kFailed, std::nullopt, false } };
        // Cancelled while its answer was awaited, or answered with nothing heard.
        QTest::addRow("a round ended without an entry, quit while its copy is made, history never read")
            << int(Scene::endedWithoutAnEntryQuitDuringItsCopy) << QList<Line> {};
        QTest::addRow("a round ended without an entry, quit while its copy is made, history read")
            << int(Scene::endedWithoutAnEntryQuitDuringItsCopyHistoryRead) << QList<Line> {};
    }
    void whatTheNextStartShows()
    {
        QFETCH(int, scene);
        QFETCH(QList<Line>, lines);
        // A dead run's capture, killed while recording: the next start's sweep hands it on.
        const auto killedWhileRecording = [this](const std::function<void(LocalHistoryStore &, const QString &)> &before) {
            const QString path = capture(m_captures, 2.0, false);
            if (path.isEmpty())
                return false;
            before(*make(), path);
            return LocalHistoryStore::rescueCapture(path, m_container);
        };
        QSet<QString> unnamed; // recordings the next start must keep without a line of theirs
        switch (Scene(scene)) {
        case Scene::undecodableRowBesideADeadRunsRecording: {
            // A row a newer version wrote, which this one cannot decode, keeps its recording.
            const QString theirs = QStringLiteral("rec-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".opus");
            QVERIFY(QDir().mkpath(m_container + QStringLiteral("/retry-audio")));
            QFile kept(this->kept(theirs));
            QVERIFY(kept.open(QIODevice::WriteOnly));
            kept.close();
            {
                HistoryRowDatabase database(m_container + QLatin1Char('/') + LocalHistoryStore::kDatabaseFilename);
                database.save({{QStringLiteral("1"), double(QDateTime::currentMSecsSinceEpoch()),
                                QByteArray(R"({"id":1,"kind":"summary","outputText":"新","retryAudioFilename":")") + theirs.toUtf8() + QByteArray(R"("})")}},
                              {});
            }
            unnamed.insert(theirs);
            QVERIFY(killedWhileRecording([](LocalHistoryStore &, const QString &) {}));
            break;
        }
        case Scene::rescuedAsk:
        case Scene::rescuedTranslation:
            QVERIFY(killedWhileRecording([scene](LocalHistoryStore &store, const QString &path) {
                store.noteCaptureKind(path, Scene(scene) == Scene::rescuedAsk
                                                ? LocalHistoryStoring::RoundKind(InteractionKind::ask)
                                                : LocalHistoryStoring::RoundKind(InteractionKind::ask, QStringLiteral("翻译")));
            }));
            break;
        case Scene::cancelledKilledInItsUndoWindow:
            QVERIFY(killedWhileRecording([](LocalHistoryStore &store, const QString &path) { store.noteCaptureCancelled(path, true); }));
            QVERIFY(QDir(m_container + QStringLiteral("/retry-audio")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
            break;
        case Scene::pastedKilledBeforeItsCopy: {
            const QString path = capture(m_captures, 2.0);
            QVERIFY(!path.isEmpty());
            {
                auto store = make();
                QCoro::Task<LocalHistoryStoring::RoundStart> begun = store->beginRound(InteractionKind::dictate, path);
                // Pasted while the copy is under way: the outcome takes the line's place at once.
                QCOMPARE(store->begunRecordingName(path), std::optional(QStringLiteral("rec-") + uuidOf(path) + QStringLiteral(".opus")));
                store->appendLog(outcome(path, QStringLiteral("ok"), QStringLiteral("粘贴了")));
                (void)TestHelpers::runTask(std::move(begun));
                // Killed before the copy was made (no endRound()): the recording is where it was.
                QVERIFY(QFile::remove(kept(QStringLiteral("rec-") + uuidOf(path) + QStringLiteral(".opus"))));
                store->waitForWrites();
            }
            QVERIFY(LocalHistoryStore::rescueCapture(path, m_container));
            break;
        }
        case Scene::killedRightAfterTheKeyUpTemporaryFolderEmptied: {
            // The line is in the file; the copy is not made yet when the run is killed, and the
            // boot after it empties the temporary folder with the capture in it.
            const QString path = capture(m_captures, 2.0);
            QVERIFY(!path.isEmpty());
            {
                auto store = make();
                (void)TestHelpers::runTask(store->beginRound(InteractionKind::dictate, path));
                store->waitForWrites();
            }
            QVERIFY(QFile::remove(kept(QStringLiteral("rec-") + uuidOf(path) + QStringLiteral(".opus"))));
            QVERIFY(QDir(m_captures).removeRecursively());
            break;
        }
        case Scene::endedWithoutAnEntryQuitDuringItsCopy:
        case Scene::endedWithoutAnEntryQuitDuringItsCopyHistoryRead: {
            // Long enough that its copy (the Opus encoding) is still being made at the quit.
            const QString path = capture(m_captures, 30.0);
            QVERIFY(!path.isEmpty());
            {
                auto store = make();
                if (Scene(scene) == Scene::endedWithoutAnEntryQuitDuringItsCopyHistoryRead)
                    QVERIFY(HistoryReading::read(*store).isEmpty());
                QCoro::Task<LocalHistoryStoring::RoundStart> begun = store->beginRound(InteractionKind::dictate, path);
                QVERIFY(!store->endRound(path));
                QVERIFY(QFile::remove(path)); // the session's part once the round is over
                store->keepRoundsAtQuit(std::nullopt, InteractionKind::dictate);
                store->waitForWrites();
            }
            break;
        }
        case Scene::setAsideHistoryWithSettledRecordings: {
            // Two rounds settled (pasted), one killed while its answer was awaited.
            QStringList paths;
            for (int i = 0; i < 3; ++i) {
                paths << capture(m_captures, 1.2);
                QVERIFY(!paths.last().isEmpty());
            }
            {
                auto store = make();
                for (const QString &path : std::as_const(paths))
                    (void)TestHelpers::runTask(store->beginRound(InteractionKind::dictate, path));
                for (int i = 0; i < 2; ++i) {
                    store->appendLog(outcome(paths[i], QStringLiteral("ok"), QStringLiteral("粘贴了")));
                    store->waitForWrites();
                    QVERIFY(!store->endRound(paths[i]));
                }
                store->waitForWrites();
            }
            // The history file is lost: nothing of it can be read any more.
            const QString database = m_container + QLatin1Char('/') + LocalHistoryStore::kDatabaseFilename;
            for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
                QFile::remove(database + suffix);
            QFile garbage(database);
            QVERIFY(garbage.open(QIODevice::WriteOnly));
            garbage.write(QByteArray(8192, '\x5a'));
            garbage.close();
            break;
        }
        }

        const QList<InteractionLog> logs = HistoryReading::read(*make());
        QCOMPARE(logs.size(), lines.size());
        QSet<QString> named;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const InteractionLog &log = logs[i];
            QCOMPARE(log.kind, lines[i].kind);
            QCOMPARE(log.status, std::optional(lines[i].status));
            QCOMPARE(log.outputText, std::optional(lines[i].text));
            QCOMPARE(log.sourceVerb, lines[i].sourceVerb);
            QVERIFY(log.audioFilename);
            if (!lines[i].kept) {
                // No retry is offered for a recording that is not there.
                QVERIFY(!make()->recordingPath(log.audioFilename));
                continue;
            }
            const qint64 recordedMs = scene == int(Scene::setAsideHistoryWithSettledRecordings) ? 1200 : 2000;
            QVERIFY2(std::abs(keptMs(kept(*log.audioFilename)) - recordedMs) <= 120, qPrintable(*log.audioFilename));
            named.insert(*log.audioFilename);
        }
        // Nothing else is kept but what a line names (or a row that could not be read), and no
        // mark of a round without an outcome is left but for a failed line's.
        const QDir folder(m_container + QStringLiteral("/retry-audio"));
        for (const QString &file : folder.entryList({QStringLiteral("rec-*")}, QDir::Files)) {
            if (scene == int(Scene::setAsideHistoryWithSettledRecordings) && !named.contains(file))
                continue; // a settled round's, left to the sweep of stale recordings
            QVERIFY2(named.contains(file) || unnamed.contains(file), qPrintable(file));
        }
        for (const QString &mark : folder.entryList({QStringLiteral(".rec-*")}, QDir::Files | QDir::Hidden)) {
            const bool ofAFailedLine = std::any_of(logs.begin(), logs.end(), [&mark](const InteractionLog &log) {
                return log.status == QStringLiteral("failed") && mark.startsWith(QLatin1Char('.') + log.audioFilename->chopped(5));
            });
            QVERIFY2(ofAFailedLine, qPrintable(mark));
        }
    }

    // A quit with no round in flight leaves history as it was: not read, and not made when there
    // was none.
    void aQuitWithNothingInFlightLeavesHistoryAlone()
    {
        make()->keepRoundsAtQuit(std::nullopt, InteractionKind::dictate);
        QVERIFY(!QFileInfo::exists(m_container + QLatin1Char('/') + LocalHistoryStore::kDatabaseFilename));
        QVERIFY(!QFileInfo::exists(m_container + QStringLiteral("/retry-audio")));
    }

    // The start-up sweep brings a dead run's recordings into history before their folder goes;
    // with nowhere to keep them, the folder stays for another start.
    void theSweepRescuesADeadRunsRecording()
    {
        const QString user = m_home->filePath(QStringLiteral("tmp/velor"));
        QVERIFY(QDir().mkpath(user));
        QFile::setPermissions(user, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        PrivateTemp::setUserFolderForTesting(user);
        StandardLocations::setRootForTesting(m_home->path());
        const auto restore = qScopeGuard([] {
            PrivateTemp::setUserFolderForTesting({});
            StandardLocations::setRootForTesting({});
        });
        m_container = StandardLocations::localDataContainer();
        // A run folder nobody holds: its process is gone.
        const QString dead = user + QStringLiteral("/run-999999-abcdef");
        const QString path = capture(dead, 1.0, false);
        QVERIFY(!path.isEmpty());
        QVERIFY(QDir().mkpath(m_container));
        QFile blocker(m_container + QStringLiteral("/retry-audio"));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the recordings' folder belongs
        blocker.close();
        LeftoverSweep::run();
        QVERIFY(QFile::exists(path));
        QVERIFY(blocker.remove());
        LeftoverSweep::run();
        QVERIFY(!QFileInfo::exists(dead));
        const QList<InteractionLog> logs = HistoryReading::read(*make());
        QCOMPARE(logs.size(), 1);
        // Kept as it was recorded: a start does not wait for a long recording's encoding.
        QCOMPARE(logs.first().audioFilename, std::optional(QStringLiteral("rec-") + uuidOf(path) + QStringLiteral(".wav")));
        QVERIFY(std::abs(keptMs(kept(*logs.first().audioFilename)) - 1000) <= 60);
    }

    // The data folder on a full disk: the round's recording stays where it was made, the user is
    // told once why history cannot keep it, and the first round with room again stores it.
    void aFullDisk() { runInAChild("fullDiskChild"); }

    // A round whose line and outcome could not be written (the disk filled after the start, the
    // answer failed, the program quit, room again only at the next start) comes back at that start
    // as a failed line with its recording: it was never settled.
    void aRoundWrittenOnAFullDiskComesBack() { runInAChild("roundOnAFullDiskChild"); }

    // Killed (SIGKILL) right after the paste, before its outcome's commit is done: the writer held
    // by the database being made on a first start, or by the round before whose commit waits for
    // a disk that does not answer, or the data disk full (with room again by the next start); or
    // quit with every sync held, its wait for the writes given up at the quit's bound. The next
    // start shows every pasted round as an ok line with its text and its recording, and nothing
    // else: the text the user has is never a failed line.
    void aPastedRoundKilledComesBackWithItsText_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QStringList>("texts");
        QTest::addRow("a first start, its database being made") << kFirstStart << QStringList{QStringLiteral("粘贴了")};
        QTest::addRow("a later round, behind the round before it")
            << kLaterRound << QStringList{QStringLiteral("第一句"), QStringLiteral("第二句")};
        QTest::addRow("a full data disk, room again at the next start") << kFullData << QStringList{QStringLiteral("粘贴了")};
        // Not killed: a quit, whose wait for the writes ends at its bound while they never end.
        QTest::addRow("a quit, every sync held past it") << kQuitHeld << QStringList{QStringLiteral("粘贴了")};
    }
    void aPastedRoundKilledComesBackWithItsText()
    {
        QFETCH(QString, scene);
        QFETCH(QStringList, texts);
        runInAChild("nextStartAfterAKillChild", scene == kFullData,
            {{QString::fromLatin1(kKilledChild), scene + QLatin1Char('\n') + texts.join(QLatin1Char('\n'))}});
    }

    // From the key-up to the request and from the answer to the paste, nothing of a round syncs
    // the disk on the calling (GUI) thread, while the history page reloads on every change: the
    // first round of a start with an existing history (whose log file the last quit removed, so
    // that its first write makes one), a later round, with the history read or not. The disk is
    // synced all the same, elsewhere. The round after a full disk is aFullDisk's.
    void noSyncOnTheGuiThread_data()
    {
        QTest::addColumn<bool>("later");
        QTest::addColumn<bool>("read");
        QTest::addRow("the first round of a start") << false << false;
        QTest::addRow("a later round") << true << false;
        QTest::addRow("the first round of a start, history read") << false << true;
        QTest::addRow("a later round, history read") << true << true;
    }
    void noSyncOnTheGuiThread()
    {
        QFETCH(bool, later);
        QFETCH(bool, read);
        {
            // An earlier run's history.
            auto earlier = make();
            QList<InteractionLog> logs;
            for (qint64 id = 1; id <= 200; ++id) {
                InteractionLog log;
                log.id = id;
                log.createdAt = double(QDateTime::currentMSecsSinceEpoch() - 100'000 + id);
                log.outputText = QStringLiteral("earlier");
                logs.append(log);
            }
            earlier->persist(logs);
            earlier->waitForWrites();
        }
        QVERIFY(!QFileInfo::exists(m_container + QStringLiteral("/history.sqlite-wal")));
        auto store = make();
        HistoryStoreServices services;
        services.local = store.get();
        HistoryStore page(services);
        if (read)
            QCOMPARE(HistoryReading::read(*store).size(), 200);
        if (later)
            QVERIFY(guiThreadSyncsOfARound(*store));
        const std::optional<QStringList> synced = guiThreadSyncsOfARound(*store);
        QVERIFY(synced);
        QVERIFY2(synced->isEmpty(), qPrintable(synced->join(QLatin1Char(' '))));
    }

    void fullDiskChild()
    {
        const std::optional<QString> filler = fullDiskContainer();
        if (!filler)
            QSKIP("runs inside aFullDisk");
        auto store = make();
        (void)HistoryReading::read(*store); // the database is there
        QVERIFY(fill(*filler));
        SyncWatch::Scope watch;
        const QString first = capture(m_captures, 3.0);
        QVERIFY(!first.isEmpty());
        const LocalHistoryStoring::RoundStart start = TestHelpers::runTask(store->beginRound(InteractionKind::dictate, first));
        QVERIFY(!start.stored);
        QCOMPARE(start.firstTrouble, std::optional(QStringLiteral("磁盘已满，历史记录无法保存")));
        store->appendLog(outcome(first, QStringLiteral("ok"), QStringLiteral("粘贴了")));
        QVERIFY(store->endRound(first)); // the recording stays where it is
        QVERIFY(QFile::exists(first));
        // Told once: the next round on the full disk says nothing more.
        const QString second = capture(m_captures, 1.0);
        const LocalHistoryStoring::RoundStart again = TestHelpers::runTask(store->beginRound(InteractionKind::dictate, second));
        QVERIFY(!again.stored);
        QVERIFY(!again.firstTrouble);
        QVERIFY(!store->endRound(second)); // no entry: nothing to keep for it
        store->waitForWrites();
        QCOMPARE(SyncWatch::pathsOnGuiThread(watch.take()), QStringList());

        // Room again: the next round stores itself, the first round's recording and its line,
        // none of it with a sync on the GUI thread.
        QVERIFY(QFile::remove(*filler));
        QString third;
        const std::optional<QStringList> synced = guiThreadSyncsOfARound(*store, 1.0, true, &third);
        QVERIFY(synced);
        QVERIFY2(synced->isEmpty(), qPrintable(synced->join(QLatin1Char(' '))));
        QVERIFY(!QFile::exists(first));
        const QList<InteractionLog> logs = HistoryReading::read(*make());
        const auto pasted = std::find_if(logs.begin(), logs.end(), [&first](const InteractionLog &log) {
            return log.outputText == std::optional(QStringLiteral("粘贴了")) && log.audioFilename
                && log.audioFilename->contains(uuidOf(first));
        });
        QVERIFY(pasted != logs.end());
        QCOMPARE(pasted->status, std::optional(QStringLiteral("ok")));
        QVERIFY(std::abs(keptMs(kept(*pasted->audioFilename)) - 3000) <= 120);
    }

    void roundOnAFullDiskChild()
    {
        const std::optional<QString> filler = fullDiskContainer();
        if (!filler)
            QSKIP("runs inside aRoundWrittenOnAFullDiskComesBack");
        const QString path = capture(m_captures, 3.0);
        QVERIFY(!path.isEmpty());
        {
            auto store = make();
            (void)HistoryReading::read(*store); // the database is there
            QVERIFY(fill(*filler));
            const LocalHistoryStoring::RoundStart start
                = TestHelpers::runTask(store->beginRound(InteractionKind::dictate, path));
            QVERIFY(!start.stored);
            // The answer failed (a 500): the round's outcome is a failed line, which the disk
            // does not take either.
            store->appendLog(outcome(path, QStringLiteral("failed"), QStringLiteral("服务暂时不可用")));
            QVERIFY(store->endRound(path));
            store->keepRoundsAtQuit(std::nullopt, InteractionKind::dictate);
            store->waitForWrites();
        }
        // Room again at the next start, whose sweep hands the capture on before history is read.
        QVERIFY(QFile::remove(*filler));
        QVERIFY(LocalHistoryStore::rescueCapture(path, m_container));
        const QList<InteractionLog> logs = HistoryReading::read(*make());
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs.first().status, std::optional(QStringLiteral("failed")));
        QCOMPARE(logs.first().outputText, std::optional(kInterrupted));
        QVERIFY(logs.first().audioFilename);
        QVERIFY(std::abs(keptMs(kept(*logs.first().audioFilename)) - 3000) <= 120);
    }

    // The run that ends with the kill (a child's child), then the next start.
    void nextStartAfterAKillChild()
    {
        const QStringList given = qEnvironmentVariable(kKilledChild).split(QLatin1Char('\n'));
        if (given.size() < 2)
            QSKIP("runs inside aPastedRoundKilledComesBackWithItsText");
        const QString scene = given.first();
        const QStringList texts = given.mid(1);
        std::optional<QString> filler;
        if (scene == kFullData) {
            filler = fullDiskContainer();
            QVERIFY(filler);
        }
        if (scene != kFirstStart) {
            // An earlier run's history, closed as a quit closes it.
            auto earlier = make();
            (void)HistoryReading::read(*earlier);
            earlier->waitForWrites();
        }
        if (filler)
            QVERIFY(fill(*filler));
        QString rounds = scene + QLatin1Char('\n') + m_container;
        QStringList captures;
        for (const QString &text : texts) {
            captures << capture(m_captures, 2.0);
            QVERIFY(!captures.last().isEmpty());
            rounds += QLatin1Char('\n') + captures.last() + QLatin1Char('|') + text;
        }
        QProcess killed;
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        variables.insert(QString::fromLatin1(kKilledChild), rounds);
        killed.setProcessEnvironment(variables);
        killed.setProcessChannelMode(QProcess::MergedChannels);
        killed.start(QCoreApplication::applicationFilePath(), {QStringLiteral("RoundKeepingTest"), QStringLiteral("pasteThenDieChild")});
        QVERIFY(killed.waitForFinished(120'000));
        const QByteArray output = killed.readAll();
        if (scene == kQuitHeld)
            QVERIFY2(killed.exitStatus() == QProcess::NormalExit && killed.exitCode() == 0 && output.contains("pasted, quit done"),
                     output.right(800).constData());
        else
            QVERIFY2(killed.exitStatus() == QProcess::CrashExit && output.contains("pasted, now killed"), output.right(800).constData());

        // The next start, with room: its sweep hands the captures on before history is read.
        if (filler)
            QVERIFY(QFile::remove(*filler));
        for (const QString &path : std::as_const(captures))
            QVERIFY(LocalHistoryStore::rescueCapture(path, m_container));
        auto next = make();
        const QList<InteractionLog> logs = HistoryReading::read(*next);
        next->waitForWrites();
        QCOMPARE(logs.size(), texts.size());
        for (const InteractionLog &log : logs) {
            QVERIFY2(log.outputText && texts.contains(*log.outputText), qPrintable(log.outputText.value_or(QString())));
            QCOMPARE(log.status, std::optional(QStringLiteral("ok")));
            QVERIFY(log.audioFilename);
            QVERIFY(std::abs(keptMs(kept(*log.audioFilename)) - 2000) <= 120);
        }
        // Settled for good: no mark of the rounds is left to bring them back again.
        QCOMPARE(QDir(m_container + QStringLiteral("/retry-audio")).entryList({QStringLiteral(".rec-*")}, QDir::Files | QDir::Hidden),
                 QStringList());
        QCOMPARE(HistoryReading::read(*make()).size(), texts.size());
    }

    // Pastes its rounds and is killed at once (or quits), its disk's syncs held (or its data disk full).
    void pasteThenDieChild()
    {
        const QStringList given = qEnvironmentVariable(kKilledChild).split(QLatin1Char('\n'));
        if (given.size() < 3)
            QSKIP("runs inside aPastedRoundKilledComesBackWithItsText");
        const QString scene = given[0];
        setUp(given[1]);
        auto store = make();
        if (scene != kFirstStart)
            (void)HistoryReading::read(*store);
        // Every sync waits past the kill.
        std::optional<SyncWatch::Hold> held;
        if (scene != kFullData)
            held.emplace(std::chrono::hours(1));
        std::vector<QCoro::Task<LocalHistoryStoring::RoundStart>> begun;
        for (const QString &round : given.mid(2)) {
            const QString path = round.section(QLatin1Char('|'), 0, 0);
            begun.push_back(store->beginRound(InteractionKind::dictate, path));
            store->appendLog(outcome(path, QStringLiteral("ok"), round.section(QLatin1Char('|'), 1)));
        }
        if (scene == kQuitHeld) {
            // The quit's steps for history: its rounds kept, the store closed. The process then
            // ends with the writer still inside its sync, as the program's end leaves it.
            store->keepRoundsAtQuit(std::nullopt, InteractionKind::dictate);
            store.reset();
            std::printf("pasted, quit done\n");
            std::fflush(stdout);
            std::_Exit(0);
        }
        std::printf("pasted, now killed\n");
        std::fflush(stdout);
        ::raise(SIGKILL);
    }
};

VELOR_TEST(RoundKeepingTest)
#include "RoundKeepingTest.moc"
