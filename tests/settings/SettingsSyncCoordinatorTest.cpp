/*
 * Runs a SettingsSyncCoordinator against scripted server answers, on a fake clock, with a history
 * double that deletes from a plain list. A test changes preferences or queues an answer in the
 * backend's fetches, then starts a run either by advancing the clock past the coordinator's delay
 * or by calling sync(). It judges the run by its result, the pushes the backend recorded, the
 * preferences and the captured log lines. Tests about a change arriving from the server call
 * settle() first where an earlier local value would otherwise count as a change of its own.
 */
#include "ScriptedSettingsBackend.h"

#include "app/L10n.h"
#include "app/VelorLanguageModel.h"
#include "history/LocalHistoryStoring.h"
#include "settings/HistoryRetentionConfirmation.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsSyncCoordinator.h"
#include "settings/SettingsSyncSwitch.h"
#include "settings/ShortSHA256Hex.h"

#include "platform/preferences/Preferences.h"

#include "fakes/FakeTime.h"
#include "support/L10nScope.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;
using TestHelpers::L10nScope;
using TestHelpers::LogCapture;
using TestHelpers::NotificationRecorder;
using TestHelpers::runTask;

namespace {

// Spelt out here, while the history double writes through HistoryRetention::kPreferenceKey. The
// dialog test reads back under this name what the double wrote, so the two must stay the same.
const QString kRetentionKey = QStringLiteral("velor.history.retention");
// The default reason for Fixture::sync(). The expected log lines contain the same text written
// out, so a change here has to be made there too.
const QString kUnified = QStringLiteral("统一入口"); // l10n-ignore

// The local history as far as settings sync sees it.
class FakeHistoryStore final : public LocalHistoryStoring {
public:
    // Creation times in milliseconds on the clock's scale, one for each entry. The length of the
    // list is the number of entries left, which is how tests see deletions.
    QList<qint64> createdMs;
    QList<HistoryRetentionPeriod> retentions;
    // Must be set before setRetention() is called, which uses it without a check. The fixture does
    // so in its constructor.
    Preferences *preferences = nullptr;

    // Returns a copy, so a caller that is still holding the list while the user decides does not
    // see it shrink.
    QCoro::Task<QList<qint64>> entryCreationTimesMs() override { co_return QList<qint64>(createdMs); }
    // The voice session's side is not used here.
    void appendLog(const Round &) override {}
    QCoro::Task<std::optional<QString>> stashRecording(QString) override { co_return std::nullopt; }
    // Notes the period, stores it as the preference and deletes what is too old, all in one call.
    // A test can therefore tell an adopted period from one that was merely looked at.
    void setRetention(HistoryRetentionPeriod period) override
    {
        retentions.append(period);
        preferences->setValue(HistoryRetention::kPreferenceKey, HistoryRetention::name(period));
        // A period without a limit gives no seconds and deletes nothing. For seven days the cutoff
        // is 604,800,000 ms before now, so an entry eight days old goes and one an hour old stays;
        // an entry exactly at the cutoff stays too.
        if (const auto seconds = HistoryRetention::keptSeconds(period)) {
            const qint64 cutoff = Clock::shared().nowMs() - *seconds * 1000;
            createdMs.removeIf([cutoff](qint64 created) { return created < cutoff; });
        }
    }
};

// Puts each value in as raw JSON, so a string has to bring its own quotes while false does not.
// The pair dictation.joiner and false gives
// {"rev":3,"items":[{"key":"dictation.joiner","value":false}]}. Nothing is escaped, and the
// revision is 3 for every list.
QByteArray serverList(const QList<std::pair<const char *, const char *>> &items)
{
    QByteArray text = R"({"rev":3,"items":[)";
    for (qsizetype i = 0; i < items.size(); ++i)
        text += (i ? "," : "") + QByteArray(R"({"key":")") + items[i].first + R"(","value":)" + items[i].second + "}";
    return text + "]}";
}

// One configured coordinator over an in-memory standard domain, a scripted backend, a fake clock
// and a history double. The user has accepted the data terms.
struct Fixture {
    // Comes first because preferences refers to the store inside it and the coordinator is built
    // on that store. Members are destroyed in reverse order, so the store also outlasts them.
    L10nScope language{std::nullopt};
    // Stands before the coordinator, so that fake time is already in force when the coordinator is
    // built.
    FakeTimeScope time;
    Preferences &preferences = language.preferences();
    std::shared_ptr<ScriptedSettingsBackend> backend = std::make_shared<ScriptedSettingsBackend>();
    FakeHistoryStore history;
    // Empty means no record is known, which does not prevent syncing; a record with the feature
    // off does.
    std::optional<Entitlements> entitlements;
    // Whether the application counts as being in front. A question about retention can be put to
    // the user only while this is true.
    bool active = true;
    SettingsSyncCoordinator coordinator{preferences};
    LogCapture log;

    Fixture()
    {
        preferences.setValue(QStringLiteral("velor.mac.dataConsentAccepted"), true);
        history.preferences = &preferences;
        // Uses the token itself as the account key, so no hashing comes into these tests.
        coordinator.setAccountKeyFunction([](const QString &token) { return token; });
        // The providers capture the fixture and are asked when needed, so a test can change
        // entitlements or active after construction and the next run sees the new value.
        coordinator.setEntitlementsProvider([this] { return entitlements; });
        coordinator.setHistoryStore(&history);
        coordinator.setApplicationActiveProvider([this] { return active; });
        // Comes last, when consent, providers and history store are all in place, since from here
        // on the coordinator can sync.
        coordinator.configure(backend);
    }

    [[nodiscard]] QStringList lines() const { return log.messages(QStringLiteral("ai.velor.mac.settings-sync")); }
    UserDataSyncKindResult sync(const QString &reason = kUnified) { return runTask(coordinator.sync(reason)); }
    // Agrees with the server on the current values, so only later changes count.
    void settle()
    {
        QCOMPARE(sync(), UserDataSyncKindResult::synced);
        // Leaves the log empty, so that lines() later returns only what the test itself brings
        // about.
        log.clear();
    }
};

} // namespace

class SettingsSyncCoordinatorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tenQuickWritesGiveOneSync();
    void aStreamOfWritesIsNotPutOffForEver();
    void onlySynchronisedKeysCount();
    void anUnchangedFingerprintStartsNothing();
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
    // row.
    void cannotSync_data();
    void cannotSync();
    void beforeConfigureAndWithoutSession();
    void requestsDuringARunCollapse();
    void aRunInFlightEndsWithoutTheBackendGone();
    void logLines();
    void needsSyncAfterAFailure();
    void retentionDialog_data();
    void retentionDialog();
    void retentionWithoutDialog_data();
    void retentionWithoutDialog();
    void adoptedInterfaceLanguageIsApplied();
    void adoptedTranslationTargetIsAnnounced();
};

// Writes fall at 0, 0.5 and so on up to 4.5 s, and the loop leaves the clock at 5.0 s. Each write
// starts the two seconds afresh, so nothing has run at 6.4 s and the one run comes at 6.5 s.
void SettingsSyncCoordinatorTest::tenQuickWritesGiveOneSync()
{
    Fixture f;
    QSignalSpy started(&f.coordinator, &SettingsSyncCoordinator::localChangeSyncStarted);
    for (int i = 0; i < 10; ++i) {
        // The last pass has i = 9 and leaves the joiner at true, its starting value, and the
        // sounds at false. The single push therefore contains the sounds key alone: only the final
        // difference is sent, not the steps on the way.
        f.preferences.setValue(SettingsKeys::kDictationJoinerKey, i % 2 == 0 ? false : true);
        f.preferences.setValue(SettingsKeys::kInteractionSoundsKey, i % 2 == 0);
        f.time.advance(500ms);
    }
    // The last write was at 4.5 s: the check comes two seconds later, once.
    f.time.advance(1400ms);
    QCOMPARE(started.count(), 0);
    f.time.advance(100ms);
    QCOMPARE(started.count(), 1);
    QCOMPARE(f.backend->fetchCount, 1);
    QCOMPARE(f.backend->pushed.size(), 1);
    QCOMPARE(f.backend->pushed.at(0).keys(), QStringList{QStringLiteral("desktop.interactionSounds")});
    QCOMPARE(f.lines().last(),
             QStringLiteral("settings sync reason=本机改了设置 adopted= pushed=1")); // l10n-ignore
    // A finished run must not schedule another one, so a long quiet time adds nothing.
    f.time.advance(10s);
    QCOMPARE(started.count(), 1);
}

// Writes one second apart keep restarting the two-second wait, which by itself would never end. A
// limit of ten seconds from the first write makes the run happen anyway.
void SettingsSyncCoordinatorTest::aStreamOfWritesIsNotPutOffForEver()
{
    Fixture f;
    QSignalSpy started(&f.coordinator, &SettingsSyncCoordinator::localChangeSyncStarted);
    f.preferences.setValue(SettingsKeys::kDictationNoPunctuationKey, true);
    // Ends with the clock at 9 s and a write at that moment. The wait alone would put the run at
    // 11 s, so a run at 10 s can only come from the limit.
    for (int second = 1; second < 10; ++second) {
        f.time.advance(1s);
        f.preferences.setValue(SettingsKeys::kDictationJoinerKey, second % 2 == 0);
    }
    QCOMPARE(started.count(), 0);
    f.time.advance(1s); // ten seconds after the first write
    QCOMPARE(started.count(), 1);
    // A new burst starts with the next write.
    f.preferences.setValue(SettingsKeys::kDictationJoinerKey, true);
    // The loop left the joiner false, so the write above is a real change. Two seconds are enough
    // again, and the limit counts from this write.
    f.time.advance(2s);
    QCOMPARE(started.count(), 2);
}

// A write to a key that is not synchronised must not even start the wait. The check reads the
// pending state straight after each write, with no time passing.
void SettingsSyncCoordinatorTest::onlySynchronisedKeysCount()
{
    Fixture f;
    f.preferences.setValue(QStringLiteral("velor.mac.showDockIcon"), false);
    f.preferences.setValue(QStringLiteral("velor.settingsSync.ledger"), QByteArray("{}"));
    QVERIFY(!f.coordinator.hasPendingLocalChangeSync());
    f.preferences.setValue(kRetentionKey, QStringLiteral("days30"));
    QVERIFY(f.coordinator.hasPendingLocalChangeSync());
}

void SettingsSyncCoordinatorTest::anUnchangedFingerprintStartsNothing()
{
    Fixture f;
    f.preferences.setValue(SettingsKeys::kDictationJoinerKey, false);
    // Exactly two seconds after the write is enough for the run; the fetch count of 1 is what
    // later lines compare with.
    f.time.advance(2s);
    QCOMPARE(f.backend->fetchCount, 1);
    QVERIFY(!f.coordinator.needsSync());
    f.log.clear();

    // Changed and changed back: the same settings as after the last run.
    f.preferences.setValue(SettingsKeys::kDictationJoinerKey, true);
    // The comparison happens when the wait is over and not at each write. By then the joiner is
    // false again, as in the last run, so no fetch is made and no line logged.
    f.preferences.setValue(SettingsKeys::kDictationJoinerKey, false);
    f.time.advance(3s);
    QCOMPARE(f.backend->fetchCount, 1);
    QVERIFY(f.lines().isEmpty());
}

void SettingsSyncCoordinatorTest::cannotSync_data()
{
    QTest::addColumn<QString>("why");
    QTest::newRow("server feature off") << "feature";
    QTest::newRow("no consent") << "consent";
    QTest::newRow("switch off") << "switch";
}

// Each of the three conditions alone stops a run asked for directly as well as one started by a
// write. The result is skipped and not failed, and nothing is logged.
void SettingsSyncCoordinatorTest::cannotSync()
{
    QFETCH(QString, why);
    Fixture f;
    if (why == QLatin1String("feature")) {
        // Goes through the decoder, so the spelling of the feature name in the server's JSON is
        // tested along with the rule.
        f.entitlements = Entitlements::decode(Json::parseOrThrow(R"({"features":{"settingsSync":"off"}})"));
    } else if (why == QLatin1String("consent")) {
        f.preferences.remove(QStringLiteral("velor.mac.dataConsentAccepted"));
    } else {
        setSettingsSyncEnabled(false, &f.preferences);
    }
    QVERIFY(!f.coordinator.canSync());
    // Gives the coordinator something to send. Without this change needsSync() would be false
    // anyway and the next check would not show the condition at work.
    f.preferences.setValue(SettingsKeys::kDictationJoinerKey, false);
    QVERIFY(!f.coordinator.needsSync());
    QCOMPARE(f.sync(), UserDataSyncKindResult::skipped);
    // Longer than the two-second wait, so a run started by the write above would have shown up by
    // now.
    f.time.advance(3s);
    QCOMPARE(f.backend->fetchCount, 0);
    QVERIFY(f.lines().isEmpty());
}

// Two ways of having nobody to sync with: before configure() a run is skipped, while a configured
// backend with no session makes it fail. In neither case is anything fetched.
void SettingsSyncCoordinatorTest::beforeConfigureAndWithoutSession()
{
    // Built without the fixture, whose constructor already configures its coordinator. The consent
    // is set here as well, so that the missing configuration is the only thing that can stop the
    // run.
    L10nScope language(std::nullopt);
    language.preferences().setValue(QStringLiteral("velor.mac.dataConsentAccepted"), true);
    SettingsSyncCoordinator unconfigured(language.preferences());
    QCOMPARE(runTask(unconfigured.sync(kUnified)), UserDataSyncKindResult::skipped);
    QVERIFY(!unconfigured.needsSync());

    Fixture f;
    f.preferences.setValue(SettingsKeys::kDictationJoinerKey, false);
    f.backend->signedIn = false;
    QVERIFY(!f.coordinator.needsSync());
    QCOMPARE(f.sync(), UserDataSyncKindResult::failed);
    QCOMPARE(f.backend->fetchCount, 0);
}

// Holds the first run at its fetch while two more requests come in. Both return failed at once
// without waiting, yet together they leave one follow-up run behind, which makes the second fetch.
void SettingsSyncCoordinatorTest::requestsDuringARunCollapse()
{
    Fixture f;
    Gate gate;
    auto held = ScriptedSettingsBackend::answer(serverList({}));
    held.gate = &gate;
    // Answers are used in order. The second already contains the joiner as it was pushed, so the
    // follow-up run has nothing to do and logs nothing; the lines below all come from the first
    // run.
    f.backend->fetches = {held, ScriptedSettingsBackend::answer(serverList({{"dictation.joiner", "false"}}))};
    f.preferences.setValue(SettingsKeys::kDictationJoinerKey, false);

    // A QCoro task starts when it is called and runs until its first real wait, so the fetch is
    // already standing at the gate on the next line.
    auto first = f.coordinator.sync(QStringLiteral("settings-toggle"));
    QVERIFY(gate.isWaiting());
    QCOMPARE(f.sync(QStringLiteral("one")), UserDataSyncKindResult::failed);
    QCOMPARE(f.sync(QStringLiteral("two")), UserDataSyncKindResult::failed);
    QVERIFY(!f.coordinator.needsSync()); // the engine is running
    gate.open();
    // Waits for the first run. Afterwards the follow-up has been made too, as the fetch count
    // shows.
    QCOMPARE(runTask(std::move(first)), UserDataSyncKindResult::synced);
    // One follow-up run, with the latest reason.
    QCOMPARE(f.backend->fetchCount, 2);
    QCOMPARE(f.lines(), (QStringList{
                            QStringLiteral("SETTINGS-SYNC: 推上去 [\"dictation.joiner\"]"),
                            QStringLiteral("settings sync reason=settings-toggle adopted= pushed=1"),
                        }));
}

// The application object owns the backend client and goes before the quit resumes what was in
// flight: a run waiting on its fetch then ends interrupted, never reading the client it had.
void SettingsSyncCoordinatorTest::aRunInFlightEndsWithoutTheBackendGone()
{
    Fixture f;
    auto client = std::make_unique<ScriptedSettingsBackend>();
    // Lives outside the client, because it is opened after the client has been destroyed.
    Gate gate;
    auto held = ScriptedSettingsBackend::answer(serverList({}));
    held.gate = &gate;
    client->fetches = { held };
    // Not owned, as the launch hands it over.
    f.coordinator.configure(std::shared_ptr<SettingsSyncBackend>(client.get(), [](SettingsSyncBackend *) {}));
    auto run = f.coordinator.sync(QStringLiteral("settings-toggle"));
    QVERIFY(gate.isWaiting());
    // The order is the point: the coordinator lets go of the client, the client is destroyed, and
    // only then does the waiting fetch resume and find it gone.
    f.coordinator.unconfigure();
    client.reset();
    gate.open();
    // Any result but synced will do, since the run could not finish its work.
    QVERIFY(runTask(std::move(run)) != UserDataSyncKindResult::synced);
}

// Goes through the four outcomes of a run: something adopted, nothing to do, a failure, and the
// feature refused by the server. The texts are compared whole, so a change of wording in the
// coordinator shows up here.
void SettingsSyncCoordinatorTest::logLines()
{
    Fixture f;
    f.backend->fetches = {ScriptedSettingsBackend::answer(serverList({{"translate.desktopTarget", "\"ja\""}}))};
    QCOMPARE(f.sync(), UserDataSyncKindResult::synced);
    QCOMPARE(f.lines(), (QStringList{
                            QStringLiteral("SETTINGS-SYNC: 采用了 [\"translate.desktopTarget\"]"),
                            QStringLiteral("settings sync reason=统一入口 adopted=translate.desktopTarget pushed=0"), // l10n-ignore
                        }));

    // A run with nothing to do writes nothing.
    f.log.clear();
    // The same answer as before, but the value is now the local one too, so nothing is adopted or
    // pushed.
    f.backend->fetches = {ScriptedSettingsBackend::answer(serverList({{"translate.desktopTarget", "\"ja\""}}))};
    QCOMPARE(f.sync(), UserDataSyncKindResult::synced);
    QVERIFY(f.lines().isEmpty());
    QVERIFY(!f.coordinator.needsSync());

    // An HTTP 500 is a failure and leaves one line that names the step, fetch, and the error.
    f.backend->fetches = {ScriptedSettingsBackend::fail(SettingsSyncTransportError::from(500, {}))};
    QCOMPARE(f.sync(), UserDataSyncKindResult::failed);
    QCOMPARE(f.lines(), QStringList{QStringLiteral("settings sync failed reason=统一入口 fetch: failed(\"HTTP 500\")")}); // l10n-ignore

    f.log.clear();
    // The server saying that the feature is off is treated as a condition and not as a failure:
    // the run is skipped in silence.
    f.backend->fetches = {ScriptedSettingsBackend::fail(SettingsSyncTransportError::featureOff())};
    QCOMPARE(f.sync(), UserDataSyncKindResult::skipped);
    QVERIFY(f.lines().isEmpty());
}

// Follows needsSync() through four states: no change, a change not yet sent, a failed run and a
// successful one. It depends on the outcome of the last run as well as on the settings.
void SettingsSyncCoordinatorTest::needsSyncAfterAFailure()
{
    Fixture f;
    QVERIFY(!f.coordinator.needsSync()); // nothing local to do
    f.preferences.setValue(SettingsKeys::kDictationJoinerKey, false);
    QVERIFY(f.coordinator.needsSync()); // never settled
    // Only one push is scripted to fail, so the second run below gets through without further
    // setup.
    f.backend->pushes = {ScriptedSettingsBackend::fail(std::runtime_error("offline"))};
    QCOMPARE(f.sync(), UserDataSyncKindResult::failed);
    QVERIFY(f.coordinator.lastRunFailed());
    QVERIFY(f.coordinator.needsSync()); // same settings, but the last run failed
    QCOMPARE(f.sync(), UserDataSyncKindResult::synced);
    QVERIFY(!f.coordinator.needsSync());
}

void SettingsSyncCoordinatorTest::retentionDialog_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("delete and sync") << true;
    QTest::newRow("keep this device's setting") << false;
}

// A shorter retention from another device would delete entries here, so the run stops and asks.
// Confirming adopts the period and deletes; keeping leaves everything as it was and sends the
// local value to the server.
void SettingsSyncCoordinatorTest::retentionDialog()
{
    QFETCH(bool, confirm);
    Fixture f;
    f.preferences.setValue(kRetentionKey, QStringLiteral("forever"));
    // Makes "forever" the value agreed with the server, so that the later "days7" is a change made
    // elsewhere and not a conflict with an unsent local one.
    f.settle();
    const qint64 now = Clock::shared().nowMs();
    // Twelve entries aged 8 to 19 days, all beyond seven days, and below them one from an hour
    // ago. Seven days thus deletes 12 of 13, the number the question has to name.
    for (int i = 0; i < 12; ++i)
        f.history.createdMs << now - (8 + i) * 86'400'000LL;
    f.history.createdMs << now - 3600'000;

    QStringList shown;
    connect(&f.coordinator, &SettingsSyncCoordinator::historyRetentionConfirmationRequested, this,
            [&](HistoryRetentionConfirmation *request) {
                // The coordinator counts as asking while the request is open; after the run it
                // must no longer do so.
                QVERIFY(f.coordinator.isAsking());
                shown << request->periodLabel() << QString::number(request->entryCount()) << request->informativeText();
                // The user answers on a later turn of the event loop, as a dialog would.
                QMetaObject::invokeMethod(request, confirm ? &HistoryRetentionConfirmation::confirm
                                                           : &HistoryRetentionConfirmation::keep, Qt::QueuedConnection);
            });
    f.backend->fetches = {ScriptedSettingsBackend::answer(serverList({{"history.retention", "\"days7\""}}))};

    // The run finishes only after the answer. runTask() has to keep the event loop going
    // meanwhile, or the queued answer would not arrive.
    QCOMPARE(f.sync(), UserDataSyncKindResult::synced);
    QCOMPARE(shown, (QStringList{QString::fromUtf8("7 天"), QStringLiteral("12"),
                                 QString::fromUtf8("其他设备把历史保留期改成了「7 天」，这台设备上会删除 12 条更早的记录。")}));
    QVERIFY(!f.coordinator.isAsking());
    // Confirmed, the store is told once and one of the 13 entries is left. No push is recorded at
    // all, because the server already has this value.
    if (confirm) {
        QCOMPARE(f.preferences.stringValue(kRetentionKey), QStringLiteral("days7"));
        QCOMPARE(f.history.retentions, QList<HistoryRetentionPeriod>{HistoryRetentionPeriod::days7});
        QCOMPARE(f.history.createdMs.size(), 1);
        QVERIFY(f.backend->pushed.isEmpty());
    } else {
        QCOMPARE(f.preferences.stringValue(kRetentionKey), QStringLiteral("forever"));
        QVERIFY(f.history.retentions.isEmpty());
        QCOMPARE(f.history.createdMs.size(), 13);
        // The refusal reaches the server as a change of its own, so that it holds "forever" again
        // and does not offer seven days at the next fetch.
        QCOMPARE(f.backend->pushed.last().changes,
                 (QList<SettingsMutation::Change>{{QStringLiteral("history.retention"), SettingValue::string(QStringLiteral("forever"))}}));
    }
}

// The first two rows would need a question, but there is no one to answer it, so the old period
// stays. The other three delete nothing and are adopted without asking: "off" and "forever" set no
// age limit, and thirty days still covers the nine-day-old entry.
void SettingsSyncCoordinatorTest::retentionWithoutDialog_data()
{
    QTest::addColumn<QString>("incoming");
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("retention"); // afterwards
    QTest::newRow("in the background") << "days7" << "background" << "forever";
    QTest::newRow("nobody shows dialogs") << "days7" << "no dialog" << "forever";
    QTest::newRow("off") << "off" << "" << "off";
    QTest::newRow("forever") << "forever" << "from days30" << "forever";
    QTest::newRow("nothing older") << "days30" << "" << "days30";
}

void SettingsSyncCoordinatorTest::retentionWithoutDialog()
{
    QFETCH(QString, incoming);
    QFETCH(QString, situation);
    QFETCH(QString, retention);
    Fixture f;
    // The "forever" row starts from thirty days, because an incoming value equal to the local one
    // would be no change to adopt.
    f.preferences.setValue(kRetentionKey, situation == QLatin1String("from days30") ? QStringLiteral("days30") : QStringLiteral("forever"));
    f.settle();
    // Taken after settle(), whose run may itself have pushed something; only pushes beyond this
    // count belong to the test.
    const qsizetype pushedBefore = f.backend->pushed.size();
    // Nine days lies between the two limits: too old for "days7", young enough for "days30".
    f.history.createdMs = {Clock::shared().nowMs() - 9 * 86'400'000LL};
    f.active = situation != QLatin1String("background");
    int shown = 0;
    // In the "no dialog" row the signal has no receiver, and the coordinator has to treat that as
    // not being able to ask.
    if (situation != QLatin1String("no dialog")) {
        connect(&f.coordinator, &SettingsSyncCoordinator::historyRetentionConfirmationRequested, this,
                [&](HistoryRetentionConfirmation *request) {
                    // Would confirm at once, so a question asked by mistake shows both in this
                    // count and in the deleted entry.
                    ++shown;
                    request->confirm();
                });
    }
    // Kept in a variable because serverList() takes plain pointers; the added quotes make the
    // value a JSON string.
    const QByteArray value = "\"" + incoming.toUtf8() + "\"";
    f.backend->fetches = {ScriptedSettingsBackend::answer(serverList({{"history.retention", value.constData()}}))};

    // The run counts as synced even where the retention is left undecided, since putting one key
    // off is not a failure.
    QCOMPARE(f.sync(), UserDataSyncKindResult::synced);
    QCOMPARE(shown, 0);
    QCOMPARE(f.preferences.stringValue(kRetentionKey), retention);
    QCOMPARE(f.history.createdMs.size(), 1); // nothing deleted
    // In the data, the expected period equals the incoming one exactly in the rows where it is
    // adopted.
    if (retention == incoming) {
        QCOMPARE(f.history.retentions.size(), 1); // adopted, and the store was told
    } else {
        // No decision: nothing written or pushed; the next run asks again.
        QCOMPARE(f.lines(), QStringList{QStringLiteral("SETTINGS-SYNC: history.retention 要先问,现在问不了,下次再说")});
        QCOMPARE(f.backend->pushed.size(), pushedBefore);
        QVERIFY(f.history.retentions.isEmpty());
    }
}

// An adopted language has to take effect as if chosen on this device: the key is stored, the texts
// and the shared model switch, and one notification goes out.
void SettingsSyncCoordinatorTest::adoptedInterfaceLanguageIsApplied()
{
    Fixture f;
    f.settle();
    // Created after settle() and before the run, so it counts only what the adopted language
    // causes.
    NotificationRecorder settingsChanged(VelorLanguageModel::kSettingsChangedNotification);
    f.backend->fetches = {ScriptedSettingsBackend::answer(serverList({{"app.uiLanguage", "\"ja\""}}))};
    QCOMPARE(f.sync(), UserDataSyncKindResult::synced);
    QCOMPARE(f.preferences.stringValue(VelorLanguageModel::kChoiceKey), QStringLiteral("ja"));
    QCOMPARE(L10n::currentLanguage(), AppLanguage::japanese);
    QCOMPARE(VelorLanguageModel::shared().language(), AppLanguage::japanese);
    QCOMPARE(settingsChanged.count(), 1);

    // On the server, following the system is the word "system"; locally it is the absence of the
    // key. Adopting it therefore removes the key, and the language falls back to the system's,
    // Chinese in this setup.
    f.backend->fetches = {ScriptedSettingsBackend::answer(serverList({{"app.uiLanguage", "\"system\""}}))};
    QCOMPARE(f.sync(), UserDataSyncKindResult::synced);
    QVERIFY(!f.preferences.contains(VelorLanguageModel::kChoiceKey));
    QCOMPARE(L10n::currentLanguage(), AppLanguage::simplifiedChinese);
    QCOMPARE(VelorLanguageModel::shared().choice(), std::nullopt);
}

void SettingsSyncCoordinatorTest::adoptedTranslationTargetIsAnnounced()
{
    Fixture f;
    f.settle();
    NotificationRecorder changes(SettingsKeys::kTranslationTargetLanguageDidChange);
    // Two settings arrive in one list, but only the translation target has this notification, so
    // the count below must be one.
    f.backend->fetches = {ScriptedSettingsBackend::answer(serverList({{"translate.desktopTarget", "\"de\""}, {"dictation.joiner", "false"}}))};
    QCOMPARE(f.sync(), UserDataSyncKindResult::synced);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(f.preferences.stringValue(SettingsKeys::kTranslationTargetKey), QStringLiteral("de"));
    // One server key feeds two local ones: the target for translation and the one used when asking
    // with context.
    QCOMPARE(f.preferences.stringValue(SettingsKeys::kAskContextTranslationTargetKey), QStringLiteral("de"));
    QCOMPARE(SettingsKeys::translationTargetLanguage(f.preferences), TranslationTargetLanguage::german);
}

VELOR_TEST(SettingsSyncCoordinatorTest)
#include "SettingsSyncCoordinatorTest.moc"
