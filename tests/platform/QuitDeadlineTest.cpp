// The quit's deadline in a process of its own (this runner, started again as QuitDeadlineChild):
// a teardown that ends in time disarms it (the process then outlives the deadline and ends as it
// would); one that waits for good is ended at the deadline with a failure status and a line that
// says why.
#include "platform/system/QuitDeadline.h"

#include "support/TestRegistry.h"

#include <QProcess>
#include <QtTest>

#include <future>

using namespace std::chrono_literals;

namespace {

constexpr const char *kTeardownVariable = "VELOR_QUIT_DEADLINE_TEARDOWN";
// Far longer than arming and disarming take however busy the machine.
constexpr auto kDeadline = 1000ms;
// The child's own start and end, sanitised on a busy machine; the deadline ends it long before.
constexpr int kChildBoundMs = 120'000;

} // namespace

class QuitDeadlineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void teardown_data()
    {
        QTest::addColumn<QString>("teardown");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("told");
        QTest::newRow("ends in time") << QStringLiteral("ends") << 0 << false;
        QTest::newRow("waits for good") << QStringLiteral("waits") << EXIT_FAILURE << true;
    }
    void teardown()
    {
        QFETCH(QString, teardown);
        QFETCH(int, exitCode);
        QFETCH(bool, told);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kTeardownVariable), teardown);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("QuitDeadlineChild")});
        QVERIFY(child.waitForStarted(kChildBoundMs));
        const bool ended = child.waitForFinished(kChildBoundMs);
        if (!ended)
            child.kill();
        const QByteArray errors = child.readAllStandardError();
        QVERIFY2(ended, errors.right(2000).constData());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), exitCode);
        QCOMPARE(errors.contains("quit: the quit passed its deadline, ending now"), told);
    }
};

// The process whose teardown is bounded: runs only when started by the test above.
class QuitDeadlineChild : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tearDown()
    {
        const QString teardown = qEnvironmentVariable(kTeardownVariable);
        if (teardown.isEmpty())
            QSKIP("runs inside QuitDeadlineTest");
        {
            QuitDeadline deadline;
            deadline.arm(kDeadline);
            if (teardown == QLatin1String("waits")) {
                std::promise<void> never;
                never.get_future().wait();
            }
        }
        // Disarmed: past its deadline, the process is still here.
        QTest::qWait(int(2 * kDeadline.count()));
    }
};

VELOR_TEST(QuitDeadlineTest)
VELOR_TEST(QuitDeadlineChild)

#include "QuitDeadlineTest.moc"
