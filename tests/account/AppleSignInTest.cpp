/*
 * Tests signing in with Apple through a web page played by a scripted fake, first with the
 * provider alone and then with the account manager in its fixture. Starting a sign-in runs it up
 * to its wait for the page, so a test can read the fresh random state from the opened address, put
 * it into a callback link, deliver that link and then run the task to its end. The state ties
 * these steps together: the provider holds it while it waits, and the log masks it for the same
 * time. The last tests bind an Apple ID to a signed-in account, with an identity token in place of
 * the page.
 */
#include "account/WebSignInFixture.h"
#include "core/LogSecrets.h"

#include "support/TestRegistry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using TestHelpers::runTask;

namespace {

const QUrl kStart(QStringLiteral("https://velor.example/auth/apple/start"));
// Marks the table rows that end in a session. It cannot be the empty string, because an empty text
// is itself one of the expected failures.
const QString kResult = QStringLiteral("<result>");

// What a sign-in ended with: the result, or the error's text ("" for cancelled).
struct Ended {
    // finish() fills exactly one of the two, so a test that expects a failure must check error
    // before it reads through it.
    std::optional<WebAuthResult> result;
    std::optional<AuthError> error;
};

// Runs a started sign-in to its end and turns a thrown AuthError into a value that can be
// compared. An exception of another type passes through and fails the test.
Ended finish(QCoro::Task<WebAuthResult> task)
{
    try {
        return {runTask(std::move(task)), std::nullopt};
    } catch (const AuthError &error) {
        return {std::nullopt, error};
    }
}

} // namespace

// Sign in with Apple through the web page, and the Apple binding: the provider's state check and
// callback reading, and the manager's operations.
class AppleSignInTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The callback of a waiting sign-in. "{state}" stands for the state the page was sent.
    void callback_data()
    {
        QTest::addColumn<QString>("query");  // "<no URL>": a callback without a link
        QTest::addColumn<QString>("failure"); // the text, or kResult
        // Rows that expect a failure put 0.0 here and no e-mail; callback() compares neither for
        // them.
        QTest::addColumn<double>("expiresAt");
        QTest::addColumn<QString>("email"); // empty: none

        QTest::newRow("right state") << "sessionToken=tok&expiresAt=1700000000&email=a%40b.c&state={state}"
                                     << kResult << 1700000000.0 << "a@b.c";
        // The order of the parameters does not matter, and the half second must survive:
        // 1700000000.5 is not cut to a whole number.
        QTest::newRow("fractional expiry") << "state={state}&sessionToken=tok&expiresAt=1700000000.5" << kResult
                                           << 1700000000.5 << QString();
        // The state is checked before the error is read, so a link with a foreign state cannot put
        // its own message in front of the user.
        QTest::newRow("wrong state with an error")
            << "state=FOREIGN&error=denied&message=%E8%AF%B7%E8%BE%93%E5%85%A5%E5%AF%86%E7%A0%81"
            << "登录状态校验失败" << 0.0 << QString();
        QTest::newRow("missing state") << "sessionToken=tok&expiresAt=1700000000" << "登录状态校验失败" << 0.0 << QString();
        QTest::newRow("missing state with an error") << "error=denied&message=x" << "登录状态校验失败" << 0.0 << QString();
        // A state that is present but empty counts as a wrong one, just like a missing one.
        QTest::newRow("empty state") << "state=&sessionToken=tok&expiresAt=1700000000" << "登录状态校验失败" << 0.0
                                     << QString();
        // Of a repeated state the first value counts. This row and the next differ in the order
        // alone, and one succeeds while the other fails.
        QTest::newRow("repeated state, right first") << "state={state}&state=OTHER&sessionToken=tok&expiresAt=1"
                                                     << kResult << 1.0 << QString();
        QTest::newRow("repeated state, right second") << "state=OTHER&state={state}&sessionToken=tok&expiresAt=1"
                                                      << "登录状态校验失败" << 0.0 << QString();
        QTest::newRow("right state with an error and message") << "state={state}&error=denied&message=请换一个账号"
                                                               << "请换一个账号" << 0.0 << QString();
        // An empty message is still a message and is kept as it is. The fallback text belongs to
        // the next row, where the parameter is absent.
        QTest::newRow("right state with an error, empty message") << "state={state}&error=denied&message=" << ""
                                                                  << 0.0 << QString();
        QTest::newRow("right state with an error, no message") << "state={state}&error=denied" << "Apple 登录失败" << 0.0
                                                               << QString();
        // An empty e-mail becomes no e-mail, so an empty address is not published as the user's.
        QTest::newRow("empty email") << "state={state}&sessionToken=tok&expiresAt=1700000000&email=" << kResult
                                     << 1700000000.0 << QString();
        QTest::newRow("ISO expiresAt") << "state={state}&sessionToken=tok&expiresAt=2026-01-01T00:00:00Z"
                                       << "未获取到登录凭证" << 0.0 << QString();
        // The expiry must be a plain number from its first character: the encoded space in front
        // already makes the credentials count as missing, though the digits after it would be
        // valid.
        QTest::newRow("expiresAt with a space") << "state={state}&sessionToken=tok&expiresAt=%201700000000"
                                                << "未获取到登录凭证" << 0.0 << QString();
        QTest::newRow("expiresAt with a comma") << "state={state}&sessionToken=tok&expiresAt=1700000000,5"
                                                << "未获取到登录凭证" << 0.0 << QString();
        // Common number parsers accept "inf" as a double, so parsing alone is not enough: the
        // value must also be finite.
        QTest::newRow("expiresAt infinite") << "state={state}&sessionToken=tok&expiresAt=inf" << "未获取到登录凭证"
                                            << 0.0 << QString();
        // Token and expiry are needed together. This row lacks the expiry, the next has an empty
        // token, and both give the same text.
        QTest::newRow("no expiresAt") << "state={state}&sessionToken=tok" << "未获取到登录凭证" << 0.0 << QString();
        QTest::newRow("empty token") << "state={state}&sessionToken=&expiresAt=1" << "未获取到登录凭证" << 0.0 << QString();
        QTest::newRow("no URL") << "<no URL>" << "登录回调无效" << 0.0 << QString();
    }

    void callback()
    {
        QFETCH(QString, query);
        QFETCH(QString, failure);
        QFETCH(double, expiresAt);
        QFETCH(QString, email);
        // Created before the provider, so that it also captures what is logged while the sign-in
        // starts.
        TestHelpers::LogCapture log;
        ScriptedWebAuth web;
        AppleSignInProvider provider([] { return kStart; }, QStringLiteral("velor"), web.factory());
        // The task runs at once up to its wait for the page, which is why the opened address can
        // be checked before anything drives the task.
        QCoro::Task<WebAuthResult> task = provider.signIn();
        QCOMPARE(web.opened.size(), 1);
        // The state is random for each sign-in, so the link can be built only after the page was
        // opened.
        const QString state = WebSignInFixture::state(web.opened[0].url);
        QCOMPARE(provider.currentState(), std::optional(state));
        // No log line shows the state while the sign-in waits for it.
        QCOMPARE(LogSecrets::masked(state), QString(LogSecrets::kPlaceholder));

        // The replacement works on a copy of the query. An invalid, empty QUrl plays the callback
        // that carries no link.
        const QUrl link = query == QStringLiteral("<no URL>")
            ? QUrl()
            : QUrl(QStringLiteral("velor://auth/apple?") + QString(query).replace(QStringLiteral("{state}"), state));
        // The page's session takes only a link with the state sent; any other waits on.
        if (!link.isEmpty())
            QCOMPARE(web.opened[0].accepts(link), failure != QStringLiteral("登录状态校验失败"));
        // The callback is delivered even when the page's session would have refused the link, so
        // the provider's own state check is tested too and not just the filter before it.
        QVERIFY(web.complete(ScriptedWebAuth::callback(link)));
        const Ended ended = finish(std::move(task));

        if (failure == kResult) {
            // The page sends no phone number or other extra in these links, so the last field
            // stays empty.
            const WebAuthResult expected{QStringLiteral("tok"), expiresAt,
                                            email.isEmpty() ? std::nullopt : std::optional(email), std::nullopt};
            QCOMPARE(ended.result, std::optional(expected));
        } else {
            // QVERIFY leaves the test function when it fails, so the reads through the optional
            // below are not reached without an error.
            QVERIFY(ended.error.has_value());
            // The text alone would not do: a cancelled sign-in has an empty text too, as has the
            // row with the empty message, which must still count as failed.
            QCOMPARE(ended.error->kind(), AuthError::Kind::failed);
            QCOMPARE(ended.error->sourceText(), failure);
        }
        // Finished: no state, nothing waits, a second callback finds nobody.
        QCOMPARE(provider.currentState(), std::nullopt);
        // The text comes back unchanged, so the state was taken off the list of secrets. Before
        // the callback the same call gave the placeholder.
        QCOMPARE(LogSecrets::masked(state), state);
        QVERIFY(!provider.isWaiting());
        QVERIFY(!web.complete(ScriptedWebAuth::callback(link)));
        QString found;
        // Looks for the parameter's name as well as the state, because a logged callback link
        // would contain it along with the token.
        QVERIFY2(logHoldsNoSecret(log, {state, QStringLiteral("sessionToken")}, &found), qPrintable(found));
    }

    // The page's session ends as cancelled or failed.
    void sessionEnds()
    {
        ScriptedWebAuth web;
        AppleSignInProvider provider([] { return kStart; }, QStringLiteral("velor"), web.factory());
        // An answer set beforehand ends the page by itself. Without it finish() would wait for a
        // callback that nobody delivers.
        web.answer = ScriptedWebAuth::cancelled();
        Ended ended = finish(provider.signIn());
        QCOMPARE(ended.error, std::optional(AuthError::cancelled()));
        // The same provider is used again, so this also shows that a cancelled sign-in leaves
        // nothing waiting; otherwise the text would be the one for a sign-in already in progress.
        web.answer = ScriptedWebAuth::failed(QStringLiteral("网页出错"));
        ended = finish(provider.signIn());
        QCOMPARE(ended.error, std::optional(AuthError::failed(QStringLiteral("网页出错"))));
    }

    // The state: two random UUIDs, 64 upper-case hexadecimal characters, "dev" appended for the
    // development scheme; the start page's query is replaced by the state alone.
    void stateAndStartURL()
    {
        // Each UUID gives 32 hexadecimal digits without its dashes, so two make 64. The anchors
        // reject dashes, braces and lower-case letters.
        const QRegularExpression hex(QStringLiteral("^[0-9A-F]{64}$"));
        const QString a = AppleSignInProvider::makeState(QStringLiteral("velor"));
        QVERIFY2(hex.match(a).hasMatch(), qPrintable(a));
        QVERIFY(a != AppleSignInProvider::makeState(QStringLiteral("velor")));
        const QString dev = AppleSignInProvider::makeState(QStringLiteral("velor-dev"));
        // 64 digits and the three letters of "dev" make 67.
        QCOMPARE(dev.size(), 67);
        QVERIFY(dev.endsWith(QStringLiteral("dev")));
        QVERIFY(hex.match(dev.left(64)).hasMatch());
        // The development scheme must match in full: "velor-devx" merely begins like it and gets
        // no suffix.
        QCOMPARE(AppleSignInProvider::makeState(QStringLiteral("velor-devx")).size(), 64);

        // Both old parameters go, lang included, so the page cannot see two states.
        const auto url = AppleSignInProvider::startURL(
            QUrl(QStringLiteral("https://velor.example/auth/apple/start?state=old&lang=zh")), QStringLiteral("S1"));
        QCOMPARE(url, std::optional(QUrl(QStringLiteral("https://velor.example/auth/apple/start?state=S1"))));
        // An empty address and one without scheme and host are refused here, before a page is
        // opened for them.
        QCOMPARE(AppleSignInProvider::startURL(QUrl(), QStringLiteral("S1")), std::nullopt);
        QCOMPARE(AppleSignInProvider::startURL(QUrl(QStringLiteral("auth/apple/start")), QStringLiteral("S1")),
                 std::nullopt);
    }

    // A start page that cannot be built or opened ends the sign-in at once; a second sign-in while
    // one waits fails and the first still completes.
    void startProblems()
    {
        ScriptedWebAuth web;
        QUrl start;
        // The provider asks for the address at each sign-in, so assigning start later changes the
        // next attempt. The lambda holds a reference, and start must therefore outlive the
        // provider.
        AppleSignInProvider provider([&start] { return start; }, QStringLiteral("velor"), web.factory());
        Ended ended = finish(provider.signIn());
        QCOMPARE(ended.error, std::optional(AuthError::failed(QStringLiteral("登录地址无效"))));
        QVERIFY(web.opened.isEmpty());

        start = kStart;
        web.failToStart = true;
        ended = finish(provider.signIn());
        QCOMPARE(ended.error, std::optional(AuthError::failed(QStringLiteral("无法打开 Apple 登录窗口"))));
        // A page that did not open must release the provider, or the next sign-in below would be
        // refused as already in progress.
        QVERIFY(!provider.isWaiting());

        web.failToStart = false;
        QCoro::Task<WebAuthResult> first = provider.signIn();
        ended = finish(provider.signIn());
        QCOMPARE(ended.error, std::optional(AuthError::failed(QStringLiteral("Apple 登录正在进行中"))));
        // The page that failed to open and the one of the first sign-in make two; the refused
        // sign-in opened none. That is why last() below still belongs to the first.
        QCOMPARE(web.opened.size(), 2);
        const QString state = WebSignInFixture::state(web.opened.last().url);
        web.complete(ScriptedWebAuth::callback(
            QUrl(QStringLiteral("velor://auth/apple?state=%1&sessionToken=tok&expiresAt=5").arg(state))));
        QCOMPARE(finish(std::move(first)).result->sessionToken, QStringLiteral("tok"));
    }

    // The manager adopts the session: loginMethod apple, the e-mail published, the phone left as
    // it was; a cancelled page shows nothing.
    void signInWithApple()
    {
        TestHelpers::LogCapture log;
        WebSignInFixture w;
        // The account before: signed in by phone, with a session that is good for another 60
        // seconds. restoreSession() then makes the manager publish its phone number.
        AuthFixture::store(StoredToken{serviceJwt(QStringLiteral("old")), w.f.nowSeconds() + 60, std::nullopt,
                                          QStringLiteral("13800000000"), true, LoginMethod::phone});
        w.manager().restoreSession();
        const double expiry = w.f.nowSeconds() + 3600;
        const QString token = serviceJwt(QStringLiteral("apple-user"));

        QCoro::Task<bool> task = w.manager().signInWithApple();
        QVERIFY(w.manager().isSigningIn());
        QCOMPARE(w.web.opened.size(), 1);
        QCOMPARE(w.web.opened[0].url.path(), QStringLiteral("/auth/apple/start"));
        const QString state = WebSignInFixture::state(w.web.opened[0].url);
        // QString::arg reads %40 as a place marker too, but three arguments fill the three lowest
        // numbers, %1 to %3. So %40 stays in the link and is later decoded to the @ of the
        // address.
        w.web.complete(ScriptedWebAuth::callback(QUrl(
            QStringLiteral("velor://auth/apple?state=%1&sessionToken=%2&expiresAt=%3&email=a%40b.c")
                .arg(state, token, QString::number(qint64(expiry))))));
        QVERIFY(runTask(std::move(task)));

        // The link carries whole seconds, so the expected expiry is cut the same way. The stored
        // record has no phone number, while the manager goes on publishing the old one, as checked
        // below.
        const StoredToken expected{token, double(qint64(expiry)), QStringLiteral("a@b.c"), std::nullopt, true,
                                      LoginMethod::apple};
        QCOMPARE(AuthFixture::stored(), std::optional(expected));
        QCOMPARE(w.manager().state(), AuthState::loggedIn(token));
        QCOMPARE(w.manager().email(), std::optional(QStringLiteral("a@b.c")));
        QCOMPARE(w.manager().phone(), std::optional(QStringLiteral("13800000000")));
        QCOMPARE(w.manager().loginMethod(), std::optional(LoginMethod::apple));
        QVERIFY(!w.manager().isSigningIn());
        QCOMPARE(w.manager().lastErrorMessage(), std::nullopt);

        // Cancelling a further sign-in must leave the session just gained untouched, besides
        // showing no message.
        w.web.answer = ScriptedWebAuth::cancelled();
        QVERIFY(!runTask(w.manager().signInWithApple()));
        QCOMPARE(w.manager().lastErrorMessage(), std::nullopt);
        QCOMPARE(w.manager().state(), AuthState::loggedIn(token));
        QString found;
        QVERIFY2(logHoldsNoSecret(log, {state, token}, &found), qPrintable(found));
    }

    // A second Apple sign-in while one waits fails with its text and clears isSigningIn,
    // although the first still waits; cancelling in Velor then ends the first without a message.
    void secondSignInAndCancel()
    {
        WebSignInFixture w;
        QCoro::Task<bool> first = w.manager().signInWithApple();
        // Both calls go through the manager's one Apple provider, which refuses the second while
        // the first still waits for its page.
        QVERIFY(!runTask(w.manager().signInWithApple()));
        QCOMPARE(w.manager().lastErrorMessage(), std::optional(QStringLiteral("Apple 登录正在进行中")));
        QVERIFY(!w.manager().isSigningIn());
        QVERIFY(w.apple->isWaiting());

        w.manager().cancelWebSignIn();
        // Cancelling wakes the first sign-in, and its task still has to be run to its end before
        // the manager's values are final.
        QVERIFY(!runTask(std::move(first)));
        // The text of the refused second sign-in was still there; the cancelled one clears it.
        QCOMPARE(w.manager().lastErrorMessage(), std::nullopt);
        QVERIFY(!w.manager().isSigningIn());
        QVERIFY(!w.apple->isWaiting());
        QVERIFY(!w.manager().isSignedIn());
    }

    // A keychain that refuses the session: its text, nothing published.
    void keychainRefusesTheSession()
    {
        WebSignInFixture w;
        QCoro::Task<bool> task = w.manager().signInWithApple();
        const QString state = WebSignInFixture::state(w.web.opened[0].url);
        // The keychain starts to refuse after the sign-in has begun and before the callback, so
        // the step that fails is the saving of the new session.
        w.keychain.keychain.failWith(KeychainStatus::notAvailable);
        w.web.complete(ScriptedWebAuth::callback(
            QUrl(QStringLiteral("velor://auth/apple?state=%1&sessionToken=tok&expiresAt=4102444800").arg(state))));
        QVERIFY(!runTask(std::move(task)));
        QCOMPARE(w.manager().lastErrorMessage(), std::optional(QStringLiteral("无法读取登录状态")));
        QVERIFY(!w.manager().isSignedIn());
    }

    // Binding: a new identity token for every call, the confirming one too; the token goes to
    // the backend with the session.
    void bindApple()
    {
        WebSignInFixture w;
        w.signIn();
        // The two answers are given in turn: the first request meets a conflict, the second
        // succeeds.
        w.backend.script(QStringLiteral("POST"), QStringLiteral("/auth/apple/bind"),
                         Json::Value::array({FakeBackend::answer(409, R"({"error":"conflict","preview":{"memories":1,"dictionaryTerms":0,"phrases":2}})"),
                                             FakeBackend::answer(200, R"({"ok":true})")}));
        const std::optional<BindOutcome> first = runTask(w.manager().bindApple(false));
        QVERIFY(first && !first->isBound());
        QCOMPARE(runTask(w.manager().bindApple(true)), std::optional(BindOutcome::bound()));
        // Two bindings, two requests for a token: the token of the refused try is not used again
        // to confirm the merge.
        QCOMPARE(w.identity->requests, 2);
        const auto binds = w.requestsTo(QStringLiteral("/auth/apple/bind"));
        QCOMPARE(binds.size(), 2);
        const QJsonObject a = QJsonDocument::fromJson(binds[0].body).object();
        const QJsonObject b = QJsonDocument::fromJson(binds[1].body).object();
        QCOMPARE(a.value(QStringLiteral("appleIdentityToken")).toString(), QStringLiteral("apple-identity-1"));
        QCOMPARE(b.value(QStringLiteral("appleIdentityToken")).toString(), QStringLiteral("apple-identity-2"));
        QCOMPARE(b.value(QStringLiteral("confirmMerge")).toBool(), true);
        QVERIFY(binds[0].headers.value(QStringLiteral("authorization")).startsWith(QStringLiteral("Bearer ")));
        QVERIFY(!w.manager().isSigningIn());
    }

    // Binding failures: the user cancels the sheet (nothing shown), the sheet gives no token, the
    // backend refuses; and this desktop, which has no Apple ID sheet at all.
    void bindAppleFails()
    {
        WebSignInFixture w;
        w.signIn();
        w.identity->failure = AuthError::cancelled();
        QCOMPARE(runTask(w.manager().bindApple(false)), std::nullopt);
        QCOMPARE(w.manager().lastErrorMessage(), std::nullopt);
        // Unlike a cancelled sheet, a sheet that ends without a token is a failure the user is
        // told about.
        w.identity->failure = AuthError::missingIdentityToken();
        QCOMPARE(runTask(w.manager().bindApple(false)), std::nullopt);
        QCOMPARE(w.manager().lastErrorMessage(), std::optional(QStringLiteral("未获取到 Apple 身份令牌")));
        // The sheet gives tokens again, so the next failure comes from the backend, whose own
        // message is shown as it was sent.
        w.identity->failure.reset();
        // (A 401 would also make the networking core drop the session, which clears the text.)
        w.backend.respond(QStringLiteral("POST"), QStringLiteral("/auth/apple/bind"),
                          FakeBackend::answer(400, R"({"error":{"code":"apple_bound","message":"这个 Apple ID 已绑定其他账号"}})"));
        QCOMPARE(runTask(w.manager().bindApple(false)), std::nullopt);
        QCOMPARE(w.manager().lastErrorMessage(), std::optional(QStringLiteral("这个 Apple ID 已绑定其他账号")));
        QVERIFY(!w.manager().isSigningIn());

        w.f.providers.appleIdentityToken.reset(); // this desktop's own
        // The manager is created again after the fake token source was removed, and it restores
        // the stored session, so the missing sheet is what stops the binding.
        w.f.createManager();
        w.manager().restoreSession();
        // Drops the requests recorded so far; the empty list at the end then proves that this last
        // try sent nothing.
        w.backend.reset();
        QCOMPARE(runTask(w.manager().bindApple(false)), std::nullopt);
        QCOMPARE(w.manager().lastErrorMessage(), std::optional(QStringLiteral("这台电脑无法绑定 Apple ID")));
        QVERIFY(w.backend.requests().isEmpty());
    }
};

VELOR_TEST(AppleSignInTest)
#include "AppleSignInTest.moc"
