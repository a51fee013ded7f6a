#include "app/InstanceMessage.h"
#include "app/SingleInstance.h"

#include "fakes/FakeTime.h"
#include "support/EnvironmentScope.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include "platform/files/PrivateTemp.h"
#include "platform/files/StandardLocations.h"

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QDataStream>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using Outcome = SingleInstance::Outcome;

const QString kVelor = QStringLiteral(VELOR_BINARY_DIR "/bin/velor");
// A sanitised `velor` starting on a loaded machine.
constexpr int kVelorStartTimeoutMs = 90'000;

// The runtime folder as a test wants it: unset, or a given path.
void setRuntimeFolder(EnvironmentScope &environment, const std::optional<QString> &folder)
{
    if (folder)
        environment.set("XDG_RUNTIME_DIR", *folder);
    else
        environment.unset("XDG_RUNTIME_DIR");
}

// Whether acting as another user (nobody, 65534) is possible here.
bool canActAsAnotherUser()
{
    return ::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()
        && QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable();
}

// A folder of another user's (nobody's), as that user would have made it first.
bool makeForeignFolder(const QString &path)
{
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), 0700) == 0
        && ::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0;
}

// The message a later start sends, as bytes.
QByteArray bytes(std::initializer_list<unsigned char> values)
{
    return QByteArray(reinterpret_cast<const char *>(values.begin()), qsizetype(values.size()));
}

// Sends `message` to the socket at `path` and says it is done.
void send(const QString &path, const QByteArray &message)
{
    QLocalSocket sender;
    sender.connectToServer(path);
    QVERIFY(sender.waitForConnected(TestHelpers::kSettleTimeoutMs));
    sender.write(message);
    QVERIFY(sender.waitForBytesWritten(TestHelpers::kSettleTimeoutMs));
    sender.disconnectFromServer();
}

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
    // The socket (and the lock beside it) is made only in a folder nobody else may enter: the
    // runtime folder when it is ours and private, otherwise Velor's cache folder under the home
    // (narrowed to the user when it was open to others), never a shared one.
    void socketLivesInAPrivateFolder_data()
    {
        QTest::addColumn<QString>("runtime"); // "unset", "private", "shared" or "link"
        QTest::addColumn<int>("cacheMode");   // of Velor's cache folder when it is there already; 0: not there
        QTest::addColumn<bool>("inRuntime");
        QTest::newRow("runtime folder unset") << "unset" << 0 << false;
        QTest::newRow("runtime folder unset, cache folder open to others") << "unset" << 0755 << false;
        QTest::newRow("private runtime folder") << "private" << 0 << true;
        QTest::newRow("runtime folder others may enter") << "shared" << 0 << false;
        QTest::newRow("runtime folder is a link") << "link" << 0700 << false;
    }
    void socketLivesInAPrivateFolder()
    {
        QFETCH(QString, runtime);
        QFETCH(int, cacheMode);
        QFETCH(bool, inRuntime);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(folder));
        ::chmod(QFile::encodeName(folder).constData(), runtime == QLatin1String("shared") ? 01777 : 0700);
        QString given = folder;
        if (runtime == QLatin1String("link")) {
            given = dir.filePath(QStringLiteral("runtime-link"));
            QVERIFY(QFile::link(folder, given));
        }
        EnvironmentScope environment;
        setRuntimeFolder(environment, runtime == QLatin1String("unset") ? std::nullopt : std::optional(given));
        environment.set("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")));
        const QString cache = dir.filePath(QStringLiteral("cache/velor"));
        if (cacheMode != 0) {
            QVERIFY(QDir().mkpath(cache));
            ::chmod(QFile::encodeName(cache).constData(), mode_t(cacheMode));
        }

        const QString path = SingleInstance::defaultSocketPath();
        QCOMPARE(path, (inRuntime ? given : cache) + QStringLiteral("/velor-%1.instance").arg(::getuid()));
        SingleInstance instance(path);
        QCOMPARE(instance.forwardOrListen({}), Outcome::listening);
        QCOMPARE(modeOf(QFileInfo(path).path()) & 0077, 0);
        QCOMPARE(modeOf(path + QStringLiteral(".lock")) & 0077, 0);
    }

    // Without a runtime folder, and with the name of the shared temporary folder's per-user
    // folder taken by another user (who made it first): the place is still the one under the
    // home, so a second start, the program itself, hands its link to the first and ends.
    void secondStartFindsTheFirstWhenTheTemporaryFolderIsTaken()
    {
        if (!canActAsAnotherUser())
            QSKIP("SKIPPED LOUDLY: making another user's folder needs root");
        QVERIFY(QFile::exists(kVelor));
        QTemporaryDir dir;
        const QString temporary = dir.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(temporary));
        QVERIFY(makeForeignFolder(temporary + QStringLiteral("/velor-%1").arg(::geteuid())));
        EnvironmentScope environment;
        setRuntimeFolder(environment, std::nullopt);
        environment.set("TMPDIR", temporary);
        environment.set("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")));
        // The forwarding start ends at once; the leak checker has nothing to say about it.
        environment.set("ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":detect_leaks=0"));

        SingleInstance first;
        QVERIFY(first.socketPath().startsWith(dir.filePath(QStringLiteral("cache/velor/"))));
        QCOMPARE(first.forwardOrListen({}), Outcome::listening);
        QSignalSpy received(&first, &SingleInstance::argumentsReceived);

        QProcess second;
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(kVelor, {QStringLiteral("velor://auth/google?intent=login")});
        QVERIFY(received.wait(kVelorStartTimeoutMs));
        QCOMPARE(received.at(0).at(0).toStringList(), QStringList{QStringLiteral("velor://auth/google?intent=login")});
        QVERIFY(second.waitForFinished(kVelorStartTimeoutMs));
        const QByteArray output = second.readAll();
        QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("MAC-START instance=forwarded"), output.constData());

        // A start in this process finds it the same way.
        SingleInstance third;
        QCOMPARE(third.socketPath(), first.socketPath());
        QCOMPARE(third.forwardOrListen({QStringLiteral("velor://x")}), Outcome::forwarded);
        QVERIFY(received.wait(TestHelpers::kSettleTimeoutMs));
    }

    // No folder of the user's alone (the cache folder is another user's, no runtime folder): a
    // start cannot tell whether Velor runs already, says so, and does not run a second one.
    void noSafePlaceRefusesTheStart()
    {
        if (!canActAsAnotherUser())
            QSKIP("SKIPPED LOUDLY: making another user's folder needs root");
        QTemporaryDir dir;
        QVERIFY(makeForeignFolder(dir.filePath(QStringLiteral("cache/velor"))));
        EnvironmentScope environment;
        setRuntimeFolder(environment, std::nullopt);
        environment.set("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")));
        TestHelpers::LogCapture log;
        QCOMPARE(SingleInstance::defaultSocketPath(), QString());
        SingleInstance instance;
        QCOMPARE(instance.forwardOrListen({}), Outcome::refused);
        QVERIFY(log.contains(QStringLiteral("MAC-START instance=refused reason=noPrivateFolder")));
    }

    // A folder whose socket path is too long for a socket address: the lock still makes the first
    // start the only Velor; a later one cannot reach it, says so and ends. Once the first is gone,
    // the next start is the one Velor.
    void socketPathTooLongStillOneVelor()
    {
        QTemporaryDir dir;
        QString folder = dir.path();
        while (QFile::encodeName(folder).size() <= SingleInstance::kMaxSocketPathBytes)
            folder += QStringLiteral("/a-rather-long-folder-name");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/velor.instance");
        TestHelpers::LogCapture log;
        auto first = std::make_unique<SingleInstance>(path);
        QCOMPARE(first->forwardOrListen({}), Outcome::listening);
        QVERIFY(log.contains(QStringLiteral("MAC-START instance=listenFailed error=socket path too long")));
        SingleInstance second(path);
        QCOMPARE(second.forwardOrListen({QStringLiteral("velor://x")}), Outcome::refused);
        QVERIFY(log.contains(QStringLiteral("MAC-START instance=refused reason=unreachable")));
        first.reset();
        SingleInstance third(path);
        QCOMPARE(third.forwardOrListen({}), Outcome::listening);

        // The default place prefers a folder whose socket path fits.
        EnvironmentScope environment;
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        setRuntimeFolder(environment, folder);
        environment.set("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")));
        QCOMPARE(SingleInstance::defaultSocketPath(),
                 dir.filePath(QStringLiteral("cache/velor/velor-%1.instance").arg(::getuid())));
    }

    // What a later start sends, read back: its arguments as Qt writes a string list, and nothing
    // else. Every count and length is held against the bytes there are before anything is
    // reserved (a count of FF FF FF FF would otherwise reserve billions of strings).
    void message_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QStringList>("arguments");
        const QStringList link{QStringLiteral("velor://auth/google?ticket=x"), QStringLiteral("--verbose")};
        QByteArray streamed;
        {
            QDataStream stream(&streamed, QIODevice::WriteOnly);
            stream << link; // the stream's own version: what an earlier build sent
        }
        QTest::newRow("as Qt streams it") << streamed << true << link;
        QTest::newRow("as encoded") << InstanceMessage::encode(link) << true << link;
        QTest::newRow("no arguments") << bytes({0, 0, 0, 0}) << true << QStringList();
        QTest::newRow("a null string") << bytes({0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}) << true << QStringList{QString()};
        QTest::newRow("an empty string") << bytes({0, 0, 0, 1, 0, 0, 0, 0}) << true << QStringList{QString()};
        QTest::newRow("UTF-16 beyond the BMP") << bytes({0, 0, 0, 1, 0, 0, 0, 4, 0xD8, 0x3D, 0xDE, 0x00}) << true
                                               << QStringList{QStringLiteral("😀")};
        QTest::newRow("count FF FF FF FF") << bytes({0xFF, 0xFF, 0xFF, 0xFF}) << false << QStringList();
        QTest::newRow("count past what the bytes hold") << bytes({0, 0, 0, 2, 0, 0, 0, 0}) << false << QStringList();
        QTest::newRow("string length past the end") << bytes({0, 0, 0, 1, 0, 0, 0, 4, 0, 0x41}) << false << QStringList();
        QTest::newRow("string length FF FF FF FE") << bytes({0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE}) << false << QStringList();
        QTest::newRow("odd string length") << bytes({0, 0, 0, 1, 0, 0, 0, 1, 0x41}) << false << QStringList();
        QTest::newRow("bytes left over") << bytes({0, 0, 0, 0, 0}) << false << QStringList();
        QTest::newRow("cut short") << bytes({0, 0, 0}) << false << QStringList();
        QTest::newRow("nothing") << QByteArray() << false << QStringList();
        QTest::newRow("past the bound")
            << InstanceMessage::encode({QString(int(InstanceMessage::kMaxBytes / 2), QLatin1Char('x'))}) << false
            << QStringList();
    }
    void message()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, valid);
        QFETCH(QStringList, arguments);
        const std::optional<QStringList> decoded = InstanceMessage::decode(message);
        QCOMPARE(decoded.has_value(), valid);
        if (valid)
            QCOMPARE(*decoded, arguments);
    }

    // The FF FF FF FF message over the socket: dropped as no message of ours, nothing reported,
    // and the next start is heard as ever.
    void lengthPastTheBoundIsDropped()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("velor.instance"));
        SingleInstance instance(path);
        QCOMPARE(instance.forwardOrListen({}), Outcome::listening);
        QSignalSpy received(&instance, &SingleInstance::argumentsReceived);
        TestHelpers::LogCapture log;
        send(path, bytes({0xFF, 0xFF, 0xFF, 0xFF}));
        QVERIFY(QTest::qWaitFor([&] { return log.contains(QStringLiteral("MAC-START instance=dropped reason=malformed")); },
                                TestHelpers::kSettleTimeoutMs));
        QVERIFY(received.isEmpty());
        send(path, InstanceMessage::encode({QStringLiteral("velor://x")}));
        QVERIFY(received.wait(TestHelpers::kSettleTimeoutMs));
        QCOMPARE(received.at(0).at(0).toStringList(), QStringList{QStringLiteral("velor://x")});
    }

    // A message past the limit is not read on: the connection is dropped while the sender still
    // sends, and nothing is reported.
    void oversizedMessageIsDropped()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("velor.instance"));
        SingleInstance instance(path);
        QCOMPARE(instance.forwardOrListen({}), Outcome::listening);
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
        QCOMPARE(instance.forwardOrListen({}), Outcome::listening);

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
        QCOMPARE(second.forwardOrListen({QStringLiteral("velor://x")}), Outcome::forwarded);
        QVERIFY(received.wait(TestHelpers::kSettleTimeoutMs));
        QCOMPARE(received.at(0).at(0).toStringList(), QStringList{QStringLiteral("velor://x")});
    }

    // Another user is neither handed the arguments (a sign-in link) nor heard: both ends ask the
    // kernel who is at the other end. The socket sits in a folder that user may enter here, as a
    // shared folder would let them.
    void anotherUsersPeerIsRefused()
    {
        if (!canActAsAnotherUser())
            QSKIP("SKIPPED LOUDLY: acting as another user needs root, setpriv and /usr/bin/python3");
        QTemporaryDir dir;
        ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
        const QString path = dir.filePath(QStringLiteral("velor.instance"));

        // Someone else listens at the name while the user's Velor runs (it holds the lock): a later
        // start hands nothing over, and ends.
        const int held = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);
        const std::unique_ptr<QProcess> listener = foreignPeer(QStringLiteral("listen"), path);
        QVERIFY(listener->waitForReadyRead(TestHelpers::kSettleTimeoutMs));
        QCOMPARE(listener->readLine().trimmed(), QByteArray("ready"));
        TestHelpers::LogCapture log;
        SingleInstance later(path);
        QCOMPARE(later.forwardOrListen({QStringLiteral("velor://auth/apple?state=secret")}), Outcome::refused);
        QVERIFY(log.contains(QStringLiteral("MAC-START instance=foreignListener")));
        QVERIFY(listener->waitForFinished(TestHelpers::kSettleTimeoutMs));
        QCOMPARE(listener->readAllStandardOutput().trimmed(), QByteArray("received 0"));
        ::close(held);

        // The user's one Velor listens there itself (the other user's socket file goes).
        SingleInstance instance(path);
        QCOMPARE(instance.forwardOrListen({}), Outcome::listening);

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
