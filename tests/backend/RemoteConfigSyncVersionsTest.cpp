/*
 * Shows that the interface through which the configuration refresh sees data versions and
 * SyncVersions work on the same state. Each test starts with new in-memory preferences, reset
 * versions and a freshly installed interface, and cleanup undoes this. The tests change a value on
 * one side and read it on the other, or feed in a response with a version header and watch the
 * handler.
 */
#include "backend/RemoteConfigSyncVersions.h"

#include "network/SyncVersions.h"
#include "platform/preferences/Preferences.h"

#include "support/TestRegistry.h"

#include <QtTest>

// The configuration refresh's data-version interface, once installed, is SyncVersions itself.
class RemoteConfigSyncVersionsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Preferences> m_standard;
    // Owned here, while Preferences is given plain pointers; cleanup has to clear those before the
    // stores are replaced.
    std::unique_ptr<Preferences> m_group;

private Q_SLOTS:
    void init()
    {
        // The stores must be set before the reset and the installation, which then start from
        // empty preferences.
        m_standard = Preferences::inMemory();
        m_group = Preferences::inMemory();
        Preferences::setStandard(m_standard.get());
        Preferences::setGroup(m_group.get());
        SyncVersions::reset();
        RemoteConfigSyncVersions::install();
    }
    void cleanup()
    {
        RemoteConfigDataVersions::setShared(nullptr);
        SyncVersions::reset();
        Preferences::setStandard(nullptr);
        Preferences::setGroup(nullptr);
    }

    void lastHeaderTimeIsShared()
    {
        RemoteConfigDataVersions &versions = RemoteConfigDataVersions::shared();
        QCOMPARE(versions.lastHeaderMs(), std::optional<qint64>());
        // Written through the interface and read from SyncVersions, then the other way round,
        // always in milliseconds since 1970.
        versions.setLastHeaderMs(1'767'225'600'123);
        QCOMPARE(SyncVersions::lastHeaderDate(), std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(1'767'225'600'123, Qt::UTC)));
        SyncVersions::setLastHeaderDate(QDateTime::fromMSecsSinceEpoch(42, Qt::UTC));
        QCOMPARE(versions.lastHeaderMs(), std::optional<qint64>(42));
    }

    // The handler hears "config" changes only, with the bookkeeping in the standard preferences;
    // completing a change records it as applied there.
    void configChangesReachTheHandler()
    {
        RemoteConfigDataVersions &versions = RemoteConfigDataVersions::shared();
        QList<RemoteConfigDataVersions::Refresh> heard;
        versions.registerConfigHandler([&heard](const RemoteConfigDataVersions::Refresh &refresh) { heard.append(refresh); });

        // The host is given in capitals and with a port: the change must name
        // api.example.com:8443, in lower case, with the port but without the path.
        const HTTPResponse response(QUrl(QStringLiteral("https://API.example.com:8443/me")), 200,
                                    {{"X-Velor-Sync", "config=42, me=7, dict=3"}});
        SyncVersions::ingest(response, QDateTime::fromMSecsSinceEpoch(1'000'000, Qt::UTC));
        // Three versions are in the header, but "me" and "dict" do not reach this handler.
        QCOMPARE(heard.size(), 1);
        const RemoteConfigDataVersions::Refresh expected{QStringLiteral("config"), QStringLiteral("42"),
                                                         QStringLiteral("api.example.com:8443"), std::nullopt};
        QCOMPARE(heard.first(), expected);
        QCOMPARE(versions.lastHeaderMs(), std::optional<qint64>(1'000'000));
        QVERIFY(m_standard->contains(QStringLiteral("velor.sync.pending")));
        QVERIFY(m_standard->contains(QStringLiteral("velor.sync.attempts.app")));
        QVERIFY(!m_group->contains(QStringLiteral("velor.sync.pending")));

        QVERIFY(!versions.isApplied(expected));
        versions.complete(expected, true);
        QVERIFY(versions.isApplied(expected));
        QVERIFY(m_standard->contains(QStringLiteral("velor.sync.applied")));

        // An empty handler ends the registration.
        versions.registerConfigHandler({});
        // A new version from another host would be a change to report, so the unchanged count
        // shows that the handler is gone.
        SyncVersions::ingest(HTTPResponse(QUrl(QStringLiteral("https://other.example.com/")), 200, {{"X-Velor-Sync", "config=43"}}),
                             QDateTime::fromMSecsSinceEpoch(2'000'000, Qt::UTC));
        QCOMPARE(heard.size(), 1);
    }
};

VELOR_TEST(RemoteConfigSyncVersionsTest)
#include "RemoteConfigSyncVersionsTest.moc"
