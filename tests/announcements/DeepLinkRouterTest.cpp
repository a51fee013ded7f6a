// The in-app link table against a recording router and activator.

#include "announcements/DeepLinkRouter.h"
#include "window/NavigationRouting.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QTest>

namespace {

// Stands in for real navigation and keeps each page's raw value in call order, so a wrong page and
// a repeated call both show up. The two request setters do nothing, so calls to them go unchecked.
class RecordingRouter final : public NavigationRouting {
public:
    QStringList pages;
    void navigate(SidebarItem item) override { pages << rawValue(item); }
    void setDictionaryAddRequested(bool) override {}
    void setKnowledgeRequested(bool) override {}
};

} // namespace

class DeepLinkRouterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void routeKeys()
    {
        // Sets carry no order, so this pins membership alone: a host added to or dropped from the
        // table fails here until this list changes too.
        QCOMPARE(DeepLinkRouter::supportedHosts(),
                 (QSet<QString>{"home", "settings", "invite", "souls", "knowledge", "snippets", "history", "announcement",
                                "notifications"}));
    }

    void links_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opens");       // what the centre answers for an announcement
        QTest::addColumn<QString>("page");     // navigation, "" for none
        QTest::addColumn<bool>("activated");
        QTest::addColumn<QString>("lookedUp"); // the id handed to the centre: "-" none, "(none)" an absent id
        QTest::newRow("history") << "velor://history" << false << "history" << true << "-";
        QTest::newRow("settings") << "velor://settings" << false << "settings" << true << "-";
        // Knowledge and snippets are separate hosts that land on the same page, "context".
        QTest::newRow("path and query ignored") << "velor://knowledge/anything?x=1" << false << "context" << true << "-";
        QTest::newRow("snippets") << "velor://snippets" << false << "context" << true << "-";
        QTest::newRow("invite") << "velor://invite" << false << "invites" << true << "-";
        QTest::newRow("souls") << "velor://souls#x" << false << "souls" << true << "-";
        QTest::newRow("home") << "velor://home" << false << "home" << true << "-";
        QTest::newRow("notifications") << "velor://notifications" << false << "notifications" << true << "-";
        // Hosts are compared by exact case, so "Home" is treated like an unknown host: the app
        // comes forward but no page changes.
        QTest::newRow("host in capitals: activation only") << "velor://Home" << false << "" << true << "-";
        QTest::newRow("unknown host: activation only") << "velor://elsewhere" << false << "" << true << "-";
        // The scheme must match in lower case as well. Unlike an unknown host, a wrong scheme or a
        // missing host does not even activate the app.
        QTest::newRow("scheme capitalised") << "Velor://home" << false << "" << false << "-";
        QTest::newRow("scheme in capitals") << "VELOR://home" << false << "" << false << "-";
        QTest::newRow("web link") << "https://velor.ai/home" << false << "" << false << "-";
        QTest::newRow("no host") << "velor:///home" << false << "" << false << "-";
        QTest::newRow("no authority") << "velor:home" << false << "" << false << "-";
        QTest::newRow("announcement opened") << "velor://announcement/abc" << true << "" << true << "abc";
        // When the centre answers false, the notifications page is the fallback. When it answers
        // true, no navigation may follow.
        QTest::newRow("announcement not opened") << "velor://announcement/abc" << false << "notifications" << true << "abc";
        QTest::newRow("announcement without id") << "velor://announcement" << false << "notifications" << true << "(none)";
        // A bare slash must reach the centre as an absent id; an empty string would be recorded as
        // "" and fail the row.
        QTest::newRow("announcement with slash only") << "velor://announcement/" << false << "notifications" << true << "(none)";
        QTest::newRow("percent-encoded id") << "velor://announcement/a%20b" << true << "" << true << "a b";
    }
    void links()
    {
        QFETCH(QString, link);
        QFETCH(bool, opens);
        QFETCH(QString, page);
        QFETCH(bool, activated);
        QFETCH(QString, lookedUp);
        RecordingRouter router;
        int activations = 0;
        QStringList lookups;
        bool activatedBeforeLookup = false;
        DeepLinkRouter::Services services;
        services.router = &router;
        services.activate = [&activations] { ++activations; };
        services.openAnnouncement = [&, opens](std::optional<QString> id) -> QCoro::Task<bool> {
            // Noted at the moment of the lookup, because the final count cannot tell which of the
            // two came first.
            activatedBeforeLookup = activations > 0;
            lookups << id.value_or(QStringLiteral("(none)"));
            co_return opens;
        };
        DeepLinkRouter::openDeepLink(link, services);
        if (lookedUp != QLatin1String("-")) {
            QTRY_COMPARE_WITH_TIMEOUT(lookups, QStringList{lookedUp}, TestHelpers::kSettleTimeoutMs);
            // Navigation depends on the centre's answer, so it may come after the lookup and is
            // waited for separately.
            if (!opens)
                QTRY_COMPARE_WITH_TIMEOUT(router.pages, QStringList{page}, TestHelpers::kSettleTimeoutMs);
            // With an opened announcement there is no page to wait for, so pending events run once
            // to let a stray navigation show up before the comparison below.
            QCoreApplication::processEvents();
        } else {
            // No waiting on this path: page and activation must already be recorded when
            // openDeepLink() returns.
            QVERIFY(lookups.isEmpty());
        }
        QCOMPARE(router.pages, page.isEmpty() ? QStringList() : QStringList{page});
        QCOMPARE(activations, activated ? 1 : 0);
        if (!lookups.isEmpty())
            QVERIFY(activatedBeforeLookup);
    }
};

VELOR_TEST(DeepLinkRouterTest)
#include "DeepLinkRouterTest.moc"
