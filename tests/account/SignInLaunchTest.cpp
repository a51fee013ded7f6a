// Signing in as a user does it: the real `velor` program on a display of the test's own, against
// the loopback fake backend, a throwaway keyring and the stand-in browser. The test finds the
// views through the program's accessibility tree (a session and accessibility bus of its own) and
// drives them with xdotool: clicks at the places the tree gives and keys typed into the window.

#include "remoteconfig/RemoteConfig.h"

#include "platform/preferences/Preferences.h"

#include "core/Json.h"
#include "support/FakeBackend.h"
#include "support/PrivateAtspiBus.h"
#include "support/PrivateXServer.h"
#include "support/TestRegistry.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

const QString kVelor = QStringLiteral(VELOR_BINARY_DIR "/bin/velor");
const QString kFakeBrowser = QStringLiteral(VELOR_SOURCE_DIR "/tests/support/fake-browser");
// Bounds on waiting for the program (each wait ends with its event): generous, for a sanitised
// build on a busy machine.
constexpr int kTimeoutMs = 90'000;

// An element of an accessibility tree: its application's bus name and its object path.
struct Node {
    QString service;
    QString path;
};

// What the test reads of one shown element.
struct Shown {
    QString name;
    quint32 role = 0;
    QRect extents;
    bool focused = false;
};

// The program's accessibility tree, read over the test's own accessibility bus.
class AccessibilityTree {
public:
    explicit AccessibilityTree(const QString &address)
        : m_name(QStringLiteral("sign-in-launch-") + QUuid::createUuid().toString(QUuid::Id128))
        , m_bus(QDBusConnection::connectToBus(address, m_name))
    {
    }
    ~AccessibilityTree() { QDBusConnection::disconnectFromBus(m_name); }

    [[nodiscard]] bool isConnected() const { return m_bus.isConnected(); }

    // Every element of every application on the bus that is shown on screen, in tree order.
    [[nodiscard]] QList<Shown> shownElements()
    {
        QList<Shown> found;
        const Node root{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
        for (const Node &application : children(root))
            collect(application, found, 0);
        return found;
    }

private:
    QDBusMessage call(const Node &node, const QString &interface, const QString &method, const QVariantList &arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
        message.setArguments(arguments);
        return m_bus.call(message, QDBus::Block, 5000);
    }

    QList<Node> children(const Node &node)
    {
        const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
        QList<Node> nodes;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return nodes;
        const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            QString service;
            QDBusObjectPath path;
            argument.beginStructure();
            argument >> service >> path;
            argument.endStructure();
            nodes.append({service, path.path()});
        }
        argument.endArray();
        return nodes;
    }

    // The first word of the element's state set (none when it did not answer).
    uint stateWord(const Node &node)
    {
        const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return 0;
        const QList<uint> words = qdbus_cast<QList<uint>>(reply.arguments().constFirst());
        return words.isEmpty() ? 0 : words.constFirst();
    }

    void collect(const Node &node, QList<Shown> &found, int depth)
    {
        constexpr uint kFocused = 12; // ATSPI_STATE_FOCUSED
        constexpr uint kVisible = 30; // ATSPI_STATE_VISIBLE: the item and all its ancestors are visible
        const uint state = depth > 0 ? stateWord(node) : 0;
        if (depth > 64 || (depth > 0 && (state & (1u << kVisible)) == 0))
            return;
        Shown shown;
        shown.focused = (state & (1u << kFocused)) != 0;
        const QDBusMessage name = call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                       {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
        if (name.type() == QDBusMessage::ReplyMessage && !name.arguments().isEmpty())
            shown.name = name.arguments().constFirst().value<QDBusVariant>().variant().toString();
        const QDBusMessage role = call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRole"));
        if (role.type() == QDBusMessage::ReplyMessage && !role.arguments().isEmpty())
            shown.role = role.arguments().constFirst().toUInt();
        // Screen co-ordinates (ATSPI_COORD_TYPE_SCREEN).
        const QDBusMessage extents = call(node, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"), {0u});
        if (extents.type() == QDBusMessage::ReplyMessage && !extents.arguments().isEmpty()) {
            const QDBusArgument argument = extents.arguments().constFirst().value<QDBusArgument>();
            int x = 0, y = 0, width = 0, height = 0;
            argument.beginStructure();
            argument >> x >> y >> width >> height;
            argument.endStructure();
            shown.extents = QRect(x, y, width, height);
        }
        found.append(shown);
        for (const Node &child : children(node))
            collect(child, found, depth + 1);
    }

    QString m_name;
    QDBusConnection m_bus;
};

constexpr quint32 kPushButton = 43; // ATSPI_ROLE_PUSH_BUTTON
constexpr quint32 kEntry = 61;      // ATSPI_ROLE_ENTRY

} // namespace

class SignInLaunchTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_home;
    std::unique_ptr<PrivateXServer> m_x;
    std::unique_ptr<PrivateAtspiBus> m_accessibilityBus;
    std::unique_ptr<AccessibilityTree> m_tree;
    std::unique_ptr<FakeBackend> m_backend;
    QProcess m_keyring;
    QProcessEnvironment m_environment;
    QProcess m_velor;
    QByteArray m_output;
    QList<Shown> m_lastScreen;

    QString folder(const QString &name) const
    {
        const QString path = m_home.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    void readOutput()
    {
        m_velor.waitForReadyRead(50);
        m_output += m_velor.readAll();
    }

    // Waits until `found` holds for the shown elements; keeps the program's output read meanwhile.
    bool waitForScreen(const std::function<bool(const QList<Shown> &)> &found, int timeoutMs = kTimeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired() && m_velor.state() == QProcess::Running) {
            readOutput();
            m_lastScreen = m_tree->shownElements();
            if (found(m_lastScreen))
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    // What the last look at the screen found, for a failure's message.
    QByteArray lastScreen() const
    {
        QStringList lines;
        for (const Shown &element : m_lastScreen) {
            lines << QStringLiteral("%1 role=%2 at %3,%4 %5x%6%7")
                         .arg(element.name)
                         .arg(element.role)
                         .arg(element.extents.x())
                         .arg(element.extents.y())
                         .arg(element.extents.width())
                         .arg(element.extents.height())
                         .arg(element.focused ? QStringLiteral(" focused") : QString());
        }
        return "shown:\n" + lines.join(QLatin1Char('\n')).toUtf8() + "\noutput:\n" + m_output.right(3000);
    }

    static std::optional<Shown> button(const QList<Shown> &elements, const QString &name)
    {
        for (const Shown &element : elements) {
            if (element.role == kPushButton && element.name == name && !element.extents.isEmpty())
                return element;
        }
        return std::nullopt;
    }

    // Waits for the button, then clicks its middle.
    bool click(const QString &name)
    {
        std::optional<Shown> target;
        if (!waitForScreen([&](const QList<Shown> &elements) { return (target = button(elements, name)).has_value(); }))
            return false;
        const QPoint middle = target->extents.center();
        return m_x->xdotool({QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y()),
                             QStringLiteral("click"), QStringLiteral("1")});
    }

    // Clicks into the text field shown (the pointer gives it the keyboard focus, as a user's
    // click does), then types `text` there, and Return when asked (xdotool types a line break
    // as Linefeed, which is not the Return key).
    bool typeIntoField(const QString &text, bool pressReturn = false)
    {
        std::optional<Shown> field;
        if (!waitForScreen([&](const QList<Shown> &elements) {
                for (const Shown &element : elements) {
                    if (element.role == kEntry && !element.extents.isEmpty()) {
                        field = element;
                        return true;
                    }
                }
                return false;
            }))
            return false;
        const QPoint middle = field->extents.center();
        return m_x->xdotool({QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y()),
                             QStringLiteral("click"), QStringLiteral("1")})
               && m_x->xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text})
               && (!pressReturn || m_x->xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    }

    bool waitForOutput(const QByteArray &line)
    {
        const QDeadlineTimer deadline(kTimeoutMs);
        while (!m_output.contains(line) && !deadline.hasExpired() && m_velor.state() == QProcess::Running)
            readOutput();
        return m_output.contains(line);
    }

    [[nodiscard]] QList<FakeBackend::Request> requestsTo(const QString &path) const
    {
        QList<FakeBackend::Request> found;
        for (const FakeBackend::Request &request : m_backend->requests()) {
            if (request.path == path)
                found << request;
        }
        return found;
    }

    // A throwaway gnome-keyring on the test's session bus, unlocked, in folders of the test's own
    // (the secret service the program keeps its session in). True once it serves the default
    // collection.
    bool startKeyring(const QString &session)
    {
        const QString runtime = folder(QStringLiteral("keyring/runtime"));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folder(QStringLiteral("keyring/data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder(QStringLiteral("keyring/config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), folder(QStringLiteral("keyring/cache")));
        environment.insert(QStringLiteral("HOME"), folder(QStringLiteral("keyring")));
        m_keyring.setProcessEnvironment(environment);
        m_keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_keyring.setStandardOutputFile(QProcess::nullDevice());
        // --unlock reads the new login keyring's password from standard input.
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                        {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted(10'000))
            return false;
        m_keyring.write("velor-test-keyring");
        m_keyring.closeWriteChannel();
        const QString name = QStringLiteral("sign-in-launch-keyring");
        bool ready = false;
        {
            QDBusConnection bus = QDBusConnection::connectToBus(session, name);
            const QDeadlineTimer deadline(60'000);
            // Asked only once the daemon owns the name: an earlier call would have the bus start
            // a keyring of its own.
            const auto owned = [&] {
                const QDBusMessage reply = bus.call(
                    QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                   QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"))
                        << QStringLiteral("org.freedesktop.secrets"),
                    QDBus::Block, 2000);
                return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                       && reply.arguments().constFirst().toBool();
            };
            while (!ready && !deadline.hasExpired() && m_keyring.state() == QProcess::Running) {
                if (!owned()) {
                    QTest::qWait(100);
                    continue;
                }
                const QDBusMessage reply = bus.call(
                    QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                                                   QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"))
                        << QStringLiteral("default"),
                    QDBus::Block, 2000);
                ready = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                        && reply.arguments().constFirst().value<QDBusObjectPath>().path().contains(QLatin1String("collection/"));
                if (!ready)
                    QTest::qWait(100);
            }
        }
        QDBusConnection::disconnectFromBus(name);
        return ready;
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const char *tool : {"xdotool", "xdg-open", "xdg-mime", "gnome-keyring-daemon"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("SIGN-IN LAUNCH TEST SKIPPED: %1 is not installed").arg(QString::fromLatin1(tool))));
        }
        QVERIFY(QFile::exists(kVelor));
        QVERIFY(QFileInfo(kFakeBrowser).isExecutable());
        m_x = std::make_unique<PrivateXServer>(true);
        if (!m_x->isRunning())
            QSKIP("SIGN-IN LAUNCH TEST SKIPPED: no Xvfb");
        m_accessibilityBus = std::make_unique<PrivateAtspiBus>(m_x->display());
        if (!m_accessibilityBus->isRunning())
            QSKIP("SIGN-IN LAUNCH TEST SKIPPED: no at-spi-bus-launcher");
        m_tree = std::make_unique<AccessibilityTree>(m_accessibilityBus->address());
        QVERIFY(m_tree->isConnected());
        const QString session = m_accessibilityBus->sessionAddress();
        {
            // Accessibility switched on for the session, as a user grants it.
            QDBusConnection bus = QDBusConnection::connectToBus(session, QStringLiteral("sign-in-launch-session"));
            QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                              QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
            set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
            QCOMPARE(bus.call(set, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("sign-in-launch-session"));
        QVERIFY(startKeyring(session));
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY(m_backend->isRunning());
        const QString base = m_backend->baseUrl().toString();
        // The program fetches the configuration when it starts, and what it fetches replaces the
        // cached one: the server offers Google too.
        m_backend->respond(QStringLiteral("GET"), QStringLiteral("/config"),
                           {{"json", {{"googleSignIn", true}, {"tips", Json::Value::array({"按住说话"})}}}});

        // The cached configuration offers Google; the interface is in simplified Chinese.
        const QString configHome = folder(QStringLiteral("config"));
        {
            auto preferences = Preferences::openFile(folder(QStringLiteral("config/velor")) + QStringLiteral("/ai.velor.mac.json"));
            RemoteConfig config;
            config.googleSignIn = true;
            preferences->setValue(RemoteConfig::cacheKey, Json::encode(config.encode()));
            preferences->setValue(QStringLiteral("velor.ui.language"), QStringLiteral("zh-Hans"));
            preferences->flush();
        }

        // The session bus and the accessibility bus are the test's own; nothing else on the
        // machine listens to them.
        m_environment = m_accessibilityBus->environment();
        m_environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_environment.insert(QStringLiteral("HOME"), folder(QStringLiteral("home")));
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), folder(QStringLiteral("data")));
        m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), folder(QStringLiteral("cache")));
        // No system-wide handlers: the https page goes to $BROWSER, the callback to Velor's entry.
        m_environment.insert(QStringLiteral("XDG_DATA_DIRS"), folder(QStringLiteral("system-data")));
        m_environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), folder(QStringLiteral("system-config")));
        m_environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("X-Generic"));
        const QString runtime = folder(QStringLiteral("runtime"));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        m_environment.insert(QStringLiteral("BROWSER"), kFakeBrowser);
        m_environment.insert(QStringLiteral("VELOR_BACKEND_URL"), base);
        m_environment.insert(QStringLiteral("VELOR_APPLE_SIGNIN_SITE"), base);
        m_environment.insert(QStringLiteral("VELOR_CONNECTIVITY_CHECK_URL"), base + QStringLiteral("health"));
        // The leak checker has nothing to say about a process ended from outside.
        m_environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));

        m_velor.setProcessEnvironment(m_environment);
        m_velor.setProcessChannelMode(QProcess::MergedChannels);
        m_velor.start(kVelor);
        QVERIFY(m_velor.waitForStarted(10'000));
        QVERIFY2(waitForOutput("MAC-START deferred=done"), m_output.constData());
    }

    void cleanupTestCase()
    {
        if (m_velor.state() != QProcess::NotRunning) {
            m_velor.terminate();
            if (!m_velor.waitForFinished(20'000))
                m_velor.kill();
            m_velor.waitForFinished(5000);
        }
        m_tree.reset();
        if (m_keyring.state() != QProcess::NotRunning) {
            m_keyring.terminate();
            if (!m_keyring.waitForFinished(5000))
                m_keyring.kill();
        }
    }

    // Signed out, the welcome window shows; an e-mail and its code typed in sign in, and the home
    // view (under the data terms) takes the welcome window's place.
    void codeSignIn()
    {
        QVERIFY2(waitForScreen([](const QList<Shown> &elements) {
                     return button(elements, QStringLiteral("使用电子邮箱继续")).has_value()
                            && button(elements, QStringLiteral("通过 Google 继续")).has_value();
                 }),
                 lastScreen().constData());
        QVERIFY(click(QStringLiteral("使用电子邮箱继续")));
        QVERIFY2(waitForScreen([](const QList<Shown> &elements) {
                     return button(elements, QStringLiteral("获取验证码")).has_value()
                            && !button(elements, QStringLiteral("使用电子邮箱继续")).has_value();
                 }),
                 lastScreen().constData());
        QVERIFY(typeIntoField(QStringLiteral("Someone@Example.com"), true));
        QVERIFY2(waitForScreen([](const QList<Shown> &elements) {
                     return button(elements, QStringLiteral("换个邮箱")).has_value()
                            && button(elements, QStringLiteral("登录")).has_value();
                 }),
                 lastScreen().constData());
        // The code field takes the focus when it shows.
        QVERIFY2(waitForScreen([](const QList<Shown> &elements) {
                     return std::any_of(elements.begin(), elements.end(),
                                        [](const Shown &element) { return element.role == kEntry && element.focused; });
                 }),
                 lastScreen().constData());
        QVERIFY(m_x->xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("123456")}));
        QVERIFY2(waitForOutput("MAC-AUTH signed in method=email"), m_output.constData());
        // The home view, under the data terms, in the welcome window's place.
        QVERIFY2(waitForScreen([](const QList<Shown> &elements) {
                     return button(elements, QStringLiteral("不同意")).has_value()
                            && !button(elements, QStringLiteral("换个邮箱")).has_value()
                            && !button(elements, QStringLiteral("登录")).has_value();
                 }),
                 lastScreen().constData());

        const QList<FakeBackend::Request> sends = requestsTo(QStringLiteral("/auth/email/request-code"));
        const QList<FakeBackend::Request> verifications = requestsTo(QStringLiteral("/auth/email/verify"));
        QCOMPARE(sends.size(), 1);
        QCOMPARE(verifications.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(sends[0].body).object().value(QStringLiteral("email")).toString(),
                 QStringLiteral("someone@example.com"));
        const QJsonObject verification = QJsonDocument::fromJson(verifications[0].body).object();
        QCOMPARE(verification.value(QStringLiteral("email")).toString(), QStringLiteral("someone@example.com"));
        QCOMPARE(verification.value(QStringLiteral("code")).toString(), QStringLiteral("123456"));
    }

    // Declining the data terms signs out: a fresh chooser shows, and Google's round through the
    // browser signs in again.
    void signOutThenGoogle()
    {
        QVERIFY(click(QStringLiteral("不同意")));
        QVERIFY2(waitForOutput("MAC-AUTH logout"), m_output.constData());
        // A fresh chooser: the code step the welcome window last showed is gone with it.
        QVERIFY2(waitForScreen([](const QList<Shown> &elements) {
                     return button(elements, QStringLiteral("使用电子邮箱继续")).has_value()
                            && !button(elements, QStringLiteral("换个邮箱")).has_value()
                            && !button(elements, QStringLiteral("不同意")).has_value();
                 }),
                 lastScreen().constData());

        QVERIFY(click(QStringLiteral("通过 Google 继续")));
        QVERIFY2(waitForOutput("MAC-AUTH signed in method=google"), m_output.constData());
        QVERIFY2(waitForScreen([](const QList<Shown> &elements) {
                     return button(elements, QStringLiteral("不同意")).has_value()
                            && !button(elements, QStringLiteral("通过 Google 继续")).has_value();
                 }),
                 lastScreen().constData());
        QCOMPARE(requestsTo(QStringLiteral("/auth/google/exchange")).size(), 1);
        QVERIFY(m_output.contains("MAC-AUTH callback=taken"));
    }
};

VELOR_TEST(SignInLaunchTest)
#include "SignInLaunchTest.moc"
