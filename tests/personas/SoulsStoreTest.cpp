// The personas store against the fake backend (its persona routes keep each account's personas):
// the first alignment of pre-sign-in personas and the fingerprint, failed uploads sent again and
// never twice, the refresh's failures, the active persona's merge and push, activation, creation,
// update and deletion with their roll-backs, answers that arrive after the account signed out,
// one alignment shared with the user-data sync, and the stored keys as another program reads them.

#include "personas/SoulsStore.h"

#include "account/SessionTokenStore.h"
#include "backend/BackendClient.h"
#include "network/SessionKeychain.h"
#include "network/SharedURLSession.h"
#include "network/SyncVersions.h"
#include "personas/SoulStore.h"
#include "personas/SoulsAlignment.h"
#include "settings/ShortSHA256Hex.h"
#include "sync/CloudSyncService.h"

#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"

#include "fakes/FakeKeychain.h"
#include "support/FakeBackend.h"
#include "support/L10nScope.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kSouls = QStringLiteral("/me/souls");
const QString kActive = QStringLiteral("/me/active-soul");
constexpr std::chrono::seconds kBound{60};

Json::Value wire(const QString &id, const QString &name)
{
    return {{"id", id.toStdString()}, {"displayName", name.toStdString()}, {"emoji", "sf:leaf"}, {"promptText", "写得简单"}};
}

Soul custom(const QString &id)
{
    return Soul{id, id, QStringLiteral("🦊"), QStringLiteral("prompt of ") + id, false, std::nullopt};
}

QStringList idsOf(const QList<Soul> &souls)
{
    QStringList ids;
    for (const Soul &s : souls)
        ids.append(s.id);
    return ids;
}

template<typename T>
T run(QCoro::Task<T> task)
{
    return TestHelpers::runTask(std::move(task), kBound);
}

} // namespace

class SoulsStoreTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<FakeKeychainScope> m_keychain;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<Preferences> m_defaults;
    std::unique_ptr<SoulsStore> m_store;

    void signIn(const QString &token)
    {
        SessionKeychain::lockedSave({token, Clock::shared().nowSecondsSince1970() + 3600}, SessionTokenStore::current());
    }
    // What the sign-in manager's clean-up does for the personas.
    void signOut()
    {
        SessionKeychain::lockedDelete(SessionTokenStore::current());
        m_store->resetSoulsSignedOut();
        m_store->clearStoredSouls(*m_defaults);
    }
    static QString fingerprint(const QString &token) { return shortSHA256Hex(SessionKeychain::accountKey(token)); }
    std::shared_ptr<BackendClient> client()
    {
        return std::make_shared<BackendClient>([this] { return m_backend->baseUrl(); },
                                                  [] { return SessionTokenStore::current().validToken(); },
                                                  SharedURLSession::shared());
    }
    void makeStore() { m_store = std::make_unique<SoulsStore>(client(), *m_defaults); }
    // The server's personas: two system ones and each account's own.
    void seed(const Json::Value &accounts = Json::Value::object(), const Json::Value &order = nullptr)
    {
        m_backend->seedPersonas({{"system", Json::Value::array({wire(QStringLiteral("system.natural"), QStringLiteral("真实自然")),
                                                                wire(QStringLiteral("system.warm"), QStringLiteral("温暖"))})},
                                 {"presetOrder", order},
                                 {"accounts", accounts}});
    }
    [[nodiscard]] QList<FakeBackend::Request> requests(const QString &method, const QString &path) const
    {
        return m_backend->requests(method, path);
    }
    [[nodiscard]] QStringList postedIds() const
    {
        QStringList ids;
        for (const auto &request : requests(QStringLiteral("POST"), kSouls))
            ids.append(QString::fromStdString(request.json.value_or(Json::Value::object()).value("id", "")));
        return ids;
    }
    // The bodies of the PUTs of the active persona: the id, or "null".
    [[nodiscard]] QStringList activePuts() const
    {
        QStringList sent;
        for (const auto &request : requests(QStringLiteral("PUT"), kActive)) {
            const Json::Value id = request.json.value_or(Json::Value::object()).value("soulId", Json::Value("?"));
            sent.append(id.is_null() ? QStringLiteral("null") : QString::fromStdString(id.get<std::string>()));
        }
        return sent;
    }
    [[nodiscard]] QStringList serverIds(const QString &token) const
    {
        // The fake's own answer for that account.
        auto other = std::make_shared<BackendClient>([this] { return m_backend->baseUrl(); }, [token] { return token; },
                                                        SharedURLSession::shared());
        return idsOf(TestHelpers::runTask(other->fetchCustomSouls(), kBound));
    }
    [[nodiscard]] QString describe500() const
    {
        return QStringLiteral("现在使用的人比较多，请稍等几秒再试");
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY(m_backend->isRunning());
    }
    void cleanupTestCase() { m_backend.reset(); }
    void init()
    {
        m_backend->reset();
        m_keychain = std::make_unique<FakeKeychainScope>();
        m_folder = std::make_unique<QTemporaryDir>();
        m_defaults = Preferences::openFile(m_folder->filePath(QStringLiteral("ai.velor.mac.json")));
        SyncVersions::reset();
        signIn(QStringLiteral("token-a"));
    }
    void cleanup()
    {
        m_store.reset();
        m_defaults.reset();
        m_folder.reset();
        m_keychain.reset();
    }

    // Personas kept from before the account had any are sent up once with the first refresh,
    // which records the account's fingerprint; later refreshes follow the server's list.
    void firstRefreshUploadsThePersonasOnce()
    {
        SoulStore::saveCustomSouls({custom(QStringLiteral("custom-1")), custom(QStringLiteral("custom-2"))}, m_defaults.get());
        seed();
        makeStore();
        QCOMPARE(idsOf(m_store->customSouls()), (QStringList{QStringLiteral("custom-1"), QStringLiteral("custom-2")}));
        QSignalSpy changes(m_store.get(), &SoulsStoring::changed);
        auto refresh = m_store->refresh();
        QVERIFY(m_store->isLoading());
        run(std::move(refresh));
        QVERIFY(!m_store->isLoading());
        QVERIFY(!m_store->errorMessage());
        QCOMPARE(postedIds(), (QStringList{QStringLiteral("custom-1"), QStringLiteral("custom-2")}));
        QCOMPARE(serverIds(QStringLiteral("token-a")), (QStringList{QStringLiteral("custom-1"), QStringLiteral("custom-2")}));
        QCOMPARE(m_defaults->stringValue(SoulsAlignment::kAlignedAccountKey), std::optional(fingerprint(QStringLiteral("token-a"))));
        QCOMPARE(idsOf(m_store->systemSouls()), (QStringList{QStringLiteral("system.natural"), QStringLiteral("system.warm")}));
        QCOMPARE(idsOf(m_store->customSouls()), (QStringList{QStringLiteral("custom-1"), QStringLiteral("custom-2")}));
        QVERIFY(changes.count() >= 2);

        // Another device deleted one: the same account adopts the server's list and sends nothing.
        m_backend->seedPersonas({{"system", Json::Value::array({wire(QStringLiteral("system.natural"), QStringLiteral("真实自然"))})},
                                 {"accounts", {{"token-a", {{"souls", Json::Value::array({wire(QStringLiteral("custom-2"), QStringLiteral("二"))})}}}}}});
        run(m_store->refresh());
        QCOMPARE(postedIds().size(), 2);
        QCOMPARE(idsOf(m_store->customSouls()), QStringList{QStringLiteral("custom-2")});
        QCOMPARE(idsOf(SoulStore::customSouls(m_defaults.get())), QStringList{QStringLiteral("custom-2")});
    }

    // A fingerprint recorded for another account does not count: its empty list gets the
    // personas. Without a session nothing is sent and nothing is recorded.
    void theFingerprintIsPerAccount()
    {
        SoulStore::saveCustomSouls({custom(QStringLiteral("custom-1"))}, m_defaults.get());
        m_defaults->setValue(SoulsAlignment::kAlignedAccountKey, fingerprint(QStringLiteral("token-b")));
        seed();
        SessionKeychain::lockedDelete(SessionTokenStore::current());
        makeStore();
        run(m_store->refresh());
        QVERIFY(postedIds().isEmpty());
        QCOMPARE(m_defaults->stringValue(SoulsAlignment::kAlignedAccountKey), std::optional(fingerprint(QStringLiteral("token-b"))));
        QCOMPARE(m_store->errorMessage(), std::optional(QStringLiteral("云端同步失败，暂用本地缓存：请先登录 Velor")));
        QCOMPARE(idsOf(m_store->customSouls()), QStringList{QStringLiteral("custom-1")});
        QVERIFY(m_backend->requests().isEmpty());

        signIn(QStringLiteral("token-a"));
        run(m_store->refresh());
        QCOMPARE(postedIds(), QStringList{QStringLiteral("custom-1")});
        QCOMPARE(m_defaults->stringValue(SoulsAlignment::kAlignedAccountKey), std::optional(fingerprint(QStringLiteral("token-a"))));
    }

    // An upload that failed keeps the persona here, and the next refresh sends it (only it) before
    // following the server; no persona reaches the server twice.
    void aFailedUploadIsSentAgainNeverTwice()
    {
        SoulStore::saveCustomSouls({custom(QStringLiteral("custom-1")), custom(QStringLiteral("custom-2"))}, m_defaults.get());
        seed();
        m_backend->script(QStringLiteral("POST"), kSouls, Json::Value::array({Json::Value{{"status", 200}, {"json", {{"ok", true}}}}, Json::Value{{"status", 500}}}));
        makeStore();
        run(m_store->refresh());
        QVERIFY(!m_store->errorMessage());
        QCOMPARE(idsOf(m_store->customSouls()), (QStringList{QStringLiteral("custom-1"), QStringLiteral("custom-2")}));
        QVERIFY(!m_defaults->contains(SoulsAlignment::kAlignedAccountKey));
        // The scripted answers did not reach the fake's store: the first one is put there by hand.
        m_backend->seedPersonas({{"system", Json::Value::array()},
                                 {"accounts", {{"token-a", {{"souls", Json::Value::array({wire(QStringLiteral("custom-1"), QStringLiteral("custom-1"))})}}}}}});

        run(m_store->refresh());
        QCOMPARE(postedIds(), (QStringList{QStringLiteral("custom-1"), QStringLiteral("custom-2"), QStringLiteral("custom-2")}));
        QCOMPARE(serverIds(QStringLiteral("token-a")), (QStringList{QStringLiteral("custom-1"), QStringLiteral("custom-2")}));
        QCOMPARE(idsOf(m_store->customSouls()), (QStringList{QStringLiteral("custom-1"), QStringLiteral("custom-2")}));
        QCOMPARE(m_defaults->stringValue(SoulsAlignment::kAlignedAccountKey), std::optional(fingerprint(QStringLiteral("token-a"))));
        QVERIFY(!m_defaults->contains(SoulsAlignment::kPendingUploadKey));

        run(m_store->refresh());
        QCOMPARE(postedIds().size(), 3);
        // The server's system list was empty: the cache kept the one fetched before.
        QCOMPARE(idsOf(m_store->systemSouls()), (QStringList{QStringLiteral("system.natural"), QStringLiteral("system.warm")}));
    }

    // Fetching the system personas, the custom ones or the active id fails: the message, and the
    // cache (with what earlier steps stored).
    void fetchFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("systemAfter");
        QTest::newRow("system personas") << QStringLiteral("/me/system-souls") << QStringList{QStringLiteral("system.old")};
        QTest::newRow("custom personas") << QStringLiteral("/me/souls")
                                         << QStringList{QStringLiteral("system.natural"), QStringLiteral("system.warm")};
        QTest::newRow("active persona") << QStringLiteral("/me/active-soul")
                                        << QStringList{QStringLiteral("system.natural"), QStringLiteral("system.warm")};
    }
    void fetchFailures()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, systemAfter);
        SoulStore::saveSystemSouls({Soul{QStringLiteral("system.old"), QStringLiteral("旧"), QString(), QString(), true, std::nullopt}},
                                   m_defaults.get());
        SoulStore::saveCustomSouls({custom(QStringLiteral("custom-1"))}, m_defaults.get());
        m_defaults->setValue(SoulsAlignment::kAlignedAccountKey, fingerprint(QStringLiteral("token-a")));
        seed({{"token-a", {{"souls", Json::Value::array({wire(QStringLiteral("custom-1"), QStringLiteral("一"))})}}}});
        m_backend->respond(QStringLiteral("GET"), path, {{"status", 500}});
        makeStore();
        run(m_store->refresh());
        QCOMPARE(m_store->errorMessage(), std::optional(QStringLiteral("云端同步失败，暂用本地缓存：") + describe500()));
        QVERIFY(!m_store->isLoading());
        QCOMPARE(idsOf(m_store->systemSouls()), systemAfter);
        QCOMPARE(idsOf(m_store->customSouls()), QStringList{QStringLiteral("custom-1")});
        QVERIFY(requests(QStringLiteral("PUT"), kActive).isEmpty());
        {
            TestHelpers::L10nScope english(AppLanguage::english);
            run(m_store->refresh());
            QVERIFY2(m_store->errorMessage()->startsWith(QStringLiteral("Cloud sync failed, using the local copy for now: ")),
                     qPrintable(*m_store->errorMessage()));
        }
        // The next operation clears the message.
        m_backend->reset();
        seed();
        run(m_store->refresh());
        QVERIFY(!m_store->errorMessage());
    }

    // The preset order failing says nothing and keeps the stored order; a received one is stored.
    void thePresetOrderFailsSilently()
    {
        SoulStore::savePresetOrder({QStringLiteral("system.warm")}, m_defaults.get());
        seed();
        m_backend->respond(QStringLiteral("GET"), QStringLiteral("/me/preset-order"), {{"status", 500}});
        makeStore();
        run(m_store->refresh());
        QVERIFY(!m_store->errorMessage());
        QCOMPARE(idsOf(m_store->systemSouls()), (QStringList{QStringLiteral("system.natural"), QStringLiteral("system.warm")}));
        QCOMPARE(SoulStore::presetOrder(m_defaults.get()), std::optional(QStringList{QStringLiteral("system.warm")}));

        m_backend->reset();
        seed(Json::Value::object(), Json::Value::array({"system.warm", "system.natural"}));
        run(m_store->refresh());
        QCOMPARE(idsOf(m_store->systemSouls()), (QStringList{QStringLiteral("system.warm"), QStringLiteral("system.natural")}));
    }

    // The merge asks to push the local choice (nothing agreed yet, the server has none); the push
    // fails: the choice shows, the base stays unrecorded and the next refresh pushes again.
    void aFailedPushKeepsTheBase()
    {
        SoulStore::saveActiveId(QStringLiteral("system.warm"), m_defaults.get());
        seed();
        m_backend->script(QStringLiteral("PUT"), kActive, Json::Value::array({Json::Value{{"status", 500}}}));
        makeStore();
        run(m_store->refresh());
        QVERIFY(!m_store->errorMessage());
        QCOMPARE(m_store->activeId(), std::optional(QStringLiteral("system.warm")));
        QCOMPARE(activePuts(), QStringList{QStringLiteral("system.warm")});
        QCOMPARE(SoulStore::activeSyncBase(m_defaults.get()).kind, SoulStore::SyncBase::Kind::noBase);

        run(m_store->refresh());
        QCOMPARE(activePuts(), (QStringList{QStringLiteral("system.warm"), QStringLiteral("system.warm")}));
        QCOMPARE(SoulStore::activeSyncBase(m_defaults.get()), SoulStore::SyncBase::of(QStringLiteral("system.warm")));
        QCOMPARE(m_store->activeSoul().id, QStringLiteral("system.warm"));
    }

    // A persona chosen while the refresh waits for the server's active id wins the merge and goes
    // to the server.
    void aChoiceDuringARefreshWins()
    {
        seed({{"token-a", {{"active", "system.natural"}}}});
        m_defaults->setValue(SoulStore::kActiveSoulSyncBaseKey, QStringLiteral("system.natural"));
        SoulStore::saveActiveId(QStringLiteral("system.natural"), m_defaults.get());
        m_backend->script(QStringLiteral("GET"), kActive,
                          Json::Value::array({Json::Value{{"hold", "active"}, {"json", {{"soulId", "system.natural"}}}}}));
        makeStore();
        auto refresh = m_store->refresh();
        QVERIFY(QTest::qWaitFor([&] { return !requests(QStringLiteral("GET"), kActive).isEmpty(); }, 60'000));
        run(m_store->setActive(Soul{QStringLiteral("system.warm"), QStringLiteral("温暖"), QString(), QString(), true, std::nullopt}));
        m_backend->release(QStringLiteral("active"));
        run(std::move(refresh));
        QCOMPARE(m_store->activeId(), std::optional(QStringLiteral("system.warm")));
        QCOMPARE(activePuts(), (QStringList{QStringLiteral("system.warm"), QStringLiteral("system.warm")}));
        QCOMPARE(SoulStore::activeSyncBase(m_defaults.get()), SoulStore::SyncBase::of(QStringLiteral("system.warm")));
    }

    // A refused activation goes back to the previous persona, unless another choice came meanwhile.
    void activationRollsBackOnlyItsOwnChoice()
    {
        seed();
        makeStore();
        run(m_store->refresh());
        const Soul natural = m_store->systemSouls().at(0), warm = m_store->systemSouls().at(1);
        m_backend->script(QStringLiteral("PUT"), kActive, Json::Value::array({Json::Value{{"status", 500}}}));
        run(m_store->setActive(warm));
        QCOMPARE(m_store->activeId(), std::nullopt);
        QVERIFY(!m_defaults->contains(SoulStore::kActiveSoulIdKey));
        QCOMPARE(m_store->errorMessage(), std::optional(QStringLiteral("保存当前灵魂失败：") + describe500()));
        QVERIFY(!m_store->savingId());

        // The first choice waits and fails; the second one, made meanwhile, succeeds and stays.
        m_backend->script(QStringLiteral("PUT"), kActive,
                          Json::Value::array({Json::Value{{"hold", "first"}, {"status", 500}}, Json::Value{{"json", {{"ok", true}}}}}));
        auto first = m_store->setActive(warm);
        QCOMPARE(m_store->savingId(), std::optional(warm.id));
        QVERIFY(QTest::qWaitFor([&] { return requests(QStringLiteral("PUT"), kActive).size() == 2; }, 60'000));
        run(m_store->setActive(natural));
        m_backend->release(QStringLiteral("first"));
        run(std::move(first));
        QCOMPARE(m_store->activeId(), std::optional(natural.id));
        QCOMPARE(m_defaults->stringValue(SoulStore::kActiveSoulIdKey), std::optional(natural.id));
        QVERIFY(m_store->errorMessage());
    }

    // Creation and update apply once the server took them; a refusal changes nothing.
    void createAndUpdateAfterTheServer()
    {
        seed();
        makeStore();
        QVERIFY(run(m_store->create(custom(QStringLiteral("custom-1")))));
        QCOMPARE(idsOf(m_store->customSouls()), QStringList{QStringLiteral("custom-1")});
        QCOMPARE(idsOf(SoulStore::customSouls(m_defaults.get())), QStringList{QStringLiteral("custom-1")});
        Soul changed = custom(QStringLiteral("custom-1"));
        changed.displayName = QStringLiteral("新名字");
        QVERIFY(run(m_store->update(changed)));
        QCOMPARE(m_store->customSouls().constFirst().displayName, QStringLiteral("新名字"));
        QCOMPARE(SoulStore::customSouls(m_defaults.get()).constFirst().displayName, QStringLiteral("新名字"));

        QVERIFY(!run(m_store->create(custom(QStringLiteral("custom-1"))))); // the server knows the id: 409
        QCOMPARE(idsOf(m_store->customSouls()), QStringList{QStringLiteral("custom-1")});
        QVERIFY(m_store->errorMessage()->startsWith(QStringLiteral("添加灵魂失败：")));
        QVERIFY(!run(m_store->update(custom(QStringLiteral("custom-gone")))));
        QVERIFY(m_store->errorMessage()->startsWith(QStringLiteral("更新灵魂失败：")));
        QCOMPARE(m_store->customSouls().constFirst().displayName, QStringLiteral("新名字"));
        QVERIFY(!m_store->savingId());
    }

    // A refused deletion brings the persona back (still not active); a deletion tells the server
    // that none is active only when it cleared the active persona itself.
    void deletion()
    {
        seed({{"token-a", {{"souls", Json::Value::array({wire(QStringLiteral("custom-1"), QStringLiteral("一")),
                                                          wire(QStringLiteral("custom-2"), QStringLiteral("二"))})},
                           {"active", "custom-1"}}}});
        m_defaults->setValue(SoulsAlignment::kAlignedAccountKey, fingerprint(QStringLiteral("token-a")));
        makeStore();
        run(m_store->refresh());
        QCOMPARE(m_store->activeId(), std::optional(QStringLiteral("custom-1")));
        const Soul one = m_store->customSouls().at(0), two = m_store->customSouls().at(1);

        m_backend->script(QStringLiteral("DELETE"), kSouls + QStringLiteral("/custom-1"), Json::Value::array({Json::Value{{"status", 500}}}));
        auto refused = m_store->deleteSoul(one);
        QCOMPARE(idsOf(m_store->customSouls()), QStringList{QStringLiteral("custom-2")});
        QCOMPARE(m_store->activeSoul().id, QStringLiteral("system.natural"));
        run(std::move(refused));
        QCOMPARE(idsOf(m_store->customSouls()), (QStringList{QStringLiteral("custom-1"), QStringLiteral("custom-2")}));
        QCOMPARE(idsOf(SoulStore::customSouls(m_defaults.get())), (QStringList{QStringLiteral("custom-1"), QStringLiteral("custom-2")}));
        QCOMPARE(m_store->activeId(), std::nullopt);
        QCOMPARE(m_store->errorMessage(), std::optional(QStringLiteral("删除灵魂失败：") + describe500()));
        QVERIFY(activePuts().isEmpty());

        // No active persona here: deleting another one sends no null (another device's choice on
        // the server stays).
        run(m_store->deleteSoul(two));
        QCOMPARE(idsOf(m_store->customSouls()), QStringList{QStringLiteral("custom-1")});
        QVERIFY(activePuts().isEmpty());

        // Deleting the active persona clears it here and then on the server.
        run(m_store->setActive(one));
        run(m_store->deleteSoul(one));
        QCOMPARE(activePuts(), (QStringList{QStringLiteral("custom-1"), QStringLiteral("null")}));
        QCOMPARE(SoulStore::activeSyncBase(m_defaults.get()), SoulStore::SyncBase::of(std::nullopt));
        QCOMPARE(serverIds(QStringLiteral("token-a")), QStringList());
        QVERIFY(!m_store->savingId());
    }

    // Signing out while a refresh waits: what it brings back writes nothing, so the next account's
    // server never receives the first account's personas.
    void aSignOutDuringARefresh()
    {
        SoulStore::saveCustomSouls({custom(QStringLiteral("custom-1"))}, m_defaults.get());
        seed();
        m_backend->script(QStringLiteral("GET"), kSouls, Json::Value::array({Json::Value{{"hold", "souls"}, {"json", {{"souls", Json::Value::array()}}}}}));
        makeStore();
        auto refresh = m_store->refresh();
        QVERIFY(QTest::qWaitFor([&] { return !requests(QStringLiteral("GET"), kSouls).isEmpty(); }, 60'000));
        signOut();
        m_backend->release(QStringLiteral("souls"));
        run(std::move(refresh));
        QVERIFY(!m_store->isLoading());
        QVERIFY(m_store->customSouls().isEmpty());
        QVERIFY(!m_store->errorMessage());
        for (const QString &key : {SoulStore::kCustomSoulsKey, SoulStore::kActiveSoulIdKey, SoulStore::kActiveSoulSyncBaseKey,
                                   SoulsAlignment::kAlignedAccountKey, SoulsAlignment::kPendingUploadKey})
            QVERIFY2(!m_defaults->contains(key), qPrintable(key));
        QVERIFY(postedIds().isEmpty());

        signIn(QStringLiteral("token-b"));
        run(m_store->refresh());
        QVERIFY(postedIds().isEmpty());
        QCOMPARE(serverIds(QStringLiteral("token-b")), QStringList());
        QVERIFY(m_store->customSouls().isEmpty());
    }

    // An activation or deletion whose answer comes after another account signed in writes nothing.
    void operationsOutlivingTheirAccount()
    {
        seed({{"token-a", {{"souls", Json::Value::array({wire(QStringLiteral("custom-1"), QStringLiteral("一"))})}}}});
        m_defaults->setValue(SoulsAlignment::kAlignedAccountKey, fingerprint(QStringLiteral("token-a")));
        makeStore();
        run(m_store->refresh());
        m_backend->script(QStringLiteral("DELETE"), kSouls + QStringLiteral("/custom-1"), Json::Value::array({Json::Value{{"hold", "delete"}, {"status", 500}}}));
        auto deletion = m_store->deleteSoul(m_store->customSouls().constFirst());
        QVERIFY(QTest::qWaitFor([&] { return !requests(QStringLiteral("DELETE"), kSouls + QStringLiteral("/custom-1")).isEmpty(); }, 60'000));
        signOut();
        signIn(QStringLiteral("token-b"));
        m_backend->release(QStringLiteral("delete"));
        run(std::move(deletion));
        QVERIFY(!m_defaults->contains(SoulStore::kCustomSoulsKey)); // not restored into the next account
        QVERIFY(m_store->customSouls().isEmpty());
        QVERIFY(!m_store->errorMessage());
        QVERIFY(!m_store->savingId());
    }

    // The store's refresh and the user-data sync's souls pass run as one alignment.
    void oneAlignmentWithTheSync()
    {
        seed();
        makeStore();
        auto backend = client();
        CloudSyncServices services;
        services.backend = backend.get();
        services.defaults = m_defaults.get();
        services.souls = &m_store->localStore();
        CloudSyncService sync(std::move(services));
        auto refresh = m_store->refresh();
        auto pass = sync.alignSouls();
        QVERIFY(sync.isSyncing());
        run(std::move(refresh));
        QVERIFY(run(std::move(pass)));
        QCOMPARE(requests(QStringLiteral("GET"), QStringLiteral("/me/system-souls")).size(), 1);
        QCOMPARE(idsOf(m_store->systemSouls()), (QStringList{QStringLiteral("system.natural"), QStringLiteral("system.warm")}));
    }

    // Another program reading the preferences file finds the lists as strings of JSON text.
    void theKeysAreJsonTextOnDisk()
    {
        seed({}, Json::Value::array({"system.warm"}));
        makeStore();
        run(m_store->refresh());
        QVERIFY(run(m_store->create(custom(QStringLiteral("custom-1")))));
        QVERIFY(m_defaults->waitForWrites());
        const QString script = QStringLiteral(R"(
import json, sys
values = json.load(open(sys.argv[1]))["values"]
for key, kind in (("velor.systemSouls", list), ("velor.customSouls", list), ("velor.presetOrder", list), ("velor.activeSoulSyncBase", None)):
    value = values[key]
    assert list(value) == ["string"], (key, value)
    if kind is not None:
        parsed = json.loads(value["string"])
        assert isinstance(parsed, kind), key
        print(key, len(parsed))
souls = json.loads(values["velor.customSouls"]["string"])
assert souls[0]["id"] == "custom-1" and souls[0]["isPreset"] is False and "tagline" not in souls[0]
)");
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, m_defaults->filePath()});
        QVERIFY(python.waitForFinished(60'000));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        QCOMPARE(python.readAllStandardOutput(), QByteArray("velor.systemSouls 2\nvelor.customSouls 1\nvelor.presetOrder 1\n"));
    }
};

VELOR_TEST(SoulsStoreTest)
#include "SoulsStoreTest.moc"
