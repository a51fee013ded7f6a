// The data versions a backend announces, as the running program keeps them: the real `velor`
// program (tests/support LaunchedVelor) against the fake backend, whose answers announce a new
// "config" version. The launch records it in the standard preferences, and the next launch starts
// from it.

#include "network/SyncVersions.h"

#include "support/LaunchedVelor.h"
#include "support/TestRegistry.h"

#include "platform/preferences/Preferences.h"

#include <QtTest>

#include <memory>

namespace {

// The "config" version applied for `host` in a preferences file, as the program keeps it.
std::optional<QString> appliedConfig(const Preferences &preferences, const QString &host)
{
    const auto hosts = preferences.dictionaryValue(QStringLiteral("velor.sync.applied"));
    if (!hosts || !hosts->count(host) || !hosts->at(host).toDictionary())
        return std::nullopt;
    const auto &domains = *hosts->at(host).toDictionary();
    const auto config = domains.find(QStringLiteral("config"));
    return config == domains.end() ? std::nullopt : config->second.toString();
}

} // namespace

class LaunchDataVersionsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LaunchedVelor> m_velor;

    QByteArray tail() const { return m_velor->output().right(4000); }

private Q_SLOTS:
    void initTestCase()
    {
        m_velor = std::make_unique<LaunchedVelor>();
        if (!m_velor->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("DATA VERSIONS LAUNCH TEST SKIPPED: ") + m_velor->skipReason()));
        QVERIFY2(m_velor->failure().isEmpty(), qPrintable(m_velor->failure()));
    }
    void cleanupTestCase() { m_velor.reset(); }

    // The launch's configuration fetch hears "config=7" from the server: the version is in the
    // standard preferences once the program has ended, and the next launch, told the same version
    // again, has nothing to catch up with.
    void announcedConfigVersionIsKeptAcrossARestart()
    {
        m_velor->backend().respond(QStringLiteral("GET"), QStringLiteral("/config"),
                                   {{"json", {{"tips", {"按住说话"}}}}, {"headers", {{"X-Velor-Sync", "config=7, me=3"}}}});
        const QString host = SyncVersions::hostKey(m_velor->backend().baseUrl()).value();
        const QByteArray refresh = "MAC-SYNC refresh domain=config version=7 host=" + host.toUtf8();

        QVERIFY2(m_velor->start(), tail().constData());
        QVERIFY2(m_velor->waitForOutput("MAC-CONFIG stored"), tail().constData());
        QVERIFY2(m_velor->output().contains(refresh), tail().constData());
        QVERIFY(m_velor->stop());
        QCOMPARE(appliedConfig(*m_velor->preferences(), host), std::optional<QString>(QStringLiteral("7")));

        const qsizetype restart = m_velor->output().size();
        QVERIFY2(m_velor->start(), tail().constData());
        QVERIFY2(m_velor->waitForOutputAfter(restart, "MAC-CONFIG stored"), tail().constData());
        QVERIFY2(m_velor->output().indexOf("MAC-SYNC refresh domain=config", restart) < 0, tail().constData());
        QVERIFY(m_velor->stop());
        QCOMPARE(appliedConfig(*m_velor->preferences(), host), std::optional<QString>(QStringLiteral("7")));
    }
};

VELOR_TEST(LaunchDataVersionsTest)
#include "LaunchDataVersionsTest.moc"
