// Google and Apple sign-in through the whole desktop chain: the page goes to xdg-open (generic
// mode) and from there to $BROWSER, a script that plays the provider; its callback link goes
// through xdg-open again, the registered desktop entry starts the real `velor`, and that second
// start hands the link over the single-instance socket to the SingleInstance of this process.

#include "account/WebSignInFixture.h"
#include "app/DesktopLauncher.h"
#include "app/ForwardedArguments.h"
#include "app/SingleInstance.h"

#include "platform/desktop/URLSchemeRegistration.h"
#include "platform/webauth/WebAuthCallbackRouter.h"

#include "support/EnvironmentScope.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using TestHelpers::runTask;
using namespace std::chrono_literals;

namespace {

const QString kVelor = QStringLiteral(VELOR_BINARY_DIR "/bin/velor");
const QString kFakeBrowser = QStringLiteral(VELOR_SOURCE_DIR "/tests/support/fake-browser");
const QString kTicket = QStringLiteral("FakeGoogleTicket0123456789abcdefghijklmnopq");
// The chain starts shell scripts and a sanitised `velor`: generous on a loaded machine.
constexpr auto kChainTimeout = 90s;

QString run(const QString &program, const QStringList &arguments)
{
    return TestHelpers::toolOutput(program, arguments, 10000);
}

} // namespace

class WebSignInChainTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_home;
    std::unique_ptr<EnvironmentScope> m_environment;
    std::unique_ptr<SingleInstance> m_instance;
    QString m_browserLog;

    [[nodiscard]] QStringList browserLog() const
    {
        QFile file(m_browserLog);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("WEB SIGN-IN CHAIN SKIPPED: no X display (scripts/test starts Xvfb)");
        if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
            QSKIP("WEB SIGN-IN CHAIN SKIPPED: xdg-utils is not installed");
        QVERIFY(QFile::exists(kVelor));
        QVERIFY(QFileInfo(kFakeBrowser).isExecutable());

        const auto folder = [this](const QString &name) {
            const QString path = m_home.filePath(name);
            QDir().mkpath(path);
            return path;
        };
        m_environment = std::make_unique<EnvironmentScope>();
        // The running Velor's place is under the home.
        const QString home = folder(QStringLiteral("home"));
        m_environment->set("HOME", home);
        m_environment->set("XDG_DATA_HOME", folder(QStringLiteral("data")));
        m_environment->set("XDG_CONFIG_HOME", folder(QStringLiteral("config")));
        // No system-wide handlers: the https page goes to $BROWSER, the callback to our entry.
        m_environment->set("XDG_DATA_DIRS", folder(QStringLiteral("system-data")));
        m_environment->set("XDG_CONFIG_DIRS", folder(QStringLiteral("system-config")));
        const QString runtime = folder(QStringLiteral("runtime"));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_environment->set("XDG_RUNTIME_DIR", runtime);
        m_environment->set("XDG_CURRENT_DESKTOP", QStringLiteral("X-Generic"));
        m_environment->set("BROWSER", kFakeBrowser);
        m_browserLog = m_home.filePath(QStringLiteral("browser.log"));
        m_environment->set("VELOR_FAKE_BROWSER_LOG", m_browserLog);
        // The forwarding `velor` ends at once; the leak checker has nothing to say about it.
        m_environment->set("ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":detect_leaks=0"));

        // The application's own registration, as at launch.
        QVERIFY(URLSchemeRegistration::registerScheme(DesktopLauncher::launcher(QStringLiteral("velor"), kVelor),
                                                      URLSchemeRegistration::userDataFolder()));
        const auto handler = [] {
            return run(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/velor")});
        };
        QCOMPARE(TestHelpers::waitForValue(handler, QStringLiteral("ai.velor.mac.desktop")), QStringLiteral("ai.velor.mac.desktop"));

        // This process is the running Velor.
        m_instance = std::make_unique<SingleInstance>();
        QVERIFY(m_instance->socketPath().startsWith(home));
        QCOMPARE(m_instance->forwardOrListen({}), SingleInstance::Outcome::listening);
        connect(m_instance.get(), &SingleInstance::argumentsReceived, this, [](const QStringList &arguments) {
            ForwardedArguments::handle(arguments, {});
        });
        WebAuthCallbackRouter::shared().setCallbackScheme(QStringLiteral("velor"));
    }

    void cleanupTestCase()
    {
        m_instance.reset();
        m_environment.reset();
    }

    void init() { QFile::remove(m_browserLog); }

    void googleSignIn()
    {
        TestHelpers::LogCapture log;
        WebSignInFixture w(true);
        QVERIFY(runTask(w.manager().signInWithGoogle(), kChainTimeout));
        QCOMPARE(w.manager().lastErrorMessage(), std::nullopt);
        QCOMPARE(w.manager().loginMethod(), std::optional(LoginMethod::google));
        QCOMPARE(AuthFixture::stored()->token, QStringLiteral("fake-session-token"));
        QCOMPARE(browserLog(), QStringList{QStringLiteral("https://accounts.example.com/o/auth?x=1")});

        // The exchange carries the ticket of the page and the verifier behind the challenge sent.
        const QJsonObject start = QJsonDocument::fromJson(w.requestsTo(QStringLiteral("/auth/google/start"))[0].body).object();
        const QJsonObject exchange =
            QJsonDocument::fromJson(w.requestsTo(QStringLiteral("/auth/google/exchange"))[0].body).object();
        const QString verifier = exchange.value(QStringLiteral("verifier")).toString();
        QCOMPARE(exchange.value(QStringLiteral("ticket")).toString(), kTicket);
        QCOMPARE(GoogleSignInRules::challenge(verifier), start.value(QStringLiteral("challenge")).toString());
        QVERIFY(log.contains(QStringLiteral("MAC-AUTH callback=taken")));
        QString found;
        QVERIFY2(logHoldsNoSecret(log, {kTicket, verifier, QStringLiteral("fake-session-token")}, &found), qPrintable(found));
    }

    void appleSignIn()
    {
        TestHelpers::LogCapture log;
        WebSignInFixture w(true);
        QVERIFY(runTask(w.manager().signInWithApple(), kChainTimeout));
        const StoredToken expected{QStringLiteral("fake-apple-session"), 4102444800.0,
                                      QStringLiteral("apple@example.com"), std::nullopt, true, LoginMethod::apple};
        QCOMPARE(AuthFixture::stored(), std::optional(expected));
        QCOMPARE(w.manager().email(), std::optional(QStringLiteral("apple@example.com")));
        const QStringList pages = browserLog();
        QCOMPARE(pages.size(), 1);
        const QString state = WebSignInFixture::state(QUrl(pages[0]));
        QCOMPARE(state.size(), 64);
        QString found;
        QVERIFY2(logHoldsNoSecret(log, {state, QStringLiteral("fake-apple-session")}, &found), qPrintable(found));
    }

    // A link with a state this sign-in did not send (another page opened it) neither ends nor
    // answers for the sign-in: it is dropped, and the page's own link, coming later, signs in.
    void foreignStateIgnored()
    {
        TestHelpers::LogCapture log;
        EnvironmentScope foreign;
        foreign.set("VELOR_FAKE_BROWSER_FOREIGN_STATE", QStringLiteral("0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"));
        foreign.set("VELOR_FAKE_BROWSER_SESSION", QStringLiteral("foreign-session"));
        WebSignInFixture w(true);
        QCoro::Task<bool> task = w.manager().signInWithApple();
        QVERIFY(QTest::qWaitFor([&] { return log.contains(QStringLiteral("MAC-AUTH callback=ignored reason=notTheWaitedOne")); },
                                int(std::chrono::milliseconds(kChainTimeout).count())));
        QVERIFY(!task.isReady());
        QVERIFY(WebAuthCallbackRouter::shared().isWaiting());

        const QStringList pages = browserLog();
        QCOMPARE(pages.size(), 1);
        const QString own = QStringLiteral("velor://auth/apple?sessionToken=fake-apple-session&expiresAt=4102444800&state=")
                            + WebSignInFixture::state(QUrl(pages[0]));
        QProcess opener;
        opener.start(QStringLiteral("xdg-open"), {own});
        QVERIFY(opener.waitForFinished(int(std::chrono::milliseconds(kChainTimeout).count())));
        QVERIFY(runTask(std::move(task), kChainTimeout));
        QCOMPARE(w.manager().lastErrorMessage(), std::nullopt);
        QCOMPARE(AuthFixture::stored()->token, QStringLiteral("fake-apple-session"));
    }

    // Links other pages open while a Google sign-in waits: one that cannot be this sign-in's
    // (another intent) is dropped where it arrives; one whose ticket the service will not exchange
    // for this sign-in's verifier leaves the sign-in waiting. Either way the page's own link,
    // coming later, signs in.
    void foreignGoogleLinkIgnored_data()
    {
        QTest::addColumn<bool>("foreignTicket");
        QTest::newRow("a link of another intent") << false;
        QTest::newRow("a ticket that is not this sign-in's") << true;
    }

    void foreignGoogleLinkIgnored()
    {
        QFETCH(bool, foreignTicket);
        const QString foreign = QStringLiteral("Foreign") + QString(36, QLatin1Char('x'));
        TestHelpers::LogCapture log;
        EnvironmentScope page;
        if (foreignTicket)
            page.set("VELOR_FAKE_BROWSER_TICKET", foreign);
        else
            page.set("VELOR_FAKE_BROWSER_INTENT", QStringLiteral("bind"));
        WebSignInFixture w(true);
        if (foreignTicket) {
            w.backend.script(QStringLiteral("POST"), QStringLiteral("/auth/google/exchange"),
                             Json::Value::array({FakeBackend::answer(400, R"({"error":"invalid_ticket"})")}));
        }
        QCoro::Task<bool> task = w.manager().signInWithGoogle();
        const QString seen = foreignTicket ? QStringLiteral("MAC-AUTH google exchange=refused")
                                           : QStringLiteral("MAC-AUTH callback=ignored reason=notTheWaitedOne");
        QVERIFY(QTest::qWaitFor([&] { return log.contains(seen); }, int(std::chrono::milliseconds(kChainTimeout).count())));
        QVERIFY(!task.isReady());
        QVERIFY(w.manager().isSigningInWithGoogle());
        QVERIFY(WebAuthCallbackRouter::shared().isWaiting());

        QProcess opener;
        opener.start(QStringLiteral("xdg-open"), {QStringLiteral("velor://auth/google?intent=login&ticket=") + kTicket});
        QVERIFY(opener.waitForFinished(int(std::chrono::milliseconds(kChainTimeout).count())));
        QVERIFY(runTask(std::move(task), kChainTimeout));
        QCOMPARE(w.manager().lastErrorMessage(), std::nullopt);
        QCOMPARE(AuthFixture::stored()->token, QStringLiteral("fake-session-token"));
        const auto exchanges = w.requestsTo(QStringLiteral("/auth/google/exchange"));
        QCOMPARE(exchanges.size(), foreignTicket ? 2 : 1);
        QCOMPARE(QJsonDocument::fromJson(exchanges.last().body).object().value(QStringLiteral("ticket")).toString(), kTicket);
        QCOMPARE(browserLog().size(), 1); // the page opened once
        QVERIFY(!WebAuthCallbackRouter::shared().isWaiting());
    }

    // The browser shows the page and nothing comes back: the user cancels in Velor, or ten minutes
    // pass; either way no message. A link arriving afterwards is dropped.
    void pageLeftOpen_data()
    {
        QTest::addColumn<bool>("cancelInVelor");
        QTest::newRow("cancel in Velor") << true;
        QTest::newRow("ten minutes") << false;
    }

    void pageLeftOpen()
    {
        QFETCH(bool, cancelInVelor);
        EnvironmentScope quiet;
        quiet.set("VELOR_FAKE_BROWSER_PLAY", QStringLiteral("none"));
        WebSignInFixture w(true);
        QCoro::Task<bool> task = w.manager().signInWithGoogle();
        QTRY_COMPARE_WITH_TIMEOUT(browserLog().size(), 1, 30000);
        QVERIFY(w.manager().isSigningInWithGoogle());
        if (cancelInVelor) {
            w.manager().cancelWebSignIn();
        } else {
            w.f.time.advance(9min);
            QVERIFY(!task.isReady());
            w.f.time.advance(1min);
        }
        QVERIFY(!runTask(std::move(task)));
        QCOMPARE(w.manager().lastErrorMessage(), std::nullopt);
        QVERIFY(!w.manager().isSigningIn());
        QVERIFY(!w.manager().isSigningInWithGoogle());
        QCOMPARE(WebAuthCallbackRouter::shared().route(QStringLiteral("velor://auth/google?ticket=") + kTicket),
                 WebAuthCallbackRouter::Result::ignored);
        QVERIFY(w.requestsTo(QStringLiteral("/auth/google/exchange")).isEmpty());
    }

    // Without xdg-open the browser cannot be started.
    void noXdgOpen()
    {
        WebSignInFixture w(true); // the fake backend starts before PATH loses python too
        EnvironmentScope path;
        path.set("PATH", m_home.filePath(QStringLiteral("runtime")));
        QVERIFY(!runTask(w.manager().signInWithApple()));
        QCOMPARE(w.manager().lastErrorMessage(), std::optional(QStringLiteral("无法打开 Apple 登录窗口")));
        QVERIFY(!WebAuthCallbackRouter::shared().isWaiting());
    }
};

VELOR_TEST(WebSignInChainTest)
#include "WebSignInChainTest.moc"
