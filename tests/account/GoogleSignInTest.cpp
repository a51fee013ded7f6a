#include "account/GoogleWebAuthPresenter.h"
#include "account/WebSignInFixture.h"

#include "network/GoogleSignInError.h"

#include "support/TestRegistry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using TestHelpers::runTask;
using namespace std::chrono_literals;

namespace {

enum class Page { callback, cancelled, failed };

const QString kProbe = QStringLiteral("GET /generate_204");
const QString kStart = QStringLiteral("POST /auth/google/start");
const QString kExchange = QStringLiteral("POST /auth/google/exchange");
const QString kBind = QStringLiteral("POST /auth/google/bind");
const QString kUnreachable = QStringLiteral("连不上 Google，可以改用其他方式登录。");
const QString kGoogleFailed = QStringLiteral("Google 登录未完成，请重试");
const QString kOwnText = QStringLiteral("<the error's own text>");

QJsonObject jsonOf(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

QUrl googleCallback(const QString &query)
{
    return QUrl(QStringLiteral("velor://auth/google?") + query);
}

Json::Value mergePreviewAnswer()
{
    return FakeBackend::answer(409, R"({"error":"conflict","preview":{"memories":3,"dictionaryTerms":12,"phrases":0}})");
}

} // namespace

Q_DECLARE_METATYPE(Page)

// Google sign-in and binding on scripted pages against the fake backend: what each way through
// publishes, sends and stores.
class GoogleSignInTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signIn_data()
    {
        QTest::addColumn<bool>("probeFails");
        QTest::addColumn<int>("startStatus");
        QTest::addColumn<QByteArray>("startBody");
        QTest::addColumn<Page>("page");
        QTest::addColumn<QString>("callback"); // the callback's query
        QTest::addColumn<int>("exchangeStatus");
        QTest::addColumn<bool>("keychainFails");
        QTest::addColumn<QString>("message"); // empty: none
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QString>("exchangedTicket"); // empty: not signed in
        // The callback is not one this sign-in's wait takes (the desktop's session leaves it there
        // and waits on); were it handed over anyway, it would fail the sign-in.
        QTest::addColumn<bool>("foreign");

        const QByteArray page = "{\"authorizeUrl\":\"https://accounts.example.com/o/auth?x=1\"}";
        const QString t43 = googleTicket(43);
        const QString ok = QStringLiteral("intent=login&ticket=") + t43;
        const QStringList toPage{kProbe, kStart};
        const QStringList toExchange{kProbe, kStart, kExchange};

        QTest::newRow("probe fails") << true << 200 << page << Page::callback << ok << 200 << false << kUnreachable
                                     << QStringList{kProbe} << QString() << false;
        QTest::newRow("start 500") << false << 500 << QByteArray(R"({"error":"internal"})") << Page::callback << ok << 200
                                   << false << kGoogleFailed << toPage << QString() << false;
        QTest::newRow("start 200 without an https page")
            << false << 200 << QByteArray("{\"authorizeUrl\":\"http://accounts.example.com/o/auth\"}") << Page::callback
            << ok << 200 << false << kGoogleFailed << toPage << QString() << false;
        QTest::newRow("page cancelled") << false << 200 << page << Page::cancelled << QString() << 200 << false << QString()
                                        << toPage << QString() << false;
        QTest::newRow("page failed") << false << 200 << page << Page::failed << QString() << 200 << false << kGoogleFailed
                                     << toPage << QString() << false;
        QTest::newRow("callback error cancelled") << false << 200 << page << Page::callback
                                                  << QStringLiteral("error=cancelled") << 200 << false << QString()
                                                  << toPage << QString() << false;
        QTest::newRow("callback error unavailable") << false << 200 << page << Page::callback
                                                    << QStringLiteral("error=unavailable") << 200 << false
                                                    << kGoogleFailed << toPage << QString() << false;
        QTest::newRow("ticket of 43") << false << 200 << page << Page::callback << ok << 200 << false << QString()
                                      << toExchange << t43 << false;
        QTest::newRow("ticket of 42") << false << 200 << page << Page::callback
                                      << QStringLiteral("intent=login&ticket=") + googleTicket(42) << 200 << false
                                      << kGoogleFailed << toPage << QString() << true;
        QTest::newRow("ticket of 44") << false << 200 << page << Page::callback
                                      << QStringLiteral("intent=login&ticket=") + googleTicket(44) << 200 << false
                                      << kGoogleFailed << toPage << QString() << true;
        QTest::newRow("ticket with +") << false << 200 << page << Page::callback
                                       << QStringLiteral("intent=login&ticket=") + googleTicket(42) + QStringLiteral("%2B")
                                       << 200 << false << kGoogleFailed << toPage << QString() << true;
        QTest::newRow("repeated ticket: the first counts")
            << false << 200 << page << Page::callback
            << QStringLiteral("ticket=%1&intent=login&ticket=%2").arg(t43, googleTicket(43, QLatin1Char('z'))) << 200
            << false << QString() << toExchange << t43 << false;
        QTest::newRow("intent bind on a sign-in") << false << 200 << page << Page::callback
                                                  << QStringLiteral("intent=bind&ticket=") + t43 << 200 << false
                                                  << kGoogleFailed << toPage << QString() << true;
        QTest::newRow("exchange 500") << false << 200 << page << Page::callback << ok << 500 << false << kGoogleFailed
                                      << toExchange << QString() << false;
        QTest::newRow("keychain refuses the session") << false << 200 << page << Page::callback << ok << 200 << true
                                                      << kGoogleFailed << toExchange << QString() << false;
    }

    void signIn()
    {
        QFETCH(bool, probeFails);
        QFETCH(int, startStatus);
        QFETCH(QByteArray, startBody);
        QFETCH(Page, page);
        QFETCH(QString, callback);
        QFETCH(int, exchangeStatus);
        QFETCH(bool, keychainFails);
        QFETCH(QString, message);
        QFETCH(QStringList, requests);
        QFETCH(QString, exchangedTicket);
        QFETCH(bool, foreign);

        TestHelpers::LogCapture log;
        WebSignInFixture w;
        // Each page here sends one callback, and then its time is up.
        w.web.waitOnAllowed = false;
        if (probeFails)
            w.backend.respond(QStringLiteral("GET"), QStringLiteral("/generate_204"), Json::Value{{"drop", true}});
        w.backend.respond(QStringLiteral("POST"), QStringLiteral("/auth/google/start"),
                          FakeBackend::answer(startStatus, startBody));
        if (exchangeStatus != 200) {
            w.backend.respond(QStringLiteral("POST"), QStringLiteral("/auth/google/exchange"),
                              FakeBackend::answer(exchangeStatus, R"({"error":"internal"})"));
        }
        if (keychainFails)
            w.keychain.keychain.failWith(KeychainStatus::notAvailable);
        switch (page) {
        case Page::callback:
            w.web.answer = ScriptedWebAuth::callback(googleCallback(callback));
            break;
        case Page::cancelled:
            w.web.answer = ScriptedWebAuth::cancelled();
            break;
        case Page::failed:
            w.web.answer = ScriptedWebAuth::failed(QStringLiteral("页面出错"));
            break;
        }

        QCoro::Task<bool> task = w.manager().signInWithGoogle();
        QVERIFY(w.manager().isSigningIn());
        QVERIFY(w.manager().isSigningInWithGoogle());
        const bool signedIn = runTask(std::move(task));

        QCOMPARE(signedIn, !exchangedTicket.isEmpty());
        QCOMPARE(w.manager().isSignedIn(), signedIn);
        QCOMPARE(w.manager().lastErrorMessage(), message.isEmpty() ? std::nullopt : std::optional(message));
        QVERIFY(!w.manager().isSigningIn());
        QVERIFY(!w.manager().isSigningInWithGoogle());
        // The network layer may send the probe again on a dropped connection.
        QStringList sent = w.requestLines();
        while (sent.size() > 1 && sent[0] == kProbe && sent[1] == kProbe)
            sent.removeFirst();
        QCOMPARE(sent, requests);
        QCOMPARE(w.web.opened.size(), requests.contains(kStart) && startStatus == 200 && !startBody.contains("http:") ? 1 : 0);
        if (page == Page::callback && !w.web.opened.isEmpty())
            QCOMPARE(w.web.opened[0].accepts(googleCallback(callback)), !foreign);

        QStringList secrets{googleTicket(42), QStringLiteral("fake-session-token")};
        const auto starts = w.requestsTo(QStringLiteral("/auth/google/start"));
        if (!starts.isEmpty()) {
            // The start carries no bearer and names this client, the intent and the scheme.
            const QJsonObject start = jsonOf(starts[0].body);
            QCOMPARE(start.value(QStringLiteral("platform")).toString(), QStringLiteral("mac"));
            QCOMPARE(start.value(QStringLiteral("intent")).toString(), QStringLiteral("login"));
            QCOMPARE(start.value(QStringLiteral("returnTo")).toString(), QStringLiteral("velor"));
            QVERIFY(!starts[0].headers.contains(QStringLiteral("authorization")));
            QCOMPARE(w.web.opened.isEmpty() ? QString() : w.web.opened[0].callbackScheme,
                     w.web.opened.isEmpty() ? QString() : QStringLiteral("velor"));
        }
        const auto exchanges = w.requestsTo(QStringLiteral("/auth/google/exchange"));
        if (!exchanges.isEmpty()) {
            // The exchange proves the verifier behind the challenge the start sent.
            const QJsonObject exchange = jsonOf(exchanges[0].body);
            const QString verifier = exchange.value(QStringLiteral("verifier")).toString();
            QCOMPARE(verifier.size(), 43);
            QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}$")).match(verifier).hasMatch());
            QCOMPARE(GoogleSignInRules::challenge(verifier),
                     jsonOf(starts[0].body).value(QStringLiteral("challenge")).toString());
            QVERIFY(!exchanges[0].headers.contains(QStringLiteral("authorization")));
            if (!exchangedTicket.isEmpty())
                QCOMPARE(exchange.value(QStringLiteral("ticket")).toString(), exchangedTicket);
            secrets << verifier << exchange.value(QStringLiteral("ticket")).toString();
        }
        if (signedIn) {
            const StoredToken expected{QStringLiteral("fake-session-token"), 4102444800.0,
                                          QStringLiteral("user@example.com"), std::nullopt, true, LoginMethod::google};
            QCOMPARE(AuthFixture::stored(), std::optional(expected));
            QCOMPARE(w.manager().email(), std::optional(QStringLiteral("user@example.com")));
            QCOMPARE(w.manager().phone(), std::nullopt);
            QCOMPARE(w.manager().loginMethod(), std::optional(LoginMethod::google));
            QCOMPARE(w.f.log.last(), QStringLiteral("publish.state"));
        } else if (!keychainFails) {
            QCOMPARE(w.keychain.keychain.itemCount(), 0);
        }
        QString found;
        QVERIFY2(logHoldsNoSecret(log, secrets, &found), qPrintable(found));
    }

    // Only the Google sign-in refuses to start while another operation runs.
    void signInRefusedWhileSigningIn()
    {
        WebSignInFixture w; // the Apple page keeps waiting
        QCoro::Task<bool> apple = w.manager().signInWithApple();
        QVERIFY(w.manager().isSigningIn());
        QVERIFY(!runTask(w.manager().signInWithGoogle()));
        QVERIFY(w.manager().isSigningIn());
        QVERIFY(!w.manager().isSigningInWithGoogle());
        QCOMPARE(w.requestLines(), QStringList());
        QCOMPARE(w.web.opened.size(), 1);
        w.manager().cancelWebSignIn();
        QVERIFY(!runTask(std::move(apple)));
    }

    // The user cancels in Velor while the page waits: cancelled, no message, flags reset.
    void cancelWhileThePageWaits()
    {
        WebSignInFixture w;
        QCoro::Task<bool> task = w.manager().signInWithGoogle();
        QTRY_VERIFY_WITH_TIMEOUT(w.web.isWaiting(), 10000);
        w.manager().cancelWebSignIn();
        QVERIFY(!runTask(std::move(task)));
        QCOMPARE(w.manager().lastErrorMessage(), std::nullopt);
        QVERIFY(!w.manager().isSigningIn());
        QVERIFY(!w.manager().isSigningInWithGoogle());
        QCOMPARE(w.web.cancelCalls, 1);
        QCOMPARE(w.requestLines(), (QStringList{kProbe, kStart}));
    }

    // A cancel before the page opened (during the probe) still ends the sign-in as cancelled,
    // and no page opens afterwards.
    void cancelBeforeThePage()
    {
        WebSignInFixture w;
        w.backend.respond(QStringLiteral("GET"), QStringLiteral("/generate_204"), Json::Value{{"delayMs", 200}});
        QCoro::Task<bool> task = w.manager().signInWithGoogle();
        w.manager().cancelWebSignIn();
        QVERIFY(!runTask(std::move(task)));
        QCOMPARE(w.manager().lastErrorMessage(), std::nullopt);
        QVERIFY(w.web.opened.isEmpty());
        QCOMPARE(w.requestLines(), QStringList{kProbe});
    }

    // Nothing ties a Google callback to the sign-in that waits but its ticket (the exchange proves
    // the verifier behind the start's challenge). A ticket the service will not exchange came from
    // elsewhere: the sign-in waits on for its page's own, which signs in; or, after such a ticket,
    // the page's time runs out (the sign-in did not finish) or the user cancels (no message).
    void refusedTicketKeepsTheWait_data()
    {
        QTest::addColumn<int>("status"); // of the refusal
        QTest::addColumn<QString>("then"); // "own ticket", "time is up", "cancel in Velor"
        QTest::addColumn<QString>("message");
        QTest::newRow("the page's own ticket follows") << 400 << "own ticket" << QString();
        QTest::newRow("the page's time runs out") << 400 << "time is up" << kGoogleFailed;
        QTest::newRow("the user cancels in Velor") << 400 << "cancel in Velor" << QString();
        // Every refusal of the service is one: the ticket is not this verifier's.
        QTest::newRow("401, then the own ticket") << 401 << "own ticket" << QString();
        QTest::newRow("403, then the own ticket") << 403 << "own ticket" << QString();
        QTest::newRow("404, then the own ticket") << 404 << "own ticket" << QString();
        QTest::newRow("409, then the own ticket") << 409 << "own ticket" << QString();
        QTest::newRow("429, then the own ticket") << 429 << "own ticket" << QString();
    }

    void refusedTicketKeepsTheWait()
    {
        QFETCH(int, status);
        QFETCH(QString, then);
        QFETCH(QString, message);
        TestHelpers::LogCapture log;
        WebSignInFixture w;
        w.backend.script(QStringLiteral("POST"), QStringLiteral("/auth/google/exchange"),
                         Json::Value::array({FakeBackend::answer(status, R"({"error":"invalid_ticket"})"),
                                             FakeBackend::answer(200, R"({"sessionToken":"fake-session-token",)"
                                                                      R"("expiresAt":4102444800,"email":"user@example.com"})")}));
        const QString foreign = googleTicket(43, QLatin1Char('f'));
        const QString own = googleTicket(43, QLatin1Char('o'));

        QCoro::Task<bool> task = w.manager().signInWithGoogle();
        QTRY_VERIFY_WITH_TIMEOUT(w.web.isWaiting(), 10000);
        QVERIFY(w.web.complete(ScriptedWebAuth::callback(googleCallback(QStringLiteral("intent=login&ticket=") + foreign))));
        // The exchange is refused; the same page waits on, still signing in.
        QTRY_VERIFY_WITH_TIMEOUT(w.web.isWaiting(), 10000);
        QCOMPARE(w.web.waitOnCalls, 1);
        QVERIFY(w.manager().isSigningInWithGoogle());
        QCOMPARE(w.manager().lastErrorMessage(), std::nullopt);
        QVERIFY(log.contains(QStringLiteral("MAC-AUTH google exchange=refused")));
        QVERIFY(!log.contains(QStringLiteral("MAC-AUTH google exchange=failed")));

        if (then == QLatin1String("own ticket"))
            QVERIFY(w.web.complete(ScriptedWebAuth::callback(googleCallback(QStringLiteral("intent=login&ticket=") + own))));
        else if (then == QLatin1String("time is up"))
            QVERIFY(w.web.complete(ScriptedWebAuth::cancelled())); // how the desktop's session ends at its time-out
        else
            w.manager().cancelWebSignIn();
        const bool signedIn = runTask(std::move(task));

        QCOMPARE(signedIn, then == QLatin1String("own ticket"));
        QCOMPARE(w.manager().isSignedIn(), signedIn);
        QCOMPARE(w.manager().lastErrorMessage(), message.isEmpty() ? std::nullopt : std::optional(message));
        QVERIFY(!w.manager().isSigningIn());
        QVERIFY(!w.manager().isSigningInWithGoogle());
        QCOMPARE(w.web.opened.size(), 1);
        const auto exchanges = w.requestsTo(QStringLiteral("/auth/google/exchange"));
        QCOMPARE(exchanges.size(), signedIn ? 2 : 1);
        QCOMPARE(jsonOf(exchanges[0].body).value(QStringLiteral("ticket")).toString(), foreign);
        if (signedIn) {
            // Both with this sign-in's verifier; the session is the one the own ticket brought.
            QCOMPARE(jsonOf(exchanges[1].body).value(QStringLiteral("ticket")).toString(), own);
            QCOMPARE(jsonOf(exchanges[1].body).value(QStringLiteral("verifier")),
                     jsonOf(exchanges[0].body).value(QStringLiteral("verifier")));
            QCOMPARE(AuthFixture::stored()->token, QStringLiteral("fake-session-token"));
            QCOMPARE(w.manager().loginMethod(), std::optional(LoginMethod::google));
        } else {
            QCOMPARE(w.keychain.keychain.itemCount(), 0);
        }
        // The page is let go whichever way it ended.
        QVERIFY(!w.web.isWaiting());
        const QString verifier = jsonOf(exchanges[0].body).value(QStringLiteral("verifier")).toString();
        QString found;
        QVERIFY2(logHoldsNoSecret(log, {foreign, own, verifier, QStringLiteral("fake-session-token")}, &found),
                 qPrintable(found));
    }

    // A failure of the exchange that says nothing of the ticket (a server error, a connection cut
    // off, no answer within the request's time, an answer that does not read) ends the sign-in at
    // once with the failure text: the page would wait on, and the sign-in does not.
    void exchangeFailureEndsTheSignInAtOnce_data()
    {
        QTest::addColumn<QByteArray>("exchangeAnswer"); // the fake backend's response
        QTest::newRow("503") << QByteArray(R"({"status":503,"json":{"error":"unavailable"}})");
        QTest::newRow("500 without a body") << QByteArray(R"({"status":500})");
        QTest::newRow("connection dropped") << QByteArray(R"({"drop":true})");
        QTest::newRow("no answer within the time-out") << QByteArray(R"({"silence":true})");
        QTest::newRow("200 that does not read") << QByteArray(R"({"json":{"unexpected":true}})");
    }

    void exchangeFailureEndsTheSignInAtOnce()
    {
        QFETCH(QByteArray, exchangeAnswer);
        const bool silent = exchangeAnswer.contains("silence");
        TestHelpers::LogCapture log;
        WebSignInFixture w;
        w.backend.respond(QStringLiteral("POST"), QStringLiteral("/auth/google/exchange"), *Json::parse(exchangeAnswer));

        QCoro::Task<bool> task = w.manager().signInWithGoogle();
        QTRY_VERIFY_WITH_TIMEOUT(w.web.isWaiting(), 10000);
        QVERIFY(w.web.complete(ScriptedWebAuth::callback(
            googleCallback(QStringLiteral("intent=login&ticket=") + googleTicket(43, QLatin1Char('o'))))));
        if (silent) {
            QVERIFY(TestHelpers::waitForValue([&] { return w.requestsTo(QStringLiteral("/auth/google/exchange")).size(); },
                                              qsizetype(1))
                    == 1);
            // The request's time-out counts on the fixture's scheduler.
            w.f.time.advance(30s);
        }
        QVERIFY(!runTask(std::move(task)));

        QCOMPARE(w.manager().lastErrorMessage(), std::optional(kGoogleFailed));
        QVERIFY(!w.manager().isSigningIn());
        QVERIFY(!w.manager().isSigningInWithGoogle());
        QVERIFY(!w.manager().isSignedIn());
        QCOMPARE(w.keychain.keychain.itemCount(), 0);
        // No wait for another callback; the page is let go.
        QCOMPARE(w.web.waitOnCalls, 0);
        QVERIFY(!w.web.isWaiting());
        QVERIFY(!w.requestsTo(QStringLiteral("/auth/google/exchange")).isEmpty());
        QVERIFY(log.contains(QStringLiteral("MAC-AUTH google exchange=failed")));
        QVERIFY(!log.contains(QStringLiteral("waiting=on")));
    }

    // A binding likewise: a ticket the service refuses to bind leaves it waiting, and the page's own
    // ticket binds, with the same verifier.
    void bindWaitsPastARefusedTicket()
    {
        WebSignInFixture w;
        w.signIn();
        w.backend.script(QStringLiteral("POST"), QStringLiteral("/auth/google/bind"),
                         Json::Value::array({FakeBackend::answer(400, R"({"error":"invalid_ticket"})"),
                                             FakeBackend::answer(200, R"({"ok":true})")}));
        QCoro::Task<std::optional<BindOutcome>> task = w.manager().bindGoogle(false);
        QTRY_VERIFY_WITH_TIMEOUT(w.web.isWaiting(), 10000);
        QVERIFY(w.web.complete(ScriptedWebAuth::callback(
            googleCallback(QStringLiteral("intent=bind&ticket=") + googleTicket(43, QLatin1Char('f'))))));
        QTRY_VERIFY_WITH_TIMEOUT(w.web.isWaiting(), 10000);
        QVERIFY(w.manager().isSigningIn());
        QVERIFY(w.web.complete(ScriptedWebAuth::callback(
            googleCallback(QStringLiteral("intent=bind&ticket=") + googleTicket(43, QLatin1Char('o'))))));
        QCOMPARE(runTask(std::move(task)), std::optional(BindOutcome::bound()));
        QCOMPARE(w.manager().lastErrorMessage(), std::nullopt);
        const auto binds = w.requestsTo(QStringLiteral("/auth/google/bind"));
        QCOMPARE(binds.size(), 2);
        QCOMPARE(jsonOf(binds[1].body).value(QStringLiteral("ticket")).toString(), googleTicket(43, QLatin1Char('o')));
        QCOMPARE(jsonOf(binds[1].body).value(QStringLiteral("verifier")), jsonOf(binds[0].body).value(QStringLiteral("verifier")));
        QCOMPARE(w.web.opened.size(), 1);
    }

    // One page at a time: a second page while one is held fails at once. The page's session
    // takes only a link that can answer its authorisation; after a callback it is held, waits on
    // for the next one when asked, and lets go when closed.
    void presenterShowsOnePageAtATime()
    {
        ScriptedWebAuth web;
        GoogleWebAuthPresenter presenter(web.factory());
        const auto present = [&](const char *page) {
            return presenter.present(QUrl(QString::fromLatin1(page)), QStringLiteral("velor"), QStringLiteral("login"));
        };
        const auto failsAtOnce = [](QCoro::Task<QUrl> task) {
            try {
                (void)runTask(std::move(task));
                return false;
            } catch (const GoogleSignInError &error) {
                return error.kind() == GoogleSignInError::Kind::failed;
            }
        };
        const QUrl a = googleCallback(QStringLiteral("intent=login&ticket=") + googleTicket(43, QLatin1Char('a')));
        const QUrl b = googleCallback(QStringLiteral("ticket=") + googleTicket(43, QLatin1Char('b')));

        QVERIFY(failsAtOnce(presenter.nextCallback())); // no page yet
        QCoro::Task<QUrl> first = present("https://accounts.example.com/1");
        QVERIFY(presenter.isWaiting());
        QVERIFY(failsAtOnce(present("https://accounts.example.com/2")));
        QCOMPARE(web.opened.size(), 1);

        // The page's own links: a ticket of this intent (or none given), or an error it reports.
        const WebAuthSession::CallbackFilter &accepts = web.opened[0].accepts;
        QVERIFY(accepts(a));
        QVERIFY(accepts(b));
        QVERIFY(accepts(googleCallback(QStringLiteral("error=cancelled"))));
        QVERIFY(accepts(googleCallback(QStringLiteral("intent=login&error=unavailable"))));
        // Anything else of the scheme leaves it waiting.
        QVERIFY(!accepts(QUrl(QStringLiteral("velor://announcement/7"))));
        QVERIFY(!accepts(QUrl(QStringLiteral("velor://auth/apple?state=x"))));
        QVERIFY(!accepts(googleCallback(QStringLiteral("intent=bind&ticket=") + googleTicket(43))));
        QVERIFY(!accepts(googleCallback(QStringLiteral("ticket=") + googleTicket(42))));
        QVERIFY(!accepts(googleCallback(QStringLiteral("ticket=") + googleTicket(42) + QStringLiteral("%2B"))));
        QVERIFY(!accepts(googleCallback(QStringLiteral("error=&ticket=short"))));
        QVERIFY(!accepts(googleCallback(QString())));

        QVERIFY(web.complete(ScriptedWebAuth::callback(a)));
        QCOMPARE(runTask(std::move(first)), a);
        QVERIFY(!presenter.isWaiting());
        QVERIFY(presenter.holdsPage());
        // Held after its callback: no second page, and no completion reaches anybody unasked.
        QVERIFY(failsAtOnce(present("https://accounts.example.com/2")));
        QVERIFY(!web.complete(ScriptedWebAuth::callback(b)));

        // Asked, it waits on within the same page (nothing opens again).
        QCoro::Task<QUrl> next = presenter.nextCallback();
        QVERIFY(presenter.isWaiting());
        QCOMPARE(web.waitOnCalls, 1);
        QVERIFY(web.complete(ScriptedWebAuth::callback(b)));
        QCOMPARE(runTask(std::move(next)), b);
        QCOMPARE(web.opened.size(), 1);

        // The page's time is up: waiting on fails, and the page is let go.
        web.waitOnAllowed = false;
        QVERIFY(failsAtOnce(presenter.nextCallback()));
        QVERIFY(!presenter.holdsPage());
        web.waitOnAllowed = true;

        // Closed, the next page opens; one that cannot be opened fails the call at once.
        QCoro::Task<QUrl> third = present("https://accounts.example.com/3");
        QVERIFY(web.complete(ScriptedWebAuth::cancelled()));
        try {
            (void)runTask(std::move(third));
            QFAIL("a cancelled page answered");
        } catch (const GoogleSignInError &error) {
            QCOMPARE(error.kind(), GoogleSignInError::Kind::cancelled);
        }
        QVERIFY(!presenter.holdsPage()); // a page that ended is not held
        web.failToStart = true;
        QVERIFY(failsAtOnce(present("https://accounts.example.com/4")));
        QVERIFY(!presenter.isWaiting());
        QVERIFY(!presenter.holdsPage());
        web.failToStart = false;
        QCoro::Task<QUrl> fifth = present("https://accounts.example.com/5");
        presenter.close(); // closing a waiting page cancels it
        QVERIFY(!presenter.holdsPage());
        QCOMPARE(web.cancelCalls, 1);
        try {
            (void)runTask(std::move(fifth));
            QFAIL("a closed page answered");
        } catch (const GoogleSignInError &error) {
            QCOMPARE(error.kind(), GoogleSignInError::Kind::cancelled);
        }
    }

    // The verifier: 43 characters of base64url from 32 random bytes; never the same twice.
    void verifier()
    {
        const QString a = AuthManager::makeGoogleVerifier();
        const QString b = AuthManager::makeGoogleVerifier();
        QCOMPARE(a.size(), 43);
        QVERIFY(a != b);
        QCOMPARE(QByteArray::fromBase64(a.toLatin1(), QByteArray::Base64UrlEncoding).size(), 32);
        QCOMPARE(GoogleSignInRules::challenge(a).size(), 43);
    }

    // A merge preview keeps the authorisation; the confirmation sends the same ticket and
    // verifier with confirmMerge and opens no second page; bound clears it.
    void bindMergeThenConfirm()
    {
        WebSignInFixture w;
        w.signIn();
        w.web.answer = ScriptedWebAuth::callback(googleCallback(QStringLiteral("intent=bind&ticket=") + googleTicket(43)));
        w.backend.script(QStringLiteral("POST"), QStringLiteral("/auth/google/bind"),
                         Json::Value::array({mergePreviewAnswer(), FakeBackend::answer(200, R"({"ok":true})")}));

        const std::optional<BindOutcome> first = runTask(w.manager().bindGoogle(false));
        QVERIFY(first && !first->isBound());
        QCOMPARE(first->mergePreview()->dictionaryTerms, 12);
        QVERIFY(w.manager().pendingGoogleBind().has_value());
        QVERIFY(!w.manager().isSigningIn());
        QCOMPARE(w.manager().isSigningInWithGoogle(), false);

        const std::optional<BindOutcome> second = runTask(w.manager().bindGoogle(true));
        QCOMPARE(second, std::optional(BindOutcome::bound()));
        QVERIFY(!w.manager().pendingGoogleBind().has_value());
        QCOMPARE(w.web.opened.size(), 1);
        QCOMPARE(w.requestLines(), (QStringList{kProbe, kStart, kBind, kBind}));

        const auto binds = w.requestsTo(QStringLiteral("/auth/google/bind"));
        const QJsonObject a = jsonOf(binds[0].body);
        const QJsonObject b = jsonOf(binds[1].body);
        QCOMPARE(a.value(QStringLiteral("ticket")).toString(), googleTicket(43));
        QCOMPARE(b.value(QStringLiteral("ticket")), a.value(QStringLiteral("ticket")));
        QCOMPARE(b.value(QStringLiteral("verifier")), a.value(QStringLiteral("verifier")));
        QCOMPARE(a.value(QStringLiteral("confirmMerge")).toBool(), false);
        QCOMPARE(b.value(QStringLiteral("confirmMerge")).toBool(), true);
        // A binding's start and bind carry the session.
        const auto start = w.requestsTo(QStringLiteral("/auth/google/start"));
        QCOMPARE(jsonOf(start[0].body).value(QStringLiteral("intent")).toString(), QStringLiteral("bind"));
        QVERIFY(start[0].headers.value(QStringLiteral("authorization")).startsWith(QStringLiteral("Bearer ")));
        QVERIFY(binds[0].headers.value(QStringLiteral("authorization")).startsWith(QStringLiteral("Bearer ")));
    }

    // A confirmation without a pending authorisation runs a new one; an unconfirmed bind drops a
    // pending one and authorises again; a failure drops it too.
    void bindPendingAuthorisation()
    {
        WebSignInFixture w;
        w.signIn();
        w.web.answer = ScriptedWebAuth::callback(googleCallback(QStringLiteral("intent=bind&ticket=") + googleTicket(43)));
        w.backend.script(QStringLiteral("POST"), QStringLiteral("/auth/google/bind"),
                         Json::Value::array({mergePreviewAnswer(), mergePreviewAnswer(),
                                             FakeBackend::answer(500, R"({"error":"internal"})")}));

        QVERIFY(runTask(w.manager().bindGoogle(true)).has_value()); // no pending one: a new page
        QCOMPARE(w.web.opened.size(), 1);
        QVERIFY(w.manager().pendingGoogleBind().has_value());
        QVERIFY(runTask(w.manager().bindGoogle(false)).has_value()); // unconfirmed: a new page again
        QCOMPARE(w.web.opened.size(), 2);
        QVERIFY(w.manager().pendingGoogleBind().has_value());
        QCOMPARE(runTask(w.manager().bindGoogle(true)), std::nullopt); // confirmed, then 500
        QCOMPARE(w.web.opened.size(), 2);
        QVERIFY(!w.manager().pendingGoogleBind().has_value());
        QCOMPARE(w.manager().lastErrorMessage(), std::optional(kGoogleFailed));
        const auto binds = w.requestsTo(QStringLiteral("/auth/google/bind"));
        QCOMPARE(jsonOf(binds[0].body).value(QStringLiteral("confirmMerge")).toBool(), true);
    }

    // The failure texts of a binding: network, connectivity and unauthorised errors and the
    // session's own errors keep their texts; everything else is the Google text. A failure that is
    // no refusal of the ticket by the service ends the binding at once; after a refusal it waits
    // for the page's next callback, and here the page's time is up.
    void bindFailureTexts_data()
    {
        QTest::addColumn<QByteArray>("bindAnswer"); // the fake backend's response
        QTest::addColumn<bool>("keychainFailsAtPage");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("endsAtOnce");
        QTest::newRow("server error") << QByteArray(R"({"status":500,"json":{"error":"internal"}})") << false
                                      << kGoogleFailed << true;
        QTest::newRow("service unavailable") << QByteArray(R"({"status":503})") << false << kGoogleFailed << true;
        QTest::newRow("conflict without preview") << QByteArray(R"({"status":409,"json":{"error":"conflict"}})") << false
                                                  << kGoogleFailed << false;
        QTest::newRow("bad request") << QByteArray(R"({"status":400,"json":{"error":"bad","message":"票据已失效"}})")
                                     << false << kGoogleFailed << false;
        QTest::newRow("unauthorised") << QByteArray(R"({"status":401,"json":{"error":"unauthorized"}})") << false
                                      << QStringLiteral("请先登录 Velor 后再使用") << true;
        QTest::newRow("connection dropped") << QByteArray(R"({"drop":true})") << false << kOwnText << true;
        QTest::newRow("the session cannot be read") << QByteArray(R"({"json":{"ok":true}})") << true
                                                    << QStringLiteral("无法读取登录状态") << true;
    }

    void bindFailureTexts()
    {
        QFETCH(QByteArray, bindAnswer);
        QFETCH(bool, keychainFailsAtPage);
        QFETCH(QString, message);
        QFETCH(bool, endsAtOnce);
        WebSignInFixture w;
        w.signIn();
        // After a refusal the page's time is up; a binding that would wait on where it must end
        // waits for good.
        w.web.waitOnAllowed = endsAtOnce;
        w.backend.respond(QStringLiteral("POST"), QStringLiteral("/auth/google/bind"), *Json::parse(bindAnswer));
        // A 401 also deletes the stored session, and the sign-out it causes clears the error text
        // whenever it lands after the failure: what counts is the text the failure published.
        QStringList published;
        QObject::connect(&w.manager(), &AuthManager::lastErrorMessageChanged, &w.manager(),
                         [&] { published << w.manager().lastErrorMessage().value_or(QString()); });
        QCoro::Task<std::optional<BindOutcome>> task = w.manager().bindGoogle(false);
        QTRY_VERIFY_WITH_TIMEOUT(w.web.isWaiting(), 10000);
        if (keychainFailsAtPage)
            w.keychain.keychain.failWith(KeychainStatus::notAvailable);
        w.web.complete(ScriptedWebAuth::callback(googleCallback(QStringLiteral("intent=bind&ticket=") + googleTicket(43))));
        QCOMPARE(runTask(std::move(task)), std::nullopt);
        if (message == kOwnText) {
            // A transport failure keeps the network layer's own description.
            QVERIFY(w.manager().lastErrorMessage().has_value());
            QVERIFY(*w.manager().lastErrorMessage() != kGoogleFailed);
        } else if (bindAnswer.contains("401")) {
            QVERIFY2(published.contains(message), qPrintable(published.join(QLatin1Char('|'))));
        } else {
            QCOMPARE(w.manager().lastErrorMessage(), std::optional(message));
        }
        QVERIFY(!w.manager().pendingGoogleBind().has_value());
        QVERIFY(!w.manager().isSigningIn());
        if (endsAtOnce)
            QCOMPARE(w.web.waitOnCalls, 0);
    }

    // A binding whose callback says "login" (its wait leaves such a link alone; handed over
    // anyway, it fails the binding), or whose page the user closed.
    void bindCallbackProblems()
    {
        WebSignInFixture w;
        w.signIn();
        const QUrl login = googleCallback(QStringLiteral("intent=login&ticket=") + googleTicket(43));
        w.web.answer = ScriptedWebAuth::callback(login);
        QCOMPARE(runTask(w.manager().bindGoogle(false)), std::nullopt);
        QCOMPARE(w.manager().lastErrorMessage(), std::optional(kGoogleFailed));
        QVERIFY(!w.web.opened[0].accepts(login));
        QVERIFY(w.web.opened[0].accepts(googleCallback(QStringLiteral("intent=bind&ticket=") + googleTicket(43))));
        w.web.answer = ScriptedWebAuth::cancelled();
        QCOMPARE(runTask(w.manager().bindGoogle(false)), std::nullopt);
        QCOMPARE(w.manager().lastErrorMessage(), std::nullopt);
        QVERIFY(w.requestsTo(QStringLiteral("/auth/google/bind")).isEmpty());
    }
};

VELOR_TEST(GoogleSignInTest)
#include "GoogleSignInTest.moc"
