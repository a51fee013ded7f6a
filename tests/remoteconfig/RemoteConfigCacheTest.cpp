/*
 * Checks how the cached remote configuration is read, stored, judged stale and refreshed, and how
 * the keyboard's separate refresh rule decides. The refresh functions work against a fake version
 * bookkeeper and a client, which is either scripted in memory or sends real HTTP to a fake
 * backend. An answer travels from the client through the shared fetch into the static cache of
 * RemoteConfig, then to the preferences and the update notification, and the tests look at each of
 * these ends. Cache, standard preferences and shared bookkeeper are process-wide, so init() sets
 * them up and cleanup() detaches them around every test. Time-dependent tests create a
 * FakeTimeScope first and move that clock by hand.
 */
#include "remoteconfig/KeyboardRemoteConfigRefresh.h"
#include "remoteconfig/RemoteConfigDataVersions.h"
#include "remoteconfig/RemoteConfigRefresh.h"

#include "core/Async.h"
#include "fakes/FakeTime.h"
#include "platform/preferences/Preferences.h"
#include "support/FakeBackend.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include <limits>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;
using TestHelpers::NotificationRecorder;
using TestHelpers::runTask;

namespace {

// Ages in the staleness rows are in milliseconds: 60 * 60 * 1000 = 3,600,000.
constexpr qint64 kHour = 3'600'000;

RemoteConfig configWithTips(const QStringList &tips)
{
    RemoteConfig config;
    config.tips = tips;
    return config;
}

// The networking core's bookkeeping as the refresh sees it; the test fires announced changes.
class FakeDataVersions final : public RemoteConfigDataVersions {
public:
    // Empty until setLastHeaderMs() is called, which is how the "never heard" row is expressed.
    std::optional<qint64> lastHeaderMs() const override { return m_lastHeaderMs; }
    void setLastHeaderMs(qint64 ms) override { m_lastHeaderMs = ms; }
    // Keeps one handler: a second registration would replace the first, and the counter lets a
    // test notice that it happened.
    void registerConfigHandler(Handler handler) override
    {
        ++registrations;
        m_handler = std::move(handler);
    }
    // Looks at the version alone, so a test marks a change as applied by appending its version
    // text to `applied`.
    bool isApplied(const Refresh &refresh) const override { return applied.contains(refresh.version); }
    // Records the outcome instead of acting on it. The lock pairs with completedCount(), so the
    // count can be polled while a completion is being appended from elsewhere.
    void complete(const Refresh &refresh, bool success) override
    {
        std::lock_guard locker(m_lock);
        completed.append({refresh, success});
    }

    // Runs the handler synchronously on the calling thread, which lets a test choose the
    // announcing thread. The refresh hook must be installed first, because that is what supplies
    // the handler.
    void announce(const Refresh &refresh) { m_handler(refresh); }
    int completedCount() const
    {
        std::lock_guard locker(m_lock);
        return int(completed.size());
    }

    std::optional<qint64> m_lastHeaderMs;
    QStringList applied;
    int registrations = 0;
    QList<QPair<Refresh, bool>> completed;

private:
    Handler m_handler;
    mutable std::mutex m_lock;
};

// A client whose answer arrives after `delay` on the fake clock, or fails.
class ScriptedClient final : public RemoteConfigClient {
public:
    // The request is counted and its language noted before the coroutine can suspend, so both are
    // visible while the answer is still pending. `fails`, `notServed` and the answer fields are
    // read after the delay, so a test may still change them in flight. The language is a by-value
    // parameter and keeps what it was at the start.
    QCoro::Task<Answer> requestConfig(std::optional<QString> language) override
    {
        ++requests;
        requestedLanguages.append(language.value_or(QString()));
        // With no delay the coroutine does not suspend here and finishes without the fake clock
        // moving.
        if (delay > 0ms)
            co_await Async::sleepFor(delay);
        if (notServed)
            throw NotServed();
        if (fails)
            throw std::runtime_error("offline");
        // The third part is a callback that counts when an answer is taken over; dropped answers
        // must leave it uncalled. It captures `this`, so the client has to be alive when it runs.
        co_return Answer{answer, answerHost, [this] { ++recordedApplied; }};
    }
    std::optional<QString> currentLanguage() const override { return language; }
    std::optional<QString> currentHostKey() const override { return host; }

    std::chrono::milliseconds delay = 0ms;
    bool fails = false;
    bool notServed = false;
    RemoteConfig answer = configWithTips({QStringLiteral("按住说话")});
    // Equal to `host` by default, so an untouched client passes the comparison between the
    // answering server and the current one.
    std::optional<QString> answerHost = QStringLiteral("api.velor.test");
    std::optional<QString> language = QStringLiteral("zh-Hans");
    std::optional<QString> host = QStringLiteral("api.velor.test");
    int requests = 0;
    int recordedApplied = 0;
    QStringList requestedLanguages;
};

// A small client that really asks the fake backend for "config", as the backend client does.
class HttpConfigClient final : public RemoteConfigClient {
public:
    explicit HttpConfigClient(QUrl base) : m_base(std::move(base)) {}

    QCoro::Task<Answer> requestConfig(std::optional<QString> language) override
    {
        QNetworkRequest request(m_base.resolved(QUrl(QStringLiteral("config"))));
        // Bypasses any HTTP cache, so that each fetch shows up as a request in the backend's list.
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        // Ten seconds without progress abort the transfer and end the wait below with an error, so
        // a stuck backend cannot hold the coroutine forever.
        request.setTransferTimeout(10000);
        if (language)
            request.setRawHeader("X-Velor-Locale", language->toUtf8());
        // The coroutine frame owns the reply across the suspension and deletes it on each way out,
        // including the throws.
        std::unique_ptr<QNetworkReply> reply(m_manager.get(request));
        co_await reply.get();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Without an HTTP response the status attribute is invalid and converts to 0, so it fails
        // this check as well. A 204 or other success code without a configuration is refused too.
        if (reply->error() != QNetworkReply::NoError || status != 200)
            throw std::runtime_error("config request failed");
        auto config = RemoteConfig::fromData(reply->readAll());
        if (!config)
            throw std::runtime_error("config does not decode");
        // The host comes from the reply's URL rather than from m_base, so it names the server the
        // reply belongs to. The empty last part means there is nothing to call once the answer is
        // applied.
        co_return Answer{std::move(*config), hostKey(reply->url()), {}};
    }
    std::optional<QString> currentLanguage() const override { return QStringLiteral("en"); }
    std::optional<QString> currentHostKey() const override { return hostKey(m_base); }

    static std::optional<QString> hostKey(const QUrl &url)
    {
        if (url.host().isEmpty())
            return std::nullopt;
        QString key = url.host().toLower();
        if (url.port() != -1)
            key += QLatin1Char(':') + QString::number(url.port());
        return key;
    }

private:
    QUrl m_base;
    QNetworkAccessManager m_manager;
};

} // namespace

// The one cached copy of the configuration, its staleness rules and the single fetch shared by
// every refresh path.
class RemoteConfigCacheTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Preferences> m_preferences;
    // Owned here while RemoteConfigDataVersions holds it through a raw pointer; the same goes for
    // the preferences. Both have to be detached before they are destroyed.
    std::unique_ptr<FakeDataVersions> m_versions;

private Q_SLOTS:
    // The cache is reset last, after the new empty preferences are in place, so that the first
    // read in a test comes from them.
    void init()
    {
        m_preferences = Preferences::inMemory();
        Preferences::setStandard(m_preferences.get());
        m_versions = std::make_unique<FakeDataVersions>();
        RemoteConfigDataVersions::setShared(m_versions.get());
        RemoteConfig::resetCacheForTesting();
    }

    // A fetch still running would reach into the next test's state, hence the check at the start.
    // The shared pointers are cleared before the objects behind them are destroyed, otherwise they
    // would dangle between tests.
    void cleanup()
    {
        QVERIFY(!RemoteConfig::fetchInFlight());
        RemoteConfigDataVersions::setShared(nullptr);
        Preferences::setStandard(nullptr);
        RemoteConfig::resetCacheForTesting();
        m_versions.reset();
        m_preferences.reset();
    }

    void storedCopyIsReadOncePerRun()
    {
        const RemoteConfig stored = configWithTips({QStringLiteral("a")});
        // Written straight to the preferences, bypassing storeCached(), to imitate a copy left by
        // an earlier run.
        m_preferences->setValue(RemoteConfig::cacheKey, Json::encode(stored.encode()));
        QVERIFY(!RemoteConfig::cacheLoaded());
        const auto first = RemoteConfig::cached();
        QVERIFY(RemoteConfig::cacheLoaded());
        QVERIFY(first);
        QCOMPARE(*first, stored);
        // Later reads hand out the same snapshot and never go back to the preferences.
        m_preferences->setValue(RemoteConfig::cacheKey, Json::encode(configWithTips({QStringLiteral("b")}).encode()));
        // Compares the pointers, not the values: the same object must come back, so "b" was never
        // decoded.
        QCOMPARE(RemoteConfig::cached().get(), first.get());
        // Reading a stored copy is not a store, so the time of the last store stays empty. The
        // staleness rule relies on this to tell an old copy from one fetched in this run.
        QCOMPARE(RemoteConfig::lastStoredAtMs(), std::nullopt);
    }

    void storedCopyThatDoesNotDecodeCountsAsNone()
    {
        // Valid JSON, but `tips` has to be a list, so decoding fails and cached() is empty.
        m_preferences->setValue(RemoteConfig::cacheKey, QByteArray(R"({"tips":5})"));
        QVERIFY(!RemoteConfig::cached());
        // Read once: a good copy appearing later is not looked at until the next store.
        m_preferences->setValue(RemoteConfig::cacheKey, Json::encode(configWithTips({}).encode()));
        QVERIFY(!RemoteConfig::cached());
        // A value of another kind is no copy either.
        RemoteConfig::resetCacheForTesting();
        // The text itself would decode; it is the string type instead of bytes that makes it count
        // as no copy. The reset before it is needed because the earlier miss is remembered.
        m_preferences->setValue(RemoteConfig::cacheKey, QStringLiteral("{\"tips\":[]}"));
        QVERIFY(!RemoteConfig::cached());
    }

    void everyStoreIsWrittenAndAnnounced()
    {
        FakeTimeScope time;
        NotificationRecorder updates(RemoteConfig::updatedNotification);
        const RemoteConfig config = configWithTips({QStringLiteral("按住说话")});
        RemoteConfig::storeCached(config);
        QCOMPARE(RemoteConfig::lastStoredAtMs(), std::optional<qint64>(time.clock.nowMs()));
        // Moves the clock so that the second store has a different time; without this, a store
        // that skipped the unchanged configuration could not be told from one that ran.
        time.advance(5s);
        RemoteConfig::storeCached(config);
        // Two stores of the same value give two notifications: storing does not compare with the
        // previous copy.
        QCOMPARE(updates.count(), 2);
        QVERIFY(!updates.received().front().object);
        QCOMPARE(RemoteConfig::lastStoredAtMs(), std::optional<qint64>(time.clock.nowMs()));
        QCOMPARE(*RemoteConfig::cached(), config);
        // Checks the persisted bytes as well as the copy in memory, since a later run starts from
        // those bytes.
        const auto data = m_preferences->dataValue(RemoteConfig::cacheKey);
        QVERIFY(data);
        QCOMPARE(RemoteConfig::fromData(*data), std::optional<RemoteConfig>(config));
    }

    // Rows: is a copy cached (and was it stored in this run, how long ago), when were data
    // versions last heard; does the voice action fetch, and is the run forced (noting now as the
    // last time heard).
    void staleness_data()
    {
        QTest::addColumn<bool>("cached");
        QTest::addColumn<qint64>("storedAgoMs"); // min: no store in this run
        QTest::addColumn<qint64>("heardAgoMs");  // min: never heard
        QTest::addColumn<bool>("fetches");
        QTest::addColumn<bool>("forced");
        // The minimum serves as "no value" because negative ages are meaningful here: they place
        // an event in the future.
        const qint64 none = std::numeric_limits<qint64>::min();
        // An empty cache forces the fetch even though versions were heard only 10 s ago, and the
        // time last heard moves to now.
        QTest::newRow("nothing cached") << false << none << 10'000LL << true << true;
        QTest::newRow("heard 10 s ago, stored 1 h ago") << true << kHour << 10'000LL << false << false;
        // A store 7 h old leads to a fetch while one 1 h old does not. This fetch is not forced,
        // so the time last heard stays as it was.
        QTest::newRow("heard 10 s ago, stored 7 h ago") << true << 7 * kHour << 10'000LL << true << false;
        QTest::newRow("heard 10 s ago, no store this run") << true << none << 10'000LL << true << false;
        QTest::newRow("heard 301 s ago, stored 1 min ago") << true << 60'000LL << 301'000LL << true << true;
        // The limit is inclusive: 300,000 ms of silence already forces a fetch, 299,000 ms in the
        // next row does not.
        QTest::newRow("heard exactly 300 s ago") << true << 60'000LL << 300'000LL << true << true;
        QTest::newRow("heard 299 s ago") << true << 60'000LL << 299'000LL << false << false;
        QTest::newRow("never heard") << true << 60'000LL << none << true << true;
        // An hour in the future is entered as -3,600,000, since now - (-3,600,000) lies an hour
        // ahead. Such a time does not count as silence, so the fetch comes from the missing store
        // alone and is not forced.
        QTest::newRow("clock back: heard in the future, no store") << true << none << -kHour << true << false;
        QTest::newRow("clock back: heard and stored in the future") << true << -kHour << -kHour << false << false;
    }

    void staleness()
    {
        QFETCH(bool, cached);
        QFETCH(qint64, storedAgoMs);
        QFETCH(qint64, heardAgoMs);
        QFETCH(bool, fetches);
        QFETCH(bool, forced);
        const qint64 none = std::numeric_limits<qint64>::min();
        FakeTimeScope time;
        const qint64 nowMs = time.clock.nowMs();
        // Gives a copy that is cached but not stored in this run. If the row also has a store
        // time, the store below replaces "old" with "stored".
        if (cached)
            m_preferences->setValue(RemoteConfig::cacheKey, Json::encode(configWithTips({QStringLiteral("old")}).encode()));
        // storeCached() stamps the current time, so the wall clock is set to the wanted moment and
        // back again. For a store 1 h ago it is turned back by 3,600,000 ms; a negative age turns
        // it forward.
        if (storedAgoMs != none) {
            time.clock.setWallMs(nowMs - storedAgoMs);
            RemoteConfig::storeCached(configWithTips({QStringLiteral("stored")}));
            time.clock.setWallMs(nowMs);
        }
        if (heardAgoMs != none)
            m_versions->setLastHeaderMs(nowMs - heardAgoMs);
        // An unforced run must leave this value untouched, including when it is empty.
        const auto heardBefore = m_versions->lastHeaderMs();

        auto client = std::make_shared<ScriptedClient>();
        // The scripted client has no delay here, so the fetch is complete when runTask() returns
        // and the results can be compared at once.
        runTask(refreshRemoteConfigIfStale(client));
        QCOMPARE(client->requests, fetches ? 1 : 0);
        QCOMPARE(m_versions->lastHeaderMs(), forced ? std::optional<qint64>(nowMs) : heardBefore);
        if (fetches)
            QCOMPARE(RemoteConfig::cached()->tips, client->answer.tips);
    }

    // Launch, a voice action, an announced change and a second activation while one fetch runs:
    // the fake backend sees one request.
    void concurrentPathsMakeOneRequest()
    {
        FakeBackend backend;
        if (!backend.isRunning())
            QSKIP("the fake backend did not start (needs /usr/bin/python3 with aiohttp)");
        // The 300 ms keep the first fetch in flight while the other triggers are issued below.
        // They pass in the backend process, so the fake clock does not shorten them.
        backend.respond(QStringLiteral("GET"), QStringLiteral("/config"),
                        {{"delayMs", 300}, {"json", {{"tips", {"说话"}}, {"googleSignIn", true}}}});
        FakeTimeScope time;
        NotificationRecorder updates(RemoteConfig::updatedNotification);
        auto client = std::make_shared<HttpConfigClient>(backend.baseUrl());
        installRemoteConfigRefreshHook(client);
        QCOMPARE(m_versions->registrations, 1);

        // The fetch is already marked as in flight when spawn() returns, without the event loop
        // having run. The later triggers depend on finding it.
        Async::spawn(refreshRemoteConfigNow(client), "launch");
        QVERIFY(RemoteConfig::fetchInFlight());
        Async::spawn(refreshRemoteConfigIfStale(client), "voice action"); // forced: nothing cached
        // The voice action notes the time as soon as it decides to force, even though it then
        // joins the running fetch instead of sending a request.
        QCOMPARE(m_versions->lastHeaderMs(), std::optional<qint64>(time.clock.nowMs()));
        const RemoteConfigDataVersions::Refresh refresh{QStringLiteral("config"), QStringLiteral("42"),
                                                        *HttpConfigClient::hostKey(backend.baseUrl()), std::nullopt};
        // Announces from a thread other than the test's, so the handler has to cope with a foreign
        // thread. Joining at once keeps the captured references valid and puts the announcement
        // before the next trigger.
        std::thread responseThread([&] { m_versions->announce(refresh); });
        responseThread.join();
        Async::spawn(refreshRemoteConfigNow(client), "activation");

        // Waits for both conditions because the end of the fetch and the completion of the
        // announced change are separate events. The wait also runs the event loop that delivers
        // them.
        QTRY_VERIFY_WITH_TIMEOUT(!RemoteConfig::fetchInFlight() && m_versions->completedCount() == 1, 10000);
        const auto requests = backend.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.front().path, QStringLiteral("/config"));
        QCOMPARE(requests.front().headers.value(QStringLiteral("x-velor-locale")), QStringLiteral("en"));
        QCOMPARE(updates.count(), 1);
        const auto cached = RemoteConfig::cached();
        QVERIFY(cached);
        QCOMPARE(cached->tips, QStringList{QStringLiteral("说话")});
        QCOMPARE(cached->googleSignIn, std::optional<bool>(true));
        // The backend's JSON has no language; "en" is the language the client asked with, written
        // into the stored copy.
        QCOMPARE(cached->localizedLanguage, std::optional<QString>(QStringLiteral("en")));
        // The announced change is completed as unsuccessful even though the shared fetch stored a
        // configuration.
        QCOMPARE(m_versions->completed.front(), qMakePair(refresh, false));
    }

    // What happens to an answer when the world changed while it was on its way.
    void answerChecks_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("stored");
        QTest::newRow("nothing changed") << "" << true;
        QTest::newRow("UI language changed") << "language" << false;
        QTest::newRow("server changed") << "server" << false;
        QTest::newRow("answer from another server") << "answer host" << false;
        // Two missing hosts compare as equal, so the answer is kept.
        QTest::newRow("no host on either side") << "no hosts" << true;
        QTest::newRow("request failed") << "fails" << false;
    }

    void answerChecks()
    {
        QFETCH(QString, change);
        QFETCH(bool, stored);
        FakeTimeScope time;
        NotificationRecorder updates(RemoteConfig::updatedNotification);
        auto client = std::make_shared<ScriptedClient>();
        client->delay = 1s;
        client->answer.localizedLanguage = QStringLiteral("ja"); // the server's own value is replaced
        client->fails = change == QLatin1String("fails");
        // Same name, but with a port: the key differs, so it counts as another server.
        if (change == QLatin1String("answer host"))
            client->answerHost = QStringLiteral("api.velor.test:8443");
        if (change == QLatin1String("no hosts"))
            client->answerHost = client->host = std::nullopt;

        // The call runs up to the client's delay and has by then taken the language and host it
        // will compare with. The changes below therefore happen during the request; moved above
        // this line, they would simply be part of it.
        auto task = fetchRemoteConfig(client);
        if (change == QLatin1String("language"))
            client->language = QStringLiteral("en");
        if (change == QLatin1String("server"))
            client->host = QStringLiteral("staging.velor.test");
        // Ends the client's 1 s delay; the task can then run to its end below.
        time.advance(1s);
        const auto result = runTask(std::move(task));

        // Holds in every row, also when the language changes, because the request had already gone
        // out with "zh-Hans".
        QCOMPARE(client->requestedLanguages, QStringList{QStringLiteral("zh-Hans")});
        // A failed or outdated answer comes back as an empty result rather than as an exception,
        // and leaves cache, preferences, notifications and the applied callback untouched.
        QCOMPARE(bool(result), stored);
        QCOMPARE(bool(RemoteConfig::cached()), stored);
        QCOMPARE(updates.count(), stored ? 1 : 0);
        QCOMPARE(client->recordedApplied, stored ? 1 : 0);
        QCOMPARE(m_preferences->contains(RemoteConfig::cacheKey), stored);
        if (stored)
            QCOMPARE(result->localizedLanguage, std::optional<QString>(QStringLiteral("zh-Hans")));
    }

    void twoEqualFetchesGiveTwoNotifications()
    {
        FakeTimeScope time;
        NotificationRecorder updates(RemoteConfig::updatedNotification);
        auto client = std::make_shared<ScriptedClient>();
        runTask(refreshRemoteConfigNow(client));
        const auto first = RemoteConfig::cached();
        // The second call fetches although the first has just stored: this entry point does not
        // apply the staleness rule. An equal result is stored, announced and reported as applied
        // all over again.
        runTask(refreshRemoteConfigNow(client));
        QCOMPARE(client->requests, 2);
        QCOMPARE(updates.count(), 2);
        QCOMPARE(client->recordedApplied, 2);
        QCOMPARE(*RemoteConfig::cached(), *first);
    }

    void failedFetchKeepsTheCopyAndClearsTheFlight()
    {
        FakeTimeScope time;
        // Stored before the recorder exists, so its notification is not among those counted below.
        RemoteConfig::storeCached(configWithTips({QStringLiteral("kept")}));
        NotificationRecorder updates(RemoteConfig::updatedNotification);
        auto client = std::make_shared<ScriptedClient>();
        client->fails = true;
        client->delay = 1s;
        auto task = refreshRemoteConfigNow(client);
        QVERIFY(RemoteConfig::fetchInFlight());
        time.advance(1s);
        runTask(std::move(task));
        // If the failure left the flight marked, the retry below would join a dead fetch and send
        // no request.
        QVERIFY(!RemoteConfig::fetchInFlight());
        QCOMPARE(updates.count(), 0);
        QCOMPARE(RemoteConfig::cached()->tips, QStringList{QStringLiteral("kept")});
        // The next trigger simply tries again.
        client->fails = false;
        auto retry = refreshRemoteConfigNow(client);
        // The client still has its 1 s delay, so the retry needs the clock moved once more.
        time.advance(1s);
        runTask(std::move(retry));
        QCOMPARE(client->requests, 2);
        QCOMPARE(updates.count(), 1);
    }

    // A server without a configuration is a normal state: the copy stays, and the run says so in
    // one info line, however often it asks (the only test here whose server has none).
    void aServerWithoutConfigurationIsOneInfoLine()
    {
        FakeTimeScope time;
        RemoteConfig::storeCached(configWithTips({QStringLiteral("kept")}));
        auto client = std::make_shared<ScriptedClient>();
        client->notServed = true;
        TestHelpers::LogCapture logs;
        runTask(refreshRemoteConfigNow(client));
        runTask(refreshRemoteConfigNow(client));
        QCOMPARE(client->requests, 2);
        QCOMPARE(RemoteConfig::cached()->tips, QStringList{QStringLiteral("kept")});
        QStringList warnings;
        QStringList infos;
        // The log may hold lines from other parts, so only those with the configuration prefix are
        // sorted by level. Debug lines are ignored.
        for (const auto &line : logs.lines()) {
            if (!line.message.startsWith(QStringLiteral("MAC-CONFIG")))
                continue;
            if (line.type == QtWarningMsg || line.type == QtCriticalMsg)
                warnings.append(line.message);
            else if (line.type == QtInfoMsg)
                infos.append(line.message);
        }
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
        QCOMPARE(infos, QStringList{QStringLiteral("MAC-CONFIG none on the server, the built-in configuration is in use")});
    }

    // Rows: the announced change, whether it leads to a fetch. It is always completed, unsuccessfully.
    void announcedChanges_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<bool>("clientGone");
        QTest::addColumn<bool>("fetches");
        QTest::newRow("new version for this server") << "api.velor.test" << false << false << true;
        QTest::newRow("another server") << "old.velor.test" << false << false << false;
        QTest::newRow("already applied") << "api.velor.test" << true << false << false;
        QTest::newRow("client gone") << "api.velor.test" << false << true << false;
    }

    void announcedChanges()
    {
        QFETCH(QString, host);
        QFETCH(bool, applied);
        QFETCH(bool, clientGone);
        QFETCH(bool, fetches);
        FakeTimeScope time;
        auto client = std::make_shared<ScriptedClient>();
        installRemoteConfigRefreshHook(client);
        // The same version as in the change announced below, so isApplied() is true for it.
        if (applied)
            m_versions->applied << QStringLiteral("7");
        // Taken after the hook is installed, so that the comparison covers the announced change
        // alone.
        const int requestsBefore = client->requests;
        // Lets the test look at the client without keeping it alive. In the "client gone" row the
        // reset drops the test's own reference; if that was the last one, the request count is not
        // checked and the empty cache shows that nothing was fetched.
        std::weak_ptr<ScriptedClient> watch = client;
        if (clientGone)
            client.reset();

        m_versions->announce({QStringLiteral("config"), QStringLiteral("7"), host, QStringLiteral("6")});
        QCOMPARE(m_versions->completedCount(), 0); // handed over, not handled on the announcing thread
        // Runs the event loop until the handed-over work has finished. The change is completed
        // even in the rows that do not fetch.
        QTRY_COMPARE(m_versions->completedCount(), 1);
        QVERIFY(!m_versions->completed.front().second);
        if (auto alive = watch.lock())
            QCOMPARE(alive->requests - requestsBefore, fetches ? 1 : 0);
        QCOMPARE(bool(RemoteConfig::cached()), fetches);
    }

    void keyboardRule_data()
    {
        QTest::addColumn<qint64>("nowMs");
        QTest::addColumn<qint64>("lastMs");
        QTest::addColumn<bool>("refresh");
        const qint64 max = std::numeric_limits<qint64>::max();
        const qint64 min = std::numeric_limits<qint64>::min();
        // The limit is 6 h, that is 6 * 3,600,000 = 21,600,000 ms, and it is inclusive: 21,600,000
        // - 1 is one short, and the next row reaches it exactly.
        QTest::newRow("difference 21,599,999") << 21'600'000LL << 1LL << false;
        QTest::newRow("difference 21,600,000") << 21'600'001LL << 1LL << true;
        // The difference is a mere 5 ms, but a last time of zero or below means there was no
        // refresh yet.
        QTest::newRow("never refreshed") << 5LL << 0LL << true;
        QTest::newRow("negative last") << 5LL << -3LL << true;
        // A last time ahead of now, as after the clock was set back, refreshes instead of waiting
        // for the clock to catch up.
        QTest::newRow("last in the future") << 1LL << 5LL << true;
        QTest::newRow("just refreshed") << 1'767'225'600'000LL << 1'767'225'600'000LL << false;
        QTest::newRow("extremes, no overflow") << max << 1LL << true;
        // Here and in the next row now - last does not fit into 64 bits, so these cases have to be
        // decided before anything is subtracted: the last time lies after now in the first and is
        // negative in the second.
        QTest::newRow("minimum now") << min << max << true;
        QTest::newRow("minimum last") << max << min << true;
    }

    void keyboardRule()
    {
        QFETCH(qint64, nowMs);
        QFETCH(qint64, lastMs);
        QFETCH(bool, refresh);
        QCOMPARE(KeyboardRemoteConfigRefresh::shouldRefresh(nowMs, lastMs), refresh);
        // Pins the preferences key: under a changed name, the time saved earlier would no longer
        // be found.
        QCOMPARE(KeyboardRemoteConfigRefresh::defaultsKey, QStringLiteral("velor.keyboard.configRefreshMs"));
    }
};

VELOR_TEST(RemoteConfigCacheTest)
#include "RemoteConfigCacheTest.moc"
