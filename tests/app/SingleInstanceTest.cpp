#include "app/InstanceMessage.h"
#include "app/SingleInstance.h"

#include "fakes/FakeTime.h"
#include "support/EnvironmentScope.h"
#include "support/L10nScope.h"
#include "support/LaunchedVelor.h"
#include "support/OffscreenVelor.h"
#include "support/PrivateDBus.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include "platform/files/PrivateTemp.h"
#include "platform/files/StandardLocations.h"
#include "platform/preferences/Preferences.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDataStream>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <array>
#include <vector>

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


// A private runtime folder in `home`, as a desktop session makes one.
QString runtimeFolderIn(const QString &home)
{
    const QString runtime = home + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    return runtime;
}

// A home in `dir` whose single-instance socket path is `bytes` long.
QString homeWithSocketPathOf(const QTemporaryDir &dir, int bytes)
{
    const qsizetype name = bytes - QFile::encodeName(SingleInstance::socketPathUnder(dir.path())).size() - 1;
    if (name < 1)
        return {};
    const QString home = dir.filePath(QString(name, QLatin1Char('h')));
    QDir().mkpath(home);
    return home;
}

// A `velor` started headless with its files under `home`, its runtime folder `runtime` (none
// when not given), whose output is kept as it comes.
class StartedVelor {
public:
    StartedVelor(const QString &home, const std::optional<QString> &runtime, const QStringList &arguments,
                 const QProcessEnvironment &more = {})
    {
        QProcessEnvironment environment = OffscreenVelor::environmentIn(home);
        if (runtime)
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), *runtime);
        else
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        // The scene graph named, so a start probes no renderer in a program of its own: ten
        // running starts would otherwise start ten more at once, for what no test here reads.
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        environment.insert(more);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(OffscreenVelor::kProgram, arguments);
    }
    ~StartedVelor()
    {
        if (m_process.state() != QProcess::NotRunning)
            OffscreenVelor::end(m_process);
    }
    StartedVelor(const StartedVelor &) = delete;
    StartedVelor &operator=(const StartedVelor &) = delete;

    const QByteArray &output()
    {
        m_output += m_process.readAll();
        return m_output;
    }
    [[nodiscard]] bool has(const char *line) { return output().contains(line); }
    [[nodiscard]] bool ended() { return m_process.state() == QProcess::NotRunning; }
    // Ended on its own with status 0.
    [[nodiscard]] bool endedWell() { return ended() && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0; }
    [[nodiscard]] int exitCode() const { return m_process.exitCode(); }
    // Its single-instance lines: what a failure shows (a test's message is cut at about a kilobyte).
    QByteArray instanceLines()
    {
        QByteArrayList lines = output().split('\n');
        lines.removeIf([](const QByteArray &line) { return !line.contains("MAC-START instance="); });
        return lines.join('\n');
    }
    void end() { OffscreenVelor::end(m_process); }
    // SIGKILL: nothing of the program's own end runs.
    bool kill()
    {
        m_process.kill();
        return m_process.waitForFinished(kVelorStartTimeoutMs);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// The desktop's notification service as a start sees it on its session bus: it keeps what it was
// asked to show.
class NotificationService final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown {
        QString application;
        QString title;
        QString body;
    };

    explicit NotificationService(const QString &address)
        : m_name(QStringLiteral("notifications-double")), m_bus(QDBusConnection::connectToBus(address, m_name))
    {
    }
    ~NotificationService() override { QDBusConnection::disconnectFromBus(m_name); }

    bool start()
    {
        return m_bus.isConnected() && m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots)
            && m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    QList<Shown> shown;

public Q_SLOTS:
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    uint Notify(const QString &application, uint, const QString &, const QString &title, const QString &body, const QStringList &,
                const QVariantMap &, int)
    {
        shown.append({application, title, body});
        return uint(shown.size());
    }

private:
    QString m_name;
    QDBusConnection m_bus;
};

// A start with `home` as its home, where the cache folder is a file: Velor's folder cannot be made.
bool makeCacheAFile(const QString &home)
{
    QFile cache(home + QStringLiteral("/.cache"));
    return cache.open(QIODevice::WriteOnly);
}

// What such a start tells the user in English.
QString noPrivateFolderInEnglish(const QString &home)
{
    return QStringLiteral(
        "The folder %1 cannot be created or made private to you, so Velor cannot tell whether it is already running.")
        .arg(home + QStringLiteral("/.cache/velor"));
}

} // namespace

// The single-instance socket: where it lives, who may use it, and what the listening side reads.
class SingleInstanceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The socket and the lock beside it live in Velor's folder under the home, whatever the runtime
    // folder or the cache variable say (they differ between ways of starting), made private, or
    // narrowed to the user when it was open to others.
    void socketLivesUnderTheHome_data()
    {
        QTest::addColumn<QString>("runtime"); // "unset", "private" or "shared"
        QTest::addColumn<bool>("cacheVariable"); // XDG_CACHE_HOME names another folder
        // Of Velor's folder when it is there already; 0: not there; negative: a link to a folder
        // of this mode elsewhere.
        QTest::addColumn<int>("cacheMode");
        QTest::newRow("runtime folder unset") << "unset" << false << 0;
        QTest::newRow("runtime folder unset, the folder open to others") << "unset" << false << 0755;
        QTest::newRow("private runtime folder") << "private" << false << 0;
        QTest::newRow("runtime folder others may enter") << "shared" << false << 0;
        QTest::newRow("the cache variable elsewhere") << "private" << true << 0700;
        // A link there (dotfiles, a cache moved to another disk): the folder it leads to, made
        // private.
        QTest::newRow("a link to a folder of the user's") << "unset" << false << -0700;
        QTest::newRow("a link to a folder of the user's open to others") << "private" << false << -0755;
    }
    void socketLivesUnderTheHome()
    {
        QFETCH(QString, runtime);
        QFETCH(bool, cacheVariable);
        QFETCH(int, cacheMode);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(folder));
        ::chmod(QFile::encodeName(folder).constData(), runtime == QLatin1String("shared") ? 01777 : 0700);
        EnvironmentScope environment;
        setRuntimeFolder(environment, runtime == QLatin1String("unset") ? std::nullopt : std::optional(folder));
        environment.set("HOME", dir.filePath(QStringLiteral("home")));
        if (cacheVariable)
            environment.set("XDG_CACHE_HOME", dir.filePath(QStringLiteral("elsewhere")));
        else
            environment.unset("XDG_CACHE_HOME");
        QString velorFolder = dir.filePath(QStringLiteral("home/.cache/velor"));
        if (cacheMode > 0) {
            QVERIFY(QDir().mkpath(velorFolder));
            ::chmod(QFile::encodeName(velorFolder).constData(), mode_t(cacheMode));
        } else if (cacheMode < 0) {
            const QString elsewhere = dir.filePath(QStringLiteral("other-disk/velor-cache"));
            QVERIFY(QDir().mkpath(elsewhere) && QDir().mkpath(dir.filePath(QStringLiteral("home/.cache"))));
            ::chmod(QFile::encodeName(elsewhere).constData(), mode_t(-cacheMode));
            QVERIFY(QFile::link(elsewhere, velorFolder));
            velorFolder = elsewhere;
        }

        const QString path = SingleInstance::defaultSocketPath();
        QCOMPARE(path, velorFolder + QStringLiteral("/velor-%1.instance").arg(::getuid()));
        if (cacheMode >= 0)
            QCOMPARE(path, SingleInstance::socketPathUnder(dir.filePath(QStringLiteral("home"))));
        SingleInstance instance(path);
        QCOMPARE(instance.forwardOrListen({}), Outcome::listening);
        QCOMPARE(modeOf(QFileInfo(path).path()) & 0077, 0);
        QCOMPARE(modeOf(path + QStringLiteral(".lock")) & 0077, 0);
    }

    // The runtime folder comes and goes between ways of starting (a desktop session has one, a
    // terminal through su or a job from cron may not): a start with it and one without are one
    // Velor, either way round, and the second's arguments reach the first. So with Velor's folder
    // a link to a folder elsewhere, and in a home so long that the socket's path does not fit a
    // socket address (107 bytes is one too many): the socket is in a short place, found the same
    // way by the start with the runtime folder and the one without.
    void startsWithAndWithoutTheRuntimeFolderAreOneVelor_data()
    {
        QTest::addColumn<QString>("home");        // "plain", "linked" or the socket path's length
        QTest::addColumn<bool>("firstHasRuntime");
        QTest::newRow("first with the runtime folder") << "plain" << true;
        QTest::newRow("first without the runtime folder") << "plain" << false;
        QTest::newRow("Velor's folder a link") << "linked" << true;
        QTest::newRow("socket path of 107 bytes, first with the runtime folder") << "107" << true;
        QTest::newRow("socket path of 120 bytes, first without the runtime folder") << "120" << false;
    }
    void startsWithAndWithoutTheRuntimeFolderAreOneVelor()
    {
        QFETCH(QString, home);
        QFETCH(bool, firstHasRuntime);
        QVERIFY(QFile::exists(kVelor));
        QTemporaryDir dir;
        QString path = dir.path();
        QString runtime = runtimeFolderIn(path);
        bool longPath = false;
        if (home == QLatin1String("linked")) {
            const QString elsewhere = dir.filePath(QStringLiteral("other-disk/velor"));
            QVERIFY(QDir().mkpath(elsewhere) && QDir().mkpath(dir.filePath(QStringLiteral(".cache"))));
            QVERIFY(QFile::link(elsewhere, dir.filePath(QStringLiteral(".cache/velor"))));
        } else if (home != QLatin1String("plain")) {
            path = homeWithSocketPathOf(dir, home.toInt());
            QCOMPARE(QFile::encodeName(SingleInstance::socketPathUnder(path)).size(), home.toInt());
            longPath = true;
        }
        StartedVelor first(path, firstHasRuntime ? std::optional(runtime) : std::nullopt, {});
        QVERIFY2(QTest::qWaitFor([&] { return first.has("MAC-START instance=") || first.ended(); }, kVelorStartTimeoutMs)
                     && first.has("MAC-START instance=listening") && !first.ended(),
                 first.output().constData());
        QVERIFY2(first.has("MAC-START instance=listening place=short") == longPath, first.output().constData());
        StartedVelor second(path, firstHasRuntime ? std::nullopt : std::optional(runtime), {QStringLiteral("velor://auth/google?intent=login")});
        QVERIFY2(QTest::qWaitFor([&] { return second.ended(); }, kVelorStartTimeoutMs), second.output().constData());
        QVERIFY2(second.endedWell() && second.has("MAC-START instance=forwarded"), second.output().constData());
        // One handling writes both lines, this one last; they may come in different reads.
        QVERIFY2(QTest::qWaitFor(
                     [&] { return first.has("MAC-AUTH callback=ignored reason=nothingWaits"); }, kVelorStartTimeoutMs),
            first.output().right(4000).constData());
        QVERIFY2(first.has("MAC-START instance=argumentsReceived count=1"), first.output().right(4000).constData());
        QVERIFY(!first.ended());
    }

    // A start that finds the lock held while the running Velor has no socket yet (it is still
    // setting up) waits for it: once it listens, the start hands its link over and ends.
    void aStartWaitsForTheRunningOnesSocket()
    {
        QVERIFY(QFile::exists(kVelor));
        QTemporaryDir home;
        const QString path = SingleInstance::socketPathUnder(home.path());
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        ::chmod(QFile::encodeName(QFileInfo(path).path()).constData(), 0700);
        // The running Velor: the lock taken, not listening yet.
        const int held = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);
        StartedVelor later(home.path(), std::nullopt, {QStringLiteral("velor://auth/google?intent=login")});
        QVERIFY2(QTest::qWaitFor([&] { return later.has("MAC-START instance=waiting") || later.ended(); }, kVelorStartTimeoutMs),
                 later.output().constData());
        // Now it listens, as the running Velor does (its socket moved into place), and takes the
        // connection once the start has sent its link and ended.
        QLocalServer running;
        running.setSocketOptions(QLocalServer::UserAccessOption);
        QVERIFY(running.listen(path));
        QVERIFY2(QTest::qWaitFor([&] { return later.ended(); }, kVelorStartTimeoutMs), later.output().constData());
        QVERIFY2(later.endedWell() && later.has("MAC-START instance=forwarded"), later.output().constData());
        QVERIFY(running.hasPendingConnections() || running.waitForNewConnection(TestHelpers::kSettleTimeoutMs));
        QLocalSocket *client = running.nextPendingConnection();
        QByteArray message = client->readAll();
        while (client->state() == QLocalSocket::ConnectedState && client->waitForReadyRead(TestHelpers::kSettleTimeoutMs))
            message += client->readAll();
        message += client->readAll();
        QCOMPARE(InstanceMessage::decode(message), std::optional(QStringList{QStringLiteral("velor://auth/google?intent=login")}));
        ::close(held);
    }

    // Starts at the same moment, ten pairs of them, each pair in a home of its own and one of each
    // pair without the runtime folder: one Velor per pair, and its other start, which lost the race
    // for the lock, hands its link over and ends; none is refused.
    void simultaneousStartsAreOneVelorEach()
    {
        QVERIFY(QFile::exists(kVelor));
        constexpr int kPairs = 10;
        std::vector<std::unique_ptr<QTemporaryDir>> homes;
        std::vector<std::array<std::unique_ptr<StartedVelor>, 2>> pairs(kPairs);
        for (int pair = 0; pair < kPairs; ++pair)
            homes.push_back(std::make_unique<QTemporaryDir>());
        for (int pair = 0; pair < kPairs; ++pair) {
            for (int side = 0; side < 2; ++side) {
                const QString link = QStringLiteral("velor://auth/google?intent=login&pair=%1&side=%2").arg(pair).arg(side);
                const QString home = homes[pair]->path();
                pairs[pair][side] = std::make_unique<StartedVelor>(home, side == pair % 2 ? std::optional(runtimeFolderIn(home)) : std::nullopt,
                                                                   QStringList{link});
            }
        }
        const auto decided = [](StartedVelor &start) {
            return start.ended() || start.has("MAC-START instance=listening");
        };
        QVERIFY(QTest::qWaitFor([&] {
            return std::all_of(pairs.begin(), pairs.end(), [&](auto &both) { return decided(*both[0]) && decided(*both[1]); });
        }, kVelorStartTimeoutMs));
        for (int pair = 0; pair < kPairs; ++pair) {
            StartedVelor &a = *pairs[pair][0];
            StartedVelor &b = *pairs[pair][1];
            const QByteArray both
                = "pair " + QByteArray::number(pair) + ":\n" + a.instanceLines() + "\n---\n" + b.instanceLines();
            QVERIFY2(!a.has("instance=refused") && !b.has("instance=refused"), both.constData());
            QVERIFY2(a.has("MAC-START instance=listening") != b.has("MAC-START instance=listening"), both.constData());
            StartedVelor &running = a.has("MAC-START instance=listening") ? a : b;
            StartedVelor &forwarding = &running == &a ? b : a;
            QVERIFY2(QTest::qWaitFor([&] { return forwarding.ended(); }, kVelorStartTimeoutMs), both.constData());
            QVERIFY2(forwarding.endedWell() && forwarding.has("MAC-START instance=forwarded"),
                forwarding.output().right(1000).constData());
        }
        // Each running one hears its pair's other start once it runs; it is ended once it has.
        for (int pair = 0; pair < kPairs; ++pair) {
            StartedVelor &running = pairs[pair][0]->has("MAC-START instance=listening") ? *pairs[pair][0] : *pairs[pair][1];
            QVERIFY2(QTest::qWaitFor([&] { return running.has("MAC-START instance=argumentsReceived count=1"); },
                         kVelorStartTimeoutMs),
                running.instanceLines().constData());
            QVERIFY(!running.ended());
            running.end();
        }
    }

    // Without a runtime folder, and with the name of the shared temporary folder's per-user
    // folder taken by another user (who made it first): the place is the one under the home, so
    // a second start, the program itself, hands its link to the first and ends.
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
        environment.set("HOME", dir.filePath(QStringLiteral("home")));
        // The forwarding start ends at once; the leak checker has nothing to say about it.
        environment.set("ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":detect_leaks=0"));

        SingleInstance first;
        QVERIFY(first.socketPath().startsWith(dir.filePath(QStringLiteral("home/.cache/velor/"))));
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

    // With a long home, no runtime folder and the cache under the home, and the per-user name in
    // the shared temporary folder taken first (another user's folder, or a link planted there): the
    // private temporary folder is the one under the home, too long for a socket, so the socket's
    // short place is a folder of the user's own in the shared temporary folder whose name no one
    // could make first. A later start finds it through the link at the home path and hands its
    // link over; a killed first start's place serves the next one; a clean end takes it away.
    void aTakenTemporaryNameLeavesAShortPlaceOfTheUsersOwn_data()
    {
        QTest::addColumn<bool>("foreignFolder"); // else a link planted at the name
        QTest::newRow("another user's folder") << true;
        QTest::newRow("a link planted there") << false;
    }
    void aTakenTemporaryNameLeavesAShortPlaceOfTheUsersOwn()
    {
        QFETCH(bool, foreignFolder);
        if (foreignFolder && !canActAsAnotherUser())
            QSKIP("SKIPPED LOUDLY: making another user's folder needs root");
        QVERIFY(QFile::exists(kVelor));
        QTemporaryDir dir;
        const QString temporary = dir.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(temporary));
        const QString taken = temporary + QStringLiteral("/velor-%1").arg(::geteuid());
        if (foreignFolder) {
            QVERIFY(makeForeignFolder(taken));
        } else {
            QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("theirs"))));
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("theirs")), taken));
        }
        const QString home = homeWithSocketPathOf(dir, 120);
        const QString link = SingleInstance::socketPathUnder(home);
        QProcessEnvironment more;
        more.insert(QStringLiteral("TMPDIR"), temporary);
        const auto placeOf = [&] { return QFileInfo(QFileInfo(link).symLinkTarget()).path(); };

        auto first = std::make_unique<StartedVelor>(home, std::nullopt, QStringList{}, more);
        QVERIFY2(QTest::qWaitFor([&] { return first->has("MAC-START instance=") || first->ended(); }, kVelorStartTimeoutMs)
                     && first->has("MAC-START instance=listening place=short"),
                 first->output().constData());
        const QString place = placeOf();
        QCOMPARE(QFileInfo(place).path(), temporary);
        QVERIFY2(QFileInfo(place).fileName().startsWith(QStringLiteral("velor-%1-").arg(::geteuid())), qPrintable(place));
        QCOMPARE(modeOf(place), 0700);
        QCOMPARE(QFileInfo(place).ownerId(), ::geteuid());
        {
            StartedVelor second(home, std::nullopt, {QStringLiteral("velor://auth/google?intent=login")}, more);
            QVERIFY2(QTest::qWaitFor([&] { return second.ended(); }, kVelorStartTimeoutMs), second.output().constData());
            QVERIFY2(second.endedWell() && second.has("MAC-START instance=forwarded"), second.output().constData());
            QVERIFY2(QTest::qWaitFor([&] { return first->has("MAC-START instance=argumentsReceived count=1"); }, kVelorStartTimeoutMs),
                     first->instanceLines().constData());
        }

        QVERIFY(first->kill());
        first.reset();
        StartedVelor next(home, std::nullopt, {}, more);
        QVERIFY2(QTest::qWaitFor([&] { return next.has("MAC-START instance=") || next.ended(); }, kVelorStartTimeoutMs)
                     && next.has("MAC-START instance=listening place=short"),
                 next.output().constData());
        QCOMPARE(placeOf(), place);
        // Ended once its quit is in place, as a user's quit comes.
        QVERIFY2(QTest::qWaitFor([&] { return next.has("MAC-START deferred=done") || next.ended(); }, kVelorStartTimeoutMs)
                     && !next.ended(),
                 next.output().constData());
        next.end();
        QVERIFY2(next.endedWell(), next.output().right(3000).constData());
        QVERIFY2(!QFileInfo(link).isSymLink(), next.output().right(3000).constData());
        QVERIFY(!QFileInfo::exists(place));
        QCOMPARE(QDir(temporary).entryList({QStringLiteral("velor-%1-*").arg(::geteuid())}, QDir::Dirs | QDir::Hidden), QStringList());
    }

    // No folder of the user's alone (Velor's folder under the home, or the folder a link there
    // leads to, is another user's; a private runtime folder does not help): a start cannot tell
    // whether Velor runs already, says so, and does not run a second one.
    void noSafePlaceRefusesTheStart_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::newRow("another user's folder") << false;
        QTest::newRow("a link to another user's folder") << true;
    }
    void noSafePlaceRefusesTheStart()
    {
        QFETCH(bool, linked);
        if (!canActAsAnotherUser())
            QSKIP("SKIPPED LOUDLY: making another user's folder needs root");
        QTemporaryDir dir;
        const QString velorFolder = dir.filePath(QStringLiteral("home/.cache/velor"));
        if (linked) {
            QVERIFY(makeForeignFolder(dir.filePath(QStringLiteral("theirs"))));
            QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("home/.cache"))));
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("theirs")), velorFolder));
        } else {
            QVERIFY(makeForeignFolder(velorFolder));
        }
        const QString runtime = dir.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        EnvironmentScope environment;
        setRuntimeFolder(environment, runtime);
        environment.set("HOME", dir.filePath(QStringLiteral("home")));
        TestHelpers::LogCapture log;
        QCOMPARE(SingleInstance::defaultSocketPath(), QString());
        SingleInstance instance;
        QCOMPARE(instance.forwardOrListen({}), Outcome::refused);
        QVERIFY(log.contains(QStringLiteral("MAC-START instance=refused reason=noPrivateFolder")));
        QCOMPARE(instance.refusal(), SingleInstance::Refusal::noPrivateFolder);
        // Told in words, naming the folder.
        QVERIFY2(instance.refusalReason().contains(velorFolder), qPrintable(instance.refusalReason()));
        // Their folder is left as it was.
        if (linked)
            QCOMPARE(modeOf(dir.filePath(QStringLiteral("theirs"))), 0700);
    }

    // A socket path too long for a socket address (106 bytes fit, 107 do not): the socket is in a
    // short private place of the user's, the runtime folder or else the private temporary folder,
    // and a link at the path points to it. A later start finds it through the link and hands its
    // arguments over; the lock stays where it was. Once the first is gone, so are its socket and
    // link, and the next start is the one Velor.
    void aLongSocketPathListensInAShortPlace_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("runtime"); // a private runtime folder; else the private temporary folder
        QTest::newRow("106 bytes: where it is") << 106 << true;
        QTest::newRow("107 bytes, in the runtime folder") << 107 << true;
        QTest::newRow("120 bytes, in the runtime folder") << 120 << true;
        QTest::newRow("107 bytes, in the temporary folder") << 107 << false;
        QTest::newRow("120 bytes, in the temporary folder") << 120 << false;
    }
    void aLongSocketPathListensInAShortPlace()
    {
        QFETCH(int, bytes);
        QFETCH(bool, runtime);
        QTemporaryDir dir;
        QTemporaryDir shortPlace;
        ::chmod(QFile::encodeName(shortPlace.path()).constData(), 0700);
        EnvironmentScope environment;
        setRuntimeFolder(environment, runtime ? std::optional(shortPlace.path()) : std::nullopt);
        if (!runtime)
            PrivateTemp::setUserFolderForTesting(shortPlace.path());
        const auto restore = qScopeGuard([] { PrivateTemp::setUserFolderForTesting({}); });
        const QString path = SingleInstance::socketPathUnder(homeWithSocketPathOf(dir, bytes));
        QCOMPARE(QFile::encodeName(path).size(), bytes);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        ::chmod(QFile::encodeName(QFileInfo(path).path()).constData(), 0700);

        auto first = std::make_unique<SingleInstance>(path);
        QCOMPARE(first->forwardOrListen({}), Outcome::listening);
        QSignalSpy received(first.get(), &SingleInstance::argumentsReceived);
        if (bytes <= SingleInstance::kMaxSocketPathBytes) {
            QCOMPARE(first->listeningPath(), path);
            QVERIFY(!QFileInfo(path).isSymLink());
        } else {
            QCOMPARE(QFileInfo(first->listeningPath()).path(), shortPlace.path());
            QCOMPARE(QFileInfo(path).symLinkTarget(), first->listeningPath());
        }
        QVERIFY(QFileInfo::exists(path + QStringLiteral(".lock")));
        SingleInstance second(path);
        QCOMPARE(second.forwardOrListen({QStringLiteral("velor://x")}), Outcome::forwarded);
        QVERIFY(received.wait(TestHelpers::kSettleTimeoutMs));
        QCOMPARE(received.at(0).at(0).toStringList(), QStringList{QStringLiteral("velor://x")});

        const QString listening = first->listeningPath();
        first.reset();
        QVERIFY(!QFileInfo(path).exists() && !QFileInfo(path).isSymLink());
        QVERIFY(!QFileInfo::exists(listening));
        SingleInstance third(path);
        QCOMPARE(third.forwardOrListen({}), Outcome::listening);
        QCOMPARE(third.listeningPath(), listening);
    }

    // A socket path too long for a socket address and no short place (no runtime folder, and the
    // private temporary folder's path is long too, as is the shared temporary folder's): the lock
    // still makes the first start the only Velor; a later one cannot reach it, says so and ends.
    // Once the first is gone, the next start is the one Velor.
    void noShortPlaceStillOneVelor()
    {
        QTemporaryDir dir;
        QString folder = dir.path();
        while (QFile::encodeName(folder).size() <= SingleInstance::kMaxSocketPathBytes)
            folder += QStringLiteral("/a-rather-long-folder-name");
        QVERIFY(QDir().mkpath(folder));
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        EnvironmentScope environment;
        setRuntimeFolder(environment, std::nullopt);
        environment.set("TMPDIR", folder);
        PrivateTemp::setUserFolderForTesting(folder);
        const auto restore = qScopeGuard([] { PrivateTemp::setUserFolderForTesting({}); });
        const QString path = folder + QStringLiteral("/velor.instance");
        TestHelpers::LogCapture log;
        auto first = std::make_unique<SingleInstance>(path);
        QCOMPARE(first->forwardOrListen({}), Outcome::listening);
        QVERIFY(log.contains(QStringLiteral("MAC-START instance=listenFailed error=socket path too long")));
        QVERIFY(log.contains(QStringLiteral("MAC-START instance=deaf")));
        SingleInstance second(path);
        QCOMPARE(second.forwardOrListen({QStringLiteral("velor://x")}), Outcome::refused);
        QVERIFY(log.contains(QStringLiteral("MAC-START instance=refused reason=unreachable")));
        QCOMPARE(second.refusal(), SingleInstance::Refusal::unreachable);
        QVERIFY(!second.refusalReason().isEmpty());
        first.reset();
        SingleInstance third(path);
        QCOMPARE(third.forwardOrListen({}), Outcome::listening);

        // A runtime folder (whose socket path would not fit) does not move the default place.
        setRuntimeFolder(environment, folder);
        environment.set("HOME", dir.filePath(QStringLiteral("home")));
        QCOMPARE(SingleInstance::defaultSocketPath(),
                 dir.filePath(QStringLiteral("home/.cache/velor/velor-%1.instance").arg(::getuid())));
    }

    // A start refused (here: the cache folder is a file, so Velor's folder cannot be made) says so
    // on the desktop as well as in its log: a notification in the interface language, with the
    // reason in words.
    void aRefusedStartTellsTheDesktop()
    {
        QVERIFY(QFile::exists(kVelor));
        PrivateDBus bus(false);
        if (bus.address().isEmpty())
            QSKIP("SKIPPED LOUDLY: dbus-daemon is not installed");
        NotificationService notifications(bus.address());
        QVERIFY(notifications.start());
        QTemporaryDir home;
        QVERIFY(makeCacheAFile(home.path()));
        {
            const auto preferences = Preferences::openFile(home.filePath(QStringLiteral("config/velor/ai.velor.mac.json")));
            preferences->setValue(QStringLiteral("velor.ui.language"), QStringLiteral("en"));
            preferences->flush();
        }
        QProcessEnvironment more;
        more.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        StartedVelor start(home.path(), std::nullopt, {QStringLiteral("velor://auth/google?intent=login")}, more);
        // The notification is answered here while the start waits for it.
        QVERIFY2(QTest::qWaitFor([&] { return start.ended(); }, kVelorStartTimeoutMs), start.output().constData());
        QVERIFY2(start.exitCode() == 1 && start.has("MAC-START instance=refused reason=noPrivateFolder"), start.output().constData());
        QVERIFY2(!start.has("notice=none"), start.output().constData());
        QCOMPARE(notifications.shown.size(), 1);
        QCOMPARE(notifications.shown.at(0).application, QStringLiteral("Velor"));
        QCOMPARE(notifications.shown.at(0).title, QStringLiteral("Velor did not start"));
        QCOMPARE(notifications.shown.at(0).body, noPrivateFolderInEnglish(home.path()));
    }

    // Where no notification service answers, the program itself, on a display, shows why in a
    // window of its own that holds the keyboard: an alert named for the title, the reason its
    // description, OK focused. Return closes it, and the start ends as refused.
    void aRefusedStartWithoutNotificationsShowsAWindow()
    {
        LaunchedVelor velor;
        if (!velor.skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("SKIPPED LOUDLY: ") + velor.skipReason()));
        QVERIFY2(velor.failure().isEmpty(), qPrintable(velor.failure()));
        {
            const QString name = QStringLiteral("no-notifications-check");
            const auto disconnect = qScopeGuard([&] { QDBusConnection::disconnectFromBus(name); });
            QDBusConnection bus = QDBusConnection::connectToBus(
                velor.environment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")), name);
            QVERIFY(bus.isConnected() && bus.interface());
            const QString service = QStringLiteral("org.freedesktop.Notifications");
            const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
            QVERIFY(activatable.isValid());
            if (bus.interface()->isServiceRegistered(service).value() || activatable.value().contains(service))
                QSKIP("SKIPPED LOUDLY: a notification service is installed for the session bus");
        }
        const QString home = velor.environment().value(QStringLiteral("HOME"));
        QVERIFY(makeCacheAFile(home));
        {
            const auto preferences = velor.preferences();
            preferences->setValue(QStringLiteral("velor.ui.language"), QStringLiteral("en"));
            preferences->flush();
        }
        QVERIFY(velor.launch());
        std::optional<LaunchedVelor::Shown> alert;
        QVERIFY2(velor.waitForScreen([&](const QList<LaunchedVelor::Shown> &elements) {
            alert = LaunchedVelor::button(elements, QStringLiteral("Velor did not start"), LaunchedVelor::kAlert);
            const auto ok = LaunchedVelor::button(elements, QStringLiteral("OK"));
            return alert && ok && ok->focused;
        }),
            velor.lastScreen().constData());
        QCOMPARE(velor.description(*alert), noPrivateFolderInEnglish(home));
        QVERIFY(velor.x().xdotool({ QStringLiteral("key"), QStringLiteral("Return") }));
        QVERIFY2(velor.process().waitForFinished(LaunchedVelor::kTimeoutMs), velor.lastScreen().constData());
        velor.readOutput();
        QVERIFY2(velor.process().exitStatus() == QProcess::NormalExit && velor.process().exitCode() == 1,
            velor.output().constData());
        QVERIFY2(
            velor.output().contains("MAC-START instance=refused notice=closed by=user"), velor.output().constData());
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

    // The time allowed is the sender's, not Velor's: a start that sent its whole link and ended is
    // heard also when Velor comes to read it after the limit (a first start still making its
    // window), while a sender that has not finished by then is dropped as before.
    void aMessageReadLateIsJudgedByWhatArrived_data()
    {
        QTest::addColumn<int>("sentBytes"); // of the message; -1: all of it
        QTest::addColumn<bool>("senderEnded");
        QTest::addColumn<bool>("heard");
        QTest::newRow("whole, the sender ended") << -1 << true << true;
        QTest::newRow("part, the sender still sending") << 6 << false << false;
        QTest::newRow("part, the sender ended") << 6 << true << false;
        QTest::newRow("nothing, the sender still there") << 0 << false << false;
    }
    void aMessageReadLateIsJudgedByWhatArrived()
    {
        QFETCH(int, sentBytes);
        QFETCH(bool, senderEnded);
        QFETCH(bool, heard);
        FakeTimeScope time;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("velor.instance"));
        SingleInstance instance(path);
        QCOMPARE(instance.forwardOrListen({}), Outcome::listening);
        QSignalSpy received(&instance, &SingleInstance::argumentsReceived);
        TestHelpers::LogCapture log;

        QLocalSocket sender;
        sender.connectToServer(path);
        QVERIFY(sender.waitForConnected(TestHelpers::kSettleTimeoutMs));
        // Accepted once its time limit is set.
        QCOMPARE(TestHelpers::waitForValue([&] { return time.scheduler.pendingCount(); }, 1), 1);
        const QByteArray message = InstanceMessage::encode({ QStringLiteral("velor://auth/google?intent=login") });
        if (sentBytes != 0) {
            sender.write(sentBytes < 0 ? message : message.left(sentBytes));
            QVERIFY(sender.waitForBytesWritten(TestHelpers::kSettleTimeoutMs));
        }
        if (senderEnded)
            sender.disconnectFromServer();
        // Velor's thread was busy meanwhile: the limit falls due before it has read a byte.
        time.scheduler.advance(std::chrono::duration_cast<std::chrono::milliseconds>(SingleInstance::kMessageTimeout));
        TestHelpers::processEvents();
        QCOMPARE(log.contains(QStringLiteral("MAC-START instance=dropped reason=")), !heard);
        QCOMPARE(received.count(), heard ? 1 : 0);
        if (heard)
            QCOMPARE(received.at(0).at(0).toStringList(),
                QStringList { QStringLiteral("velor://auth/google?intent=login") });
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
        // The notice says so, not that Velor did not answer.
        QCOMPARE(later.refusal(), SingleInstance::Refusal::foreignListener);
        {
            TestHelpers::L10nScope english(AppLanguage::english);
            QCOMPARE(later.refusalReason(),
                     QStringLiteral("Another user's program answers at %1, not your Velor, so this start handed nothing over.").arg(path));
        }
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
