// The application's own environment and the data versions a backend announces: the launch's
// backend client and the configuration refresh share one bookkeeping, kept in the preferences.

#include "app/LinuxAppEnvironment.h"
#include "backend/MacBackendClientHandle.h"
#include "backend/MacBackendConfigClient.h"
#include "network/SyncVersions.h"
#include "remoteconfig/RemoteConfigDataVersions.h"
#include "remoteconfig/RemoteConfigRefresh.h"

#include "support/FakeBackend.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include "platform/preferences/Preferences.h"

#include <QScopeGuard>
#include <QtTest>

namespace {

const QString kAppliedKey = QStringLiteral("velor.sync.applied");

std::optional<QString> appliedConfig(const Preferences &preferences, const QString &host)
{
    const auto hosts = preferences.dictionaryValue(kAppliedKey);
    if (!hosts || !hosts->count(host) || !hosts->at(host).toDictionary())
        return std::nullopt;
    const auto &domains = *hosts->at(host).toDictionary();
    const auto config = domains.find(QStringLiteral("config"));
    return config == domains.end() ? std::nullopt : config->second.toString();
}

} // namespace

class LaunchDataVersionsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;

private Q_SLOTS:
    void initTestCase()
    {
        m_backend = std::make_unique<FakeBackend>();
        if (!m_backend->isRunning())
            QSKIP("the fake backend did not start (python3-aiohttp missing?)");
    }
    void cleanupTestCase() { m_backend.reset(); }

    // A response of the launch's client announces a new "config" version: the refresh hears it,
    // fetches, and the applied version is in the standard preferences of the next run.
    void announcedConfigVersionIsRecordedForTheNextRun()
    {
        TestHelpers::TemporaryHome home;
        const QString standardPath = home.filePath(QStringLiteral("standard.json"));
        auto standard = Preferences::openFile(standardPath);
        auto group = Preferences::inMemory();
        Preferences::setStandard(standard.get());
        Preferences::setGroup(group.get());
        SyncVersions::reset();
        const auto restore = qScopeGuard([] {
            RemoteConfigDataVersions::setShared(nullptr);
            SyncVersions::reset();
            Preferences::setStandard(nullptr);
            Preferences::setGroup(nullptr);
        });

        const Json::Value announcing = {{"X-Velor-Sync", "config=7, me=3"}};
        m_backend->respond(QStringLiteral("GET"), QStringLiteral("/me/usage/daily"),
                           {{"json", {{"days", Json::Value::array()}}}, {"headers", announcing}});
        m_backend->respond(QStringLiteral("GET"), QStringLiteral("/config"),
                           {{"json", {{"tips", {"按住说话"}}}}, {"headers", announcing}});
        const QString host = SyncVersions::hostKey(m_backend->baseUrl()).value();
        {
            LinuxAppEnvironment environment;
            const auto client = environment.makeBackendClient([this] { return m_backend->baseUrl(); },
                                                              [] { return QStringLiteral("launch-session"); });
            auto *handle = dynamic_cast<MacBackendClientHandle *>(client.get());
            QVERIFY(handle);
            // What the voice session does when it starts: the refresh hook over the app's client.
            const auto configClient = std::make_shared<MacBackendConfigClient>(&handle->client);
            installRemoteConfigRefreshHook(configClient);

            QVERIFY(TestHelpers::runTask(handle->client.fetchDailyUsage(7)));
            QCOMPARE(RemoteConfigDataVersions::shared().lastHeaderMs(),
                     std::optional<qint64>(SyncVersions::lastHeaderDate()->toMSecsSinceEpoch()));
            QVERIFY(QTest::qWaitFor([&] { return appliedConfig(*standard, host).has_value(); }, 10000));
            QCOMPARE(appliedConfig(*standard, host), std::optional<QString>(QStringLiteral("7")));
            QVERIFY(!group->contains(kAppliedKey));
        }
        Preferences::setStandard(nullptr);
        standard.reset(); // written to its file

        const auto nextRun = Preferences::openFile(standardPath);
        QCOMPARE(appliedConfig(*nextRun, host), std::optional<QString>(QStringLiteral("7")));
    }
};

VELOR_TEST(LaunchDataVersionsTest)
#include "LaunchDataVersionsTest.moc"
