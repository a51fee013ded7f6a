/*
 * Runs the cloud sync service against a local fake backend, with preferences, keychain and persona
 * store held in memory. Before each test init() wires a fresh service to a real backend client and
 * quota store, while the settings sync and the context refreshes are stubs that only note how they
 * were called. A test prepares server answers and local state, runs one of the service's tasks to
 * its end, and then compares the recorded requests, the stubs' notes and what was left in the
 * preferences. The backend process is shared by all tests and is reset between them; the other
 * objects point at each other and have to be taken down in order.
 */
#include "sync/CloudSyncService.h"

#include "account/SessionTokenStore.h"
#include "backend/BackendClient.h"
#include "network/SessionKeychain.h"
#include "network/SharedURLSession.h"
#include "network/SyncVersions.h"
#include "personas/SoulsLocalStoring.h"
#include "personas/SoulsAlignment.h"
#include "settings/ShortSHA256Hex.h"
#include "window/StatsStore.h"

#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"

#include "fakes/FakeKeychain.h"
#include "support/FakeBackend.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <memory>

namespace {

const QString kSoulsPath = QStringLiteral("/me/souls");

// Apart from the id and the preset flag all personas are alike, so the tests can compare lists by
// their ids alone.
Soul soul(const QString &id, bool isPreset = false)
{
    return Soul{id, id, QStringLiteral("🙂"), QStringLiteral("prompt"), isPreset, std::nullopt};
}

// An answer for GET /me/souls in the form the fake backend takes, with the personas in the order
// of the ids.
Json::Value soulsBody(const QStringList &ids)
{
    Json::Value list = Json::Value::array();
    for (const QString &id : ids)
        list.push_back({{"id", id.toStdString()}, {"displayName", id.toStdString()}, {"emoji", "🙂"}, {"promptText", "prompt"}});
    return {{"json", {{"souls", list}}}};
}

// Keeps the order, so the comparisons also check where a persona stands in the list.
QStringList idsOf(const QList<Soul> &souls)
{
    QStringList ids;
    for (const Soul &s : souls)
        ids.append(s.id);
    return ids;
}

// The personas' local store in memory.
class LocalSouls final : public SoulsLocalStoring {
public:
    QList<Soul> custom;
    QList<Soul> system;
    // Counts saves even when the list saved is the same, so 0 shows that the store was never
    // written and not just that it looks unchanged.
    int customWrites = 0;
    // Empty until an alignment has settled which persona is active.
    std::optional<QString> syncBase;

    [[nodiscard]] QList<Soul> customSouls() const override { return custom; }
    // Until system personas are saved there is one preset, system.natural, so the list is never
    // empty.
    [[nodiscard]] QList<Soul> systemSouls() const override { return system.isEmpty() ? QList<Soul>{soul(QStringLiteral("system.natural"), true)} : system; }
    // An empty list is ignored and the personas already held stay.
    void saveSystemSouls(const QList<Soul> &souls) override
    {
        if (!souls.isEmpty())
            system = souls;
    }
    void saveCustomSouls(const QList<Soul> &souls) override
    {
        custom = souls;
        ++customWrites;
    }
    // The server's choice wins if it is among the valid ids. Otherwise the local choice is kept,
    // or system.natural if there is none, and the flag is true: with no server choice and no local
    // one the result is system.natural and true. The local id is not checked against the valid
    // ones.
    Reconciled reconcileActive(const std::optional<QString> &server, const std::optional<QString> &localAtStart,
                               const QStringList &validIds) override
    {
        if (server && validIds.contains(*server))
            return {*server, false};
        return {localAtStart.value_or(QStringLiteral("system.natural")), true};
    }
    void setActiveSyncBase(const QString &id) override { syncBase = id; }
};

} // namespace

// The cloud sync service against the fake backend: the personas alignment (with a local store
// in memory), the revisions handed to the context refreshes, the start-of-use check.
class CloudSyncServiceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    // Puts a fake keychain in place for one test, so signing in does not touch the user's own.
    std::unique_ptr<FakeKeychainScope> m_keychain;
    std::unique_ptr<Preferences> m_standard;
    std::shared_ptr<BackendClient> m_client;
    std::unique_ptr<StatsStore> m_stats;
    // The service holds a pointer to this object, so init() assigns a fresh value to it and does
    // not move it elsewhere.
    LocalSouls m_souls;
    // The stubs' calls in the order they were made: "settings:" with the reason, or the name of
    // the refreshed kind.
    QStringList m_calls;
    // A kind that is missing was not refreshed; a kind with an empty value was refreshed without a
    // revision.
    std::map<UserDataKind, std::optional<qint64>> m_revisions;
    std::unique_ptr<CloudSyncService> m_service;

    // The token is valid for an hour. Calling this again with another token is how a test switches
    // accounts.
    void signIn(const QString &token)
    {
        SessionKeychain::lockedSave({token, Clock::shared().nowSecondsSince1970() + 3600}, SessionTokenStore::current());
    }
    // The short hash under which the service files an account's marker, pending uploads and
    // ledger. It follows the account signed in now, so there has to be one.
    [[nodiscard]] QString scope() const { return shortSHA256Hex(*m_stats->currentAccountKey()); }
    [[nodiscard]] QList<FakeBackend::Request> requests(const QString &method, const QString &path) const
    {
        return m_backend->requests(method, path);
    }
    // A body that does not parse, or has no id, adds an empty string, so a malformed upload breaks
    // the comparison instead of going unnoticed.
    [[nodiscard]] QStringList postedSoulIds() const
    {
        QStringList ids;
        for (const auto &request : requests(QStringLiteral("POST"), kSoulsPath))
            ids.append(QString::fromStdString(Json::parse(request.body).value_or(Json::Value::object()).value("id", "")));
        return ids;
    }

private Q_SLOTS:
    // A backend that does not start fails the class here; it is not skipped as in the clipboard
    // tests.
    void initTestCase()
    {
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY(m_backend->isRunning());
    }
    void cleanupTestCase() { m_backend.reset(); }
    // The order follows the dependencies: the preferences and the token come first, then the
    // client and the quota store that use them, and last the service, which is handed pointers to
    // all of these.
    void init()
    {
        m_backend->reset();
        m_keychain = std::make_unique<FakeKeychainScope>();
        m_standard = Preferences::inMemory();
        Preferences::setStandard(m_standard.get());
        SyncVersions::reset();
        signIn(QStringLiteral("token-a"));
        // Without consent a check on use sends nothing, so the tests start with it given.
        m_standard->setValue(CloudSyncService::kConsentKey, true);
        // Address and token are passed as functions and not as values, so a later signIn() takes
        // effect on this same client.
        m_client = std::make_shared<BackendClient>([this] { return m_backend->baseUrl(); },
                                                      [] { return SessionTokenStore::current().validToken(); },
                                                      SharedURLSession::shared());
        m_stats = std::make_unique<StatsStore>(m_client, SessionTokenStore::current(), *m_standard);
        m_souls = LocalSouls();
        m_calls.clear();
        m_revisions.clear();

        CloudSyncServices services;
        services.backend = m_client.get();
        services.defaults = m_standard.get();
        // Reports success without any request; the reason is kept so that a test can tell what
        // started the sync.
        services.syncSettings = [this](QString reason) -> QCoro::Task<UserDataSyncKindResult> {
            m_calls.append(QStringLiteral("settings:") + reason);
            co_return UserDataSyncKindResult::synced;
        };
        services.refreshContext = [this](UserDataKind kind, std::optional<qint64> revision) -> QCoro::Task<bool> {
            m_calls.append(UserDataKinds::rawValue(kind));
            m_revisions[kind] = revision;
            co_return true;
        };
        services.contextKindsWithPendingChanges = [] { return std::set<UserDataKind>{}; };
        // The quota goes through the real store, so each check on use shows up as a GET /me/quota
        // at the fake backend.
        services.refreshQuota = [this] { return m_stats->refreshQuota(); };
        services.souls = &m_souls;
        m_service = std::make_unique<CloudSyncService>(std::move(services));
    }
    // Taken down in reverse: the service goes before the store and the client it points to, and
    // the preferences stop being the standard ones before they are destroyed.
    void cleanup()
    {
        m_service.reset();
        m_stats.reset();
        m_client.reset();
        Preferences::setStandard(nullptr);
        m_standard.reset();
        m_keychain.reset();
    }

    // The first alignment on this computer uploads the local custom personas (never a preset) and
    // keeps them; the next one follows the server.
    void firstAlignmentUploadsTheLocalPersonas()
    {
        // The second persona is in the custom list but flagged as a preset, so it must stay there
        // without being uploaded.
        m_souls.custom = {soul(QStringLiteral("custom-a")), soul(QStringLiteral("system.b"), true)};
        QVERIFY(TestHelpers::runTask(m_service->alignSouls()));
        QCOMPARE(postedSoulIds(), QStringList{QStringLiteral("custom-a")});
        QCOMPARE(idsOf(m_souls.custom), (QStringList{QStringLiteral("custom-a"), QStringLiteral("system.b")}));
        // The marker holds the account's hash, so it counts for this account only.
        QCOMPARE(m_standard->stringValue(SoulsAlignment::kAlignedAccountKey), std::optional(scope()));
        QVERIFY(!m_standard->contains(SoulsAlignment::kPendingUploadKey));
        QCOMPARE(m_souls.syncBase, std::optional(QStringLiteral("system.natural"))); // pushed, then agreed

        // The backend still lists no personas, although one was posted. With the marker set that
        // list is followed, which empties the local one and uploads nothing.
        QVERIFY(TestHelpers::runTask(m_service->alignSouls()));
        QVERIFY(m_souls.custom.isEmpty());
        QCOMPARE(requests(QStringLiteral("POST"), kSoulsPath).size(), 1);
    }

    // A failed upload loses nothing: the persona stays, its id is remembered, no marker; the next
    // alignment sends only that one (not what the server has by then, nor a persona another
    // device deleted) and then follows the server's list.
    void aFailedUploadIsSentAgainAndNothingIsLost()
    {
        m_souls.custom = {soul(QStringLiteral("custom-a")), soul(QStringLiteral("custom-c"))};
        // The answers are used in order: custom-a is accepted and custom-c gets the 500.
        m_backend->script(QStringLiteral("POST"), kSoulsPath,
                          Json::Value::array({Json::Value{{"json", {{"ok", true}}}}, Json::Value{{"status", 500}}}));
        // A failed upload does not fail the alignment; it is noted as pending instead.
        QVERIFY(TestHelpers::runTask(m_service->alignSouls()));
        QCOMPARE(postedSoulIds(), (QStringList{QStringLiteral("custom-a"), QStringLiteral("custom-c")}));
        QCOMPARE(idsOf(m_souls.custom), (QStringList{QStringLiteral("custom-a"), QStringLiteral("custom-c")}));
        QVERIFY(!m_standard->contains(SoulsAlignment::kAlignedAccountKey));
        const auto pending = Json::parse(m_standard->stringValue(SoulsAlignment::kPendingUploadKey).value_or(QString()).toUtf8());
        QVERIFY(pending);
        // The pending ids are stored with the account they belong to.
        QCOMPARE((*pending)["account"], Json::Value(scope().toStdString()));
        QCOMPARE((*pending)["ids"], Json::Value::array({"custom-c"}));

        // This also forgets the recorded requests, so the ids checked below come from the second
        // alignment alone.
        m_backend->reset();
        // The server now lists only custom-x. Locally custom-a is not pending, so it goes;
        // custom-c is pending, so it is posted and put after the server's list.
        m_backend->respond(QStringLiteral("GET"), kSoulsPath, soulsBody({QStringLiteral("custom-x")}));
        QVERIFY(TestHelpers::runTask(m_service->alignSouls()));
        QCOMPARE(postedSoulIds(), QStringList{QStringLiteral("custom-c")});
        // The server's list (custom-a was deleted elsewhere), with the persona just sent.
        QCOMPARE(idsOf(m_souls.custom), (QStringList{QStringLiteral("custom-x"), QStringLiteral("custom-c")}));
        QCOMPARE(m_standard->stringValue(SoulsAlignment::kAlignedAccountKey), std::optional(scope()));
        QVERIFY(!m_standard->contains(SoulsAlignment::kPendingUploadKey));
    }

    // The second call joins the alignment already running. Both tasks finish with success, yet
    // each persona is posted once and the system personas are fetched once.
    void alignmentsStartedTogetherShareOne()
    {
        m_souls.custom = {soul(QStringLiteral("custom-a")), soul(QStringLiteral("custom-c"))};
        auto first = m_service->alignSouls();
        auto second = m_service->alignSouls();
        // The task has started by the time alignSouls() returns, before the event loop has run.
        QVERIFY(m_service->isSyncing());
        QVERIFY(TestHelpers::runTask(std::move(first)));
        QVERIFY(TestHelpers::runTask(std::move(second)));
        QCOMPARE(postedSoulIds(), (QStringList{QStringLiteral("custom-a"), QStringLiteral("custom-c")}));
        QCOMPARE(requests(QStringLiteral("GET"), QStringLiteral("/me/system-souls")).size(), 1);
        QVERIFY(!m_service->isSyncing());
    }

    // The personas' answer is held so that the account changes in the middle of the alignment. The
    // result is then false but without an error text, and nothing is written locally, uploaded or
    // marked.
    void anAccountSwitchEndsTheAlignmentSilently()
    {
        m_souls.custom = {soul(QStringLiteral("custom-a"))};
        m_backend->script(QStringLiteral("GET"), kSoulsPath, Json::Value::array({Json::Value{{"hold", "souls"}, {"json", {{"souls", Json::Value::array()}}}}}));
        auto alignment = m_service->alignSouls();
        // The request must have gone out for the first account before the switch, or the alignment
        // would simply run for the second one.
        QVERIFY(QTest::qWaitFor([&] { return !requests(QStringLiteral("GET"), kSoulsPath).isEmpty(); }, 20'000));
        signIn(QStringLiteral("token-b"));
        m_backend->release(QStringLiteral("souls"));
        QVERIFY(!TestHelpers::runTask(std::move(alignment)));
        QVERIFY(!m_service->lastErrorMessage());
        QCOMPARE(m_souls.customWrites, 0);
        QVERIFY(postedSoulIds().isEmpty());
        QVERIFY(!m_standard->contains(SoulsAlignment::kAlignedAccountKey));
    }

    // Unlike a failed upload, a failed fetch makes the alignment itself return false and leaves a
    // message to show.
    void aFailedFetchFailsTheKindWithItsText()
    {
        m_backend->respond(QStringLiteral("GET"), QStringLiteral("/me/system-souls"), {{"status", 500}});
        QVERIFY(!TestHelpers::runTask(m_service->alignSouls()));
        QVERIFY(m_service->lastErrorMessage());
        QVERIFY(!m_service->isSyncing());
    }

    // The context refreshes get a revision only when it belongs to the signed-in account.
    void contextRefreshesGetOnlyTheirAccountsRevision()
    {
        auto &engine = m_service->engine();
        // The revision is filed under another account's hash, so it must be withheld while the
        // refresh itself still runs.
        engine.setLatest(UserDataSyncEngine::Latest{shortSHA256Hex(QStringLiteral("velor-user:other")), {{{UserDataKind::dictionary, 6}}}});
        TestHelpers::runTask(engine.run(UserDataSyncTrigger::localChange, {UserDataKind::dictionary}));
        // at() throws if the kind was never refreshed, so this tells a refresh without a revision
        // from no refresh at all.
        QCOMPARE(m_revisions.at(UserDataKind::dictionary), std::nullopt);
        engine.setLatest(UserDataSyncEngine::Latest{scope(), {{{UserDataKind::dictionary, 6}}}});
        TestHelpers::runTask(engine.run(UserDataSyncTrigger::localChange, {UserDataKind::dictionary}));
        QCOMPARE(m_revisions.at(UserDataKind::dictionary), std::optional<qint64>(6));
    }

    // The start of use 40 s after the last check: the quota answer names a newer settings
    // revision, a dataRevs pass syncs the settings and the ledger records the revision.
    void oneEventEndToEnd()
    {
        TestHelpers::LogCapture log;
        const QDateTime now = Clock::shared().now();
        // The last check is stored in seconds, hence the division. At 40 seconds ago it lies
        // outside the 30 seconds in which a further check is left out.
        m_standard->setValue(QStringLiteral("velor.mac.userDataSync.usedCheckedAt"), double(now.toMSecsSinceEpoch()) / 1000.0 - 40);
        Json::Value quota = {{"daily", {{"used", 1}, {"limit", 10}}}, {"weekly", {{"used", 1}, {"limit", 10}}}, {"unlimited", false}};
        // Only the settings are named, so no context refresh may appear among the calls.
        quota["dataRevs"] = {{"settings", 5}};
        m_backend->respond(QStringLiteral("GET"), QStringLiteral("/me/quota"), {{"json", quota}});
        TestHelpers::runTask(m_service->checkOnUse(now));
        const UserDataRevs::Store store{m_standard.get()};
        // The pass may still be running when the check returns, so the test waits for the ledger
        // entry.
        QVERIFY(QTest::qWaitFor([&] { return store.load().handled.contains(QStringLiteral("settings")); }, 20'000));
        QCOMPARE(store.load(), (UserDataRevs::Ledger{scope(), {{QStringLiteral("settings"), 5}}}));
        QCOMPARE(m_calls, QStringList{QStringLiteral("settings:统一入口")});
        QCOMPARE(requests(QStringLiteral("GET"), QStringLiteral("/me/quota")).size(), 1);
        const QStringList lines = log.messages(QStringLiteral("ai.velor.mac.user-data-sync"));
        QVERIFY2(lines.contains(QStringLiteral("USER-DATA-SYNC: 开始用了,看一眼服务器")), qPrintable(lines.join('\n')));
        QVERIFY2(lines.contains(QStringLiteral("USER-DATA-SYNC: dataRevs 跑 settings")), qPrintable(lines.join('\n')));
    }

    void tenChecksWithin30SecondsAskOnce()
    {
        const QDateTime now = Clock::shared().now();
        // The checks fall at 0, 3, 6 and so on up to 27 seconds, so the last nine are within 30
        // seconds of the first.
        for (int i = 0; i < 10; ++i)
            TestHelpers::runTask(m_service->checkOnUse(now.addSecs(i * 3)));
        QCOMPARE(requests(QStringLiteral("GET"), QStringLiteral("/me/quota")).size(), 1);

        // Without consent nothing is asked at all.
        m_standard->setValue(CloudSyncService::kConsentKey, false);
        // A minute later the interval has passed, so the missing consent alone holds this check
        // back.
        TestHelpers::runTask(m_service->checkOnUse(now.addSecs(60)));
        QCOMPARE(requests(QStringLiteral("GET"), QStringLiteral("/me/quota")).size(), 1);
    }

    // Signing in runs the settings sync and writes the ledger, so signing out has something to
    // remove.
    void signingOutDropsRevisionsAndLedger()
    {
        TestHelpers::runTask(m_service->syncForAuthState(AuthState::loggedIn(QStringLiteral("token-a"))));
        QVERIFY(m_standard->contains(UserDataRevs::Store::key));
        QVERIFY(m_calls.contains(QStringLiteral("settings:统一入口")));
        // Set by hand so that the engine surely holds revisions before the sign-out.
        m_service->engine().setLatest(UserDataSyncEngine::Latest{scope(), {}});
        // The token is still in the keychain: the state passed in is what makes the service
        // forget.
        TestHelpers::runTask(m_service->syncForAuthState(AuthState::loggedOut()));
        QVERIFY(!m_standard->contains(UserDataRevs::Store::key));
        QVERIFY(!m_service->engine().latest());
    }
};

VELOR_TEST(CloudSyncServiceTest)
#include "CloudSyncServiceTest.moc"
