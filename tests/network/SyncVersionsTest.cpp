/*
 * Checks the bookkeeping that turns versions announced in the x-velor-sync response header into
 * Refresh requests. A response goes in through ingest(), the registered handler receives a Refresh
 * for a watched domain that has changed, and complete() or recordApplied() settles it.
 * SyncVersions keeps its state in static form, so it is reset around each test, and its stored
 * dictionaries go to in-memory Preferences that the tests read back directly. Time comes from a
 * fake clock, which lets the retry interval pass without waiting.
 */
#include "network/SyncVersions.h"

#include "fakes/FakeTime.h"
#include "support/TestRegistry.h"

#include "platform/preferences/Preferences.h"

#include <QtTest>

#include <thread>

using namespace std::chrono_literals;
using Refresh = SyncVersions::Refresh;

namespace {

// The host is written with capitals on purpose; kHost is the key it must be filed under, in lower
// case and with the port.
const QUrl kServer(QStringLiteral("https://API.velor.example:8443/v1/me/quota"));
const QString kHost = QStringLiteral("api.velor.example:8443");

// Builds a JSON response that carries the given sync header. A test replaces the URL when it needs
// another server or one without a host.
HTTPResponse announcing(const QByteArray &header, const QUrl &url = kServer, int status = 200)
{
    return HTTPResponse(url, status, {{"Content-Type", "application/json"}, {"x-velor-sync", header}});
}

} // namespace

class SyncVersionsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Preferences> m_storage;
    // SyncVersions and Preferences are handed raw pointers to these two stores, so both must live
    // until cleanup() has withdrawn them.
    std::unique_ptr<Preferences> m_group;
    QList<Refresh> m_refreshes;

    // The handler only notes the Refresh. It therefore stays in flight until the test itself calls
    // complete() for it.
    void registerWatching(QSet<QString> watched)
    {
        SyncVersions::setRegistration(m_storage.get(), SyncVersions::StorageTag::app, std::move(watched),
                                      [this](const Refresh &refresh) { m_refreshes.append(refresh); });
    }

private Q_SLOTS:
    void init()
    {
        // Comes first so that no registration still points at the old store when the next line
        // replaces it.
        SyncVersions::reset();
        m_storage = Preferences::inMemory();
        m_group = Preferences::inMemory();
        Preferences::setGroup(m_group.get());
        m_refreshes.clear();
    }

    void cleanup()
    {
        // Withdraws the registration and, below, the group pointer while the stores still exist;
        // the state is static and would otherwise carry over into other tests.
        SyncVersions::reset();
        Preferences::setGroup(nullptr);
    }

    void hostKey_data()
    {
        QTest::addColumn<std::optional<QUrl>>("url");
        QTest::addColumn<std::optional<QString>>("key");
        QTest::newRow("no URL") << std::optional<QUrl>() << std::optional<QString>();
        QTest::newRow("host lower-cased") << std::optional(QUrl("https://API.Velor.ai/config")) << std::optional<QString>("api.velor.ai");
        QTest::newRow("explicit port") << std::optional(QUrl("http://127.0.0.1:8080/")) << std::optional<QString>("127.0.0.1:8080");
        // A port that is written out stays in the key even if it is the scheme's default, so
        // velor.ai:443 and velor.ai are separate keys.
        QTest::newRow("default port written out") << std::optional(QUrl("https://velor.ai:443/")) << std::optional<QString>("velor.ai:443");
        // Without a host there is no key, and so nothing to file versions under; ingest() relies
        // on this for the file URL tested further down.
        QTest::newRow("no host") << std::optional(QUrl("file:///tmp/x")) << std::optional<QString>();
        QTest::newRow("relative") << std::optional(QUrl("me/quota")) << std::optional<QString>();
    }

    void hostKey()
    {
        QFETCH(std::optional<QUrl>, url);
        QFETCH(std::optional<QString>, key);
        QCOMPARE(SyncVersions::hostKey(url), key);
    }

    void parseHeader_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QStringList>("pairs"); // "domain=version", sorted by domain
        QTest::newRow("commas") << "config=42,me=7,dict=a1b2" << QStringList{"config=42", "dict=a1b2", "me=7"};
        // Commas and semicolons both separate pairs, and spaces around names and versions are
        // dropped.
        QTest::newRow("semicolons and spaces") << " config = 42 ; me=7 ,dict=x" << QStringList{"config=42", "dict=x", "me=7"};
        QTest::newRow("unknown domain ignored") << "config=1,quota=9" << QStringList{"config=1"};
        QTest::newRow("empty version") << "config=,me=3" << QStringList{"me=3"};
        // Only outer spaces are trimmed. One inside the version discards the pair; it is not
        // shortened to "4".
        QTest::newRow("version with a space") << "config=4 2" << QStringList{};
        QTest::newRow("no equals") << "config" << QStringList{};
        QTest::newRow("later pair wins") << "me=1,me=2" << QStringList{"me=2"};
        QTest::newRow("empty") << "" << QStringList{};
    }

    void parseHeader()
    {
        QFETCH(QString, header);
        QFETCH(QStringList, pairs);
        QStringList parsed;
        // Appends in iteration order, so parseHeader() must also yield the domains sorted: the
        // first row's config, me, dict has to come out as config, dict, me.
        for (const auto &[domain, version] : SyncVersions::parseHeader(header))
            parsed.append(domain + QLatin1Char('=') + version);
        QCOMPARE(parsed, pairs);
    }

    // One Refresh per announced change of a watched domain; none while it is in flight or within
    // 60 s of the last attempt; again after a failed completion once the minute is over; none once
    // the version is applied.
    void refreshesFollowAnnouncedChanges()
    {
        FakeTimeScope time;
        // Only config is watched. The me=5 announced next must lead to no Refresh, yet it shows up
        // among the pending versions later.
        registerWatching({QStringLiteral("config")});

        SyncVersions::ingest(announcing("config=1, me=5"), time.clock.now());
        // The fields are domain, announced version, host key and the version applied before, which
        // does not exist yet.
        QCOMPARE(m_refreshes, (QList<Refresh>{{"config", "1", kHost, std::nullopt}}));
        QCOMPARE(SyncVersions::lastHeaderDate(), time.clock.now());

        SyncVersions::ingest(announcing("config=1"), time.clock.now()); // in flight
        // A failed completion ends the flight but keeps the time of the attempt, so from here on
        // it is the minute's wait that holds the next Refresh back.
        SyncVersions::complete(m_refreshes.last(), false);
        time.clock.advance(30s);
        SyncVersions::ingest(announcing("config=1"), time.clock.now()); // attempted 30 s ago
        QCOMPARE(m_refreshes.size(), 1);

        // 30 s and 31 s make 61 s since the attempt, just past the limit of 60.
        time.clock.advance(31s);
        SyncVersions::ingest(announcing("config=1"), time.clock.now());
        QCOMPARE(m_refreshes.size(), 2);
        QVERIFY(!SyncVersions::isApplied(m_refreshes.last()));

        // The fetch records what its own response announces, then the hook ends the Refresh.
        QVERIFY(SyncVersions::recordApplied(announcing("config=1"), QStringLiteral("config")));
        QVERIFY(SyncVersions::isApplied(m_refreshes.last()));
        // Reporting failure after recordApplied() does not take the applied version back.
        SyncVersions::complete(m_refreshes.last(), false);
        // Moves well past the minute, so that the applied version is the only thing left that can
        // prevent another Refresh.
        time.clock.advance(120s);
        SyncVersions::ingest(announcing("config=1"), time.clock.now());
        QCOMPARE(m_refreshes.size(), 2);

        SyncVersions::ingest(announcing("config=2"), time.clock.now());
        QCOMPARE(m_refreshes.size(), 3);
        // The last field now holds "1", the version that config=2 is to replace.
        QCOMPARE(m_refreshes.last(), (Refresh{"config", "2", kHost, QStringLiteral("1")}));

        // Another server is bookkept on its own.
        SyncVersions::ingest(announcing("config=1", QUrl("https://other.example/x")), time.clock.now());
        // The same config=1 is already applied on the first server, but versions are kept per
        // host, so this one still needs its own Refresh.
        QCOMPARE(m_refreshes.size(), 4);
        QCOMPARE(m_refreshes.last().host, QStringLiteral("other.example"));

        // What the bookkeeping keeps, and where.
        const auto applied = m_storage->dictionaryValue(QStringLiteral("velor.sync.applied"));
        QVERIFY(applied);
        // Still "1", because the Refresh for version 2 has been handed out but not completed.
        QCOMPARE(applied->at(kHost), PreferenceValue(PreferenceValue::Dictionary{{"config", "1"}}));
        const auto pending = m_storage->dictionaryValue(QStringLiteral("velor.sync.pending"));
        // me=5 came only with the first response. Later headers that leave a domain out do not
        // remove its pending version.
        QCOMPARE(pending->at(kHost), PreferenceValue(PreferenceValue::Dictionary{{"config", "2"}, {"me", "5"}}));
        const auto attempts = m_storage->dictionaryValue(QStringLiteral("velor.sync.attempts.app"));
        // Attempts are filed per host and domain, joined by a bar, as seconds since 1970. The
        // clock has not moved since config=2 was handed out, so the stored time equals the present
        // one.
        QCOMPARE(attempts->at(kHost + QStringLiteral("|config")), PreferenceValue(time.clock.nowSecondsSince1970()));
        // With a registration in place the books go to its store, and the group suite stays
        // untouched.
        QVERIFY(m_group->keys().isEmpty());

        // A successful completion records the version and clears its pending entry.
        SyncVersions::complete(m_refreshes[2], true);
        QVERIFY(SyncVersions::isApplied(m_refreshes[2]));
        // Only config leaves the pending list; me, which nobody fetched, remains.
        QCOMPARE(m_storage->dictionaryValue(QStringLiteral("velor.sync.pending"))->at(kHost),
                 PreferenceValue(PreferenceValue::Dictionary{{"me", "5"}}));
    }

    // An attempt time in the future (the clock went back) does not hold a Refresh back.
    void attemptInTheFutureCountsAsNone()
    {
        FakeTimeScope time;
        registerWatching({QStringLiteral("config")});
        SyncVersions::ingest(announcing("config=1"), time.clock.now());
        // Ends the flight, so that only the stored attempt time could still hold the next Refresh
        // back.
        SyncVersions::complete(m_refreshes.last(), false);
        // Puts the clock back by 3,600,000 ms, one hour, so the attempt now lies 3600 s ahead. A
        // plain "less than 60 s elapsed" test would see -3600 and block for more than an hour.
        time.clock.setWallMs(time.clock.nowMs() - 3'600'000);
        SyncVersions::ingest(announcing("config=1"), time.clock.now());
        QCOMPARE(m_refreshes.size(), 2);
    }

    // Responses that announce nothing usable change nothing.
    void nothingUsableAnnounced()
    {
        FakeTimeScope time;
        registerWatching({QStringLiteral("config")});
        // The four calls cover no response, no sync header, only an unknown domain, and a URL that
        // gives no host key.
        SyncVersions::ingest(std::nullopt, time.clock.now());
        SyncVersions::ingest(HTTPResponse(kServer, 200), time.clock.now());
        SyncVersions::ingest(announcing("quota=3"), time.clock.now());
        SyncVersions::ingest(announcing("config=1", QUrl("file:///x")), time.clock.now());
        QVERIFY(m_refreshes.isEmpty());
        QCOMPARE(SyncVersions::lastHeaderDate(), std::nullopt);
        QVERIFY(!SyncVersions::recordApplied(std::nullopt, QStringLiteral("config")));
        // The header is valid but does not name config, so nothing is recorded, for me either, as
        // the empty store below confirms.
        QVERIFY(!SyncVersions::recordApplied(announcing("me=1"), QStringLiteral("config")));
        QVERIFY(m_storage->keys().isEmpty());
    }

    // Without a registration nothing is handed out and the applied versions live in the group suite.
    void unregisteredKeepsBookInTheGroupSuite()
    {
        FakeTimeScope time;
        // Both versions become pending first; recording config as applied then removes it from
        // that list and leaves dict.
        SyncVersions::ingest(announcing("config=1,dict=9"), time.clock.now());
        QVERIFY(SyncVersions::recordApplied(announcing("config=1"), QStringLiteral("config")));
        QCOMPARE(m_group->dictionaryValue(QStringLiteral("velor.sync.applied"))->at(kHost),
                 PreferenceValue(PreferenceValue::Dictionary{{"config", "1"}}));
        QCOMPARE(m_group->dictionaryValue(QStringLiteral("velor.sync.pending"))->at(kHost),
                 PreferenceValue(PreferenceValue::Dictionary{{"dict", "9"}}));
        QVERIFY(SyncVersions::isApplied({"config", "1", kHost, std::nullopt}));
        // This store was never registered, so nothing may reach it.
        QVERIFY(m_storage->keys().isEmpty());
        QCOMPARE(SyncVersions::lastHeaderDate(), time.clock.now());
    }

    // The default watch list is every known domain.
    void defaultWatchListIsEveryDomain()
    {
        FakeTimeScope time;
        // The keyboard tag ends the name under which attempts are stored, so attempts under
        // different tags are kept apart, while the names for applied and pending versions in the
        // tests above carry no tag.
        SyncVersions::setRegistration(m_storage.get(), SyncVersions::StorageTag::keyboard,
                                      {SyncVersions::scopes.begin(), SyncVersions::scopes.end()},
                                      [this](const Refresh &refresh) { m_refreshes.append(refresh); });
        // Announced in an order that differs from the known one, so the check on the first Refresh
        // shows that the header's order does not matter.
        SyncVersions::ingest(announcing("dict=3;me=2;config=1"), time.clock.now());
        QCOMPARE(m_refreshes.size(), 3);
        QCOMPARE(m_refreshes[0].domain, QStringLiteral("config")); // in the order of the known domains
        QVERIFY(m_storage->contains(QStringLiteral("velor.sync.attempts.keyboard")));
    }

    // A handler may come straight back into SyncVersions, on this thread or another.
    void handlerMayReenter()
    {
        FakeTimeScope time;
        const QDateTime now = time.clock.now();
        bool ran = false;
        SyncVersions::setRegistration(m_storage.get(), SyncVersions::StorageTag::app, {QStringLiteral("config")},
                                      [&](const Refresh &refresh) {
                                          // Calls back in from within the handler. If SyncVersions
                                          // held an ordinary lock while calling it, this line
                                          // would hang.
                                          QVERIFY(!SyncVersions::isApplied(refresh));
                                          // The same version is in flight at this point, so this
                                          // nested call does not invoke the handler again.
                                          SyncVersions::ingest(announcing("config=1"), now);
                                          // Joining a second thread here is the stricter case:
                                          // even a recursive lock held by the outer ingest() would
                                          // block that thread, and join() would never return.
                                          std::thread([&] {
                                              (void)SyncVersions::lastHeaderDate();
                                              SyncVersions::complete(refresh, true);
                                          }).join();
                                          QVERIFY(SyncVersions::isApplied(refresh));
                                          // A failed QVERIFY in the handler returns from the
                                          // lambda only, so this flag also proves that the handler
                                          // got to its end.
                                          ran = true;
                                      });
        SyncVersions::ingest(announcing("config=1"), now);
        // Checked without running an event loop, which means the handler must be called inside
        // ingest() itself.
        QVERIFY(ran);
    }
};

// The moc source of the test class follows here for the same reason as in the other test files.
VELOR_TEST(SyncVersionsTest)
#include "SyncVersionsTest.moc"
