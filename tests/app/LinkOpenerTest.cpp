// The one rule for a web page that does not open: the notice names the page's address and shows
// at the place of its link until the next page is opened or its view goes; a late report of an
// earlier page does not come back over a newer one.

#include "app/L10n.h"
#include "app/LinkOpener.h"

#include "fakes/RecordingUrlOpener.h"
#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QtTest>

#include <functional>

namespace {

// An opener whose desktop answers later, when the test says so.
class LateOpener final : public UrlOpener {
public:
    QList<std::function<void()>> pending;
    bool open(const QUrl &) override { return true; }
    void openWatched(const QUrl &, std::function<void()> unopened) override { pending << std::move(unopened); }
};

} // namespace

class LinkOpenerTest : public QObject {
    Q_OBJECT

    const QUrl kTerms{QStringLiteral("https://velor.ai/terms")};
    const QUrl kPrivacy{QStringLiteral("https://velor.ai/privacy")};

private Q_SLOTS:
    void cleanup()
    {
        for (const QString &place : {QStringLiteral("signIn"), QStringLiteral("updates")})
            LinkOpener::shared().dismiss(place);
    }

    void aPageThatDoesNotOpenIsToldWhereItsLinkWas()
    {
        TestHelpers::L10nScope english(AppLanguage::english);
        RecordingUrlOpenerScope scope;
        scope.opener.succeeds = false;
        LinkOpener &links = LinkOpener::shared();
        QSignalSpy changes(&links, &LinkOpener::noticeChanged);
        links.open(kTerms, QStringLiteral("signIn"));
        QCOMPARE(scope.opener.opened, QList<QUrl>{kTerms});
        QCOMPARE(links.place(), QStringLiteral("signIn"));
        QCOMPARE(links.notice(), QStringLiteral("No browser opened: set a default browser for your desktop, or open https://velor.ai/terms yourself"));
        QCOMPARE(links.notice(), LinkOpener::unopenedNotice(kTerms));
        // Another place's view going leaves it; its own view going takes it.
        links.dismiss(QStringLiteral("updates"));
        QCOMPARE(links.place(), QStringLiteral("signIn"));
        links.dismiss(QStringLiteral("signIn"));
        QVERIFY(links.notice().isEmpty());
        // A page that opens clears the notice of the one before.
        links.open(kTerms, QStringLiteral("signIn"));
        QVERIFY(!links.notice().isEmpty());
        scope.opener.succeeds = true;
        links.open(kPrivacy, QStringLiteral("updates"));
        QVERIFY(links.notice().isEmpty());
        QVERIFY(links.place().isEmpty());
        QVERIFY(changes.count() >= 4);
    }

    // The desktop tells only later that it found no browser: the report of a page the user has
    // since replaced with another counts for nothing.
    void aLateReportOfAnEarlierPageIsDropped()
    {
        LateOpener late;
        UrlOpener::setShared(&late);
        LinkOpener &links = LinkOpener::shared();
        links.open(kTerms, QStringLiteral("signIn"));
        links.open(kPrivacy, QStringLiteral("updates"));
        QCOMPARE(late.pending.size(), 2);
        late.pending.at(0)();
        QVERIFY(links.notice().isEmpty());
        late.pending.at(1)();
        QCOMPARE(links.place(), QStringLiteral("updates"));
        QCOMPARE(links.notice(), LinkOpener::unopenedNotice(kPrivacy));
        UrlOpener::setShared(nullptr);
    }

    // Two views show the user group (the sidebar, then the feedback page the user came to): the
    // notice is the later one's alone; the other going takes nothing with it, and the owner
    // leaving the screen takes the notice. A report with no view of its place on screen waits for
    // the first that comes.
    void aNoticeBelongsToTheViewThatShowsIt()
    {
        RecordingUrlOpenerScope scope;
        scope.opener.succeeds = false;
        LinkOpener &links = LinkOpener::shared();
        const QString place = QStringLiteral("userGroup");
        auto sidebar = std::make_unique<QObject>();
        auto feedback = std::make_unique<QObject>();
        links.setViewOnScreen(sidebar.get(), place, true);
        links.setViewOnScreen(feedback.get(), place, true);
        links.open(kTerms, place);
        QCOMPARE(links.owner(), feedback.get());
        QVERIFY(!links.notice().isEmpty());
        // Another view of the place going, or leaving the screen, leaves the notice where it is.
        links.setViewOnScreen(sidebar.get(), place, false);
        sidebar.reset();
        QCOMPARE(links.owner(), feedback.get());
        QVERIFY(!links.notice().isEmpty());
        // Its own view leaving the screen takes it.
        links.setViewOnScreen(feedback.get(), place, false);
        QVERIFY(links.notice().isEmpty());
        QCOMPARE(links.owner(), nullptr);

        // No view on screen: the first to come shows it; its destruction takes it.
        links.open(kTerms, place);
        QCOMPARE(links.owner(), nullptr);
        QCOMPARE(links.place(), place);
        auto later = std::make_unique<QObject>();
        links.setViewOnScreen(later.get(), QStringLiteral("updates"), true);
        QCOMPARE(links.owner(), nullptr);
        links.setViewOnScreen(feedback.get(), place, true);
        QCOMPARE(links.owner(), feedback.get());
        feedback.reset();
        QVERIFY(links.notice().isEmpty());
        QCOMPARE(links.owner(), nullptr);
    }
};

VELOR_TEST(LinkOpenerTest)
#include "LinkOpenerTest.moc"
