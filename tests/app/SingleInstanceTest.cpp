#include "app/SingleInstance.h"

#include "fakes/FakeTime.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include "platform/files/PrivateTemp.h"

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Sets or clears XDG_RUNTIME_DIR for its lifetime.
class RuntimeFolderScope {
public:
    explicit RuntimeFolderScope(const std::optional<QString> &folder)
        : m_saved(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR") ? std::optional(qgetenv("XDG_RUNTIME_DIR")) : std::nullopt)
    {
        if (folder)
            qputenv("XDG_RUNTIME_DIR", folder->toUtf8());
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    ~RuntimeFolderScope()
    {
        if (m_saved)
            qputenv("XDG_RUNTIME_DIR", *m_saved);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

private:
    std::optional<QByteArray> m_saved;
};

int modeOf(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

// A process of another user (nobody) at the other end of a socket in `folder`, which that user may
// enter: "listen" takes one connection and prints how many bytes came; "send" connects and sends.
std::unique_ptr<QProcess> foreignPeer(const QString &role, const QString &socketPath)
{
    static const QString script = QStringLiteral(R"(
import socket, sys
role, path = sys.argv[1], sys.argv[2]
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
if role == "listen":
    s.bind(path); s.listen(1); print("ready", flush=True)
    c, _ = s.accept(); c.settimeout(30); n = 0
    try:
        while True:
            b = c.recv(65536)
            if not b: break
            n += len(b)
    except OSError:
        pass
    print("received", n, flush=True)
else:
    s.connect(path); s.settimeout(30)
    try:
        s.sendall(sys.argv[3].encode()); s.shutdown(socket.SHUT_WR); s.recv(1)
    except OSError:
        pass
    print("done", flush=True)
)");
    auto process = std::make_unique<QProcess>();
    // The system's interpreter: one installed under root's home is out of that user's reach.
    QStringList arguments{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                          QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"), script, role, socketPath};
    if (role == QLatin1String("send"))
        arguments << QStringLiteral("velor://auth/apple?state=stolen");
    process->start(QStringLiteral("setpriv"), arguments);
    return process;
}

} // namespace

// The single-instance socket: where it lives, who may use it, and what the listening side reads.
class SingleInstanceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The socket is made only in a folder nobody else may enter: the runtime folder when it is
    // ours and private, otherwise the private temporary folder, never a shared one.
    void socketLivesInAPrivateFolder_data()
    {
        QTest::addColumn<QString>("runtime"); // "unset", "private", "shared" or "link"
        QTest::addColumn<bool>("usedAsItIs");
        QTest::newRow("runtime folder unset") << "unset" << false;
        QTest::newRow("private runtime folder") << "private" << true;
        QTest::newRow("runtime folder others may enter") << "shared" << false;
        QTest::newRow("runtime folder is a link") << "link" << false;
    }
    void socketLivesInAPrivateFolder()
    {
        QFETCH(QString, runtime);
        QFETCH(bool, usedAsItIs);
        QTemporaryDir dir;
        const QString userFolder = dir.filePath(QStringLiteral("velor-user"));
        QVERIFY(QDir().mkpath(userFolder));
        QVERIFY(QFile::setPermissions(userFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        PrivateTemp::setUserFolderForTesting(userFolder);
        const QString folder = dir.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(folder));
        ::chmod(QFile::encodeName(folder).constData(), runtime == QLatin1String("shared") ? 01777 : 0700);
        QString given = folder;
        if (runtime == QLatin1String("link")) {
            given = dir.filePath(QStringLiteral("runtime-link"));
            QVERIFY(QFile::link(folder, given));
        }
        const RuntimeFolderScope scope(runtime == QLatin1String("unset") ? std::nullopt : std::optional(given));

        const QString path = SingleInstance::defaultSocketPath();
        PrivateTemp::setUserFolderForTesting({});
        const QString expected = (usedAsItIs ? given : userFolder) + QStringLiteral("/velor-%1.instance").arg(::getuid());
        QCOMPARE(path, expected);
        SingleInstance instance(path);
        QVERIFY(!instance.forwardOrListen({}));
        QCOMPARE(modeOf(QFileInfo(path).path()) & 0077, 0);
    }

    // A message past the limit is not read on: the connection is dropped while the sender still
    // sends, and nothing is reported.
    void oversizedMessageIsDropped()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("velor.instance"));
        SingleInstance instance(path);
        QVERIFY(!instance.forwardOrListen({}));
        QSignalSpy received(&instance, &SingleInstance::argumentsReceived);

        QLocalSocket sender;
        QSignalSpy dropped(&sender, &QLocalSocket::disconnected);
        sender.connectToServer(path);
        QVERIFY(sender.waitForConnected(TestHelpers::kSettleTimeoutMs));
        // Far more than the limit, and the sender never says it is done.
        const QByteArray chunk(64 * 1024, 'x');
        for (int i = 0; i < 64 && dropped.isEmpty(); ++i) {
            sender.write(chunk);
            sender.waitForBytesWritten(100);
            QCoreApplication::processEvents();
        }
        QVERIFY(dropped.count() > 0 || dropped.wait(TestHelpers::kSettleTimeoutMs));
        QVERIFY(received.isEmpty());
    }

    // A connection that has not sent its message within the time allowed is dropped; one that
    // sends in time is heard.
    void silentConnectionIsDropped()
    {
        FakeTimeScope time;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("velor.instance"));
        SingleInstance instance(path);
        QVERIFY(!instance.forwardOrListen({}));

        QLocalSocket silent;
        QSignalSpy dropped(&silent, &QLocalSocket::disconnected);
        silent.connectToServer(path);
        QVERIFY(silent.waitForConnected(TestHelpers::kSettleTimeoutMs));
        // Accepted once its time limit is set.
        QCOMPARE(TestHelpers::waitForValue([&] { return time.scheduler.pendingCount(); }, 1), 1);
        time.advance(SingleInstance::kMessageTimeout - 1ms);
        TestHelpers::processEvents();
        QVERIFY(dropped.isEmpty());
        time.advance(1ms);
        QVERIFY(dropped.count() > 0 || dropped.wait(TestHelpers::kSettleTimeoutMs));

        QSignalSpy received(&instance, &SingleInstance::argumentsReceived);
        SingleInstance second(path);
        QVERIFY(second.forwardOrListen({QStringLiteral("velor://x")}));
        QVERIFY(received.wait(TestHelpers::kSettleTimeoutMs));
        QCOMPARE(received.at(0).at(0).toStringList(), QStringList{QStringLiteral("velor://x")});
    }

    // Another user is neither handed the arguments (a sign-in link) nor heard: both ends ask the
    // kernel who is at the other end. The socket sits in a folder that user may enter here, as a
    // shared folder would let them.
    void anotherUsersPeerIsRefused()
    {
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()
            || !QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable())
            QSKIP("SKIPPED LOUDLY: acting as another user needs root, setpriv and /usr/bin/python3");
        QTemporaryDir dir;
        ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
        const QString path = dir.filePath(QStringLiteral("velor.instance"));

        // Someone else listens at the name first: nothing is handed over, Velor listens itself.
        const std::unique_ptr<QProcess> listener = foreignPeer(QStringLiteral("listen"), path);
        QVERIFY(listener->waitForReadyRead(TestHelpers::kSettleTimeoutMs));
        QCOMPARE(listener->readLine().trimmed(), QByteArray("ready"));
        SingleInstance instance(path);
        QVERIFY(!instance.forwardOrListen({QStringLiteral("velor://auth/apple?state=secret")}));
        QVERIFY(listener->waitForFinished(TestHelpers::kSettleTimeoutMs));
        QCOMPARE(listener->readAllStandardOutput().trimmed(), QByteArray("received 0"));

        // Someone else connects to Velor's socket: what they send is not heard.
        ::chmod(QFile::encodeName(path).constData(), 0777);
        QSignalSpy received(&instance, &SingleInstance::argumentsReceived);
        const std::unique_ptr<QProcess> sender = foreignPeer(QStringLiteral("send"), path);
        // The event loop runs meanwhile: Velor's side takes the connection and drops it.
        QVERIFY(QTest::qWaitFor([&] { return sender->state() == QProcess::NotRunning; }, TestHelpers::kSettleTimeoutMs));
        QCOMPARE(sender->readAllStandardOutput().trimmed(), QByteArray("done"));
        TestHelpers::processEvents();
        QVERIFY(received.isEmpty());
    }
};

VELOR_TEST(SingleInstanceTest)
#include "SingleInstanceTest.moc"
