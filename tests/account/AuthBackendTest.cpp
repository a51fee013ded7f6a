/*
 * Checks what the account code sends to the server and what the user is shown for each reply. One
 * fake server serves all tests and is emptied before each of them, while every test brings its own
 * fake keychain and fixture. A test points the manager at the server, stores a session if it needs
 * one, scripts the reply and then runs one operation to its end. That order matters, because the
 * request goes out while the operation runs. The big table names its operations by strings, which
 * two helpers turn into a route and into a call on the manager.
 */
#include "account/AuthFixture.h"

#include "backend/TransportError.h"

#include "fakes/FakeKeychain.h"
#include "support/FakeBackend.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QTcpServer>
#include <QtTest>

using TestHelpers::runTask;

namespace {

// The expiry lies far ahead, so a session from this reply does not count as expired.
const QByteArray kSession = R"({"sessionToken":"s-new","expiresAt":4102444800})";
// The test of the merge inserts this text into a larger reply and expects the same numbers back as
// MergePreview{3, 12, 0}.
const QByteArray kPreview = R"({"memories":3,"dictionaryTerms":12,"phrases":0})";

// Where the fake server has to expect the request of an operation.
struct Operation {
    QString method;   // "POST"
    QString path;     // "/auth/email/verify"
};

// The names must match those in run() and in the table. An unknown name gives an empty path, and
// the scripted reply would then wait on a route that is not asked for.
Operation routeOf(const QString &operation)
{
    static const QMap<QString, QString> paths{
        {QStringLiteral("requestEmail"), QStringLiteral("/auth/email/request-code")},
        {QStringLiteral("verifyEmail"), QStringLiteral("/auth/email/verify")},
        {QStringLiteral("bindEmail"), QStringLiteral("/auth/email/bind")},
        {QStringLiteral("requestPhone"), QStringLiteral("/auth/sms/request-code")},
        {QStringLiteral("verifyPhone"), QStringLiteral("/auth/sms/verify")},
        {QStringLiteral("bindPhone"), QStringLiteral("/auth/sms/bind")},
    };
    return {QStringLiteral("POST"), paths.value(operation)};
}

// Runs one of the six operations; true when it succeeded (a binding: when it gave an outcome).
bool run(AuthManager &manager, const QString &operation)
{
    const QString email = QStringLiteral("a@b.c");
    const QString phone = QStringLiteral("13800000000");
    const QString code = QStringLiteral("123456");
    if (operation == QStringLiteral("requestEmail"))
        return runTask(manager.requestEmailCode(email));
    if (operation == QStringLiteral("verifyEmail"))
        return runTask(manager.verifyEmailCode(email, code));
    // The bindings here do not confirm a merge; bindThenMergeThenConfirm() covers that.
    if (operation == QStringLiteral("bindEmail"))
        return runTask(manager.bindEmail(email, code, false)).has_value();
    if (operation == QStringLiteral("requestPhone"))
        return runTask(manager.requestPhoneCode(phone));
    if (operation == QStringLiteral("verifyPhone"))
        return runTask(manager.verifyPhoneCode(phone, code));
    // Every name not matched above ends here, so a new operation needs its own branch before this
    // line.
    return runTask(manager.bindPhone(phone, code, false)).has_value();
}

} // namespace

// The auth manager over the real backend client against the fake backend: every answer of the
// code endpoints and the text the user then sees, the resend wait, the bind → merge → confirm
// road, a refused session, and the display name.
class AuthBackendTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;

    // The address is asked for when the function is called. It holds a plain pointer to the
    // server, so the server must outlive every manager that uses it; it does, as it lives until
    // cleanupTestCase().
    [[nodiscard]] std::function<QUrl()> service() const
    {
        return [backend = m_backend.get()] { return backend->baseUrl(); };
    }

private Q_SLOTS:
    // Skipping here skips every test of the class, so a machine without the server's Python
    // package reports skipped tests and no failures.
    void initTestCase()
    {
        m_backend = std::make_unique<FakeBackend>();
        if (!m_backend->isRunning())
            QSKIP("the fake backend does not start (python3-aiohttp missing?)");
    }
    // Qt calls this before each row of a table too, so replies and recorded requests do not carry
    // over and the request counts start at zero.
    void init() { m_backend->reset(); }
    void cleanupTestCase() { m_backend.reset(); }

    void answers_data()
    {
        QTest::addColumn<QString>("operation");
        // "expired" is stored with an expiry one second in the past, "valid" with one ten minutes
        // ahead.
        QTest::addColumn<QString>("session"); // stored before: "none", "valid", "expired"
        // With 0 the operation is expected to stop before it sends anything.
        QTest::addColumn<int>("status");      // 0: no answer scripted
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("keychainFails");
        QTest::addColumn<QString>("text"); // the text shown; empty: none
        // The seconds before a new code may be requested; not the same as the seconds named in the
        // text.
        QTest::addColumn<int>("wait");     // sendRetryAfter afterwards
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<int>("requests"); // requests that reached the server

        const QString none = QStringLiteral("none");
        const QString valid = QStringLiteral("valid");
        const QString expired = QStringLiteral("expired");
        // name, operation, session, status, body, keychainFails, text, wait, succeeds, requests
        QTest::newRow("code sent") << "requestEmail" << none << 200 << QByteArray(R"({"ok":true})") << false << "" << 0 << true << 1;
        QTest::newRow("signed in") << "verifyPhone" << none << 200 << kSession << false << "" << 0 << true << 1;
        // The reason goes before the delay: although the reply names 30 seconds, the text asks for
        // a new code and no wait starts.
        QTest::newRow("429 locked") << "requestEmail" << none << 429 << QByteArray(R"({"reason":"locked","retryAfter":30})")
                                    << false << "验证码错误次数过多，请重新获取" << 0 << false << 1;
        QTest::newRow("429 retryAfter 45") << "requestPhone" << none << 429 << QByteArray(R"({"retryAfter":45})") << false
                                           << "操作太频繁，请 45 秒后再试" << 45 << false << 1;
        // A delay of 0 is raised to 1, in the text and in the wait, so the user is not told to try
        // again in 0 seconds.
        QTest::newRow("429 retryAfter 0") << "requestEmail" << none << 429 << QByteArray(R"({"retryAfter":0})") << false
                                          << "操作太频繁，请 1 秒后再试" << 1 << false << 1;
        // Without a delay from the server, 60 seconds are assumed.
        QTest::newRow("429 without a body") << "requestPhone" << none << 429 << QByteArray() << false
                                            << "操作太频繁，请 60 秒后再试" << 60 << false << 1;
        // The text names the 20 seconds, but the resend wait stays 0: it belongs to requesting a
        // code, and this reply answers the checking of one.
        QTest::newRow("429 to a verification") << "verifyEmail" << none << 429 << QByteArray(R"({"retryAfter":20})") << false
                                               << "操作太频繁，请 20 秒后再试" << 0 << false << 1;
        // The same status gives a text for the channel in use, e-mail here and phone in the next
        // row.
        QTest::newRow("503 e-mail") << "requestEmail" << none << 503 << QByteArray() << false
                                    << "邮箱登录暂未开放，请用 Apple 登录" << 0 << false << 1;
        QTest::newRow("503 phone") << "verifyPhone" << none << 503 << QByteArray() << false
                                   << "手机号登录暂未开放，请用 Apple 登录" << 0 << false << 1;
        QTest::newRow("400 invalid_email") << "verifyEmail" << none << 400 << QByteArray(R"({"error":"invalid_email"})")
                                           << false << "邮箱格式不正确" << 0 << false << 1;
        QTest::newRow("400 invalid_phone") << "requestPhone" << none << 400 << QByteArray(R"({"error":"invalid_phone"})")
                                           << false << "手机号格式不正确" << 0 << false << 1;
        QTest::newRow("400 invalid_code") << "verifyPhone" << none << 400 << QByteArray(R"({"error":"invalid_code"})") << false
                                          << "请输入 6 位数字验证码" << 0 << false << 1;
        // The reason separates an expired code, which needs a new one, from a wrong one, which can
        // be typed again. Without a reason, as in the next row, the code counts as wrong.
        QTest::newRow("400 code expired") << "verifyEmail" << none << 400
                                          << QByteArray(R"({"error":"code_rejected","reason":"expired"})") << false
                                          << "验证码已过期，请重新获取" << 0 << false << 1;
        QTest::newRow("400 code rejected") << "verifyEmail" << none << 400 << QByteArray(R"({"error":"code_rejected"})")
                                           << false << "验证码错误，请重新输入" << 0 << false << 1;
        // A 400 whose body is not JSON falls back to the text for a wrong code.
        QTest::newRow("400 unreadable") << "verifyPhone" << none << 400 << QByteArray("oops") << false
                                        << "验证码错误，请重新输入" << 0 << false << 1;
        QTest::newRow("502") << "requestEmail" << none << 502 << QByteArray() << false << "验证码发送失败，请稍后重试" << 0
                             << false << 1;
        QTest::newRow("500") << "verifyEmail" << none << 500 << QByteArray() << false << "登录失败，请稍后重试" << 0 << false << 1;
        // Success takes exactly 200. Another status of the 2xx range counts as a failure and gets
        // the general text, even for a code request.
        QTest::newRow("204 is no success") << "requestPhone" << none << 204 << QByteArray() << false << "登录失败，请稍后重试"
                                           << 0 << false << 1;
        // A conflict is useful only with the preview the user must agree to, so without one it
        // becomes an error instead of a merge question.
        QTest::newRow("409 conflict without a preview") << "bindEmail" << valid << 409 << QByteArray(R"({"error":"conflict"})")
                                                        << false << "服务端 conflict 响应缺少 preview 字段" << 0 << false << 1;
        QTest::newRow("409 another error") << "bindPhone" << valid << 409 << QByteArray(R"({"error":"taken"})") << false
                                           << "绑定冲突，请稍后重试" << 0 << false << 1;
        QTest::newRow("409 unreadable") << "bindEmail" << valid << 409 << QByteArray() << false << "绑定冲突，请稍后重试" << 0
                                        << false << 1;
        // Without a session the binding stops in the client: no request is made, as in the next
        // row, but the text differs.
        QTest::newRow("bind signed out") << "bindEmail" << none << 0 << QByteArray() << false << "请先登录 Velor" << 0 << false
                                         << 0;
        QTest::newRow("bind with an expired session") << "bindPhone" << expired << 0 << QByteArray() << false
                                                      << "登录已过期，请重新登录" << 0 << false << 0;
        // The server accepts the code, so one request is counted, yet the sign-in fails because
        // the new session cannot be kept.
        QTest::newRow("session cannot be saved") << "verifyEmail" << none << 200 << kSession << true << "无法读取登录状态" << 0
                                                 << false << 1;
    }

    void answers()
    {
        QFETCH(QString, operation);
        QFETCH(QString, session);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, keychainFails);
        QFETCH(QString, text);
        QFETCH(int, wait);
        QFETCH(bool, succeeds);
        QFETCH(int, requests);
        // Declared before the fixture and so destroyed after it: the manager does not outlive the
        // fake keychain.
        FakeKeychainScope keychain;
        AuthFixture f;
        f.useService(service());
        // The time comes from the fixture, so "expired" and "valid" are measured by the same clock
        // for each row.
        if (session != QStringLiteral("none"))
            AuthFixture::store({QStringLiteral("s-old"), f.nowSeconds() + (session == QStringLiteral("valid") ? 600 : -1)});
        const Operation route = routeOf(operation);
        if (status)
            m_backend->respond(route.method, route.path, FakeBackend::answer(status, body));
        // Switched on after the session was stored, so that the test's own preparation does not
        // run into it.
        if (keychainFails)
            keychain.keychain.failWith(KeychainStatus::notAvailable);

        QCOMPARE(run(*f.manager, operation), succeeds);

        QCOMPARE(f.manager->lastErrorMessage(), text.isEmpty() ? std::nullopt : std::optional(text));
        QCOMPARE(f.manager->sendRetryAfter(), wait);
        QVERIFY(!f.manager->isSigningIn());
        QCOMPARE(m_backend->requests().size(), requests);
        // A code request succeeds without signing anyone in; the verifications do sign in. The
        // binding rows expect a signed-out manager even with a valid stored session, because
        // restoreSession() is not called here.
        const bool signedIn = succeeds && operation.startsWith(QStringLiteral("verify"));
        QCOMPARE(f.manager->isSignedIn(), signedIn);
    }

    // The request never got an answer: the text of the transport failure.
    void noAnswer()
    {
        FakeKeychainScope keychain;
        AuthFixture f;
        // Listening without a port number lets the system pick a free one. After closing, nobody
        // answers there, so the connection fails without relying on a fixed port being unused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QUrl nowhere(QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort()));
        closed.close();
        f.useService([nowhere] { return nowhere; });

        QVERIFY(!runTask(f.manager->requestEmailCode(QStringLiteral("a@b.c"))));

        // Which kind of failure a closed port gives can differ between systems, so the text of any
        // known kind is accepted, but not one meant for a server's reply.
        QStringList transportTexts;
        for (int kind = 0; kind < NetworkRetryPolicy::kFailureCount; ++kind)
            transportTexts << TransportError::description(NetworkRetryPolicy::Failure(kind));
        QVERIFY2(f.manager->lastErrorMessage() && transportTexts.contains(*f.manager->lastErrorMessage()),
                 qPrintable(f.manager->lastErrorMessage().value_or(QStringLiteral("none"))));
        // No reply means no limit was set, so the user can try again at once.
        QCOMPARE(f.manager->sendRetryAfter(), 0);
    }

    // A binding that finds another account: the preview comes back, the user agrees, and the same
    // binding with the merge confirmed attaches the address. The typed full-width code reaches the
    // server in ASCII digits, both times with the session's bearer.
    void bindThenMergeThenConfirm()
    {
        FakeKeychainScope keychain;
        AuthFixture f;
        f.useService(service());
        AuthFixture::store({QStringLiteral("s-old"), f.nowSeconds() + 600, QStringLiteral("a@b.c"), std::nullopt, true,
                            LoginMethod::email});
        f.manager->restoreSession();
        // Restoring may have logged steps of its own. The empty log expected at the end then
        // speaks of the two bindings alone.
        f.log.clear();
        m_backend->script(QStringLiteral("POST"), QStringLiteral("/auth/email/bind"),
                          Json::Value::array({FakeBackend::answer(409, R"({"error":"conflict","preview":)" + kPreview + "}"),
                                              FakeBackend::answer(200, R"({"ok":true})")}));

        // Full-width digits, as an East Asian keyboard can type them; the server must get
        // "654321".
        const auto first = runTask(f.manager->bindEmail(QStringLiteral("b@b.c"), QStringLiteral("６５４３２１"), false));
        // The conflict is a result here and not an error: the numbers of the preview come back for
        // the user to decide on.
        QCOMPARE(first, std::optional(BindOutcome::mergeRequired(MergePreview{3, 12, 0})));
        const auto second = runTask(f.manager->bindEmail(QStringLiteral("b@b.c"), QStringLiteral("６５４３２１"), true));
        QCOMPARE(second, std::optional(BindOutcome::bound()));

        const QList<FakeBackend::Request> sent = m_backend->requests();
        QCOMPARE(sent.size(), 2);
        for (int i = 0; i < 2; ++i) {
            // The requests differ in one field: confirmMerge is false for i = 0 and true for i =
            // 1. Parsed JSON is compared, so the order of the keys does not matter.
            const Json::Value expected{{"email", "b@b.c"}, {"code", "654321"}, {"confirmMerge", i == 1}};
            QCOMPARE(Json::parse(sent[i].body), std::optional(expected));
            QCOMPARE(sent[i].headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer s-old"));
        }
        // A binding changes nothing of the signed-in account.
        QCOMPARE(f.manager->email(), std::optional(QStringLiteral("a@b.c")));
        QCOMPARE(f.manager->lastErrorMessage(), std::nullopt);
        QCOMPARE(f.log, QStringList());
    }

    // The backend refuses the stored session: the networking core clears it and the manager
    // follows, signing out with every area cleared.
    void refusedSessionSignsOut()
    {
        FakeKeychainScope keychain;
        AuthFixture f;
        f.useService(service());
        AuthFixture::store({QStringLiteral("s-old"), f.nowSeconds() + 600, std::nullopt, QStringLiteral("13800000000"), true,
                            LoginMethod::phone});
        // The manager has to be signed in first, or there would be no sign-out to observe.
        f.manager->restoreSession();
        m_backend->respond(QStringLiteral("POST"), QStringLiteral("/auth/sms/bind"),
                           FakeBackend::answer(401, R"({"error":{"code":"unauthorized","message":"expired"}})"));

        QCOMPARE(runTask(f.manager->bindPhone(QStringLiteral("13900000000"), QStringLiteral("123456"), false)), std::nullopt);

        // The manager can follow the cleared session a little after the binding has returned, so
        // this keeps the event loop running until it is signed out or the time is up.
        QTRY_VERIFY(!f.manager->isSignedIn());
        QCOMPARE(AuthFixture::stored(), std::nullopt);
        const QStringList steps = AuthFixture::clearingSteps();
        // Compares the end of the log with the clearing steps, in their order; entries from before
        // the sign-out do not matter.
        QCOMPARE(f.log.mid(f.log.size() - steps.size()), steps);
    }

    // The new display name goes out with the session; success announces the changed account
    // record, a failure shows its text.
    void displayName_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        // The empty text doubles as the mark of success in displayName().
        QTest::newRow("saved") << 200 << QString();
        QTest::newRow("refused") << 500 << QStringLiteral("现在使用的人比较多，请稍等几秒再试");
    }

    void displayName()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        FakeKeychainScope keychain;
        AuthFixture f;
        f.useService(service());
        // The session is stored but not restored into the manager; the bearer checked at the end
        // shows that the stored one is used.
        AuthFixture::store({QStringLiteral("s-old"), f.nowSeconds() + 600});
        m_backend->respond(QStringLiteral("PATCH"), QStringLiteral("/me"),
                           FakeBackend::answer(status, status == 200 ? QByteArray(R"({"displayName":"小鹿"})") : QByteArray()));
        // Must exist before the update runs, or it would miss the announcement.
        TestHelpers::NotificationRecorder usage(QStringLiteral("VelorMacUsageDidChange"));

        QCOMPARE(runTask(f.manager->updateDisplayName(QStringLiteral("小鹿"))), text.isEmpty());

        // One announcement for a saved name and none for a refused one, since the account record
        // then did not change.
        QCOMPARE(usage.count(), text.isEmpty() ? 1 : 0);
        QCOMPARE(f.manager->lastErrorMessage(), text.isEmpty() ? std::nullopt : std::optional(text));
        // value(0) gives an empty request if none was sent, so the test fails in the comparison
        // below and does not read past the list.
        const FakeBackend::Request sent = m_backend->requests().value(0);
        QCOMPARE(Json::parse(sent.body), std::optional(Json::Value{{"displayName", "小鹿"}}));
        QCOMPARE(sent.headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer s-old"));
    }
};

VELOR_TEST(AuthBackendTest)
#include "AuthBackendTest.moc"
