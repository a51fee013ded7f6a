#include "backend/MacBackendClient.h"
#include "delivery/MacDictateLearning.h"

#include "EndpointFixture.h"
#include "platform/preferences/Preferences.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray kReport = R"({"requestId":"R-1","captureReason":"sent","windowComplete":true,"finalText":"向量库 a/b"})";

// A learning that reports through `client` and keeps its outbox in `defaults`.
std::unique_ptr<MacDictateLearning> learningWith(std::unique_ptr<MacBackendClient> client, Preferences &defaults)
{
    return std::make_unique<MacDictateLearning>(std::shared_ptr<MacBackendClient>(std::move(client)), defaults, false,
                                                MacDictateLearning::Platform{});
}

} // namespace

// The learning's outbox delivered through the backend client to the fake backend.
class OutcomeOutboxTest : public QObject {
    Q_OBJECT

    EndpointFixture m_fixture;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }
    void cleanupTestCase() { m_fixture.stop(); }
    void init() { m_fixture.begin(); }
    void cleanup() { m_fixture.end(); }

    void delivery_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("learned"); // empty: none
        QTest::newRow("200 with a term") << QByteArray(R"({"status":200,"json":{"autoAddedTerms":[{"term":" 向量库 "}]}})")
                                         << false << "向量库";
        QTest::newRow("200 with null terms") << QByteArray(R"({"status":200,"json":{"autoAddedTerms":null}})") << false << "";
        QTest::newRow("404") << QByteArray(R"({"status":404})") << false << "";
        QTest::newRow("500") << QByteArray(R"({"status":500})") << true << "";
        QTest::newRow("dropped connection") << QByteArray(R"({"drop":true})") << true << "";
    }
    void delivery()
    {
        QFETCH(QByteArray, response);
        QFETCH(bool, kept);
        QFETCH(QString, learned);
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/me/dictate/outcome"), *Json::parse(response));
        auto learning = learningWith(m_fixture.client(), m_fixture.standard());
        QStringList terms;
        int delivered = 0;
        learning->onLearned = [&](const QString &term) { terms << term; };
        learning->onOutcomeDelivered = [&] { ++delivered; };

        learning->enqueue(kReport);
        QVERIFY(QTest::qWaitFor([&] { return !learning->isDelivering(); }, 20'000));
        QCOMPARE(learning->outbox(), kept ? QList<QByteArray>{kReport} : QList<QByteArray>());
        QCOMPARE(delivered, kept ? 0 : 1);
        QCOMPARE(terms, learned.isEmpty() ? QStringList() : QStringList{learned});

        // The fresh report's body: the stored report with the request to learn from it.
        // (A dropped connection is tried once more by the URL session.)
        const QList<FakeBackend::Request> requests = m_fixture.requests();
        QVERIFY(!requests.isEmpty());
        const FakeBackend::Request request = requests.last();
        QCOMPARE(request.headers.value(QStringLiteral("content-type")), QStringLiteral("application/json"));
        const Json::Value body = *Json::parse(request.body);
        QCOMPARE(body.size(), 5u);
        QCOMPARE(body["awaitLearning"], Json::Value(true));
        QCOMPARE(body["finalText"], Json::Value("向量库 a/b"));
    }

    // A report the server did not take survives a restart and goes out with the next launch.
    void outboxSurvivesRestart()
    {
        QTemporaryDir home;
        const QString path = home.filePath(QStringLiteral("standard.json"));
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/me/dictate/outcome"), {{"status", 500}});
        {
            auto defaults = Preferences::openFile(path);
            auto learning = learningWith(m_fixture.client(), *defaults);
            learning->enqueue(kReport);
            QVERIFY(QTest::qWaitFor([&] { return !learning->isDelivering(); }, 20'000));
            QVERIFY(defaults->flush());
        }
        m_fixture.backend().reset();
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/me/dictate/outcome"), {{"status", 200}});
        auto defaults = Preferences::openFile(path);
        auto learning = learningWith(m_fixture.client(), *defaults); // sends at construction
        QVERIFY(QTest::qWaitFor([&] { return !learning->isDelivering(); }, 20'000));
        QVERIFY(learning->outbox().isEmpty());
        // Not fresh in this run: the body is the stored report itself.
        QCOMPARE(m_fixture.only().body, kReport);
    }
};

VELOR_TEST(OutcomeOutboxTest)
#include "OutcomeOutboxTest.moc"
