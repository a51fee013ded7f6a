// A kill at any moment loses nothing a store said it committed. For each store Velor writes, a child
// process (this executable, StoreCrashSafetyChild) writes through the store's own code in a loop
// and prints "done <n>" only once the store's call for write n returned (and, for a store kept in
// preferences, the domain's write it asked for landed); it is killed with SIGKILL
// at a random moment, several times over the same files. After each kill the store opens again and
// holds every write printed as done. The kill points come from one seed, printed with any failure;
// VELOR_CRASH_SEED=<n> repeats a run.

#include "announcements/AnnouncementImageCache.h"
#include "announcements/AnnouncementsLocalStore.h"
#include "answer/CardFontStore.h"
#include "context/KnowledgeDeletionOutbox.h"
#include "history/LocalHistoryStore.h"
#include "support/HistoryReading.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsSyncLedgerStore.h"
#include "shortcuts/SystemAudioMuter.h"
#include "sync/PhraseOutbox.h"
#include "sync/UserDataRevs.h"

#include "fakes/CardFontFakes.h"
#include "fakes/FakeAudioOutput.h"
#include "fakes/FakeAudioSystem.h"
#include "fakes/FakeTime.h"
#include "shortcuts/SoundsFixture.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"
#include "platform/updates/UpdateInstallation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// The parent sets these three variables and the child reads them back, so both sides must use the
// same names. A child without a store name in its environment has nothing to write and skips
// itself.
const char *const kStoreVariable = "VELOR_CRASH_STORE";
const char *const kFolderVariable = "VELOR_CRASH_FOLDER";
const char *const kFirstVariable = "VELOR_CRASH_FIRST";

// All kills of one store hit the same folder, so the second and third child write on top of
// whatever the kill before left there.
constexpr int kKillsPerStore = 3;

// One store: `write` makes write n through the store's code (child side) and returns once the
// store has committed it; `check` opens the store again (parent side) and says what is missing,
// empty when every write in `done` is there. `cutShort` is the write the kill came in the middle
// of (begun, never reported), when there was one.
struct StoreCase {
    // Doubles as the test's row name and as the value handed to the child, which finds its entry
    // again through storeNamed().
    const char *name;
    // Returning counts as success: the loop then waits for the preferences and prints the write as
    // done. A write that did not commit must therefore end in refused() and not return.
    std::function<void(const QString &folder, int n)> write;
    // `done` grows over all kills and is in ascending order, with gaps where numbers were skipped
    // after a kill.
    std::function<QString(const QString &folder, const QList<int> &done)> check;
    // When set, it runs instead of `check`, which may then stay empty. It is for a store whose
    // right state depends on whether a write was cut short.
    std::function<QString(const QString &folder, const QList<int> &done, std::optional<int> cutShort)> exactCheck = {};
};

// A write the store did not commit ends the child; the parent shows why.
[[noreturn]] void refused(const char *what)
{
    // Leaving here means no "done" line follows. The parent sees either too few writes, and prints
    // this text from stderr, or a child that was not ended by its kill; both fail the test.
    std::fprintf(stderr, "the store refused a write: %s\n", what);
    std::exit(3);
}

QString preferencesPath(const QString &folder) { return folder + QStringLiteral("/preferences.json"); }

// Stays null in a child whose store never asks for the preferences, and waitForChildPreferences()
// then has nothing to wait for.
std::unique_ptr<Preferences> &childDomain()
{
    static std::unique_ptr<Preferences> domain;
    return domain;
}

// The domain a preference-backed store writes through; stays open for the child's whole loop.
Preferences &childPreferences(const QString &folder)
{
    // Only the first call uses the folder; later calls return the domain already open. That holds
    // because one child serves one store in one folder.
    if (!childDomain())
        childDomain() = Preferences::openFile(preferencesPath(folder));
    return *childDomain();
}

// A preference-backed store asks its domain's writer for the write and goes on: its change is
// committed once that write has landed.
void waitForChildPreferences()
{
    // The loop calls this after every write, whatever the store, so the entries below that only
    // call save() need no wait of their own.
    if (childDomain() && !childDomain()->waitForWrites())
        refused("the preferences write");
}

// Opens the domain as the next launch does; an unreadable file would have been set aside.
QString withPreferences(const QString &folder, const std::function<QString(Preferences &)> &check)
{
    // The open has to come before the look for a set-aside copy, since it is the open that reads
    // the file. The domain lives only until `check` returns, so nothing may keep a pointer to it.
    auto domain = Preferences::openFile(preferencesPath(folder));
    if (!QDir(folder).entryList({QStringLiteral("preferences.json.corrupt-*")}, QDir::Files).isEmpty())
        return QStringLiteral("the preferences file did not read back");
    return check(*domain);
}

// Names the first reported write that is absent. It asks for presence only, so a write that landed
// just before the kill without being reported does no harm.
QString missing(const QList<int> &done, const std::function<bool(int)> &present)
{
    for (const int n : done) {
        if (!present(n))
            return QStringLiteral("write %1 was reported done and is missing").arg(n);
    }
    return {};
}

// For a store that keeps only its latest value: the last reported write or a later one.
QString atLeastLast(const QList<int> &done, std::optional<qint64> stored)
{
    // The list is ascending, so its last entry is the highest. With 7 as the last reported write,
    // a stored 7 or 8 passes, because 8 may have landed before its line was printed; 6 or nothing
    // fails.
    if (done.isEmpty())
        return {};
    if (!stored || *stored < done.last())
        return QStringLiteral("holds %1 after write %2 was reported done")
            .arg(stored ? QString::number(*stored) : QStringLiteral("nothing"))
            .arg(done.last());
    return {};
}

// Gives back what the shell printed, or a text of its own if the shell did not start. The caller
// compares with "ok", so every other outcome, an empty output included, counts as a failure.
QString sqliteShell(const QString &path, const QString &script)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {path});
    if (!process.waitForStarted(30'000))
        return QStringLiteral("<no sqlite3>");
    process.write(script.toUtf8());
    // The shell reads its script up to the end of input. With the channel left open it would wait
    // for more, and the call below would run into its 60 seconds.
    process.closeWriteChannel();
    process.waitForFinished(60'000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Different bytes for each n give each image its own hash, so one image cannot pass for another.
QByteArray imageBytes(int n) { return "image " + QByteArray::number(n); }
AnnouncementItem::Image imageOf(int n)
{
    // Everything about image n follows from n alone, so the parent can rebuild the item it looks
    // for without the child passing anything but the number.
    return {QStringLiteral("https://cdn.example.com/%1.png").arg(n), AnnouncementImageCache::sha256Hex(imageBytes(n)),
            std::nullopt, std::nullopt};
}

// The update installation check reads the number back by dropping the first character, W12 giving
// 12, so the prefix must stay one character long.
QString idOf(int n) { return QStringLiteral("W%1").arg(n); }

// The output ducking: odd writes duck the output (from a level of their own), even ones end that
// recording and put it back. The record of a duck is on disk while it is in force.
float duckedFrom(int n) { return 0.3f + float(n % 40) / 100.0f; }

// The surroundings the muter needs, built anew in the child and in the parent's check. None of it
// outlives a kill; only the duck record on disk does, and that is what the check reads.
struct DuckWorld {
    std::unique_ptr<Preferences> preferences = Preferences::inMemory();
    FakeTimeScope time;
    FakeAudioOutput outputs;
    FakeAudioSystem system;

    DuckWorld()
    {
        // The standard domain is set as a plain pointer while this object keeps the ownership, so
        // two of these must not be alive at once: the first to go would clear the pointer for
        // both.
        Preferences::setStandard(preferences.get());
        preferences->setValue(SettingsKeys::kInteractionSoundsKey, PreferenceValue(false)); // no chime to wait for
        outputs.addSink({10, QStringLiteral("speakers")});
        outputs.setDefault(10);
    }
    // A destructor's body runs before the members are destroyed, so the pointer is cleared while
    // the preferences still exist.
    ~DuckWorld() { Preferences::setStandard(nullptr); }
};

QByteArray fontBytes(int n) { return fakeFontBytes("OTTO", "font " + QByteArray::number(n) + ' '); }

// The card-font store over its folder, with fakes for the network and the font database.
std::unique_ptr<CardFontStore> cardFontStore(const QString &folder, std::shared_ptr<FakeCardFontFetcher> fetcher)
{
    // The child and the check both build the store here, so they open the folder with the same
    // settings and differ only in what the fetcher is told to answer.
    CardFontStore::Parts parts;
    parts.directory = folder;
    parts.fetcher = std::move(fetcher);
    parts.registrar = std::make_shared<FakeCardFontRegistrar>();
    parts.log = [](const QString &) {};
    parts.installStamp = QStringLiteral("1|1700000000");
    return std::make_unique<CardFontStore>(std::move(parts));
}

const QList<StoreCase> &stores()
{
    // Built once and kept for the life of the process, so the pointers storeNamed() hands out stay
    // valid. Parent and child run the same executable and so see the same entries.
    static const QList<StoreCase> table{
        {"preferences",
         [](const QString &folder, int n) {
             // Each write takes a key of its own, W1, W2 and so on, so the check can tell exactly
             // which one is gone; a single shared key would show only the latest.
             Preferences &domain = childPreferences(folder);
             domain.setValue(idOf(n), PreferenceValue(qint64(n)));
             if (!domain.flush())
                 refused("flush");
         },
         [](const QString &folder, const QList<int> &done) {
             return withPreferences(folder, [&](Preferences &domain) {
                 return missing(done, [&](int n) { return domain.intValue(idOf(n)) == qint64(n); });
             });
         }},
        {"history database",
         [](const QString &folder, int n) {
             // The preferences stay in memory here, so the database in the folder is the only
             // thing this entry puts to the test.
             static auto preferences = Preferences::inMemory();
             Preferences::setStandard(preferences.get());
             // One store stays open for all of the child's writes, so the kill hits a database in
             // use and not one that was just closed.
             static LocalHistoryStore store([folder] { return std::optional(folder); });
             LocalHistoryStore::Round round;
             round.outputText = idOf(n);
             round.createdAt = double(Clock::shared().nowMs());
             store.appendLog(round);
             // The append gives no result here, so the store is asked afterwards whether it still
             // holds something it could not persist.
             if (HistoryReading::unpersisted(store))
                 refused("unpersisted");
         },
         [](const QString &folder, const QList<int> &done) {
             const QString database = folder + QLatin1Char('/') + LocalHistoryStore::kDatabaseFilename;
             if (!QFile::exists(database))
                 return done.isEmpty() ? QString() : QStringLiteral("no database");
             // The shell looks at the file before the store's own code opens it, so damage shows
             // up as such and not as a list of missing writes.
             const QString integrity = sqliteShell(database, QStringLiteral("PRAGMA integrity_check;\n"));
             if (integrity != QLatin1String("ok"))
                 return QStringLiteral("integrity check: ") + integrity;
             auto preferences = Preferences::inMemory();
             Preferences::setStandard(preferences.get());
             // Counting rather than collecting the texts also catches a write stored twice, which
             // a mere look for its presence would pass.
             QMap<QString, int> counts;
             {
                 // The inner block closes the store before the standard preferences are taken away
                 // below.
                 LocalHistoryStore store([folder] { return std::optional(folder); });
                 for (const InteractionLog &log : HistoryReading::read(store))
                     ++counts[log.outputText.value_or(QString())];
             }
             Preferences::setStandard(nullptr);
             for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
                 if (it.value() != 1)
                     return it.key() + QStringLiteral(" is stored %1 times").arg(it.value());
             }
             return missing(done, [&](int n) { return counts.contains(idOf(n)); });
         }},
        {"phrase outbox",
         [](const QString &folder, int n) {
             PhraseOutboxStore store(&childPreferences(folder));
             // Each write loads the whole outbox, adds one entry and saves it all. An entry lost
             // once is therefore gone from every later save too, and the check finds it missing.
             PhraseOutbox outbox = store.load();
             outbox.open.append(PhraseOp::upsert(idOf(n), QStringLiteral("name"), QStringLiteral("body")));
             store.save(outbox);
         },
         [](const QString &folder, const QList<int> &done) {
             return withPreferences(folder, [&](Preferences &domain) {
                 const QList<PhraseOp> ops = PhraseOutboxStore(&domain).load().pendingOps();
                 return missing(done, [&](int n) {
                     return std::any_of(ops.begin(), ops.end(), [&](const PhraseOp &op) { return op.id == idOf(n); });
                 });
             });
         }},
        {"knowledge deletion outbox",
         [](const QString &folder, int n) { KnowledgeDeletionOutbox(childPreferences(folder)).enqueue(idOf(n)); },
         [](const QString &folder, const QList<int> &done) {
             return withPreferences(folder, [&](Preferences &domain) {
                 const QMap<QString, QString> pending = KnowledgeDeletionOutbox(domain).pending();
                 return missing(done, [&](int n) { return pending.contains(idOf(n)); });
             });
         }},
        {"announcement event queue",
         [](const QString &folder, int n) {
             static AnnouncementsLocalStore store(&childPreferences(folder));
             // Kept in a named variable so that it lasts over both the read and the save. A
             // temporary would end with its own statement, before the queue is read.
             const auto held = store.lock();
             QList<AnnouncementEvent> queue = store.eventQueue();
             queue.append(AnnouncementEvent{idOf(n), 1, QStringLiteral("shown"), QStringLiteral("app"), std::nullopt,
                                            QStringLiteral("2026-01-01T00:00:00Z")});
             // This only tells whether the store took the queue; that the file was written is
             // settled later by waitForChildPreferences().
             if (!store.saveEventQueue(queue))
                 refused("event queue");
         },
         [](const QString &folder, const QList<int> &done) {
             return withPreferences(folder, [&](Preferences &domain) {
                 AnnouncementsLocalStore store(&domain);
                 const auto held = store.lock();
                 const QList<AnnouncementEvent> queue = store.eventQueue();
                 return missing(done, [&](int n) {
                     return std::any_of(queue.begin(), queue.end(), [&](const AnnouncementEvent &e) { return e.id == idOf(n); });
                 });
             });
         }},
        {"history sync ledger",
         [](const QString &folder, int n) {
             // The ledger functions are static and take no domain, so the child's file has to be
             // the standard one before they are called.
             Preferences::setStandard(&childPreferences(folder));
             HistorySyncLedger ledger = LocalHistoryStore::loadSyncLedger();
             ledger.addPendingDelete(idOf(n));
             LocalHistoryStore::saveSyncLedger(ledger);
         },
         [](const QString &folder, const QList<int> &done) {
             return withPreferences(folder, [&](Preferences &domain) {
                 Preferences::setStandard(&domain);
                 const QStringList pending = LocalHistoryStore::loadSyncLedger().pendingDeletes;
                 // Cleared right after the read, because the domain belongs to withPreferences()
                 // and is destroyed soon after this check returns.
                 Preferences::setStandard(nullptr);
                 return missing(done, [&](int n) { return pending.contains(idOf(n)); });
             });
         }},
        {"settings sync ledger",
         [](const QString &folder, int n) {
             SettingsSyncLedgerStore store(&childPreferences(folder));
             SettingsSyncLedger ledger = store.load();
             // Each write replaces the one before, so single writes cannot be looked up
             // afterwards; the check can only ask that the revision has not fallen behind the last
             // reported one.
             ledger.rev = n;
             store.save(ledger);
         },
         [](const QString &folder, const QList<int> &done) {
             return withPreferences(folder, [&](Preferences &domain) {
                 return atLeastLast(done, SettingsSyncLedgerStore(&domain).load().rev);
             });
         }},
        {"user data ledger",
         [](const QString &folder, int n) {
             UserDataRevs::Store store{&childPreferences(folder)};
             UserDataRevs::Ledger ledger = store.load();
             ledger.handled[QStringLiteral("phrases")] = n;
             store.save(ledger);
         },
         [](const QString &folder, const QList<int> &done) {
             return withPreferences(folder, [&](Preferences &domain) {
                 const UserDataRevs::Ledger ledger = UserDataRevs::Store{&domain}.load();
                 const auto found = ledger.handled.find(QStringLiteral("phrases"));
                 // A ledger without the entry becomes an empty value, which atLeastLast() reports
                 // as holding nothing.
                 return atLeastLast(done, found == ledger.handled.end() ? std::nullopt : std::optional(found->second));
             });
         }},
        {"card font",
         [](const QString &folder, int n) {
             QDir().mkpath(folder);
             static auto fetcher = std::make_shared<FakeCardFontFetcher>();
             static std::unique_ptr<CardFontStore> store = cardFontStore(folder, fetcher);
             // The store and its fetcher live for the whole loop, so each write re-aims the
             // fetcher at font n. The number is captured by value, since these functions outlive
             // the call that set them.
             fetcher->answer = [n] { return std::optional(remoteFontFor(fontBytes(n))); };
             fetcher->body = [n] { return fontBytes(n); };
             TestHelpers::runTask(store->sync(QUrl(QStringLiteral("https://api.example.com/v1/"))));
             // Sync gives no result here, so the write counts only if the store's current font
             // carries the hash of font n.
             if (!store->current() || store->current()->sha256 != sha256Of(fontBytes(n)))
                 refused("font not current");
         },
         [](const QString &folder, const QList<int> &done) {
             const std::unique_ptr<CardFontStore> store = cardFontStore(folder, std::make_shared<FakeCardFontFetcher>());
             if (done.isEmpty())
                 return QString();
             const std::optional<CardFontState::Current> current = store->current();
             if (!current)
                 return QStringLiteral("no font after write %1 was reported done").arg(done.last());
             // Looks at the file the store's state names and hashes its bytes. A state that landed
             // ahead of its file, or a file cut short, fails here even if the state alone looks
             // right.
             QFile file(QDir(folder).filePath(current->fileName));
             if (!file.open(QIODevice::ReadOnly) || sha256Of(file.readAll()) != current->sha256)
                 return current->fileName + QStringLiteral(" does not hold the current font");
             // The last reported font, or the one write after it the kill may have let land.
             for (const int n : {done.last(), done.last() + 1}) {
                 if (current->sha256 == sha256Of(fontBytes(n)))
                     return QString();
             }
             return QStringLiteral("an older font after write %1 was reported done").arg(done.last());
         }},
        {"duck record",
         [](const QString &, int n) {
             // Lives across writes, because the even write ends the recording and the duck that
             // the odd write before it began.
             static DuckWorld world;
             // A static initializer runs once per child, ahead of its first write, and the result
             // is kept for the test below. The wait matters because the muter works on a queue of
             // its own.
             static const bool launched = [] {
                 // As every launch does first: a duck a kill left behind is undone.
                 SystemAudioMuter::restoreLeftoverDuck();
                 return SoundsTime::waitQuiet({&SystemAudioMuter::queue()});
             }();
             if (!launched)
                 refused("the leftover duck");
             if (n % 2) {
                 // Sets the level the duck will find and must later put back: write 7 uses 0.37,
                 // write 9 uses 0.39. The levels repeat after 40 writes.
                 world.outputs.setVolumeByUser(10, duckedFrom(n));
                 SystemAudioMuter::recordingStarted();
                 SoundsTime::advance(world.time, std::chrono::milliseconds(300), {&SystemAudioMuter::queue()});
                 // The record on disk is what makes a duck recoverable, so the write is reported
                 // only once the file is there.
                 if (!QFile::exists(SystemAudioMuter::duckRecordPath()))
                     refused("no duck record");
             } else {
                 // The child may begin on an even number: after 6 was the last reported, it starts
                 // at 8. No recording is running then, and the record must still be absent
                 // afterwards.
                 SystemAudioMuter::recordingEnded();
                 if (!SoundsTime::waitQuiet({&SystemAudioMuter::queue()}) || QFile::exists(SystemAudioMuter::duckRecordPath()))
                     refused("duck record after the restore");
             }
         },
         {},
         [](const QString &, const QList<int> &done, std::optional<int> cutShort) {
             // The next launch finds the output still lowered and puts back what the duck found.
             // Odd writes duck, even ones put back: with a write cut short either may have landed.
             const int last = done.isEmpty() ? 0 : done.last();
             // Without a cut-short write the state is certain: last 7 must leave a record and last
             // 8 must not. With last 6 and 7 cut short, or last 7 and 8 cut short, a record may or
             // may not be there, and both are accepted.
             const bool ducked = !cutShort && last % 2 == 1;
             const bool mayBeDucked = ducked || (cutShort && (*cutShort % 2 == 1 || last % 2 == 1));
             const bool present = QFile::exists(SystemAudioMuter::duckRecordPath());
             if (ducked && !present)
                 return QStringLiteral("no record while the duck of write %1 was in force").arg(last);
             if (!mayBeDucked && present)
                 return QStringLiteral("a record after write %1 put the output back").arg(last);
             if (!present)
                 return QString();
             // Finds the duck the record belongs to. Last 7 with 8 cut short gives 7; last 6 with
             // 7 cut short gives 7 as well. If `last` is even, the returns above leave only a
             // cut-short odd write, so `cutShort` has a value here.
             const int duck = last % 2 == 1 ? last : *cutShort;
             DuckWorld world;
             // The new fake output knows nothing of the killed child, so it is lowered by hand to
             // a fifth of the old level; for write 7 that is 0.37 / 5 = 0.074.
             world.outputs.setVolumeByUser(10, std::max(0.05f, duckedFrom(duck) / 5));
             SystemAudioMuter::restoreLeftoverDuck();
             if (!SoundsTime::waitQuiet({&SystemAudioMuter::queue()}))
                 return QStringLiteral("the muter did not settle");
             // An output without a volume becomes -1, which is far from every level used here and
             // so fails the comparison.
             const float level = world.outputs.sink(10)->volume.value_or(-1);
             // The muter's state is shared by the whole process, so it is reset before the
             // comparisons below can return and before the next kill is checked.
             SystemAudioMuter::resetForTesting();
             // The levels lie 0.01 apart, so this tolerance absorbs rounding but still tells one
             // write's level from its neighbour's.
             if (std::abs(level - duckedFrom(duck)) > 0.001f)
                 return QStringLiteral("the leftover duck of write %1 put back %2, not %3").arg(duck).arg(level).arg(duckedFrom(duck));
             if (QFile::exists(SystemAudioMuter::duckRecordPath()))
                 return QStringLiteral("the record stayed after its duck was undone");
             return QString();
         }},
        {"announcement image cache",
         [](const QString &folder, int n) {
             if (!AnnouncementImageCache(folder).store(imageOf(n), imageBytes(n)))
                 refused("image");
         },
         [](const QString &folder, const QList<int> &done) {
             const AnnouncementImageCache cache(folder);
             // Goes over every file in the folder, hidden ones too, so a damaged image is found
             // even if its write was never reported.
             for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
                 if (name.contains(QLatin1String(".tmp-")))
                     continue; // a write the kill cut short, never looked up; prune() removes it
                 QFile file(QDir(folder).filePath(name));
                 if (!file.open(QIODevice::ReadOnly))
                     return name + QStringLiteral(" does not open");
                 // A finished file is named after the hash of its content, so the name without its
                 // suffix says what the bytes must hash to.
                 if (AnnouncementImageCache::sha256Hex(file.readAll()) != QFileInfo(name).completeBaseName())
                     return name + QStringLiteral(" does not hold its image");
             }
             // Only has to ask for the path, since the loop above has already compared the content
             // of the finished files.
             return missing(done, [&](int n) { return cache.cachedFilePath(imageOf(n)).has_value(); });
         }},
        {"update installation",
         [](const QString &folder, int n) {
             const UpdateInstallation installation(folder);
             const QString build = idOf(n);
             const QString executable = installation.versionFolder(build) + QLatin1Char('/') + UpdateInstallation::kExecutable;
             // The executable, an empty file with the owner's execute right, is complete before
             // the switch below. In the other order a kill in between could leave the current link
             // on a build with nothing to start.
             QDir().mkpath(QFileInfo(executable).absolutePath());
             QFile file(executable);
             if (!file.open(QIODevice::WriteOnly) || !file.flush()
                 || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
                 refused("executable");
             file.close();
             if (!installation.switchCurrent(build, idOf(n - 1)))
                 refused("switch");
         },
         [](const QString &folder, const QList<int> &done) {
             const UpdateInstallation installation(folder);
             // The path goes through the link, so a link that points nowhere and a build without
             // its executable both count as not existing.
             const QFileInfo current(installation.currentLink() + QLatin1Char('/') + UpdateInstallation::kExecutable);
             if (done.isEmpty())
                 return QString();
             if (!current.exists())
                 return QStringLiteral("current starts nothing");
             const QString build = QFileInfo(QFileInfo(installation.currentLink()).symLinkTarget()).fileName();
             // The link's target folder is named after its build, so W12 becomes 12. A name that
             // is no number becomes 0, which is below every reported write and fails.
             return atLeastLast(done, build.mid(1).toLongLong());
         }},
    };
    return table;
}

// Gives null for an unknown or empty name; the parent treats that as a failure, the child as a
// reason to skip.
const StoreCase *storeNamed(const QString &name)
{
    for (const StoreCase &store : stores()) {
        if (name == QLatin1String(store.name))
            return &store;
    }
    return nullptr;
}

} // namespace

class StoreCrashSafetyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void killedWriterLosesNothing_data()
    {
        QTest::addColumn<QString>("store");
        for (const StoreCase &store : stores())
            QTest::newRow(store.name) << QString::fromLatin1(store.name);
    }
    void killedWriterLosesNothing()
    {
        QFETCH(QString, store);
        const StoreCase *const subject = storeNamed(store);
        QVERIFY(subject);
        // Only the history check uses the shell. Without this skip, a machine lacking it would
        // report the database as damaged.
        if (store == QLatin1String("history database") && QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
            QSKIP("SKIPPED LOUDLY: the sqlite3 shell is missing");
        // The seed repeats the drawn numbers, that is how many writes to wait for and how long to
        // sleep. How far the child gets in that time is still up to the machine.
        const quint32 seed = qEnvironmentVariableIsSet("VELOR_CRASH_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("VELOR_CRASH_SEED"))
                                 : QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        const auto failure = [&](const QString &what) {
            return QStringLiteral("%1 (seed %2; rerun with VELOR_CRASH_SEED=%2)").arg(what).arg(seed);
        };

        TestHelpers::TemporaryHome home;
        const QString folder = home.filePath(QStringLiteral("store"));
        // Kept across the kills, so a write reported to the first child must still be there after
        // the third one is killed.
        QList<int> done;
        int next = 1;
        for (int kill = 0; kill < kKillsPerStore; ++kill) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kStoreVariable), store);
            env.insert(QString::fromLatin1(kFolderVariable), folder);
            env.insert(QString::fromLatin1(kFirstVariable), QString::number(next));
            env.insert(QStringLiteral("VELOR_TEST_KEEP_HOME"), QStringLiteral("1")); // the duck record's folder is ours
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("StoreCrashSafetyChild")});
            QVERIFY(child.waitForStarted(TestHelpers::kSettleTimeoutMs));

            // A few writes in, then a kill at a moment the child does not choose.
            const int before = 2 + int(random.bounded(12));
            QByteArray output;
            QDeadlineTimer deadline(TestHelpers::kSettleTimeoutMs);
            // Counts over all output so far, so a line that arrives in two pieces is still found.
            // The loop also ends when the child exits or time runs out, and the check below then
            // fails with the last 2000 characters of output.
            while (output.count("done ") < before && child.state() == QProcess::Running && !deadline.hasExpired()) {
                child.waitForReadyRead(1000);
                output += child.readAllStandardOutput();
            }
            QVERIFY2(output.count("done ") >= before,
                     qPrintable(failure(QString::fromUtf8((output + child.readAllStandardError()).right(2000)))));
            QThread::usleep(random.bounded(15'000)); // where the kill lands, not a wait for anything
            child.kill(); // SIGKILL
            QVERIFY(child.waitForFinished(TestHelpers::kSettleTimeoutMs));
            // Proves that the kill ended the child. One that had left by itself, through refused()
            // for example, would show a normal exit.
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            // Collects what the child printed between the last read and the kill. Those writes
            // were reported too; without them `next` could fall on numbers already used.
            output += child.readAllStandardOutput();
            std::optional<int> begun;
            for (const QByteArray &line : output.split('\n')) {
                if (line.startsWith("done "))
                    done.append(line.mid(5).toInt());
                else if (line.startsWith("begin "))
                    begun = line.mid(6).toInt();
            }
            // A write was cut short if its "begin" has no matching "done": after "done 8" and
            // "begin 9" it is 9, after "begin 8" and "done 8" there is none.
            const std::optional<int> cutShort = begun && (done.isEmpty() || *begun > done.last()) ? begun : std::nullopt;
            // With 9 as the last reported write the next child starts at 11. Starting at 10 could
            // store it a second time, which the history check rejects. The skipped number is never
            // in `done`, so no check asks for it.
            next = (done.isEmpty() ? next : done.last()) + 2; // past a write that may have landed unreported

            const QString problem = subject->exactCheck ? subject->exactCheck(folder, done, cutShort) : subject->check(folder, done);
            QVERIFY2(problem.isEmpty(), qPrintable(failure(QStringLiteral("%1 after kill %2: %3").arg(store).arg(kill + 1).arg(problem))));
        }
    }
};

// The writing side: runs only when started by the test above.
class StoreCrashSafetyChild : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writeUntilKilled()
    {
        // In an ordinary run of all tests the variable is unset, the name is empty and no store
        // matches.
        const StoreCase *const store = storeNamed(qEnvironmentVariable(kStoreVariable));
        if (!store)
            QSKIP("runs inside StoreCrashSafetyTest");
        const QString folder = qEnvironmentVariable(kFolderVariable);
        for (int n = qEnvironmentVariableIntValue(kFirstVariable); n < 1'000'000; ++n) {
            std::printf("begin %d\n", n);
            // Output to a pipe is buffered, and a SIGKILL throws the buffer away. Flushing before
            // the write starts lets the parent know which write was under way.
            std::fflush(stdout);
            store->write(folder, n);
            waitForChildPreferences();
            // Printed only once the store committed: the parent counts on every printed write.
            std::printf("done %d\n", n);
            std::fflush(stdout);
        }
    }
};

// Both classes must be registered in the same executable, because the parent starts its own file
// again with the child's class name as the argument.
VELOR_TEST(StoreCrashSafetyTest)
VELOR_TEST(StoreCrashSafetyChild)
#include "StoreCrashSafetyTest.moc"
