/*
 * Draws the account page, the invite page and the bind sheets from small QML scenes, puts them
 * through their states against scripted backend answers, and checks what shows while saving
 * pictures. A test builds an AccountFixture first and a Scene after it, so the window goes away
 * before the objects it displays. Actions go through the page models or through simulated input,
 * and results arrive by the event loop, so the tests wait for a state before they check or
 * photograph it. Language and appearance are shared settings that are put back after each test.
 * The real keyboard, mouse and clipboard checks run in a child process that the X11 test starts
 * and questions.
 */
#include "account/AccountFixture.h"
#include "account/AccountPageRules.h"
#include "account/AccountPageModel.h"
#include "account/BindSheetModel.h"
#include "account/InvitePageModel.h"
#include "app/AppAppearance.h"
#include "app/L10n.h"
#include "app/VelorLanguageModel.h"
#include "delivery/ClipboardObserver.h"
#include "personas/SoulsStore.h"

#include "support/QuickItems.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"
#include "support/X11Child.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// The macro has to be a string literal, because it is joined to the path by literal concatenation.
// QImage::save() does not create directories, so both the view tests and the X11 test make this
// folder before they write to it.
const QString kFolder = QStringLiteral(VELOR_BINARY_DIR "/screenshots/account");
// Environment variable that tells the child it was started by onX11(). The value passed to run()
// and the one compared in the child's initTestCase() are both "on" and must stay equal, or the
// child skips itself.
const char *const kChildFlag = "VELOR_ACCOUNT_X11_CHILD";

// The root must be a Window, since Scene::load() casts it to QQuickWindow, and it must declare
// auth, stats and souls, since load() sets all three by name. Tests find the view through its
// objectName.
const QByteArray kAccountScene = R"(
import QtQuick
import Velor
Window {
    id: scene
    property QtObject auth
    property QtObject stats
    property QtObject souls
    width: 980; height: 900; visible: true
    color: VelorPalette.pageBackground
    AccountView { objectName: "view"; anchors.fill: parent; authManager: scene.auth; statsStore: scene.stats; soulsStore: scene.souls }
}
)";

// stats and souls are not used by InviteView but are declared all the same, because Scene::load()
// hands the same three initial properties to whichever scene it creates.
const QByteArray kInviteScene = R"(
import QtQuick
import Velor
Window {
    id: scene
    property QtObject auth
    property QtObject stats
    property QtObject souls
    width: 980; height: 620; visible: true
    color: VelorPalette.pageBackground
    InviteView { objectName: "view"; anchors.fill: parent; authManager: scene.auth }
}
)";

// Both sheets live in one window and start closed. The emailSheet and phoneSheet properties let
// C++ fetch a sheet with window->property(), without searching the item tree for it.
const QByteArray kSheetScene = R"(
import QtQuick
import Velor
Window {
    id: scene
    property QtObject auth
    property QtObject stats
    property QtObject souls
    width: 560; height: 560; visible: true
    color: VelorPalette.pageBackground
    property QtObject emailSheet: email
    property QtObject phoneSheet: phone
    BindSheet { id: email; objectName: "emailSheet"; auth: scene.auth; kind: "email" }
    BindSheet { id: phone; objectName: "phoneSheet"; auth: scene.auth; kind: "phone" }
}
)";

// One QML window with its own engine. The window is declared after the engine and is therefore
// destroyed first, while the engine its objects depend on still exists; keep that order.
struct Scene {
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;

    // Creates the scene and waits until its window is exposed. Returns false when the QML fails to
    // compile, the root is not a window or exposure times out, so callers wrap it in QVERIFY. The
    // three objects stay the caller's and must outlive the Scene; stats and souls may be null.
    bool load(const QByteArray &qml, QObject *auth, QObject *stats = nullptr, QObject *souls = nullptr)
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        // Nothing is read from this URL. It names the scene in error messages and serves as the
        // base for relative paths.
        component.setData(qml, QUrl(QStringLiteral("file:///AccountScene.qml")));
        // Initial properties are set before the bindings are first evaluated, so the views see
        // their managers from the start instead of passing through a moment with null ones. The
        // created root has no other owner, hence the unique_ptr.
        window.reset(qobject_cast<QQuickWindow *>(component.createWithInitialProperties(
            {{QStringLiteral("auth"), QVariant::fromValue(auth)}, {QStringLiteral("stats"), QVariant::fromValue(stats)},
                {QStringLiteral("souls"), QVariant::fromValue(souls)}})));
        if (!window) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }
    QQuickItem *item(const QString &name) const { return QuickItems::findItem(window->contentItem(), name); }
    // Finds a model by its C++ type among the window's descendants, or null if there is none.
    // findChild() gives a single match, so the scene with two sheets reads the model from each
    // sheet's own property instead.
    template<typename T> T *model() const { return window->findChild<T *>(); }
    // Handles pending events, then keeps the event loop turning for 40 ms so that layout and
    // bindings catch up. It is a fixed pause and not a condition: where a test needs a certain
    // state, it waits for that state itself.
    void settle() const
    {
        TestHelpers::processEvents();
        QTest::qWait(40);
    }
    // Settles, grabs the window and writes a PNG, replacing an earlier one of the same name. A
    // failed QVERIFY in here marks the test as failed but returns from save() alone, so the
    // calling test carries on with its next step.
    void save(const QString &name) const
    {
        settle();
        const QImage shot = window->grabWindow();
        QVERIFY(!shot.isNull());
        QVERIFY(shot.save(kFolder + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
};

// Popups are opened and closed by method name, which spares the tests the C++ type behind the QML
// element. Transitions may still be running when these return, so callers wait or settle before
// relying on the result.
void open(QObject *popup) { QMetaObject::invokeMethod(popup, "open"); }
void close(QObject *popup) { QMetaObject::invokeMethod(popup, "close"); }

// Builds the snapshot a test publishes to the stats store. The OAuth address is the same for all
// accounts; the name and the login channels are what vary.
QuotaSnapshot account(std::optional<QString> name, LoginChannels channels)
{
    QuotaSnapshot snapshot;
    snapshot.displayName = std::move(name);
    snapshot.loginChannels = channels;
    snapshot.oauthEmail = QStringLiteral("someone@gmail.com");
    return snapshot;
}

// Signs in without a login exchange: a token is stored first, then restoreSession() picks it up,
// so the order matters. Its expiry is one hour past the fixture's own clock, not the system's.
// User, e-mail and phone number are the same for each method, so pictures differ by the method and
// the published channels.
void signInAs(AccountFixture &f, LoginMethod method)
{
    AuthFixture::store(StoredToken{serviceJwt(QStringLiteral("u1")), f.web.f.nowSeconds() + 3600,
        QStringLiteral("me@example.com"), QStringLiteral("13900000000"), true, method});
    f.manager().restoreSession();
}

// Six codes over five statuses: two available, and one each claimed, activated, revoked and
// "paused", the last standing for a status the page does not know. Tests refer to these codes by
// name, and the X11 test repeats the share template, so change them together.
const QByteArray kEveryStatus = R"({"codes":[{"code":"AB12CD","status":"available"},{"code":"EF34GH","status":"available"},
    {"code":"IJ56KL","status":"claimed"},{"code":"MN78OP","status":"activated"},{"code":"QR90ST","status":"revoked"},
    {"code":"UV12WX","status":"paused"}],"shareTextTemplate":"用我的邀请码 {code}：{inviteLink}"})";

} // namespace

// The account page, the bind sheets and the invite page drawn offscreen in both appearances and
// two languages (pictures under build-test/screenshots/account/), with what each state shows.
class AccountViewsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(QDir().mkpath(kFolder)); }
    // Runs after each test function and data row, including failed ones. Both settings live in
    // shared objects, so without this a dark or English run would carry over into the next test.
    void cleanup()
    {
        AppAppearance::shared().setOverride(std::nullopt);
        VelorLanguageModel::shared().setChoice(std::nullopt);
    }

    // Escape closes a bind sheet, the phone number's as the e-mail's, as the close button does.
    void escapeClosesTheBindSheets()
    {
        AccountFixture f;
        f.web.signIn();
        Scene scene;
        QVERIFY(scene.load(kSheetScene, &f.manager()));
        // Key events go to the active window, so the sheet would not see Escape before activation
        // has come through.
        scene.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(scene.window.get()));
        for (const char *name : {"phoneSheet", "emailSheet"}) {
            QObject *sheet = scene.window->property(name).value<QObject *>();
            QVERIFY(sheet);
            open(sheet);
            // "opened" turns true once the enter transition has finished, so Escape meets a sheet
            // that is fully up. Below, "visible" turns false after the exit transition, so the
            // first sheet is gone before the next one opens.
            QVERIFY2(TestHelpers::waitForValue([&] { return sheet->property("opened").toBool(); }, true), name);
            QTest::keyClick(scene.window.get(), Qt::Key_Escape);
            QCOMPARE(TestHelpers::waitForValue([&] { return sheet->property("visible").toBool(); }, false), false);
        }
    }

    // No session is stored, so the page is in its signed-out state: the invite row and both tiles
    // stay, while the cards and buttons that need an account are hidden. No souls store is passed
    // either, so the page has to manage with a null one.
    void signedOutPage()
    {
        AccountFixture f;
        Scene scene;
        QVERIFY(scene.load(kAccountScene, &f.manager(), &f.stats));
        QVERIFY(QuickItems::isShown(scene.item(QStringLiteral("signedOutTitle"))));
        QVERIFY(QuickItems::isShown(scene.item(QStringLiteral("signInButton"))));
        QVERIFY(QuickItems::isShown(scene.item(QStringLiteral("inviteRow"))));
        QVERIFY(QuickItems::isShown(scene.item(QStringLiteral("soulsTile"))));
        QVERIFY(QuickItems::isShown(scene.item(QStringLiteral("skillsTile"))));
        QVERIFY(!QuickItems::isShown(scene.item(QStringLiteral("methodsCard"))));
        QVERIFY(!QuickItems::isShown(scene.item(QStringLiteral("signOutButton"))));
        QVERIFY(!QuickItems::isShown(scene.item(QStringLiteral("deleteAccountButton"))));
    }

    // The cards' tooltips (the invite card, the persona and skill tiles, signing in) lie over their
    // own card or in its margin, never over the card above or another control, in both languages
    // and appearances. Screenshots of each.
    void cardTooltipsCoverNoOtherCard_data() { screenshots_data(); }
    // Runs once per language row and loops over the appearances inside. Language and appearance
    // are set before the scene loads, so the window is laid out with them from the beginning.
    void cardTooltipsCoverNoOtherCard()
    {
        QFETCH(int, language);
        QFETCH(QString, suffix);
        for (const auto appearance : {VelorAppearance::light, VelorAppearance::dark}) {
            AccountFixture f;
            VelorLanguageModel::shared().setChoice(AppLanguage(language));
            AppAppearance::shared().setOverride(appearance);
            Scene scene;
            QVERIFY(scene.load(kAccountScene, &f.manager(), &f.stats));
            scene.settle();
            // Cards and bubbles have different parents, so their rectangles can be compared only
            // after mapping to scene coordinates.
            const auto sceneRect = [](QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
            const QStringList cards{QStringLiteral("signInButton"), QStringLiteral("inviteRow"), QStringLiteral("soulsTile"),
                                    QStringLiteral("skillsTile")};
            for (const QString &name : cards) {
                QQuickItem *card = scene.item(name);
                QVERIFY2(card, qPrintable(name));
                QTest::mouseMove(scene.window.get(), QuickItems::centreOf(card));
                QQuickItem *bubble = QuickItems::findItem(card, QStringLiteral("tooltipBubble"));
                QVERIFY2(bubble, qPrintable(name));
                // The bubble fades in. Waiting for full opacity shows that the hover worked and
                // gives the picture a finished tooltip.
                QCOMPARE(TestHelpers::waitForValue([&] { return bubble->opacity(); }, 1.0), 1.0);
                const QRectF tip = sceneRect(bubble);
                // The whole bubble must lie inside the window; one that is cut off at an edge
                // fails here even if it touches no other card.
                QVERIFY2(QRectF(QPointF(0, 0), scene.window->size()).contains(tip), qPrintable(name));
                for (const QString &other : cards) {
                    // A card is not compared with itself, because its tooltip may cover it. Hidden
                    // cards take no room the user can see and are passed over.
                    if (other != name && QuickItems::isShown(scene.item(other)))
                        QVERIFY2(!tip.intersects(sceneRect(scene.item(other))), qPrintable(name + QStringLiteral(" over ") + other));
                }
                scene.save(QStringLiteral("card-tooltip-") + name + QLatin1Char('-') + suffix
                           + (appearance == VelorAppearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
                // Moves the pointer to a corner away from the cards and waits for the fade-out, so
                // that the next card's picture does not contain this bubble as well.
                QTest::mouseMove(scene.window.get(), QPoint(5, 5));
                QCOMPARE(TestHelpers::waitForValue([&] { return bubble->opacity(); }, 0.0), 0.0);
            }
        }
    }

    // Both sources of a name hold nothing but spaces: two in the stored token, one in the
    // published snapshot. A check for emptiness alone would accept them and show a blank title, so
    // the page must treat such names as missing and use its fallback.
    void blankNamesShowTheFallback()
    {
        AccountFixture f;
        AuthFixture::store(StoredToken{serviceJwt(QStringLiteral("u1")), f.web.f.nowSeconds() + 3600, QStringLiteral("  "),
            std::nullopt, true, LoginMethod::apple});
        f.manager().restoreSession();
        f.stats.publishRecord(account(QStringLiteral(" "), LoginChannels{}));
        Scene scene;
        QVERIFY(scene.load(kAccountScene, &f.manager(), &f.stats));
        QCOMPARE(scene.item(QStringLiteral("displayName"))->property("text").toString(), QStringLiteral("Velor 用户"));
    }

    // The invite page's body: the error only without a list, the loading line only without one.
    void invitePagePrecedence()
    {
        AccountFixture f;
        f.web.signIn();
        // The answers are used in order, one per request: the load at start fails, the first
        // reload brings the list, the second reload fails. They are scripted before the scene
        // loads because the page makes its first request without being asked.
        f.web.backend.script(QStringLiteral("GET"), QStringLiteral("/me/invites"),
            Json::Value::array({FakeBackend::answer(500, ""), FakeBackend::answer(200, kEveryStatus), FakeBackend::answer(500, "")}));
        Scene scene;
        QVERIFY(scene.load(kInviteScene, &f.manager()));
        QObject *view = scene.item(QStringLiteral("view"));
        QTRY_COMPARE_WITH_TIMEOUT(view->property("body").toString(), QStringLiteral("error"), TestHelpers::kSettleTimeoutMs);
        auto *page = scene.model<InvitePageModel>();
        page->reload();
        QTRY_COMPARE_WITH_TIMEOUT(view->property("body").toString(), QStringLiteral("list"), TestHelpers::kSettleTimeoutMs);
        // Only "available" codes have a copy button; an unknown status shows as it came.
        QQuickItem *paused = scene.item(QStringLiteral("code_UV12WX"));
        QVERIFY(paused);
        QCOMPARE(QuickItems::findItem(paused, QStringLiteral("statusText"))->property("text").toString(), QStringLiteral("paused"));
        QVERIFY(!QuickItems::isShown(QuickItems::findItem(paused, QStringLiteral("copyButton"))));
        QVERIFY(QuickItems::isShown(QuickItems::findItem(scene.item(QStringLiteral("code_AB12CD")), QStringLiteral("copyButton"))));
        page->reload();
        // The body already reads "list" at this point, so waiting for that value would succeed
        // before the third answer arrives. Waiting for the loading to end makes the checks below
        // speak about the state after the failure.
        QTRY_VERIFY_WITH_TIMEOUT(!f.invites->isLoading(), TestHelpers::kSettleTimeoutMs);
        QCOMPARE(view->property("body").toString(), QStringLiteral("list"));
        QVERIFY(!QuickItems::isShown(scene.item(QStringLiteral("errorText"))));
    }

    // Rows shared with the tooltip test. The language travels as an int and is cast back to
    // AppLanguage in the tests; the suffix goes into the file names so that one language's
    // pictures do not overwrite the other's.
    void screenshots_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("zh-Hans") << int(AppLanguage::simplifiedChinese) << QStringLiteral("zh-Hans");
        QTest::newRow("en") << int(AppLanguage::english) << QStringLiteral("en");
    }
    // Each appearance gets a fresh fixture and then three scenes in turn: account page, invite
    // page, bind sheets. Within a scene the steps build on one another, and the session in f
    // carries over between scenes, so each of the later two signs in again. Moving a step changes
    // what the following pictures show.
    void screenshots()
    {
        QFETCH(int, language);
        QFETCH(QString, suffix);
        for (const auto appearance : {VelorAppearance::light, VelorAppearance::dark}) {
            AccountFixture f;
            VelorLanguageModel::shared().setChoice(AppLanguage(language));
            AppAppearance::shared().setOverride(appearance);
            // Ends each file name with language and appearance: the English dark run gives
            // "-en-dark", so its e-mail account is saved as "account-email-en-dark.png".
            const QString tail = QLatin1Char('-') + suffix + (appearance == VelorAppearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light"));
            // Uses the fixture's client and preferences, so it is declared after f and destroyed
            // before it.
            SoulsStore souls(f.client(), *f.web.f.preferences);

            // The account page.
            {
                // The block ends the window's life here, before the next scene is created.
                Scene scene;
                QVERIFY(scene.load(kAccountScene, &f.manager(), &f.stats, &souls));
                // Has to come before the first signInAs(), while the fixture still has no session.
                scene.save(QStringLiteral("account-signed-out") + tail);
                auto *page = scene.model<AccountPageModel>();
                QVERIFY(page);
                // One signed-in account to photograph. The channels say what is bound to it, while
                // google is passed to offerGoogle() and is separate from the channels:
                // "phone-apple-email" has it true with no Google account bound,
                // "phone-google-bound" the other way round.
                struct Case {
                    const char *name;
                    LoginMethod method;
                    LoginChannels channels;
                    bool google;
                };
                const Case cases[] = {
                    {"email", LoginMethod::email, {false, QStringLiteral("me@example.com"), std::nullopt, false}, false},
                    {"apple", LoginMethod::apple, {true, std::nullopt, QStringLiteral("13900000000"), false}, false},
                    {"google", LoginMethod::google, {false, std::nullopt, std::nullopt, true}, false},
                    {"phone-apple-email", LoginMethod::phone, {true, QStringLiteral("me@example.com"), QStringLiteral("13900000000"), false}, true},
                    {"phone-google-bound", LoginMethod::phone, {false, std::nullopt, QStringLiteral("13900000000"), true}, false},
                };
                // All accounts pass through the same open window without signing out in between,
                // so the page must follow each change live. The last row, a phone login with
                // Google bound, stays signed in and is the account seen in the rest of this block.
                for (const Case &c : cases) {
                    AccountFixture::offerGoogle(c.google);
                    signInAs(f, c.method);
                    f.stats.publishRecord(account(QStringLiteral("林小满"), c.channels));
                    scene.save(QStringLiteral("account-") + QLatin1String(c.name) + tail);
                }
                QVERIFY(QuickItems::isShown(scene.item(QStringLiteral("syncCard"))));
                scene.save(QStringLiteral("account-sync-card") + tail);
                // The keyboard on a card: its focus ring.
                QQuickItem *card = scene.item(QStringLiteral("inviteRow"));
                QVERIFY(card);
                // Controls show visualFocus only for focus that came by a key, such as Tab. With
                // another focus reason the card would have the focus but no ring, and the check
                // below would fail.
                card->forceActiveFocus(Qt::TabFocusReason);
                QVERIFY(card->property("visualFocus").toBool());
                scene.save(QStringLiteral("account-focus-ring-card") + tail);
                QObject *dialog = scene.window->findChild<QObject *>(QStringLiteral("signOutConfirm"));
                open(dialog);
                scene.save(QStringLiteral("account-sign-out-dialog") + tail);
                // The keyboard on the question's answers, one after the other.
                for (const char *answer : {"cancelButton", "confirmButton"}) {
                    // Searched under this dialog and not the whole window, so the button names
                    // mean this question's answers.
                    auto *button = dialog->findChild<QQuickItem *>(QString::fromLatin1(answer));
                    QVERIFY(button);
                    // The first took the focus as the question opened, without its ring (not
                    // opened by the keyboard): the keyboard brings it anew.
                    button->setFocus(false);
                    button->forceActiveFocus(Qt::TabFocusReason);
                    QVERIFY(button->property("visualFocus").toBool());
                    scene.save(QStringLiteral("account-sign-out-focus-ring-") + QString::fromLatin1(answer) + tail);
                }
                close(dialog);
                dialog = scene.window->findChild<QObject *>(QStringLiteral("deleteConfirm"));
                open(dialog);
                scene.save(QStringLiteral("account-delete-dialog") + tail);
                close(dialog);
                // The failure is set up before the deletion starts, since the challenge request
                // must already meet the 500. It takes the page to deleteFailed(), which raises the
                // alert photographed next.
                f.web.backend.respond(QStringLiteral("POST"), QStringLiteral("/me/deletion-challenge"), FakeBackend::answer(500, ""));
                page->startDeleteAccount();
                QTRY_VERIFY_WITH_TIMEOUT(page->deleteFailed(), TestHelpers::kSettleTimeoutMs);
                scene.save(QStringLiteral("account-delete-failed") + tail);
                close(scene.window->findChild<QObject *>(QStringLiteral("deleteFailedAlert")));
                scene.settle();
                // Closing the alert must also clear the model's flag; checking the flag shows that
                // the view reports its closing back.
                QVERIFY(!page->deleteFailed());
                // Scripts the browser part of the Google login: it comes back with a callback URL
                // that carries a ticket, so the bind goes straight on to the backend answer set
                // below.
                f.web.web.answer = ScriptedWebAuth::callback(QUrl(QStringLiteral("velor://auth/google?intent=bind&ticket=") + googleTicket(43)));
                // A 409 with a preview is not shown as a plain failure but leads to the merge
                // question. The preview mixes a four-digit count, a zero and a small count, so the
                // picture shows how the question words each.
                f.web.backend.respond(QStringLiteral("POST"), QStringLiteral("/auth/google/bind"),
                    FakeBackend::answer(409, R"({"error":"conflict","preview":{"memories":1234,"dictionaryTerms":0,"phrases":56}})"));
                page->startGoogleBind(false);
                QTRY_VERIFY_WITH_TIMEOUT(page->googleMergeAsked(), TestHelpers::kSettleTimeoutMs);
                scene.save(QStringLiteral("account-merge-question") + tail);
                QObject *merge = scene.window->findChild<QObject *>(QStringLiteral("googleMergeDialog"));
                // Declines through the dialog itself instead of the model, so the check below
                // covers the way from the dialog's answer to the model's flag.
                QMetaObject::invokeMethod(merge, "reject");
                scene.settle();
                QVERIFY(!page->googleMergeAsked());
                page->showNotice(L10n::format(QStringLiteral("已绑定 Google 账号")));
                // Gives the notice 250 ms to appear, as the 40 ms in save() would be the only
                // pause otherwise.
                QTest::qWait(250);
                scene.save(QStringLiteral("account-notice") + tail);
                f.manager().logout();
            }

            // The invite page.
            {
                f.web.signIn();
                // The first answer is held under the name "first" until release() is called, which
                // keeps the page in its loading state long enough to be photographed. Once
                // released it is a 500 and gives the error picture; the second answer serves the
                // reload with the list.
                f.web.backend.script(QStringLiteral("GET"), QStringLiteral("/me/invites"),
                    Json::Value::array({[] { Json::Value a = FakeBackend::answer(500, ""); a["hold"] = "first"; return a; }(),
                        FakeBackend::answer(200, kEveryStatus)}));
                Scene scene;
                QVERIFY(scene.load(kInviteScene, &f.manager()));
                QObject *view = scene.item(QStringLiteral("view"));
                QTRY_COMPARE_WITH_TIMEOUT(view->property("body").toString(), QStringLiteral("loading"), TestHelpers::kSettleTimeoutMs);
                scene.save(QStringLiteral("invites-loading") + tail);
                f.web.backend.release(QStringLiteral("first"));
                QTRY_COMPARE_WITH_TIMEOUT(view->property("body").toString(), QStringLiteral("error"), TestHelpers::kSettleTimeoutMs);
                scene.save(QStringLiteral("invites-error") + tail);
                auto *page = scene.model<InvitePageModel>();
                page->reload();
                QTRY_COMPARE_WITH_TIMEOUT(view->property("body").toString(), QStringLiteral("list"), TestHelpers::kSettleTimeoutMs);
                // Copies through the model without a click, which is enough for the picture of the
                // copied state. The real button and clipboard are covered by
                // copiedInvitationOnTheClipboard().
                page->copyShareText(QStringLiteral("EF34GH"));
                scene.save(QStringLiteral("invites-list-copied") + tail);
                // The refresh button's tooltip lies over the list's card.
                QQuickItem *refresh = scene.item(QStringLiteral("refreshButton"));
                QQuickItem *bubble = QuickItems::findItem(refresh, QStringLiteral("tooltipBubble"));
                QVERIFY(refresh && bubble);
                QTest::mouseMove(scene.window.get(), refresh->mapToScene(QPointF(refresh->width() / 2, refresh->height() / 2)).toPoint());
                QCOMPARE(TestHelpers::waitForValue([&] { return bubble->opacity(); }, 1.0), 1.0);
                scene.save(QStringLiteral("invites-refresh-tooltip") + tail);
                QTest::mouseMove(scene.window.get(), QPoint(1, 1));
                // Signs out while the invite page is still open, so the picture shows the page
                // reacting to the lost session and not a page loaded without one.
                f.manager().logout();
                scene.save(QStringLiteral("invites-signed-out") + tail);
            }

            // The bind sheets: three stages in both modes.
            {
                f.web.signIn();
                Scene scene;
                QVERIFY(scene.load(kSheetScene, &f.manager()));
                for (const QString &kind : {QStringLiteral("email"), QStringLiteral("phone")}) {
                    for (const QString &mode : {QStringLiteral("bind"), QStringLiteral("change")}) {
                        QObject *sheet = scene.window->property(kind == QLatin1String("email") ? "emailSheet" : "phoneSheet").value<QObject *>();
                        // The mode is set while the sheet is closed, so it opens in that mode from
                        // the first frame.
                        sheet->setProperty("mode", mode);
                        open(sheet);
                        scene.settle();
                        auto *model = sheet->property("model").value<BindSheetModel *>();
                        QVERIFY(model);
                        // Capitals in the address and spaces in the number must be accepted as
                        // typed: if the model refused them, the wait for the "code" step below
                        // would time out.
                        model->setInput(kind == QLatin1String("email") ? QStringLiteral("Someone@Example.com") : QStringLiteral("138 0000 0000"));
                        const QString name = QStringLiteral("sheet-") + kind + QLatin1Char('-') + mode;
                        scene.save(name + QStringLiteral("-entry") + tail);
                        model->sendCode();
                        QTRY_COMPARE_WITH_TIMEOUT(model->step(), QStringLiteral("code"), TestHelpers::kSettleTimeoutMs);
                        // Four of six digits, to photograph a code that is partly entered. The
                        // full code follows, and bind() is called by hand here; that typing the
                        // sixth digit starts the bind is checked in typedDigitsBind().
                        model->setCode(QStringLiteral("1234"));
                        scene.save(name + QStringLiteral("-code") + tail);
                        model->setCode(QStringLiteral("123456"));
                        model->bind(false);
                        QTRY_VERIFY_WITH_TIMEOUT(model->succeeded(), TestHelpers::kSettleTimeoutMs);
                        scene.save(name + QStringLiteral("-done") + tail);
                        // The next pass opens the same sheet in the other mode, so it is closed
                        // and given time to go first.
                        close(sheet);
                        scene.settle();
                    }
                }
                // The merge question over the code stage.
                QObject *sheet = scene.window->property("emailSheet").value<QObject *>();
                // The loop left this sheet's mode at "change" and it is not set again here, so the
                // merge question is drawn in that mode.
                open(sheet);
                scene.settle();
                auto *model = sheet->property("model").value<BindSheetModel *>();
                model->setInput(QStringLiteral("someone@example.com"));
                model->sendCode();
                QTRY_COMPARE_WITH_TIMEOUT(model->step(), QStringLiteral("code"), TestHelpers::kSettleTimeoutMs);
                // Set after the loop, because the binds there have to succeed. From here on the
                // e-mail bind answers with a conflict and a preview, which turns the code stage
                // into the merge question.
                f.web.backend.respond(QStringLiteral("POST"), QStringLiteral("/auth/email/bind"),
                    FakeBackend::answer(409, R"({"error":"conflict","preview":{"memories":1234,"dictionaryTerms":0,"phrases":7}})"));
                model->setCode(QStringLiteral("123456"));
                model->bind(false);
                QTRY_VERIFY_WITH_TIMEOUT(model->mergeAsked(), TestHelpers::kSettleTimeoutMs);
                scene.save(QStringLiteral("sheet-email-merge") + tail);
                close(sheet);
            }
        }
    }
};

// Typing six digits with xdotool into the bind sheet starts the bind; the invite page's copy
// button puts the invitation on the X clipboard. Runs in a child on its own X display.
class AccountOnX11Test : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Starts the child, then asks for the result of each of its functions. When no X display can
    // be had or a tool is missing, the test is skipped and not failed.
    void onX11()
    {
        X11Child child(QStringLiteral("AccountOnX11Child"), kChildFlag, X11Child::Compositing::off);
        if (!child.skipReason().isEmpty())
            QSKIP(qPrintable(child.skipReason()));
        // The child types and clicks with xdotool and reads the clipboard with xclip. Checking for
        // both here makes a missing tool show up as a skip of this test.
        for (const char *tool : {"xclip", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
        }
        // This class can run without AccountViewsTest, so it makes the folder itself; the child's
        // log is written there.
        QVERIFY(QDir().mkpath(kFolder));
        QVERIFY2(child.run(QStringLiteral("on"), kFolder + QStringLiteral("/x11-run.log")), child.report().constData());
        // A skipped child counts as no failure in Qt Test, so a good exit alone would not prove
        // that anything ran. Each function must be reported as passed; one added to the child has
        // to be added to this list too.
        for (const char *function : {"typedDigitsBind", "copiedInvitationOnTheClipboard"})
            QVERIFY2(child.passed(function), child.report().constData());
    }
};

// The part that needs real input, run on the child's own display. It is registered like the other
// tests, so it may also be started directly; initTestCase() then skips all its functions.
class AccountOnX11Child : public QObject {
    Q_OBJECT

    static bool xdotool(const QStringList &arguments) { return TestHelpers::toolSucceeds(QStringLiteral("xdotool"), arguments, 10'000); }
    // Presses the left button at a point in screen coordinates. The click is sent only if the
    // pointer move succeeded, so a failed move cannot click somewhere else.
    static bool clickAt(const QPoint &point)
    {
        return xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())})
            && xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qgetenv(kChildFlag) != "on")
            QSKIP("runs only as AccountOnX11Test's child");
    }

    // Goes through the e-mail sheet with real key presses: address, Return, six digits. There is
    // no Return after the digits, so success shows that the last one starts the bind by itself.
    void typedDigitsBind()
    {
        AccountFixture f;
        f.web.signIn();
        Scene scene;
        QVERIFY(scene.load(kSheetScene, &f.manager()));
        scene.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(scene.window.get(), 30'000));
        QObject *sheet = scene.window->property("emailSheet").value<QObject *>();
        open(sheet);
        auto *model = sheet->property("model").value<BindSheetModel *>();
        QVERIFY(model);
        f.advance(0ms);
        // The address field has the focus once the sheet is up.
        QVERIFY(QTest::qWaitFor([&] {
            // xdotool sends keys to whatever has the focus, so typing too early would lose
            // characters. The field is looked up on each try because it may not exist yet on the
            // first ones.
            QQuickItem *field = scene.item(QStringLiteral("inputField"));
            return field && field->hasActiveFocus();
        }, 20'000));
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("a@b.co")}));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        QVERIFY(QTest::qWaitFor([&] { return model->step() == QLatin1String("code"); }, TestHelpers::kSettleTimeoutMs));
        QVERIFY(QTest::qWaitFor([&] {
            // The code field reports its focus through a property of its own, so that is read here
            // in place of hasActiveFocus().
            QQuickItem *field = scene.item(QStringLiteral("codeField"));
            return field && field->property("focused").toBool();
        }, 20'000));
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("246810")}));
        QVERIFY(QTest::qWaitFor([&] { return model->succeeded(); }, TestHelpers::kSettleTimeoutMs));
        // Exactly one request must have gone out: completing the code may not send the bind twice.
        // Its body must carry the digits in the order they were typed.
        const auto binds = f.web.requestsTo(QStringLiteral("/auth/email/bind"));
        QCOMPARE(binds.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(binds[0].body).object().value(QStringLiteral("code")).toString(), QStringLiteral("246810"));
    }

    void copiedInvitationOnTheClipboard()
    {
        AccountFixture f;
        // Takes the current services and replaces only the copy function, leaving the others as
        // they were. The copy button then writes through ClipboardObserver, where another process
        // can read the text.
        AccountPageServices services = AccountPageServices::current();
        services.copyText = [](const QString &text) { ClipboardObserver::shared().copyText(text); };
        AccountPageServices::install(services);
        f.web.signIn();
        f.web.backend.respond(QStringLiteral("GET"), QStringLiteral("/me/invites"), FakeBackend::answer(200, kEveryStatus));
        Scene scene;
        QVERIFY(scene.load(kInviteScene, &f.manager()));
        scene.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(scene.window.get(), 30'000));
        QQuickItem *row = nullptr;
        // The assignment inside the condition keeps the row that was found, so row is not null
        // once the wait has succeeded.
        QVERIFY(QTest::qWaitFor([&] { return (row = scene.item(QStringLiteral("code_AB12CD"))) != nullptr; }, TestHelpers::kSettleTimeoutMs));
        QQuickItem *copy = QuickItems::findItem(row, QStringLiteral("copyButton"));
        QVERIFY(copy);
        scene.settle();
        // xdotool works in screen coordinates, so the button's centre is mapped to global ones.
        // The settle() before lets the layout come to rest, since a row that still moved would
        // make the click miss.
        QVERIFY(clickAt(copy->mapToGlobal(QPointF(copy->width() / 2, copy->height() / 2)).toPoint()));
        auto *page = scene.model<InvitePageModel>();
        // Waits until the model names the copied code. This tells a click that missed the button
        // apart from a clipboard that did not deliver.
        QVERIFY(QTest::qWaitFor([&] { return page->copiedCode() == QLatin1String("AB12CD"); }, 20'000));
        // The template must match the one in kEveryStatus, which is what the page got from the
        // backend.
        const QString expected = InviteRules::shareText(QStringLiteral("用我的邀请码 {code}：{inviteLink}"), QStringLiteral("AB12CD"));
        QString pasted;
        QVERIFY(QTest::qWaitFor([&] {
            // On X11 the program that copied a text serves it on request, and here that is this
            // very process. A blocking waitForFinished() would stop the event loop that has to
            // answer xclip, so both would wait on each other; qWaitFor() keeps events running. A
            // failed or different read returns false and is tried again until the outer 30 seconds
            // are up.
            QProcess xclip;
            xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
            if (!xclip.waitForStarted(10'000) || !QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10'000))
                return false;
            pasted = QString::fromUtf8(xclip.readAllStandardOutput());
            return pasted == expected;
        }, 30'000));
    }
};

// The last name is the one onX11() gives to X11Child, so the two must agree. The moc output is
// included at the end because these Q_OBJECT classes are defined in a .cpp file and it needs their
// full definitions.
VELOR_TEST(AccountViewsTest)
VELOR_TEST(AccountOnX11Test)
VELOR_TEST(AccountOnX11Child)

#include "AccountViewsTest.moc"
