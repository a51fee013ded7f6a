// The end of the program's work (Async::endPendingWork) in a process of its own (this runner,
// started again as ProgramEndChild), since it ends every wait for the rest of the process: a
// coroutine whose owner cancelled it as it went (its resumption posted to the GUI thread, which no
// event loop delivers any more), one sleeping with no token, and one that sleeps afterwards all
// end, each unwinding as cancelled, and nothing of theirs is left allocated (the sanitised build's
// leak checker looks at the child's exit).
#include "core/Async.h"

#include "support/TestRegistry.h"

#include <QProcess>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr const char *kChildVariable = "VELOR_PROGRAM_END_CHILD";
// The child's own start and end, sanitised on a busy machine.
constexpr int kChildBoundMs = 120'000;

// What a coroutine went through: whether it ended, and how.
struct Ending {
    bool cancelled = false;
    bool unwound = false; // its locals were destroyed
};

// Records that the coroutine's locals went.
struct Unwinding {
    std::shared_ptr<Ending> ending;
    ~Unwinding() { ending->unwound = true; }
};

QCoro::Task<> sleeper(std::shared_ptr<Ending> ending, CancelToken token)
{
    const Unwinding local{ending};
    try {
        co_await Async::sleepFor(1h, token);
    } catch (const CancelledError &) {
        ending->cancelled = true;
        throw;
    }
}

} // namespace

class ProgramEndTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void endsWhatIsLeft()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("ProgramEndChild")});
        QVERIFY(child.waitForStarted(kChildBoundMs));
        const bool ended = child.waitForFinished(kChildBoundMs);
        if (!ended)
            child.kill();
        const QByteArray output = child.readAll();
        QVERIFY2(ended, output.right(4000).constData());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.right(8000).constData());
        QVERIFY2(output.contains("PASS   : ProgramEndChild::endsWhatIsLeft()"), output.right(4000).constData());
    }
};

// The process whose work is ended: runs only when started by the test above.
class ProgramEndChild : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void endsWhatIsLeft()
    {
        if (qEnvironmentVariableIsEmpty(kChildVariable))
            QSKIP("runs inside ProgramEndTest");
        const auto cancelledByItsOwner = std::make_shared<Ending>();
        const auto neverCancelled = std::make_shared<Ending>();
        const auto afterTheEnd = std::make_shared<Ending>();
        CancelSource owner;
        Async::spawn(sleeper(cancelledByItsOwner, owner.token()), "cancelled by its owner");
        Async::spawn(sleeper(neverCancelled, {}), "never cancelled");
        // The owner goes; the resumption it posts is not delivered here.
        owner.cancel();
        QVERIFY(!cancelledByItsOwner->unwound);

        QVERIFY(Async::endPendingWork(2s));
        QVERIFY(cancelledByItsOwner->cancelled && cancelledByItsOwner->unwound);
        QVERIFY(neverCancelled->cancelled && neverCancelled->unwound);

        // A wait begun afterwards ends at once.
        Async::spawn(sleeper(afterTheEnd, {}), "after the end");
        QVERIFY(afterTheEnd->cancelled && afterTheEnd->unwound);
    }
};

VELOR_TEST(ProgramEndTest)
VELOR_TEST(ProgramEndChild)

#include "ProgramEndTest.moc"
