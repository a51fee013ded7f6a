#include "platform/desktop/linux/XdgUrlOpener.h"
#include "platform/webauth/WebAuthCallbackRouter.h"
#include "platform/webauth/linux/SystemBrowserWebAuth.h"

#include "fakes/FakeTime.h"
#include "fakes/RecordingUrlOpener.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

using namespace std::chrono_literals;
using Completion = WebAuthSession::Completion;

namespace {

// Every completion a session reported, in order.
struct Completions {
    QList<Completion> received;
    WebAuthSession::CompletionHandler handler()
    {
        return [this](const Completion &completion) { received << completion; };
    }
};

const QUrl kPage(QStringLiteral("https://accounts.example.com/o/auth?x=1"));

} // namespace

// The desktop's web sign-in: the page goes to the URL opener, the callback link comes back
// through the router, and a session ends exactly once (callback, cancel or the time limit).
class WebAuthSessionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Forwarded arguments: only links of the waiting scheme complete a session (the scheme in any
    // case), once; a callback link with nothing waiting is dropped; anything else is not ours.
    void routerTakesACallbackOnce()
    {
        WebAuthCallbackRouter router;
        router.setCallbackScheme(QStringLiteral("velor"));
        QCOMPARE(router.route(QStringLiteral("velor://auth/google?ticket=x")), WebAuthCallbackRouter::Result::ignored);

        QList<QUrl> taken;
        int owner = 0;
        QVERIFY(router.beginWaiting(&owner, QStringLiteral("velor"), [&](const QUrl &url) { taken << url; }));
        QVERIFY(!router.beginWaiting(&taken, QStringLiteral("velor"), [](const QUrl &) {}));
        QCOMPARE(router.route(QStringLiteral("--verbose")), WebAuthCallbackRouter::Result::notCallback);
        QCOMPARE(router.route(QStringLiteral("https://velor.ai/")), WebAuthCallbackRouter::Result::notCallback);
        QCOMPARE(router.route(QStringLiteral("VeLoR://auth/google?ticket=a")), WebAuthCallbackRouter::Result::taken);
        QCOMPARE(router.route(QStringLiteral("velor://auth/google?ticket=b")), WebAuthCallbackRouter::Result::ignored);
        QCOMPARE(taken, QList<QUrl>{QUrl(QStringLiteral("velor://auth/google?ticket=a"))});
        QVERIFY(!router.isWaiting());
    }

    // The page opens through the opener; the link it waits for completes the session once, and
    // the wait ends, so a second link is dropped. Another link of its scheme (another page's, one
    // it does not accept) is dropped before, and the wait goes on.
    void callbackCompletesTheSession()
    {
        FakeTimeScope time;
        RecordingUrlOpener opener;
        WebAuthCallbackRouter router;
        router.setCallbackScheme(QStringLiteral("velor"));
        Completions completions;
        SystemBrowserWebAuth session(&opener, &router);
        QVERIFY(session.start(kPage, QStringLiteral("velor"), completions.handler(),
                              [](const QUrl &url) { return url.path() == QLatin1String("/google"); }));
        QCOMPARE(opener.opened, QList<QUrl>{kPage});
        QVERIFY(completions.received.isEmpty());

        QCOMPARE(router.route(QStringLiteral("velor://announcement/7")), WebAuthCallbackRouter::Result::refused);
        QVERIFY(router.isWaiting());
        QVERIFY(completions.received.isEmpty());
        QCOMPARE(router.route(QStringLiteral("velor://auth/google?ticket=t")), WebAuthCallbackRouter::Result::taken);
        QCOMPARE(router.route(QStringLiteral("velor://auth/google?ticket=u")), WebAuthCallbackRouter::Result::ignored);
        time.advance(SystemBrowserWebAuth::kDefaultTimeout);
        QCOMPARE(completions.received.size(), 1);
        QCOMPARE(completions.received[0].kind, Completion::Kind::callback);
        QCOMPARE(completions.received[0].url, QUrl(QStringLiteral("velor://auth/google?ticket=t")));
    }

    // A closed browser tab cannot be seen: the session ends as cancelled when Velor cancels it or
    // after ten minutes; a callback arriving later is dropped.
    void cancelAndTimeLimit_data()
    {
        QTest::addColumn<bool>("cancelInVelor");
        QTest::newRow("cancelled in Velor") << true;
        QTest::newRow("ten minutes pass") << false;
    }

    void cancelAndTimeLimit()
    {
        QFETCH(bool, cancelInVelor);
        FakeTimeScope time;
        RecordingUrlOpener opener;
        WebAuthCallbackRouter router;
        router.setCallbackScheme(QStringLiteral("velor"));
        Completions completions;
        SystemBrowserWebAuth session(&opener, &router);
        QVERIFY(session.start(kPage, QStringLiteral("velor"), completions.handler()));

        time.advance(9min + 59s);
        QVERIFY(completions.received.isEmpty());
        if (cancelInVelor)
            session.cancel();
        else
            time.advance(1s);
        QCOMPARE(completions.received.size(), 1);
        QCOMPARE(completions.received[0].kind, Completion::Kind::cancelled);

        QCOMPARE(router.route(QStringLiteral("velor://auth/google?ticket=late")), WebAuthCallbackRouter::Result::ignored);
        session.cancel();
        time.advance(20min);
        QCOMPARE(completions.received.size(), 1);
    }

    // Starting fails when the browser cannot be started or another sign-in waits; a failed start
    // leaves nothing waiting and never reports.
    void startFails()
    {
        FakeTimeScope time;
        RecordingUrlOpener opener;
        WebAuthCallbackRouter router;
        Completions completions;
        {
            opener.succeeds = false;
            SystemBrowserWebAuth session(&opener, &router);
            QVERIFY(!session.start(kPage, QStringLiteral("velor"), completions.handler()));
            QVERIFY(!router.isWaiting());
        }
        opener.succeeds = true;
        SystemBrowserWebAuth first(&opener, &router);
        QVERIFY(first.start(kPage, QStringLiteral("velor"), completions.handler()));
        {
            SystemBrowserWebAuth second(&opener, &router);
            QVERIFY(!second.start(kPage, QStringLiteral("velor"), completions.handler()));
        }
        QVERIFY(router.isWaiting()); // the first still waits
        time.advance(20min);
        QCOMPARE(completions.received.size(), 1);
        QCOMPARE(completions.received[0].kind, Completion::Kind::cancelled);
    }

    // A session destroyed while it waits stops waiting without reporting.
    void destroyedSessionStopsWaiting()
    {
        FakeTimeScope time;
        RecordingUrlOpener opener;
        WebAuthCallbackRouter router;
        router.setCallbackScheme(QStringLiteral("velor"));
        Completions completions;
        {
            SystemBrowserWebAuth session(&opener, &router);
            QVERIFY(session.start(kPage, QStringLiteral("velor"), completions.handler()));
        }
        QVERIFY(!router.isWaiting());
        QCOMPARE(router.route(QStringLiteral("velor://auth/google")), WebAuthCallbackRouter::Result::ignored);
        time.advance(20min);
        QVERIFY(completions.received.isEmpty());
    }

    // The desktop's opener: only https, and plain http on a loopback host; without xdg-open
    // nothing opens.
    void xdgOpenerRefuses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("openable");
        QTest::newRow("https") << "https://velor.ai/privacy" << true;
        QTest::newRow("HTTPS in capitals") << "HTTPS://velor.ai/" << true;
        QTest::newRow("http on loopback") << "http://127.0.0.1:8080/auth/apple/start?state=x" << true;
        QTest::newRow("http on localhost") << "http://localhost/x" << true;
        QTest::newRow("plain http elsewhere") << "http://velor.ai/" << false;
        QTest::newRow("a file") << "file:///etc/passwd" << false;
        QTest::newRow("a callback link") << "velor://auth/google?ticket=x" << false;
        QTest::newRow("no host") << "https:///path" << false;
        QTest::newRow("a command") << "javascript:alert(1)" << false;
    }

    void xdgOpenerRefuses()
    {
        QFETCH(QString, url);
        QFETCH(bool, openable);
        QCOMPARE(UrlOpener::isOpenable(QUrl(url)), openable);
        XdgUrlOpener missing(QStringLiteral("/nonexistent/xdg-open"));
        QVERIFY(!missing.open(QUrl(url)));
    }
};

VELOR_TEST(WebAuthSessionTest)
#include "WebAuthSessionTest.moc"
