// The main window's home view offscreen: the sidebar's cards and tool row, the soul picker, the
// usage bar and update capsule, the routing between the content card and the modal card, and the
// pages of the destinations.
// Saves screenshots under build-test/screenshots/main-window/.

#include "app/AppAppearance.h"
#include "app/VelorPalette.h"
#include "app/RootState.h"
#include "window/NavigationRouter.h"
#include "window/PageRegistry.h"
#include "network/QuotaSnapshot.h"
#include "window/StatsStoring.h"
#include "feedback/FeedbackForms.h"
#include "remoteconfig/RemoteContacts.h"

#include "AppShellFixture.h"
#include "fakes/RecordingUrlOpener.h"
#include "support/L10nScope.h"
#include "support/QuickItems.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include "platform/preferences/Preferences.h"

#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace AppShellFixture;

namespace {

// Each test fills a set of recording fakes (Services), hands them to a real RootState and router,
// loads QML over them and drives it with synthetic mouse and key events. Results are read back
// from three places: QML properties found by object name, the router's selection and modal item,
// and the shared log the fakes write to. SidebarScene loads the sidebar by itself, and WindowScene
// loads Main.qml where the content card and the modal overlay matter. Fakes are mostly filled
// before load(), because loading already triggers the first store calls that some tests count.
const QString kShots = QStringLiteral(VELOR_BINARY_DIR "/screenshots/main-window");

// The sign-in manager with the e-mail and phone the account card reads.
class AccountAuth final : public AuthManaging {
    Q_OBJECT
    Q_PROPERTY(QString email MEMBER email CONSTANT)
    Q_PROPERTY(QString phone MEMBER phone CONSTANT)

public:
    // Returns the value setSignedIn() wrote last. The overrides below do nothing, so no call from
    // the QML or the root state can change the sign-in state behind a test's back.
    AuthState state() const override { return current; }
    void restoreSession() override {}
    void applySignedOut() override {}
    void logout() override {}
    void reloadSession() override {}
    // Stores the new state before emitting, so a handler that calls state() already sees it. The
    // signal goes out even when the value is unchanged; a call made before a scene loads therefore
    // costs no extra souls step in that scene.
    void setSignedIn(bool signedIn)
    {
        current = signedIn ? AuthState::loggedIn(QStringLiteral("t")) : AuthState::loggedOut();
        Q_EMIT stateChanged();
    }

    // Tests start signed in; only those about the signed-out card or the sign-in sheet call
    // setSignedIn(false).
    AuthState current = AuthState::loggedIn(QStringLiteral("t"));
    // QML reads the e-mail and phone through CONSTANT properties, which have no notify signal. Set
    // them before the scene loads, since bindings do not pick up a later change.
    QString email;
    QString phone;
};

// The statistics store holding the record the test gives it.
class FixedStats final : public StatsStoring {
public:
    // Both getters answer from the same record, so entitlements and quota cannot disagree. With no
    // record the entitlements are empty as well, which is the "no record" case of the tool row.
    std::optional<Entitlements> entitlements() const override { return record ? record->entitlements : std::nullopt; }
    std::optional<QuotaSnapshot> quota() const override { return record; }
    // Finishes at once without touching the record or emitting, so only set() changes what the
    // views see.
    QCoro::Task<> refresh() override { co_return; }
    // Replaces the record first and emits afterwards, so that a binding re-evaluated by the signal
    // reads the new numbers. Passing nullopt takes the record away.
    void set(std::optional<QuotaSnapshot> newRecord)
    {
        record = std::move(newRecord);
        Q_EMIT quotaChanged();
    }
    std::optional<QuotaSnapshot> record;
};

// Builds a soul with just the fields the picker tests need. The preset flag also picks the emoji,
// which tells built-in and custom souls apart in the screenshots.
Soul soul(const QString &id, const QString &name, bool preset)
{
    Soul s;
    s.id = id;
    s.displayName = name;
    s.emoji = preset ? QStringLiteral("🙂") : QStringLiteral("🦊");
    s.isPreset = preset;
    return s;
}

// Shortens accountRecord() to what the sidebar tests vary: today's usage, its limit, the unlimited
// flag and the feature switches. An empty feature map is still a record, unlike never calling
// set().
QuotaSnapshot quotaOf(qint64 used, qint64 limit, bool unlimited = false, std::map<QString, QString> features = {})
{
    return accountRecord({used, limit}, {}, unlimited, std::move(features));
}

// Everything the root state hands the home view, with a real router.
struct Services {
    // Member order matters. The log comes first because the recording fakes below are constructed
    // with a reference to it, and the root state comes last so that it is destroyed before the
    // services it was given pointers to.
    Log log;
    std::unique_ptr<Preferences> preferences = Preferences::inMemory();
    AccountAuth auth;
    FixedStats stats;
    RecordingSouls souls{log};
    RecordingAnnouncements announcements{log};
    RecordingUpdater updater{log};
    NavigationRouter router;
    std::unique_ptr<RootState> root;

    // Passes addresses of the members, not copies, so a test can change a fake after loading and
    // the root state works on the same object. The local RootState::Services is a different type
    // from the enclosing struct of the same name.
    Services()
    {
        RootState::Services s;
        s.auth = &auth;
        s.updater = &updater;
        s.router = &router;
        s.stats = &stats;
        s.souls = &souls;
        s.announcements = &announcements;
        root = attachedRootState(*preferences, log, std::move(s));
    }
};

using QuickItems::centreOf;
using QuickItems::findItem;

// The sidebar alone (it shows the signed-out card, which the window never shows signed out).
struct SidebarScene {
    // Destruction runs upwards through these members: the root item goes first, then the window
    // that shows it, then the engine that created it. Reordering them would let the item outlive
    // its engine.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;

    // Returns false after logging the QML error when the component does not compile or cannot be
    // created, so callers wrap it in QVERIFY. Set the language, the appearance and the store
    // contents beforehand, as loading already runs the sidebar's on-appear work.
    bool load(Services &services)
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Velor\nSidebarView { width: 228; height: 720 }\n", QUrl(QStringLiteral("qrc:/test/Sidebar.qml")));
        if (!component.isReady()) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        // The router and root state go in as initial properties, so they are set before the
        // bindings are first evaluated. The cast gives null both when creation fails and when the
        // root object is not an Item; the check below covers both.
        root.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{QStringLiteral("router"), QVariant::fromValue<QObject *>(&services.router)},
             {QStringLiteral("rootState"), QVariant::fromValue<QObject *>(services.root.get())}})));
        if (!root) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        window = std::make_unique<QQuickWindow>();
        // The window leaves an equal margin on both sides: the sidebar is 228 wide and placed at x
        // 16, so it ends at 244 and 16 of the 260 px remain.
        window->resize(260, 720);
        // The colour is resolved once, for the appearance in force now. A test that wants dark
        // must set the override before load(), or the window behind the sidebar keeps the light
        // colour.
        window->setColor(DesignTokens::windowBackground.resolved(AppAppearance::shared().appearance()));
        // This sets only the visual parent. The unique_ptr still owns the item, and deleting it
        // takes it out of the window.
        root->setParentItem(window->contentItem());
        root->setX(16);
        window->show();
        // Mouse events and grabs need an exposed window, so the load counts as successful only
        // once the window system has shown it.
        return QTest::qWaitForWindowExposed(window.get());
    }
    // Searches the visual tree from the window's content item and not from the sidebar's root, so
    // it also reaches items shown in the window outside the sidebar's own subtree.
    QQuickItem *item(const QString &name) const { return findItem(window->contentItem(), name); }
    // Searches the QObject tree instead of the visual one and returns a plain QObject. Tests use
    // it for the soul picker, of which they read only properties such as opened and visible.
    QObject *object(const QString &name) const { return root->findChild<QObject *>(name); }
    // The click is sent to a position in the window, not to the item itself. Whatever lies on top
    // at the target's centre receives it, which routingInTheWindow() uses to show that the dimming
    // swallows clicks.
    void click(QQuickItem *target) const { QTest::mouseClick(window.get(), Qt::LeftButton, {}, centreOf(target)); }
};

// The application's main window (Main.qml) over the root state.
struct WindowScene {
    // The engine owns the window it creates from Main.qml; the raw pointer below is borrowed and
    // is valid only as long as the engine lives.
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;

    // The initial properties must be set before the engine loads, since they apply only to objects
    // created afterwards. A QML error leaves the list of root objects empty, so the size check
    // catches a failed load before the list is read.
    bool load(Services &services)
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->setInitialProperties({{QStringLiteral("rootState"), QVariant::fromValue(services.root.get())}});
        engine->load(QUrl(QStringLiteral("qrc:/Velor/app/qml/Main.qml")));
        if (engine->rootObjects().size() != 1)
            return false;
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
        // The null check covers a root object that is not a window; without it the wait would be
        // given a null pointer.
        return window && QTest::qWaitForWindowExposed(window);
    }
    QQuickItem *item(const QString &name) const { return findItem(window->contentItem(), name); }
    void click(QQuickItem *target) const { QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(target)); }
    // Names the page the content card shows now, as the card's own "item" property has it. An
    // absent card gives an empty string, so a comparison fails with readable text instead of a
    // crash.
    QString contentPage() const
    {
        QQuickItem *page = item(QStringLiteral("contentPage"));
        return page ? page->property("item").toString() : QString();
    }
};

// Treats a missing item like a hidden one, so tests need not know whether the QML hides a part or
// never creates it. isVisible() also takes the parents into account, but not opacity: an item
// faded to 0 still counts as shown until its visible flag drops.
bool shown(QQuickItem *item)
{
    return item && item->isVisible();
}

} // namespace

class HomeViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The rendering backend has to be chosen before the first window of the process exists,
        // hence here and not in a scene's load(). The software backend lets grabWindow() work
        // without a GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QVERIFY(QDir().mkpath(kShots));
    }

    // Qt Test runs this after each test function and each data row, also when a check made the
    // function return early. Without it a dark override would leak into the next test.
    void cleanup() { AppAppearance::shared().setOverride(std::nullopt); }

    // The columns up to unlimited are input; the rest is what the card must show. With a record
    // the name is "Ada", and without one the card falls back to the account's e-mail.
    void accountCard_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("withQuota");
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("unlimited");
        QTest::addColumn<QString>("name");  // empty: not shown
        QTest::addColumn<QString>("usage"); // empty: no usage block
        QTest::addColumn<bool>("bar");
        QTest::newRow("signed in with a quota") << true << true << qint64(12345) << qint64(20000) << false << "Ada" << "今日 12,345 / 20,000 字" << true;
        // The limit is 0 here, so there is no ratio to draw: the text drops the "/ limit" part and
        // the bar stays hidden, while the usage block as a whole remains.
        QTest::newRow("unlimited") << true << true << qint64(800) << qint64(0) << true << "Ada" << "今日 800 字" << false;
        QTest::newRow("no quota yet") << true << false << qint64(0) << qint64(0) << false << "ada@example.com" << "" << false;
        QTest::newRow("signed out") << false << false << qint64(0) << qint64(0) << false << "" << "" << false;
    }

    void accountCard()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, withQuota);
        QFETCH(qint64, used);
        QFETCH(qint64, limit);
        QFETCH(bool, unlimited);
        QFETCH(QString, name);
        QFETCH(QString, usage);
        QFETCH(bool, bar);
        // The expected usage texts are literal Chinese, so the language is pinned before the scene
        // is created and stays pinned until the test returns.
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        Services s;
        // Given in every row, although only the row without a quota shows it. The "Ada" rows thus
        // also prove that the record's name wins over the e-mail.
        s.auth.email = QStringLiteral("ada@example.com");
        s.auth.setSignedIn(signedIn);
        if (withQuota)
            s.stats.set(quotaOf(used, limit, unlimited));
        SidebarScene scene;
        QVERIFY(scene.load(s));

        // Visibility is checked first and the text only where one is expected, because in the
        // other rows the item may not exist and reading its property would dereference null.
        QCOMPARE(shown(scene.item(QStringLiteral("accountName"))), !name.isEmpty());
        if (!name.isEmpty())
            QCOMPARE(scene.item(QStringLiteral("accountName"))->property("text").toString(), name);
        QCOMPARE(shown(scene.item(QStringLiteral("usageBlock"))), !usage.isEmpty());
        if (!usage.isEmpty())
            QCOMPARE(scene.item(QStringLiteral("todayUsage"))->property("text").toString(), usage);
        QCOMPARE(shown(scene.item(QStringLiteral("usageBar"))), bar);
        QCOMPARE(shown(scene.item(QStringLiteral("signedOutTitle"))), !signedIn);
        QCOMPARE(shown(scene.item(QStringLiteral("signInCapsule"))), !signedIn);
        // Signed out, the soul icon is dimmed to 0.55 but still there.
        QCOMPARE(scene.item(QStringLiteral("soulIcon"))->opacity(), signedIn ? 1.0 : 0.55);
        // The souls store follows the sign-in state on appear.
        QCOMPARE(s.log.count(signedIn ? QStringLiteral("souls.refresh") : QStringLiteral("souls.resetSignedOut")), 1);

        // The card opens the account page, or the sign-in sheet when signed out.
        scene.click(scene.item(QStringLiteral("accountCard")));
        // Either way exactly one of the two reactions happens: signed in, the selection moves and
        // no sheet is asked for; signed out, the sheet is requested and the selection stays on
        // home.
        if (signedIn) {
            QCOMPARE(s.router.selectionRawValue(), QStringLiteral("account"));
            QVERIFY(!s.root->showsLoginSheet());
        } else {
            QCOMPARE(s.router.selectionRawValue(), QStringLiteral("home"));
            QVERIFY(s.root->showsLoginSheet());
        }
        // Only the first data row has a bar with a known ratio: 12345 / 20000 = 0.61725. The fill
        // is polled, with half a pixel of tolerance, so the check does not depend on its having
        // reached its final width at once.
        if (signedIn && withQuota && !unlimited && used == 12345) {
            // The bar's fill follows the ratio 0.61725 of its width.
            QQuickItem *barItem = scene.item(QStringLiteral("usageBar"));
            QQuickItem *fill = scene.item(QStringLiteral("usageBarFill"));
            QVERIFY(QTest::qWaitFor([&] { return qAbs(fill->width() - barItem->width() * 0.61725) < 0.5; }, TestHelpers::kSettleTimeoutMs));
        }
    }

    // Sign-in changes run the souls step again.
    void soulsFollowSignInChanges()
    {
        Services s;
        SidebarScene scene;
        QVERIFY(scene.load(s));
        s.auth.setSignedIn(false);
        s.auth.setSignedIn(true);
        // The first entry comes from loading the scene signed in, the other two from the two
        // changes. Comparing the whole filtered list checks the order and also that no change ran
        // the step twice.
        QCOMPARE(s.log.filter(QStringLiteral("souls.")),
                 (QStringList{"souls.refresh", "souls.resetSignedOut", "souls.refresh"}));
    }

    // The help column names the button expected at the end of the row. The two are alternatives:
    // with the feedback form switched off, the user-group button takes its place.
    void toolRow_data()
    {
        QTest::addColumn<QString>("features"); // "key=value,…"
        QTest::addColumn<int>("unread");
        QTest::addColumn<bool>("bell");
        QTest::addColumn<QString>("help");
        QTest::newRow("no record: everything on") << "" << 0 << true << "feedbackButton";
        QTest::newRow("announcements off") << "announcements=off" << 0 << false << "feedbackButton";
        // The only row with unread announcements, so it is also the one that exercises the unread
        // dot and its text, "3 条未读".
        QTest::newRow("feedback form off") << "feedbackForm=off" << 3 << true << "userGroupButton";
    }

    void toolRow()
    {
        QFETCH(QString, features);
        QFETCH(int, unread);
        QFETCH(bool, bell);
        QFETCH(QString, help);
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        Services s;
        s.announcements.unread = unread;
        // An empty string leaves the store without any record, which is not the same as a record
        // with no features. Otherwise each pair is split at its first "=": "announcements=off"
        // gives the key "announcements" and the value "off".
        if (!features.isEmpty()) {
            std::map<QString, QString> map;
            for (const QString &pair : features.split(QLatin1Char(',')))
                map[pair.section(QLatin1Char('='), 0, 0)] = pair.section(QLatin1Char('='), 1);
            s.stats.set(quotaOf(1, 10, false, map));
        }
        SidebarScene scene;
        QVERIFY(scene.load(s));
        QCOMPARE(shown(scene.item(QStringLiteral("bellButton"))), bell);
        // With the bell switched off, loading must not ask for announcements at all, so the
        // expected count is 0 and not merely a hidden button.
        QCOMPARE(s.log.count(QStringLiteral("announcements.refresh normal")), bell ? 1 : 0);
        QVERIFY(shown(scene.item(help)));
        if (bell) {
            QQuickItem *button = scene.item(QStringLiteral("bellButton"));
            QCOMPARE(shown(scene.item(QStringLiteral("unreadDot"))), unread > 0);
            QCOMPARE(button->property("unreadText").toString(), unread > 0 ? QStringLiteral("%1 条未读").arg(unread) : QString());
        }
        // The log capture, the URL opener and the copy hook are all in place before the click,
        // since the click is what fills them. They also keep the test from opening a browser or
        // writing to the clipboard.
        TestHelpers::LogCapture logs;
        RecordingUrlOpenerScope opener;
        QStringList copies;
        FeedbackServices feedback;
        feedback.copyText = [&copies](const QString &text) { copies.append(text); };
        FeedbackForms::shared().setServices(std::move(feedback));
        // The form services are shared by the whole process and hold a lambda that refers to the
        // local list of copies. The guard is declared after that list, so it runs before the list
        // is destroyed, also when a check returns early.
        const auto restore = qScopeGuard([] { FeedbackForms::shared().setServices({}); });
        scene.click(scene.item(help));
        if (help == QLatin1String("feedbackButton")) {
            QCOMPARE(s.router.modalItemRawValue(), QStringLiteral("feedback"));
            QVERIFY(opener.opener.opened.isEmpty());
        } else {
            // The user group: the version line copied, the group's link opened.
            QVERIFY(!s.router.modalItem());
            QVERIFY(logs.contains(QStringLiteral("MAC-FEEDBACK join-user-group")));
            QCOMPARE(copies.size(), 1);
            QVERIFY(copies.first().startsWith(QStringLiteral("Velor ")));
            // Comparing with a one-element list checks the address and that the link was opened
            // once.
            QCOMPARE(opener.opener.opened, QList<QUrl>{RemoteContacts::defaultUserGroupURL()});
        }
        // Both buttons carry the same tooltip, so the row reads the same whichever of them is
        // shown.
        QCOMPARE(scene.item(help)->property("tooltip").toString(), QStringLiteral("帮助与反馈"));
        // In the first rows the feedback page is still the modal item here, and settings replaces
        // it. The click gets through because this scene holds only the sidebar and no modal
        // overlay that would cover it.
        scene.click(scene.item(QStringLiteral("settingsButton")));
        QCOMPARE(s.router.modalItemRawValue(), QStringLiteral("settings"));
        QCOMPARE(s.router.selectionRawValue(), QStringLiteral("home"));
    }

    // The tool row's tooltips (the soul, the bell, settings, help) rise into the room above the
    // row: within the window and over nothing of the account card, in both languages and
    // appearances (it covered the card's lower 12 to 18 px). Screenshots of each.
    void toolTooltipsCoverNotTheAccountCard()
    {
        // Each combination gets its own services and scene, because load() resolves the window's
        // colour once and the language scope has to surround the creation of the texts.
        for (const AppLanguage language : {AppLanguage::english, AppLanguage::simplifiedChinese}) {
            TestHelpers::L10nScope scope(language);
            for (const auto appearance : {VelorAppearance::light, VelorAppearance::dark}) {
                AppAppearance::shared().setOverride(appearance);
                const QString suffix = (language == AppLanguage::english ? QStringLiteral("en-") : QStringLiteral("zh-Hans-"))
                                       + (appearance == VelorAppearance::dark ? QStringLiteral("dark") : QStringLiteral("light"));
                Services s;
                SidebarScene scene;
                QVERIFY(scene.load(s));
                QQuickItem *card = scene.item(QStringLiteral("accountCard"));
                QVERIFY(card);
                // The card, the window and the bubble are all compared in scene coordinates, so
                // the check does not depend on how deeply each is nested.
                const QRectF cardFrame(card->mapToScene(QPointF(0, 0)), card->size());
                const QRectF windowFrame(QPointF(0, 0), scene.window->size());
                for (const QString &name : {QStringLiteral("soulButton"), QStringLiteral("bellButton"), QStringLiteral("settingsButton"),
                                            QStringLiteral("feedbackButton")}) {
                    QQuickItem *button = scene.item(name);
                    QVERIFY2(button, qPrintable(name));
                    QTest::mouseMove(scene.window.get(), centreOf(button));
                    QQuickItem *bubble = nullptr;
                    // A button may contain further controls that have bubbles with the same object
                    // name. The button's own bubble is the one whose grandparent is the button, so
                    // the others are passed over.
                    for (QQuickItem *found : QuickItems::findItems(button, QStringLiteral("tooltipBubble"))) {
                        if (found->parentItem() && found->parentItem()->parentItem() == button)
                            bubble = found;
                    }
                    QVERIFY2(bubble, qPrintable(name));
                    // Waits for the fade-in to end, so that the geometry and the screenshot below
                    // are those of the finished bubble.
                    QCOMPARE(TestHelpers::waitForValue([&] { return bubble->opacity(); }, 1.0), 1.0);
                    const QRectF tip(bubble->mapToScene(QPointF(0, 0)), bubble->size());
                    QVERIFY2(windowFrame.contains(tip), qPrintable(name + QLatin1Char(' ') + suffix));
                    // Rectangles that merely touch do not intersect, so a tooltip whose top lies
                    // exactly on the card's bottom edge passes. The message prints both values, as
                    // the margin is what one needs to know when this fails.
                    QVERIFY2(!tip.intersects(cardFrame), qPrintable(QStringLiteral("%1 %2: the tooltip's top at %3, the card's bottom at %4")
                                                                        .arg(name, suffix).arg(tip.top()).arg(cardFrame.bottom())));
                    QVERIFY(scene.window->grabWindow().save(kShots + QStringLiteral("/tool-tooltip-") + name + QLatin1Char('-') + suffix + QStringLiteral(".png")));
                    // Moves the pointer off the button and waits until the bubble is gone, so it
                    // cannot show up in the next button's screenshot.
                    QTest::mouseMove(scene.window.get(), QPoint(200, 40));
                    QCOMPARE(TestHelpers::waitForValue([&] { return bubble->opacity(); }, 0.0), 0.0);
                }
            }
        }
    }

    // A navigation row's tooltip comes after a pause beside its title, inside the row's height, so
    // it covers no other row, and in the dark appearance it is dark.
    void navigationTooltipCoversNoOtherRow()
    {
        TestHelpers::L10nScope english(AppLanguage::english);
        AppAppearance::shared().setOverride(VelorAppearance::dark);
        Services s;
        SidebarScene scene;
        QVERIFY(scene.load(s));
        QQuickItem *row = scene.item(QStringLiteral("sidebarRow_history"));
        QVERIFY(row);
        QQuickItem *bubble = findItem(row, QStringLiteral("tooltipBubble"));
        QVERIFY(bubble);
        // Hovers the row at 30 px from its left edge and half its height. The bubble's opacity is
        // then polled, which also covers the pause before it appears.
        QTest::mouseMove(scene.window.get(), row->mapToScene(QPointF(30, row->height() / 2)).toPoint());
        QCOMPARE(TestHelpers::waitForValue([&] { return bubble->opacity(); }, 1.0), 1.0);
        const QRectF tip(bubble->mapToScene(QPointF(0, 0)), bubble->size());
        const QRectF rowFrame(row->mapToScene(QPointF(0, 0)), row->size());
        QVERIFY(tip.top() >= rowFrame.top() && tip.bottom() <= rowFrame.bottom());
        QQuickItem *title = findItem(row, QStringLiteral("rowTitle"));
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), QStringLiteral("History"));
        // The end of the title is taken from implicitWidth, the width of the text itself, because
        // the item may be laid out wider than its text. The tooltip has to begin at or after that
        // point.
        QVERIFY(tip.left() >= title->mapToScene(QPointF(title->property("implicitWidth").toDouble(), 0)).x());
        // Lightness runs from 0 to 255, so a value under 100 means a dark bubble without tying the
        // test to one exact colour.
        QVERIFY(bubble->property("color").value<QColor>().lightness() < 100);
    }

    // All four combinations of the two flags; the button may appear only when both are true.
    void updateButton_data()
    {
        QTest::addColumn<bool>("configured");
        QTest::addColumn<bool>("available");
        QTest::newRow("neither") << false << false;
        QTest::newRow("available but not configured") << false << true;
        QTest::newRow("configured, nothing new") << true << false;
        QTest::newRow("both") << true << true;
    }

    void updateButton()
    {
        QFETCH(bool, configured);
        QFETCH(bool, available);
        Services s;
        SidebarScene scene;
        QVERIFY(scene.load(s));
        QQuickItem *button = scene.item(QStringLiteral("updateButton"));
        // Checked before any availability is set, so the button is known to start hidden and a
        // later appearance comes from the flags.
        QVERIFY(!shown(button));
        s.updater.setAvailability(configured, available);
        const bool present = configured && available;
        // The "present" property follows the flags at once, while the opacity lags behind because
        // it is animated. That is why the first is compared directly and the second polled.
        QCOMPARE(button->property("present").toBool(), present);
        // It fades in (0.16 s) when both flags hold and stays out otherwise.
        QVERIFY(QTest::qWaitFor([&] { return button->opacity() == (present ? 1.0 : 0.0); }, TestHelpers::kSettleTimeoutMs));
        QCOMPARE(shown(button), present);
        if (!present)
            return;
        QQuickItem *capsule = scene.item(QStringLiteral("updateCapsule"));
        // At rest the capsule is slightly translucent at 0.92; hovering the button brings it to
        // full opacity.
        QCOMPARE(capsule->opacity(), 0.92);
        QTest::mouseMove(scene.window.get(), centreOf(button));
        QVERIFY(QTest::qWaitFor([&] { return capsule->opacity() == 1.0; }, TestHelpers::kSettleTimeoutMs));
        scene.click(button);
        QCOMPARE(s.log.count(QStringLiteral("updater.checkForUpdates")), 1);
        // Taking the update away turns the button off at once, although it stays visible until the
        // fade-out ends. Being disabled in between, it cannot start another check when clicked
        // during the fade.
        s.updater.setAvailability(true, false);
        QVERIFY(!button->property("present").toBool());
        QVERIFY(!button->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return !button->isVisible(); }, TestHelpers::kSettleTimeoutMs));
    }

    // Any usage above 0 shows at least a 6-px dot; none shows nothing.
    void usageBarDot()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Velor\nUsageBar { width: 200 }\n", QUrl(QStringLiteral("qrc:/test/Bar.qml")));
        // The bar is created without a parent or window, so the pointer owns it. It is declared
        // after the component and the engine and is therefore destroyed before them.
        std::unique_ptr<QQuickItem> bar(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(bar, qPrintable(component.errorString()));
        QQuickItem *fill = bar->findChild<QQuickItem *>(QStringLiteral("usageBarFill"));
        // On a 200 px bar 0.0001 gives 0.02 px and 0.01 gives 2 px, both raised to 6; 0.5 gives
        // 100 px. Zero comes last, so the fill has to shrink from 100 px to nothing and not just
        // start out empty.
        for (const double ratio : {0.0001, 0.01, 0.5, 0.0}) {
            bar->setProperty("ratio", ratio);
            const double expected = ratio > 0 ? std::max(200 * ratio, 6.0) : 0.0;
            QVERIFY2(QTest::qWaitFor([&] { return qAbs(fill->width() - expected) < 0.01; }, TestHelpers::kSettleTimeoutMs), qPrintable(QString::number(ratio)));
        }
    }

    // The counts say how many built-in and custom souls the store lists. An empty active or saving
    // column leaves the store's own value alone.
    void soulPickerLists_data()
    {
        QTest::addColumn<int>("system");
        QTest::addColumn<int>("custom");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("saving");
        QTest::addColumn<QString>("marked");  // the row with the checkmark, empty for none
        QTest::addColumn<QString>("spinner"); // the row with the spinner
        QTest::newRow("empty") << 0 << 0 << "" << "" << "" << "";
        QTest::newRow("custom only") << 0 << 2 << "custom-1" << "" << "custom-1" << "";
        // With no active soul set, the checkmark is expected on "system.natural".
        QTest::newRow("default mark") << 2 << 0 << "" << "" << "system.natural" << "";
        // While a soul is being saved its row shows the spinner in place of the checkmark,
        // although it is also the active one, so no row is marked.
        QTest::newRow("saving") << 2 << 1 << "custom-1" << "custom-1" << "" << "custom-1";
        // An active id that matches no listed soul marks nothing; it does not fall back to the
        // default soul.
        QTest::newRow("unknown active id") << 2 << 0 << "system.gone" << "" << "" << "";
    }

    void soulPickerLists()
    {
        QFETCH(int, system);
        QFETCH(int, custom);
        QFETCH(QString, active);
        QFETCH(QString, saving);
        QFETCH(QString, marked);
        QFETCH(QString, spinner);
        TestHelpers::L10nScope english(AppLanguage::english);
        Services s;
        const QList<Soul> systemSouls = {soul(QStringLiteral("system.natural"), QStringLiteral("灵魂"), true),
                                         soul(QStringLiteral("system.poet"), QStringLiteral("诗人"), true)};
        // Takes the first "system" entries: 0 gives an empty list, 2 gives both. The custom ids
        // below count from 1 to match the names in the data rows.
        s.souls.systemList = systemSouls.mid(0, system);
        for (int i = 1; i <= custom; ++i)
            s.souls.customList << soul(QStringLiteral("custom-%1").arg(i), QStringLiteral("Fox %1").arg(i), false);
        if (!active.isEmpty())
            s.souls.active = active;
        if (!saving.isEmpty())
            s.souls.saving = saving;
        // The lists are complete before the scene loads, so the picker sees them from the start
        // and the test needs no change signal.
        SidebarScene scene;
        QVERIFY(scene.load(s));
        scene.click(scene.item(QStringLiteral("soulButton")));
        QObject *picker = scene.object(QStringLiteral("soulPicker"));
        // Waits for "opened" and not just for visibility, so the rows are clicked or examined only
        // after the popover has finished opening.
        QVERIFY(QTest::qWaitFor([&] { return picker->property("opened").toBool(); }, TestHelpers::kSettleTimeoutMs));

        QCOMPARE(shown(scene.item(QStringLiteral("noSouls"))), system == 0 && custom == 0);
        QCOMPARE(shown(scene.item(QStringLiteral("customCaption"))), custom > 0);
        QCOMPARE(shown(scene.item(QStringLiteral("customDivider"))), custom > 0);
        if (system == 0 && custom > 0) {
            // The list starts with the divider: no row above it.
            QQuickItem *divider = scene.item(QStringLiteral("customDivider"));
            QQuickItem *firstRow = scene.item(QStringLiteral("soulRow_custom-1"));
            QVERIFY(divider->mapToScene({0, 0}).y() < firstRow->mapToScene({0, 0}).y());
        }
        // Goes through all listed souls, not only the expected one, so a second checkmark or a
        // stray spinner on another row fails too.
        for (const Soul &listed : s.souls.systemList + s.souls.customList) {
            QQuickItem *row = scene.item(QStringLiteral("soulRow_") + listed.id);
            QVERIFY2(shown(row), qPrintable(listed.id));
            QCOMPARE(shown(findItem(row, QStringLiteral("activeMark"))), listed.id == marked);
            QCOMPARE(shown(findItem(row, QStringLiteral("savingSpinner"))), listed.id == spinner);
        }
        if (system > 0) {
            // A built-in soul's name goes through the string tables.
            QQuickItem *row = scene.item(QStringLiteral("soulRow_system.natural"));
            bool found = false;
            // Looks for the translated text anywhere in the row, so the test does not depend on
            // the label's object name. Children without a text property give an empty string and
            // never match. The store's name is "灵魂", the expected English one "Persona".
            for (QQuickItem *child : row->findChildren<QQuickItem *>())
                found = found || child->property("text").toString() == QStringLiteral("Persona");
            QVERIFY(found);
        }
    }

    // Choosing a soul (also the active one) closes the popover first, then saves it once.
    void choosingASoulClosesThenSaves()
    {
        Services s;
        s.souls.systemList = {soul(QStringLiteral("system.natural"), QStringLiteral("灵魂"), true),
                              soul(QStringLiteral("system.poet"), QStringLiteral("诗人"), true)};
        SidebarScene scene;
        QVERIFY(scene.load(s));
        QObject *picker = scene.object(QStringLiteral("soulPicker"));
        // The same id is used twice on purpose: the first round selects the soul, and the second
        // chooses the one that is already active, which must still be saved.
        for (const QString &id : {QStringLiteral("system.poet"), QStringLiteral("system.poet")}) {
            scene.click(scene.item(QStringLiteral("soulButton")));
            QVERIFY(QTest::qWaitFor([&] { return picker->property("opened").toBool(); }, TestHelpers::kSettleTimeoutMs));
            // Starts out true, so the check below also fails if the store never emits a change,
            // and not only if the popover was open at that moment.
            bool openWhenSaved = true;
            const int before = int(s.log.count(QStringLiteral("souls.setActive ") + id));
            // The store's change signal marks the moment of saving, and the handler records
            // whether the popover was still visible then. Reading the state after the wait would
            // not reveal the order.
            auto connection = connect(&s.souls, &SoulsStoring::changed, this, [&] { openWhenSaved = picker->property("visible").toBool(); });
            scene.click(scene.item(QStringLiteral("soulRow_") + id));
            QVERIFY(QTest::qWaitFor([&] { return s.log.count(QStringLiteral("souls.setActive ") + id) == before + 1; }, TestHelpers::kSettleTimeoutMs));
            // The handler refers to variables of this loop round, so it must be disconnected
            // before the round ends; otherwise the next save would write to a dead variable.
            disconnect(connection);
            QVERIFY(!openWhenSaved);
            QVERIFY(!picker->property("visible").toBool());
        }
        QCOMPARE(s.log.count(QStringLiteral("souls.setActive system.poet")), 2);
    }

    // The footer: "自定义灵魂" opens the souls page and closes the popover; refresh keeps it open.
    void pickerFooter()
    {
        Services s;
        SidebarScene scene;
        QVERIFY(scene.load(s));
        QObject *picker = scene.object(QStringLiteral("soulPicker"));
        scene.click(scene.item(QStringLiteral("soulButton")));
        QVERIFY(QTest::qWaitFor([&] { return picker->property("opened").toBool(); }, TestHelpers::kSettleTimeoutMs));
        scene.click(scene.item(QStringLiteral("refreshSoulsButton")));
        // Two in total: one refresh came from loading the scene signed in, the other from the
        // button.
        QVERIFY(QTest::qWaitFor([&] { return s.log.count(QStringLiteral("souls.refresh")) == 2; }, TestHelpers::kSettleTimeoutMs));
        QVERIFY(picker->property("opened").toBool());
        QCOMPARE(s.router.selectionRawValue(), QStringLiteral("home")); // nothing below the popover took the click
        QQuickItem *custom = scene.item(QStringLiteral("customSoulsButton"));
        scene.click(custom);
        QVERIFY(QTest::qWaitFor([&] { return s.router.modalItem().has_value(); }, TestHelpers::kSettleTimeoutMs));
        QCOMPARE(s.router.modalItemRawValue(), QStringLiteral("souls"));
        // The souls page is a modal one, so it opens without moving the selection away from home.
        QCOMPARE(s.router.selectionRawValue(), QStringLiteral("home"));
        QVERIFY(QTest::qWaitFor([&] { return !picker->property("visible").toBool(); }, TestHelpers::kSettleTimeoutMs));
        // Signed out, the soul button asks for sign-in instead.
        s.auth.setSignedIn(false);
        scene.click(scene.item(QStringLiteral("soulButton")));
        QVERIFY(s.root->showsLoginSheet());
        QVERIFY(!picker->property("visible").toBool());
    }

    // Each page over the content holds the keyboard, one after the other as a keyboard's user opens
    // them: the focus comes into the card, 30 Tabs stay there, and Escape closes it with the focus
    // back on the control that opened it.
    void theModalCardHoldsTheKeyboard()
    {
        Services s;
        WindowScene scene;
        QVERIFY(scene.load(s));
        // Key events and active focus need an active window; being exposed is not enough.
        scene.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(scene.window));
        QQuickItem *opener = scene.item(QStringLiteral("settingsButton"));
        for (const SidebarItem page : {SidebarItem::profile, SidebarItem::invites, SidebarItem::souls, SidebarItem::skills,
                                       SidebarItem::settings, SidebarItem::notifications, SidebarItem::feedback}) {
            const QString name = rawValue(page);
            // Puts the focus on a known control before each page opens, because that is the one
            // the focus must return to. The page is opened through the router, so no click moves
            // the focus in between.
            opener->forceActiveFocus(Qt::TabFocusReason);
            s.router.navigate(page);
            QQuickItem *card = scene.item(QStringLiteral("modalCardKeys"));
            QTRY_VERIFY2_WITH_TIMEOUT(card->isVisible() && card->hasActiveFocus(), qPrintable(name), TestHelpers::kSettleTimeoutMs);
            // Counts the Tab presses after which the focus was neither on the card nor inside it.
            // Having no focused item at all counts as outside too, so focus that gets lost is
            // caught as well as focus that escapes.
            int outside = 0;
            for (int i = 0; i < 30; ++i) {
                QTest::keyClick(scene.window, Qt::Key_Tab);
                QQuickItem *focused = scene.window->activeFocusItem();
                outside += focused && (focused == card || card->isAncestorOf(focused)) ? 0 : 1;
            }
            QVERIFY2(outside == 0, qPrintable(name));
            QTest::keyClick(scene.window, Qt::Key_Escape);
            QTRY_VERIFY2_WITH_TIMEOUT(!s.router.modalItem(), qPrintable(name), TestHelpers::kSettleTimeoutMs);
            // Waits for the focus to be back before the next page opens; the next round would
            // otherwise start while this card is still handing it over.
            QTRY_VERIFY2_WITH_TIMEOUT(opener->hasActiveFocus(), qPrintable(name), TestHelpers::kSettleTimeoutMs);
        }
    }

    // Rows switch the content card; a modal page opens over it, Escape and the close button close
    // it, the dimming does not, and the current row closes it.
    void routingInTheWindow()
    {
        Services s;
        WindowScene scene;
        QVERIFY(scene.load(s));
        QCOMPARE(scene.contentPage(), QStringLiteral("home"));
        // The window starts on home, so the round begins with another row and ends on home, which
        // the checks further down take as the current selection.
        for (const QString &row : {QStringLiteral("history"), QStringLiteral("context"), QStringLiteral("account"), QStringLiteral("home")}) {
            scene.click(scene.item(QStringLiteral("sidebarRow_") + row));
            QCOMPARE(scene.contentPage(), row);
        }
        QQuickItem *overlay = scene.item(QStringLiteral("modalOverlay"));
        QVERIFY(!shown(overlay));
        scene.click(scene.item(QStringLiteral("settingsButton")));
        // Full opacity means the fade-in is over, so the card's size and the clicks below meet the
        // settled overlay.
        QVERIFY(QTest::qWaitFor([&] { return overlay->opacity() == 1.0; }, TestHelpers::kSettleTimeoutMs));
        QCOMPARE(overlay->property("item").toString(), QStringLiteral("settings"));
        // The modal card's size follows the window.
        QQuickItem *card = scene.item(QStringLiteral("modalCard"));
        // The card takes 86 % of the overlay within fixed bounds, but leaves 72 px free as long as
        // that does not push it below a minimum. A width of 1000 gives 860; at 760 the 653.6 is
        // raised to 720 and then cut to 760 - 72 = 688.
        QCOMPARE(QSizeF(card->width(), card->height()), QSizeF(std::min(std::clamp(0.86 * overlay->width(), 720.0, 1040.0), std::max(overlay->width() - 72, 320.0)),
                                                               std::min(std::clamp(0.86 * overlay->height(), 520.0, 740.0), std::max(overlay->height() - 72, 360.0))));

        QTest::mouseClick(scene.window, Qt::LeftButton, {}, QPoint(4, int(scene.window->height()) - 4)); // the dimming
        QCOMPARE(s.router.modalItemRawValue(), QStringLiteral("settings"));
        QTest::keyClick(scene.window, Qt::Key_Escape);
        // The router drops the page at once, while the overlay still fades out. The wait below
        // matters: until the overlay is gone it lies over the sidebar and could take the next
        // click.
        QVERIFY(!s.router.modalItem());
        QVERIFY(QTest::qWaitFor([&] { return !overlay->isVisible(); }, TestHelpers::kSettleTimeoutMs));

        scene.click(scene.item(QStringLiteral("settingsButton")));
        QVERIFY(QTest::qWaitFor([&] { return overlay->opacity() == 1.0; }, TestHelpers::kSettleTimeoutMs));
        scene.click(scene.item(QStringLiteral("modalCloseButton")));
        QVERIFY(!s.router.modalItem());
        QVERIFY(QTest::qWaitFor([&] { return !overlay->isVisible(); }, TestHelpers::kSettleTimeoutMs));

        // While an announcement is presented the modal card does not respond.
        s.router.navigate(SidebarItem::feedback);
        QVERIFY(QTest::qWaitFor([&] { return overlay->opacity() == 1.0; }, TestHelpers::kSettleTimeoutMs));
        // Changing the fake's flag alone notifies nobody; publish() is what makes the window read
        // it again. The overlay is disabled while the flag is set and usable again afterwards,
        // with the feedback page still open.
        s.announcements.presenting = true;
        s.announcements.publish();
        QVERIFY(!overlay->isEnabled());
        s.announcements.presenting = false;
        s.announcements.publish();
        QVERIFY(overlay->isEnabled());

        // The dimming keeps clicks from the sidebar too; the sidebar writing the page already
        // shown (the binding's setter) closes the modal.
        scene.click(scene.item(QStringLiteral("sidebarRow_history")));
        // The click landed on the overlay above the row, so neither the selection nor the modal
        // page changed.
        QCOMPARE(s.router.selectionRawValue(), QStringLiteral("home"));
        QCOMPARE(s.router.modalItemRawValue(), QStringLiteral("feedback"));
        // Calls the sidebar's QML function directly, because a click cannot reach it through the
        // overlay. Its untyped QML parameter is a QVariant in C++, and the argument has to be
        // passed as one for the call to be found.
        QMetaObject::invokeMethod(scene.item(QStringLiteral("sidebar")), "navigate", Q_ARG(QVariant, QStringLiteral("home")));
        QVERIFY(!s.router.modalItem());
        // History while feedback is open shows history.
        s.router.navigate(SidebarItem::feedback);
        // Navigating to a content page also closes the modal one; otherwise history would open
        // unseen behind the feedback card.
        s.router.navigate(SidebarItem::history);
        QCOMPARE(scene.contentPage(), QStringLiteral("history"));
        QVERIFY(!s.router.modalItem());
    }

    // A destination without a page shows an empty management page under its title (feedback's is
    // "帮助与反馈", 900 wide); a registered page is loaded and handed the services it declares. The
    // settings page sits at the top of the modal card, every other one 44 px below it, and is told
    // how round the card's corners above it are.
    void pageRegistry()
    {
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        // The directory and the page in it are removed when the test returns, so the file is there
        // for as long as the window may load it.
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("Registered.qml")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The radius starts at -1, a value the window would not hand over, so the 0 and 12
        // expected below prove that it was really set. Declaring router and soulsStore is what
        // makes the page receive them.
        file.write("import QtQuick\nItem { objectName: \"registeredPage\"; property QtObject router; property QtObject soulsStore;"
                   " property real topCornerRadius: -1 }\n");
        // Closing writes the buffered text to disk; the engine would otherwise read an empty or
        // partial file.
        file.close();
        const std::optional<QUrl> historyPage = PageRegistry::page(SidebarItem::history);
        const std::optional<QUrl> settingsPage = PageRegistry::page(SidebarItem::settings);
        PageRegistry::registerPage(SidebarItem::history, QUrl::fromLocalFile(file.fileName()));
        PageRegistry::registerPage(SidebarItem::settings, QUrl::fromLocalFile(file.fileName()));
        // The registry is shared by the whole process, so the former pages are put back even when
        // a check fails. An empty URL stands for "no page". The guards are declared before the
        // scene and therefore run after it is destroyed.
        const auto unregister = qScopeGuard([&] {
            PageRegistry::registerPage(SidebarItem::history, historyPage.value_or(QUrl()));
            PageRegistry::registerPage(SidebarItem::settings, settingsPage.value_or(QUrl()));
        });
        // A destination without a page of its own shows the placeholder (the account page's here).
        const std::optional<QUrl> accountPage = PageRegistry::page(SidebarItem::account);
        PageRegistry::registerPage(SidebarItem::account, QUrl());
        const auto restore = qScopeGuard([&] { PageRegistry::registerPage(SidebarItem::account, accountPage.value_or(QUrl())); });
        Services s;
        WindowScene scene;
        QVERIFY(scene.load(s));

        // Home shows the dashboard; the account page has none here.
        QQuickItem *content = scene.item(QStringLiteral("contentPage"));
        QVERIFY(shown(findItem(content, QStringLiteral("dashboardPage"))));
        s.router.navigate(SidebarItem::account);
        QQuickItem *placeholder = findItem(content, QStringLiteral("placeholderPage"));
        QVERIFY(shown(placeholder));
        QCOMPARE(placeholder->property("title").toString(), QStringLiteral("我的"));
        QCOMPARE(placeholder->property("maxContentWidth").toReal(), 720.0);
        // A registered page is not created merely because the window opened; history has not been
        // visited yet.
        QVERIFY(!findItem(content, QStringLiteral("registeredPage")));

        s.router.navigate(SidebarItem::history);
        QQuickItem *registered = findItem(content, QStringLiteral("registeredPage"));
        QVERIFY(shown(registered));
        // The account page's item is kept when another page takes over and is only hidden, so the
        // pointer found earlier can still be read.
        QVERIFY(!placeholder->isVisible());
        QCOMPARE(registered->property("router").value<QObject *>(), &s.router);
        QCOMPARE(registered->property("soulsStore").value<QObject *>(), &s.souls);
        // In the content card the page gets a radius of 0, which replaces the -1 from its
        // declaration.
        QCOMPARE(registered->property("topCornerRadius").toReal(), 0.0);

        QQuickItem *overlay = scene.item(QStringLiteral("modalOverlay"));
        // Looks the page up afresh on each call, because a modal page may not exist until it has
        // been navigated to. Until then the result is null, which shown() accepts while the wait
        // polls.
        const auto modalPage = [&](const QString &item) { return findItem(overlay, QStringLiteral("page_") + item); };
        s.router.navigate(SidebarItem::feedback);
        QVERIFY(QTest::qWaitFor([&] { return shown(modalPage(QStringLiteral("feedback"))); }, TestHelpers::kSettleTimeoutMs));
        QQuickItem *feedback = findItem(modalPage(QStringLiteral("feedback")), QStringLiteral("placeholderPage"));
        QCOMPARE(feedback->property("title").toString(), QStringLiteral("帮助与反馈"));
        QCOMPARE(feedback->property("maxContentWidth").toReal(), 900.0);
        QCOMPARE(modalPage(QStringLiteral("feedback"))->y(), 44.0);

        // Goes from one modal page straight to another without closing the card in between.
        s.router.navigate(SidebarItem::settings);
        QVERIFY(QTest::qWaitFor([&] { return shown(modalPage(QStringLiteral("settings"))); }, TestHelpers::kSettleTimeoutMs));
        QCOMPARE(modalPage(QStringLiteral("settings"))->y(), 0.0);
        // The card's corners are 18 round; the page, 6 in from the sides, rounds its own by 12.
        QQuickItem *settings = findItem(modalPage(QStringLiteral("settings")), QStringLiteral("registeredPage"));
        QVERIFY(shown(settings));
        QCOMPARE(settings->property("topCornerRadius").toReal(), 12.0);
        // Both modal pages were opened from history, and neither moved the selection.
        QCOMPARE(s.router.selectionRawValue(), QStringLiteral("history"));
    }

    // The home view, a modal card, the soul picker and the signed-out card in both appearances,
    // in English and in simplified Chinese.
    void screenshots()
    {
        for (const AppLanguage language : {AppLanguage::english, AppLanguage::simplifiedChinese}) {
            TestHelpers::L10nScope scope(language);
            const QString code = language == AppLanguage::english ? QStringLiteral("en") : QStringLiteral("zh-Hans");
            for (const auto appearance : {VelorAppearance::light, VelorAppearance::dark}) {
                // Must come before the scenes are loaded, since the sidebar scene resolves its
                // window colour at load time.
                AppAppearance::shared().setOverride(appearance);
                const QString suffix = code + QLatin1Char('-') + (appearance == VelorAppearance::dark ? QStringLiteral("dark") : QStringLiteral("light"));
                Services s;
                // Fills in whatever the home view can show: the usage bar, the unread dot, a soul
                // of each kind and the update capsule.
                s.stats.set(quotaOf(12345, 20000));
                s.announcements.unread = 3;
                s.souls.systemList = {soul(QStringLiteral("system.natural"), QStringLiteral("灵魂"), true)};
                s.souls.customList = {soul(QStringLiteral("custom-1"), QStringLiteral("Fox"), false)};
                s.updater.setAvailability(true, true);
                {
                    // The window lives in its own block, so it is gone before the sign-out below;
                    // the signed-out card is then taken from the sidebar alone, over the same
                    // services.
                    WindowScene scene;
                    QVERIFY(scene.load(s));
                    TestHelpers::processEvents();
                    QVERIFY(scene.window->grabWindow().save(kShots + QStringLiteral("/home-") + suffix + QStringLiteral(".png")));
                    s.router.navigate(SidebarItem::settings);
                    QQuickItem *overlay = scene.item(QStringLiteral("modalOverlay"));
                    QVERIFY(QTest::qWaitFor([&] { return overlay->opacity() == 1.0; }, TestHelpers::kSettleTimeoutMs));
                    QVERIFY(scene.window->grabWindow().save(kShots + QStringLiteral("/modal-") + suffix + QStringLiteral(".png")));
                    s.router.closeModal();
                    // The soul button lies under the overlay, so the click has to wait until the
                    // overlay has disappeared completely.
                    QVERIFY(QTest::qWaitFor([&] { return !overlay->isVisible(); }, TestHelpers::kSettleTimeoutMs));
                    scene.click(scene.item(QStringLiteral("soulButton")));
                    // The picker is looked up from the window as a plain QObject, because only its
                    // "opened" property is needed here.
                    QObject *picker = scene.window->findChild<QObject *>(QStringLiteral("soulPicker"));
                    QVERIFY(QTest::qWaitFor([&] { return picker->property("opened").toBool(); }, TestHelpers::kSettleTimeoutMs));
                    TestHelpers::processEvents();
                    QVERIFY(scene.window->grabWindow().save(kShots + QStringLiteral("/soul-picker-") + suffix + QStringLiteral(".png")));
                }
                s.auth.setSignedIn(false);
                SidebarScene sidebar;
                QVERIFY(sidebar.load(s));
                TestHelpers::processEvents();
                QVERIFY(sidebar.window->grabWindow().save(kShots + QStringLiteral("/signed-out-") + suffix + QStringLiteral(".png")));
            }
        }
    }
};

// Registers the class with the shared test runner. The moc include after it is needed because
// classes with Q_OBJECT are defined in a source file and not in a header.
VELOR_TEST(HomeViewTest)
#include "HomeViewTest.moc"
