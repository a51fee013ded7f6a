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

// One desktop session on its own opener and router, on fake time, and what it reported.
struct Desktop {
    FakeTimeScope time;
    RecordingUrlOpener opener;
    WebAuthCallbackRouter router;
    Completions completions;
    SystemBrowserWebAuth session{&opener, &router};
    Desktop() { router.setCallbackScheme(QStringLiteral("velor")); }
};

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

    // The page opens through the opener; the link it waits for completes the session once. A
    // later link is kept for the owner (who may find the first was not its own), never reported
    // unasked. Another link of its scheme (another page's, one it does not accept) is dropped
    // before, and the wait goes on.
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
        QCOMPARE(router.route(QStringLiteral("velor://auth/google?ticket=u")), WebAuthCallbackRouter::Result::taken);
        QCOMPARE(router.route(QStringLiteral("velor://announcement/8")), WebAuthCallbackRouter::Result::refused);
        time.advance(SystemBrowserWebAuth::kDefaultTimeout);
        QCOMPARE(completions.received.size(), 1);
        QCOMPARE(completions.received[0].kind, Completion::Kind::callback);
        QCOMPARE(completions.received[0].url, QUrl(QStringLiteral("velor://auth/google?ticket=t")));
        // The time is up: the wait is over, and nothing kept is handed over any more.
        QVERIFY(!router.isWaiting());
        QVERIFY(!session.waitOn(completions.handler()));
        TestHelpers::processEvents();
        QCOMPARE(completions.received.size(), 1);
    }

    // After a callback the owner waits on within the page's time: first for a link that came
    // meanwhile (on the next turn of the event loop, never inside waitOn), then for the next to
    // come. Only a few links are kept (a page flooding Velor with links). A cancel between two
    // callbacks ends the wait for good, without a report.
    void waitOnHandsOverTheNextLink()
    {
        Desktop d;
        auto &[time, opener, router, completions, session] = d;
        const auto link = [](int n) { return QStringLiteral("velor://auth/google?ticket=%1").arg(n); };
        QVERIFY(!session.waitOn(completions.handler())); // not started
        QVERIFY(session.start(kPage, QStringLiteral("velor"), completions.handler()));
        QVERIFY(!session.waitOn(completions.handler())); // already waits
        QCOMPARE(router.route(link(0)), WebAuthCallbackRouter::Result::taken);
        for (int n = 1; n <= SystemBrowserWebAuth::kMaxKeptLinks + 2; ++n)
            QCOMPARE(router.route(link(n)), WebAuthCallbackRouter::Result::taken);
        QCOMPARE(completions.received.size(), 1);

        time.advance(9min);
        for (int n = 1; n <= SystemBrowserWebAuth::kMaxKeptLinks; ++n) {
            QVERIFY(session.waitOn(completions.handler()));
            QCOMPARE(completions.received.size(), n);
            TestHelpers::processEvents();
            QCOMPARE(completions.received.size(), n + 1);
            QCOMPARE(completions.received.last().url, QUrl(link(n)));
        }
        // Nothing kept now: the next link to come.
        QVERIFY(session.waitOn(completions.handler()));
        TestHelpers::processEvents();
        QCOMPARE(completions.received.size(), SystemBrowserWebAuth::kMaxKeptLinks + 1);
        QCOMPARE(router.route(link(99)), WebAuthCallbackRouter::Result::taken);
        QCOMPARE(completions.received.last().url, QUrl(link(99)));
        QCOMPARE(completions.received.last().kind, Completion::Kind::callback);

        // Cancelled between two callbacks: no report, the wait is over.
        session.cancel();
        QVERIFY(!router.isWaiting());
        QVERIFY(!session.waitOn(completions.handler()));
        QCOMPARE(router.route(link(100)), WebAuthCallbackRouter::Result::ignored);
        time.advance(2min);
        QCOMPARE(completions.received.size(), SystemBrowserWebAuth::kMaxKeptLinks + 2);
    }

    // Waiting on ends with the page's time: ten minutes from the start, however many callbacks
    // came in between.
    void waitOnEndsWithThePagesTime()
    {
        Desktop d;
        auto &[time, opener, router, completions, session] = d;
        QVERIFY(session.start(kPage, QStringLiteral("velor"), completions.handler()));
        time.advance(6min);
        QCOMPARE(router.route(QStringLiteral("velor://auth/google?ticket=a")), WebAuthCallbackRouter::Result::taken);
        QVERIFY(session.waitOn(completions.handler()));
        time.advance(4min - 1ms);
        QCOMPARE(completions.received.size(), 1);
        time.advance(1ms);
        QCOMPARE(completions.received.size(), 2);
        QCOMPARE(completions.received[1].kind, Completion::Kind::cancelled);
        QVERIFY(!router.isWaiting());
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
