// Signing in as a user does it: the real `velor` program on a display of the test's own, against
// the loopback fake backend, a throwaway keyring and the stand-in browser (tests/support
// LaunchedVelor). The test finds the views through the program's accessibility tree and drives
// them with xdotool.

#include "remoteconfig/RemoteConfig.h"

#include "platform/preferences/Preferences.h"

#include "core/Json.h"
#include "support/LaunchedVelor.h"
#include "support/TestRegistry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using Shown = LaunchedVelor::Shown;

namespace {

const QString kEmailToken = QStringLiteral("fake-session-token"); // the fake backend's own
const QString kGoogleToken = QStringLiteral("google-session-token-5b1e0c");
const QString kGoogleTicket = QStringLiteral("FakeGoogleTicket0123456789abcdefghijklmnopq"); // the fake browser's
const QString kCode = QStringLiteral("123456");

} // namespace

class SignInLaunchTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<LaunchedVelor> m_velor;

    static std::optional<Shown> button(const QList<Shown> &elements, const QString &name)
    {
        return LaunchedVelor::button(elements, name);
    }
    bool waitForScreen(const std::function<bool(const QList<Shown> &)> &found) { return m_velor->waitForScreen(found); }
    bool waitForOutput(const QByteArray &line) { return m_velor->waitForOutput(line); }
    QByteArray lastScreen() const { return m_velor->lastScreen(); }
    QByteArray output() const { return m_velor->output(); }
    bool click(const QString &name) { return m_velor->click(name); }
    QList<FakeBackend::Request> requestsTo(const QString &path) const { return m_velor->requestsTo(path); }

private Q_SLOTS:
    void initTestCase()
    {
        m_velor = std::make_unique<LaunchedVelor>();
        if (!m_velor->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("SIGN-IN LAUNCH TEST SKIPPED: ") + m_velor->skipReason()));
        QVERIFY2(m_velor->failure().isEmpty(), qPrintable(m_velor->failure()));
        // The program fetches the configuration when it starts, and what it fetches replaces the
        // cached one: the server offers Google too.
        m_velor->backend().respond(QStringLiteral("GET"), QStringLiteral("/config"),
                                   {{"json", {{"googleSignIn", true}, {"tips", Json::Value::array({"按住说话"})}}}});
        m_velor->backend().respond(QStringLiteral("POST"), QStringLiteral("/auth/google/exchange"),
                                   {{"json", {{"sessionToken", kGoogleToken.toStdString()}, {"expiresAt", 4102444800},
                                              {"email", "user@example.com"}}}});
        // The whole log, for the secrets it must not show.
        m_velor->logEverything();
        {
            // The cached configuration offers Google; the interface is in simplified Chinese.
            auto preferences = m_velor->preferences();
            RemoteConfig config;
            config.googleSignIn = true;
            preferences->setValue(RemoteConfig::cacheKey, Json::encode(config.encode()));
            preferences->setValue(QStringLiteral("velor.ui.language"), QStringLiteral("zh-Hans"));
            preferences->flush();
        }
        QVERIFY2(m_velor->start(), output().constData());
    }

    void cleanupTestCase() { m_velor.reset(); }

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
        QVERIFY(m_velor->typeIntoField(QStringLiteral("Someone@Example.com"), true));
        QVERIFY2(waitForScreen([](const QList<Shown> &elements) {
                     return button(elements, QStringLiteral("换个邮箱")).has_value()
                            && button(elements, QStringLiteral("登录")).has_value();
                 }),
                 lastScreen().constData());
        // The code field takes the focus when it shows.
        QVERIFY2(m_velor->waitForFocusedField(), lastScreen().constData());
        QVERIFY(m_velor->x().xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("123456")}));
        QVERIFY2(waitForOutput("MAC-AUTH signed in method=email"), output().constData());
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
        QVERIFY2(waitForOutput("MAC-AUTH logout"), output().constData());
        // A fresh chooser: the code step the welcome window last showed is gone with it.
        QVERIFY2(waitForScreen([](const QList<Shown> &elements) {
                     return button(elements, QStringLiteral("使用电子邮箱继续")).has_value()
                            && !button(elements, QStringLiteral("换个邮箱")).has_value()
                            && !button(elements, QStringLiteral("不同意")).has_value();
                 }),
                 lastScreen().constData());

        QVERIFY(click(QStringLiteral("通过 Google 继续")));
        QVERIFY2(waitForOutput("MAC-AUTH signed in method=google"), output().constData());
        QVERIFY2(waitForScreen([](const QList<Shown> &elements) {
                     return button(elements, QStringLiteral("不同意")).has_value()
                            && !button(elements, QStringLiteral("通过 Google 继续")).has_value();
                 }),
                 lastScreen().constData());
        QCOMPARE(requestsTo(QStringLiteral("/auth/google/exchange")).size(), 1);
        QVERIFY(output().contains("MAC-AUTH callback=taken"));
    }

    // With every category at debug, the log of both sign-ins shows none of their secrets: the
    // session tokens, the typed code, Google's ticket and the verifier sent with it.
    void noSecretInTheLog()
    {
        QStringList secrets{kEmailToken, kGoogleToken, kGoogleTicket, kCode};
        const QList<FakeBackend::Request> exchanges = requestsTo(QStringLiteral("/auth/google/exchange"));
        QVERIFY(!exchanges.isEmpty());
        for (const FakeBackend::Request &exchange : exchanges) {
            const QJsonObject body = QJsonDocument::fromJson(exchange.body).object();
            QCOMPARE(body.value(QStringLiteral("ticket")).toString(), kGoogleTicket);
            secrets.append(body.value(QStringLiteral("verifier")).toString());
            QVERIFY(!secrets.last().isEmpty());
        }
        m_velor->readOutput();
        QVERIFY(output().contains(" debug: ")); // the debug lines are there
        const QStringList shown = LaunchedVelor::shownSecrets(output(), secrets);
        QVERIFY2(shown.isEmpty(), qPrintable(QStringLiteral("the log shows ") + shown.join(QStringLiteral(", "))));
    }
};

VELOR_TEST(SignInLaunchTest)
#include "SignInLaunchTest.moc"
