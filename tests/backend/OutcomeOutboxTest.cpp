/*
 * Follows a learning report from the outbox of DictateLearning through a real BackendClient to a
 * fake HTTP backend. The first test enqueues a report, waits until delivery has ended and checks
 * whether the outbox kept it, which callbacks ran and what body arrived. The second leaves a
 * refused report in a preferences file and starts the test program again as a child process, which
 * must send it. Parent and child share only that file and the backend, whose path and address
 * travel in two environment variables. The order matters: the parent flushes and lets go of the
 * file before the child opens it, and reopens it afterwards.
 */
#include "backend/BackendClient.h"
#include "delivery/DictateLearning.h"

#include "EndpointFixture.h"
#include "platform/preferences/Preferences.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char *const kChildPreferences = "VELOR_OUTBOX_CHILD_PREFERENCES";
// The backend's address for the child process; the other variable holds the path of the
// preferences file, and without it the child test skips itself.
const char *const kChildBackend = "VELOR_OUTBOX_CHILD_BACKEND";

// Holds Chinese text and a slash, both of which JSON writers may escape, so a report that is
// rewritten on its way no longer equals these bytes.
const QByteArray kReport = R"({"requestId":"R-1","captureReason":"sent","windowComplete":true,"finalText":"向量库 a/b"})";

// A learning that reports through `client` and keeps its outbox in `defaults`.
std::unique_ptr<DictateLearning> learningWith(std::unique_ptr<BackendClient> client, Preferences &defaults)
{
    return std::make_unique<DictateLearning>(std::shared_ptr<BackendClient>(std::move(client)), defaults, false,
                                                DictateLearning::Platform{});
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

    // Rows for delivery: the answer, whether the report must remain in the outbox, and the term
    // learned from it. A 404 settles a report just as a 200 does, while a 500 or a lost connection
    // leaves it for another try.
    void delivery_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("learned"); // empty: none
        // The term comes with spaces around it and must reach the callback without them.
        QTest::newRow("200 with a term") << QByteArray(R"({"status":200,"json":{"autoAddedTerms":[{"term":" 向量库 "}]}})")
                                         << false << "向量库";
        // Null instead of a list means that nothing was learned; the delivery still counts.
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
        // The callbacks are in place before enqueue, so an answer cannot arrive unheard.
        learning->onLearned = [&](const QString &term) { terms << term; };
        learning->onOutcomeDelivered = [&] { ++delivered; };

        learning->enqueue(kReport);
        // Waiting runs the event loop, which the delivery needs to make progress. It ends as soon
        // as delivery stops, after at most 20 s.
        QVERIFY(QTest::qWaitFor([&] { return !learning->isDelivering(); }, 20'000));
        QCOMPARE(learning->outbox(), kept ? QList<QByteArray>{kReport} : QList<QByteArray>());
        // Delivery is announced exactly once if the report has left the outbox, and not at all if
        // it is kept.
        QCOMPARE(delivered, kept ? 0 : 1);
        QCOMPARE(terms, learned.isEmpty() ? QStringList() : QStringList{learned});

        // The fresh report's body, as the server's JSON parser reads it: the stored report with
        // the request to learn from it. (A dropped connection is tried once more by the URL session.)
        const QList<FakeBackend::Request> requests = m_fixture.requests();
        QVERIFY(!requests.isEmpty());
        // The last of possibly several requests, because a dropped connection can leave two; the
        // fixture's only() would not suit here.
        const FakeBackend::Request request = requests.last();
        QCOMPARE(request.headers.value(QStringLiteral("content-type")), QStringLiteral("application/json"));
        QVERIFY2(request.json, qPrintable(request.jsonError));
        const Json::Value expected{{"requestId", "R-1"}, {"captureReason", "sent"}, {"windowComplete", true},
                                   {"finalText", "向量库 a/b"}, {"awaitLearning", true}};
        // awaitLearning is the one member added to the report for its first sending. The stored
        // copy, compared above, does not have it.
        QCOMPARE(QString::fromStdString(request.json->dump()), QString::fromStdString(expected.dump()));
    }

    // A report the server did not take survives a restart: another process opens the preferences
    // file and sends it at start.
    void outboxSurvivesRestart()
    {
        QTemporaryDir home;
        const QString path = home.filePath(QStringLiteral("standard.json"));
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/me/dictate/outcome"), {{"status", 500}});
        {
            // The braces end both objects before the child starts. They are destroyed in reverse
            // order, the learning first, as it works on the preferences by reference.
            auto defaults = Preferences::openFile(path);
            auto learning = learningWith(m_fixture.client(), *defaults);
            learning->enqueue(kReport);
            QVERIFY(QTest::qWaitFor([&] { return !learning->isDelivering(); }, 20'000));
            QCOMPARE(learning->outbox(), QList<QByteArray>{kReport});
            // Writes the outbox to the file; the child sees nothing but what is on disk.
            QVERIFY(defaults->flush());
        }
        // Forgets the refused attempt as well as the 500, so that only() further down finds the
        // child's request alone.
        m_fixture.backend().reset();
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/me/dictate/outcome"), {{"status", 200}});

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildPreferences), path);
        env.insert(QString::fromLatin1(kChildBackend), m_fixture.backend().baseUrl().toString());
        child.setProcessEnvironment(env);
        // Starts this same program with the name of the child class as its argument.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("OutcomeOutboxRestartChild")});
        // Longer than the 60 s the child itself may wait, so a stuck delivery is reported by the
        // child and not cut off here.
        QVERIFY(child.waitForFinished(120'000));
        const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.right(3000).constData());
        // The exit code is not enough: a skipped test ends with 0 too. The PASS line shows that
        // the child found its variables and ran.
        QVERIFY2(output.contains("PASS   : OutcomeOutboxRestartChild::sendStoredReports()"), output.right(3000).constData());

        // Not fresh in that run: the body is the stored report itself, and the outbox is empty.
        const FakeBackend::Request request = m_fixture.only();
        // Equal byte for byte, without the awaitLearning of a fresh report.
        QCOMPARE(request.body, kReport);
        QVERIFY2(request.json, qPrintable(request.jsonError));
        QCOMPARE(QString::fromStdString(request.json->dump()), QString::fromStdString(Json::parse(kReport)->dump()));
        auto reopened = Preferences::openFile(path);
        // Read anew from the disk, which holds what the child flushed. A missing key counts as an
        // empty outbox.
        QVERIFY(reopened->arrayValue(DictateLearning::outboxKey).value_or(PreferenceValue::Array()).empty());
    }
};

// The second process of OutcomeOutboxTest::outboxSurvivesRestart.
class OutcomeOutboxRestartChild : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Opens the file named by the parent and waits until the report in it has been taken. In an
    // ordinary run the variables are not set and the test skips.
    void sendStoredReports()
    {
        const QString path = qEnvironmentVariable(kChildPreferences);
        if (path.isEmpty())
            QSKIP("runs inside OutcomeOutboxTest");
        const QUrl backend(qEnvironmentVariable(kChildBackend));
        auto standard = Preferences::inMemory();
        auto group = Preferences::inMemory();
        // The shared stores of this process are kept in memory; only the outbox comes from the
        // parent's file.
        Preferences::setStandard(standard.get());
        Preferences::setGroup(group.get());
        {
            auto defaults = Preferences::openFile(path);
            auto learning = learningWith(std::make_unique<BackendClient>([backend] { return backend; },
                                                                            [] { return EndpointFixture::kToken; },
                                                                            SharedURLSession::shared()),
                                         *defaults); // sends at construction
            QVERIFY(QTest::qWaitFor([&] { return !learning->isDelivering(); }, 60'000));
            QVERIFY(learning->outbox().isEmpty());
            // Saves the emptied outbox, which the parent checks after this process has ended.
            QVERIFY(defaults->flush());
        }
        // The shared pointers are cleared before the two local stores they refer to are destroyed.
        Preferences::setStandard(nullptr);
        Preferences::setGroup(nullptr);
    }
};

VELOR_TEST(OutcomeOutboxTest)
VELOR_TEST(OutcomeOutboxRestartChild)
#include "OutcomeOutboxTest.moc"
