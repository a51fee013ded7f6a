// The running application asks a host laid out like an Electron application for its accessibility
// tree once: the real `velor` program on a private display and accessibility bus, and GTK hosts
// started from a folder with resources/app.asar beside a copied executable.

#include "support/PrivateAtspiBus.h"
#include "support/PrivateXServer.h"
#include "support/TestRegistry.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString kVelor = QStringLiteral(VELOR_BINARY_DIR "/bin/velor");

QByteArray requestLine(qint64 pid) { return "MAC-TEXT host accessibility probed pid=" + QByteArray::number(pid) + " "; }

} // namespace

class HostAccessibilityLaunchTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<PrivateXServer> m_x;
    std::unique_ptr<PrivateAtspiBus> m_bus;
    std::vector<std::unique_ptr<QProcess>> m_hosts;
    QProcess m_velor;
    QByteArray m_output;

    // Starts a GTK host from the Electron-like folder and waits for its window.
    qint64 startHost()
    {
        auto host = std::make_unique<QProcess>();
        host->setProcessEnvironment(m_bus->environment());
        host->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        host->start(m_dir.filePath(QStringLiteral("Host/host")), {QStringLiteral(VELOR_SOURCE_DIR "/tests/integration/gtk_text_host.py")});
        const QDeadlineTimer deadline(30'000);
        while (!host->canReadLine() && !deadline.hasExpired() && host->state() != QProcess::NotRunning)
            host->waitForReadyRead(100);
        const QString ready = QString::fromUtf8(host->readLine()).trimmed();
        if (!ready.startsWith(QLatin1String("ready ")))
            return 0;
        m_hosts.push_back(std::move(host));
        return ready.mid(6).toLongLong();
    }

    bool waitForOutput(const QByteArray &text, int timeoutMs = 30'000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!m_output.contains(text) && !deadline.hasExpired() && m_velor.state() != QProcess::NotRunning) {
            m_velor.waitForReadyRead(100);
            m_output += m_velor.readAll();
        }
        m_output += m_velor.readAll();
        if (m_output.contains(text))
            return true;
        // A failure's own message is cut at a kilobyte: the program's whole log goes before it.
        qWarning().noquote() << "waited for" << text << "in the program's log:\n" << m_output;
        return false;
    }

    QString windowOf(qint64 pid) const
    {
        QProcess search;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x->display()));
        search.setProcessEnvironment(env);
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                                 QString::number(pid)});
        search.waitForFinished(5000);
        return QString::fromUtf8(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFile::exists(kVelor));
        m_x = std::make_unique<PrivateXServer>(true);
        if (!m_x->isRunning())
            QSKIP("no Xvfb: the launch test needs a display");
        m_bus = std::make_unique<PrivateAtspiBus>(m_x->display());
        if (!m_bus->isRunning())
            QSKIP("no at-spi-bus-launcher: the launch test needs an accessibility bus");

        // Accessibility switched on for the session, as a user grants it.
        QDBusConnection session = QDBusConnection::connectToBus(m_bus->sessionAddress(), QStringLiteral("velor-launch-test"));
        QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
        QCOMPARE(session.call(set, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
        QDBusConnection::disconnectFromBus(QStringLiteral("velor-launch-test"));

        // An executable with resources/app.asar beside it.
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("Host/resources"))));
        QVERIFY(QFile::copy(QStringLiteral("/usr/bin/python3"), m_dir.filePath(QStringLiteral("Host/host"))));
        QFile asar(m_dir.filePath(QStringLiteral("Host/resources/app.asar")));
        QVERIFY(asar.open(QIODevice::WriteOnly));
        asar.close();

        QProcessEnvironment env = m_bus->environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("home/config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("home/data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral("home/cache")));
        QDir().mkpath(m_dir.filePath(QStringLiteral("home/runtime")));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("home/runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("home/runtime")));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("ai.velor.mac.*.info=true"));
        // The leak checker has nothing to say about a process ended from outside.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        m_velor.setProcessEnvironment(env);
        m_velor.setProcessChannelMode(QProcess::MergedChannels);
        m_velor.start(kVelor);
        QVERIFY(m_velor.waitForStarted(10'000));
        QVERIFY(waitForOutput("MAC-START deferred=done", 60'000));
    }

    void cleanupTestCase()
    {
        if (m_velor.state() != QProcess::NotRunning) {
            m_velor.terminate();
            if (!m_velor.waitForFinished(10'000))
                m_velor.kill();
        }
        for (auto &host : m_hosts) {
            host->closeWriteChannel();
            if (!host->waitForFinished(5000))
                host->kill();
        }
    }

    // Brings the host's window to the front (a window manager may keep a new window behind).
    bool activate(qint64 pid)
    {
        QString window;
        const QDeadlineTimer deadline(20'000);
        while ((window = windowOf(pid)).isEmpty() && !deadline.hasExpired())
            QTest::qWait(50);
        return !window.isEmpty() && m_x->xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    }

    void oneRequestPerHostProcess()
    {
        const qint64 first = startHost();
        QVERIFY(first > 0);
        QVERIFY(activate(first));
        QVERIFY(waitForOutput(requestLine(first) + "result=0"));

        // Another host comes to the front, then the first one again; a third host's request
        // shows that the first one's second activation has been handled.
        const qint64 second = startHost();
        QVERIFY(second > 0);
        QVERIFY(activate(second));
        QVERIFY(waitForOutput(requestLine(second)));
        QVERIFY(activate(first));
        const qint64 third = startHost();
        QVERIFY(third > 0);
        QVERIFY(activate(third));
        QVERIFY(waitForOutput(requestLine(third)));

        QCOMPARE(m_output.count(requestLine(first)), 1);
    }
};

VELOR_TEST(HostAccessibilityLaunchTest)
#include "HostAccessibilityLaunchTest.moc"
