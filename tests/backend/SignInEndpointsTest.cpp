/*
 * Drives the sign-in, account binding and display name calls of the backend client against a local
 * fake server. Table tests feed in a status and body and compare the error kind and user text that
 * come out; the others compare the path, body and header fields that were sent. The code requests
 * for e-mail and phone share one table and one checker, and the four binds share another table. A
 * recurring theme is which calls carry the session: plain sign-in does not, while binds and the
 * profile change do and fail before sending when there is none.
 */
#include "backend/BackendClient.h"

#include "EndpointFixture.h"
#include "support/TestRegistry.h"

#include <QtTest>

using BackendTestSupport::describe;
using BackendTestSupport::thrown;
using Kind = BackendError::Kind;

namespace {

using Call = std::function<QCoro::Task<>(BackendClient &)>;

const Json::Value kSession = {{"sessionToken", "s-1"}, {"expiresAt", 4102444800}, {"email", "a@b.c"}};
const Json::Value kPreview = {{"memories", 3}, {"dictionaryTerms", 12}, {"phrases", 0}};

} // namespace

// Kind is used as a test data column, whose values Qt stores through its metatype system. The
// macro has to stand outside the unnamed namespace because it specialises a Qt template.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(Kind)

// The sign-in and profile endpoints against the fake backend: what each sends, and the tables
// that turn the code and bind failures into texts for the user.
class SignInEndpointsTest : public QObject {
    Q_OBJECT

    EndpointFixture m_fixture;

    // One table for both code requests. The flag changes the expected text in three rows: 503,
    // invalid_email and invalid_phone. The format message appears only when the error matches the
    // channel, so invalid_phone on the e-mail call falls back to the general wrong code text.
    void addCodeRows(bool email)
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("text"); // the source text; rateLimited: the seconds
        // Without a retryAfter to read, the wait is 60 seconds.
        QTest::newRow("429 no body") << 429 << QByteArray() << Kind::rateLimited << "60";
        QTest::newRow("429 retryAfter 45") << 429 << QByteArray(R"({"retryAfter":45})") << Kind::rateLimited << "45";
        // The wait has a lower bound of 1: both 0 here and -9 in the next row come out as 1, so a
        // caller does not get a zero or negative wait.
        QTest::newRow("429 retryAfter 0") << 429 << QByteArray(R"({"retryAfter":0})") << Kind::rateLimited << "1";
        QTest::newRow("429 retryAfter negative") << 429 << QByteArray(R"({"retryAfter":-9})") << Kind::rateLimited << "1";
        // The locked reason takes precedence over the status. The 45 is ignored and the user is
        // told to request a new code, not to wait.
        QTest::newRow("429 locked") << 429 << QByteArray(R"({"reason":"locked","retryAfter":45})") << Kind::badRequest
                                    << "验证码错误次数过多，请重新获取";
        QTest::newRow("503") << 503 << QByteArray() << Kind::badRequest
                             << (email ? "邮箱登录暂未开放，请用 Apple 登录" : "手机号登录暂未开放，请用 Apple 登录");
        // A 502 is reported as a network failure, while the 503 above means that this way of
        // signing in is not open yet.
        QTest::newRow("502") << 502 << QByteArray(R"({"error":"x"})") << Kind::network << "验证码发送失败，请稍后重试";
        QTest::newRow("400 invalid_email") << 400 << QByteArray(R"({"error":"invalid_email"})") << Kind::badRequest
                                           << (email ? "邮箱格式不正确" : "验证码错误，请重新输入");
        QTest::newRow("400 invalid_phone") << 400 << QByteArray(R"({"error":"invalid_phone"})") << Kind::badRequest
                                           << (email ? "验证码错误，请重新输入" : "手机号格式不正确");
        QTest::newRow("400 invalid_code") << 400 << QByteArray(R"({"error":"invalid_code"})") << Kind::badRequest << "请输入 6 位数字验证码";
        // The reason refines code_rejected. With "expired" the text asks for a new code; the next
        // row has no reason and gets the general wrong code text.
        QTest::newRow("400 expired") << 400 << QByteArray(R"({"error":"code_rejected","reason":"expired"})") << Kind::badRequest
                                     << "验证码已过期，请重新获取";
        QTest::newRow("400 rejected") << 400 << QByteArray(R"({"error":"code_rejected"})") << Kind::badRequest << "验证码错误，请重新输入";
        QTest::newRow("400 not JSON") << 400 << QByteArray("bad request") << Kind::badRequest << "验证码错误，请重新输入";
        // Here error is an object. The invalid_code inside it is not looked up, so the general
        // text results and not the one about six digits.
        QTest::newRow("400 error not a string") << 400 << QByteArray(R"({"error":{"code":"invalid_code"}})") << Kind::badRequest
                                                << "验证码错误，请重新输入";
        // A 204 is a success status, yet this call does not accept it: it becomes other, with 204
        // as its number.
        QTest::newRow("204") << 204 << QByteArray() << Kind::other << "登录失败，请稍后重试";
        // The server's own message "x" must not reach the user; the fixed sign-in failure text is
        // used in its place.
        QTest::newRow("401") << 401 << QByteArray(R"({"error":{"code":"unauthorized","message":"x"}})") << Kind::other
                             << "登录失败，请稍后重试";
    }

    // Runs one table row: sets the answer, makes the call and compares the error. A failed check
    // returns from this helper alone and not from the test that called it, so callers should do
    // nothing after it.
    void checkCodeError(const std::function<QCoro::Task<>(BackendClient &)> &call, const QString &path)
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(Kind, kind);
        QFETCH(QString, text);
        m_fixture.backend().respond(QStringLiteral("POST"), path, FakeBackend::answer(status, body));
        auto client = m_fixture.client();
        // The call has to fail in every row; one that succeeds leaves no error and stops at the
        // next check.
        const auto error = thrown<BackendError>(call(*client));
        QVERIFY(error);
        // Puts the actual error into the failure message, which a bare comparison of kinds would
        // not show.
        QVERIFY2(error->kind() == kind, qPrintable(describe(*error)));
        // The text column has two meanings. For rateLimited it holds the seconds, compared as a
        // string with number(); otherwise it is the source text.
        if (kind == Kind::rateLimited)
            QCOMPARE(QString::number(error->number()), text);
        else
            QCOMPARE(error->sourceText(), text);
        // For other, number() carries the HTTP status, for example 204 or 401.
        if (kind == Kind::other)
            QCOMPARE(error->number(), status);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start()); }
    void cleanupTestCase() { m_fixture.stop(); }
    void init() { m_fixture.begin(); }
    void cleanup() { m_fixture.end(); }

    // Qt Test pairs functions by name: the one ending in _data fills the table, then the test runs
    // once for each row.
    void emailCodeErrors_data() { addCodeRows(true); }
    void emailCodeErrors()
    {
        checkCodeError([](BackendClient &c) { return c.requestEmailCode(QStringLiteral("a@b.c")); },
                       QStringLiteral("/auth/email/request-code"));
    }

    void smsCodeErrors_data() { addCodeRows(false); }
    void smsCodeErrors()
    {
        checkCodeError([](BackendClient &c) { return c.requestPhoneCode(QStringLiteral("+8613800000000")); },
                       QStringLiteral("/auth/sms/request-code"));
    }

    // The bodies are all sent with status 409. Only the error "conflict" together with a complete
    // preview is an ordinary result; the remaining rows throw.
    void bindConflicts_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // empty: the preview comes back
        QTest::newRow("conflict with preview") << QByteArray(R"({"error":"conflict","preview":{"memories":3,"dictionaryTerms":12,"phrases":0}})")
                                               << QString();
        // A missing preview and a null one are treated alike, with a text that says the server
        // left the field out.
        QTest::newRow("conflict without preview") << QByteArray(R"({"error":"conflict"})") << "服务端 conflict 响应缺少 preview 字段";
        QTest::newRow("conflict, null preview") << QByteArray(R"({"error":"conflict","preview":null})")
                                                << "服务端 conflict 响应缺少 preview 字段";
        // This preview is present but lacks two of its three counts, so the general conflict text
        // applies and not the one about a missing field.
        QTest::newRow("conflict, bad preview") << QByteArray(R"({"error":"conflict","preview":{"memories":3}})") << "绑定冲突，请稍后重试";
        // A complete preview does not help when the error is something else: the error value
        // decides first.
        QTest::newRow("other error") << QByteArray(R"({"error":"already_bound","preview":{"memories":3,"dictionaryTerms":12,"phrases":0}})")
                                     << "绑定冲突，请稍后重试";
        QTest::newRow("no error") << QByteArray(R"({"preview":{"memories":3,"dictionaryTerms":12,"phrases":0}})") << "绑定冲突，请稍后重试";
        QTest::newRow("not JSON") << QByteArray("conflict") << "绑定冲突，请稍后重试";
    }
    void bindConflicts()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        // The wildcard lets one answer serve the different paths of all four binds.
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/auth/*"), FakeBackend::answer(409, body));
        auto client = m_fixture.client();
        // Stored as functions and not as tasks, so each bind starts when the loop reaches it. The
        // tables for e-mail, phone, Google and Apple conflicts are thus proved identical.
        const std::function<QCoro::Task<std::optional<MergePreview>>()> binds[] = {
            [&] { return client->bindEmail(QStringLiteral("a@b.c"), QStringLiteral("123456"), false); },
            [&] { return client->bindPhone(QStringLiteral("+1"), QStringLiteral("123456"), false); },
            [&] { return client->bindGoogle(QStringLiteral("t"), QStringLiteral("v"), false); },
            [&] { return client->bindApple(QStringLiteral("id-token"), false); },
        };
        for (const auto &bind : binds) {
            if (error.isEmpty()) {
                // The fields follow the order memories, dictionaryTerms, phrases, so 3, 12 and 0
                // come straight from the first row's body.
                QCOMPARE(TestHelpers::runTask(bind()), std::optional<MergePreview>(MergePreview{3, 12, 0}));
            } else {
                const auto thrownError = thrown<BackendError>(bind());
                QVERIFY(thrownError);
                QCOMPARE(thrownError->kind(), Kind::badRequest);
                QCOMPARE(thrownError->sourceText(), error);
            }
        }
    }

    // The unauthenticated operations: path, exact body, only the locale and content type, even
    // while a session exists; the session answer read strictly.
    void signInRequests()
    {
        auto client = m_fixture.client();
        // The blanks and the capital are deliberate. The expected body below has them too, so
        // tidying an address is left to the caller.
        TestHelpers::runTask(client->requestEmailCode(QStringLiteral(" A@b.c ")));
        SessionTokenResponse session = TestHelpers::runTask(client->verifyEmailCode(QStringLiteral("a@b.c"), QStringLiteral("123456")));
        QCOMPARE(session.sessionToken, QStringLiteral("fake-session-token"));
        TestHelpers::runTask(client->requestPhoneCode(QStringLiteral("+8613800000000")));
        (void)TestHelpers::runTask(client->verifyPhoneCode(QStringLiteral("+8613800000000"), QStringLiteral("654321")));
        (void)TestHelpers::runTask(client->exchangeGoogleTicket(QStringLiteral("ticket"), QStringLiteral("verifier")));
        const auto requests = m_fixture.requests();
        // Checked before the loop, which uses the same index for the requests and for the expected
        // list in call order.
        QCOMPARE(requests.size(), 5);
        const QList<QPair<QString, Json::Value>> expected = {
            {QStringLiteral("/auth/email/request-code"), {{"email", " A@b.c "}}},
            {QStringLiteral("/auth/email/verify"), {{"email", "a@b.c"}, {"code", "123456"}}},
            {QStringLiteral("/auth/sms/request-code"), {{"phone", "+8613800000000"}}},
            {QStringLiteral("/auth/sms/verify"), {{"phone", "+8613800000000"}, {"code", "654321"}}},
            {QStringLiteral("/auth/google/exchange"), {{"ticket", "ticket"}, {"verifier", "verifier"}}},
        };
        for (int i = 0; i < requests.size(); ++i) {
            QCOMPARE(requests[i].method, QStringLiteral("POST"));
            QCOMPARE(requests[i].path, expected[i].first);
            QCOMPARE(EndpointFixture::body(requests[i]), expected[i].second);
            QCOMPARE(EndpointFixture::fields(requests[i]), QStringList({QStringLiteral("content-type"), QStringLiteral("x-velor-locale")}));
        }

        // A session answer without its expiry is no session.
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/auth/email/verify"),
                                    {{"json", {{"sessionToken", "s-1"}}}});
        // The token alone is not enough: expiresAt is missing, so the answer counts as unreadable
        // and gives the network kind.
        QCOMPARE(thrown<BackendError>(client->verifyEmailCode(QStringLiteral("a@b.c"), QStringLiteral("1")))->kind(), Kind::network);
        // The exchange maps its failures like any request: a 409 is no bind conflict here.
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/auth/google/exchange"),
                                    FakeBackend::answer(409, R"({"error":"conflict","preview":{"memories":1,"dictionaryTerms":1,"phrases":1}})"));
        const auto error = thrown<BackendError>(client->exchangeGoogleTicket(QStringLiteral("t"), QStringLiteral("v")));
        // The same kind of body gives a bind its merge preview. Here it stays an other error with
        // number 409.
        QCOMPARE(error->kind(), Kind::other);
        QCOMPARE(error->number(), 409);
    }

    void googleStart_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("url"); // empty: refused
        // The raw string keeps JSON's escaped slashes, so the parser has to turn each \/ into /
        // before the URL is read.
        QTest::newRow("https") << QByteArray(R"({"authorizeUrl":"https:\/\/accounts.example.com\/o?x=1"})") << "https://accounts.example.com/o?x=1";
        // The scheme is accepted in any case, and QUrl stores it in lower case, hence the expected
        // https.
        QTest::newRow("HTTPS in capitals") << QByteArray(R"({"authorizeUrl":"HTTPS:\/\/accounts.example.com\/o"})") << "https://accounts.example.com/o";
        // A well-formed address is still refused when it is not https.
        QTest::newRow("http") << QByteArray(R"({"authorizeUrl":"http:\/\/accounts.example.com\/o"})") << QString();
        QTest::newRow("no scheme") << QByteArray(R"({"authorizeUrl":"accounts.example.com\/o"})") << QString();
        // Invalid twice over: a blank in the host name and a port above 65535.
        QTest::newRow("not a URL") << QByteArray(R"({"authorizeUrl":"https:\/\/exa mple.com:99999"})") << QString();
        QTest::newRow("missing") << QByteArray(R"({"url":"https:\/\/a.example"})") << QString();
    }
    void googleStart()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, url);
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/auth/google/start"), FakeBackend::answer(200, body));
        auto client = m_fixture.client();
        const GoogleSignInRules::StartRequest start{QStringLiteral("mac"), QStringLiteral("login"), QStringLiteral("velor"),
                                                    QStringLiteral("challenge")};
        if (url.isEmpty()) {
            // A status of 200 does not save the call. An address that is refused is reported as
            // badRequest with a text asking the user to try again.
            const auto error = thrown<BackendError>(client->startGoogleSignIn(start, false));
            QVERIFY(error);
            QCOMPARE(error->kind(), Kind::badRequest);
            QCOMPARE(error->sourceText(), QStringLiteral("Google 登录未完成，请重试"));
        } else {
            QCOMPARE(TestHelpers::runTask(client->startGoogleSignIn(start, false)), QUrl(url));
        }
        // Stands after both branches because what is sent must be the same whether or not the
        // returned address is accepted.
        const FakeBackend::Request request = m_fixture.only();
        QCOMPARE(EndpointFixture::body(request),
                 Json::Value({{"platform", "mac"}, {"intent", "login"}, {"returnTo", "velor"}, {"challenge", "challenge"}}));
        QCOMPARE(EndpointFixture::fields(request), QStringList({QStringLiteral("content-type"), QStringLiteral("x-velor-locale")}));
    }

    void googleStartForABind()
    {
        auto client = m_fixture.client();
        const GoogleSignInRules::StartRequest start{QStringLiteral("mac"), QStringLiteral("bind"), QStringLiteral("velor"),
                                                    QStringLiteral("c")};
        (void)TestHelpers::runTask(client->startGoogleSignIn(start, true));
        // The second argument decides on the session: true sends the authenticated fields, while
        // googleStart() passes false and sends just the content type and locale.
        QCOMPARE(EndpointFixture::fields(m_fixture.only()), EndpointFixture::authenticatedJSONFields());
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/auth/google/start"), FakeBackend::answer(500, {}));
        // A failed status is mapped as other; the badRequest seen in googleStart() belongs to a
        // good status with an unusable address.
        QCOMPARE(thrown<BackendError>(client->startGoogleSignIn(start, true))->kind(), Kind::other);
    }

    void binds()
    {
        auto client = m_fixture.client();
        // No answer is set, so the fake server's own reply is used. An empty result means the bind
        // went through with no merge to confirm.
        QCOMPARE(TestHelpers::runTask(client->bindEmail(QStringLiteral("a@b.c"), QStringLiteral("123456"), false)), std::nullopt);
        QCOMPARE(TestHelpers::runTask(client->bindPhone(QStringLiteral("+1"), QStringLiteral("1"), true)), std::nullopt);
        QCOMPARE(TestHelpers::runTask(client->bindGoogle(QStringLiteral("t"), QStringLiteral("v"), false)), std::nullopt);
        QCOMPARE(TestHelpers::runTask(client->bindApple(QStringLiteral("id"), true)), std::nullopt);
        const auto requests = m_fixture.requests();
        QCOMPARE(requests.size(), 4);
        // Both values of confirmMerge occur across the four bodies, so the flag must be sent when
        // false as well as when true.
        QCOMPARE(EndpointFixture::body(requests[0]), Json::Value({{"email", "a@b.c"}, {"code", "123456"}, {"confirmMerge", false}}));
        QCOMPARE(EndpointFixture::body(requests[1]), Json::Value({{"phone", "+1"}, {"code", "1"}, {"confirmMerge", true}}));
        QCOMPARE(EndpointFixture::body(requests[2]), Json::Value({{"ticket", "t"}, {"verifier", "v"}, {"confirmMerge", false}}));
        QCOMPARE(EndpointFixture::body(requests[3]), Json::Value({{"appleIdentityToken", "id"}, {"confirmMerge", true}}));
        for (const auto &request : requests) {
            QCOMPARE(request.headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer test-token"));
            QCOMPARE(EndpointFixture::fields(request), EndpointFixture::authenticatedJSONFields());
        }

        // A 400 to the e-mail bind reads as a code error; to the Google bind it goes to the status mapping.
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/auth/*"), FakeBackend::answer(400, R"({"error":"invalid_code"})"));
        // The arguments can be empty because the fixed answer alone determines the error.
        QCOMPARE(thrown<BackendError>(client->bindEmail({}, {}, false))->sourceText(), QStringLiteral("请输入 6 位数字验证码"));
        QCOMPARE(thrown<BackendError>(client->bindGoogle({}, {}, false))->number(), 400); // not a mapped body: other(400)
        // A 401 to a phone bind is a code failure too.
        m_fixture.backend().respond(QStringLiteral("POST"), QStringLiteral("/auth/*"), FakeBackend::answer(401, {}));
        // The phone bind gives the same text as the 401 row of the code table, while the Apple
        // bind below reports unauthorized for the same answer.
        QCOMPARE(thrown<BackendError>(client->bindPhone({}, {}, false))->sourceText(), QStringLiteral("登录失败，请稍后重试"));
        QCOMPARE(thrown<BackendError>(client->bindApple({}, false))->kind(), Kind::unauthorized);

        // Without a session nothing is sent.
        m_fixture.backend().reset();
        auto signedOut = m_fixture.signedOutClient();
        QVERIFY(thrown<EndpointFixture::SignedOut>(signedOut->bindEmail({}, {}, false)));
        QVERIFY(thrown<EndpointFixture::SignedOut>(signedOut->updateDisplayName(QStringLiteral("x"))));
        QVERIFY(m_fixture.requests().isEmpty());
    }

    void displayName()
    {
        auto client = m_fixture.client();
        // The returned name is read from the answer, not taken from the argument, as the next
        // reply without displayName shows.
        QCOMPARE(TestHelpers::runTask(client->updateDisplayName(QStringLiteral("小明"))), QStringLiteral("小明"));
        const FakeBackend::Request request = m_fixture.only();
        QCOMPARE(request.method, QStringLiteral("PATCH"));
        QCOMPARE(request.path, QStringLiteral("/me"));
        QCOMPARE(EndpointFixture::body(request), Json::Value({{"displayName", "小明"}}));
        m_fixture.backend().respond(QStringLiteral("PATCH"), QStringLiteral("/me"), FakeBackend::answer(200, R"({"name":"小明"})"));
        // The status is 200, but the name sits under "name" and not "displayName", so the answer
        // is treated as unreadable.
        QCOMPARE(thrown<BackendError>(client->updateDisplayName(QStringLiteral("小明")))->kind(), Kind::network);
        m_fixture.backend().respond(QStringLiteral("PATCH"), QStringLiteral("/me"),
                                    FakeBackend::answer(409, R"({"error":{"code":"taken","message":"名字已被占用"}})"));
        const auto error = thrown<BackendError>(client->updateDisplayName(QStringLiteral("小明")));
        QCOMPARE(error->kind(), Kind::other);
        // Unlike the code requests, this call passes the server's own message on as the error
        // text.
        QCOMPARE(error->sourceText(), QStringLiteral("名字已被占用"));
    }
};

VELOR_TEST(SignInEndpointsTest)
#include "SignInEndpointsTest.moc"
