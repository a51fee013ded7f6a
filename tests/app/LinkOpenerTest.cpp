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
};

VELOR_TEST(LinkOpenerTest)
#include "LinkOpenerTest.moc"
