/*
 * Loads the sign-in views from inline QML into real windows and drives them with synthetic keys,
 * clicks and accessibility presses, checking each result on the view's properties and on the
 * SignInFlow behind it. A test builds its fixture first and its Scene second, so the window is
 * destroyed while the manager it was handed still exists. Work started by a send or a verification
 * is delivered by advancing the fixture's clock, while bindings, focus and drawing need the real
 * event loop through settle() or a QTRY macro. Screenshots go to a folder in the build tree that
 * initTestCase() creates.
 */
#include "account/AuthFixture.h"
#include "account/WebSignInFixture.h"
#include "account/SignInFlow.h"

#include "app/AppAppearance.h"
#include "app/L10n.h"
#include "app/VelorLanguageModel.h"
#include "remoteconfig/RemoteConfig.h"

#include "backend/BackendError.h"

#include "fakes/FakeKeychain.h"
#include "app/LinkOpener.h"
#include "fakes/RecordingUrlOpener.h"
#include "support/QuickItems.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QAccessible>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// VELOR_BINARY_DIR has to be a string literal, since it is joined to the rest of the path at
// compile time.
const QString kFolder = QStringLiteral(VELOR_BINARY_DIR "/screenshots/sign-in");

// A window holding the view under test, its manager handed in as `auth`.
struct Scene {
    // Declared before the window so that it is destroyed after it: the window's bindings still run
    // in this engine.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;

    // Returns false, with the QML errors in the log, when the text does not compile or its root is
    // not a Window. The QML has to declare an `auth` property even if it has no use for it,
    // because one is set on every load; without a manager it is null.
    bool load(const QByteArray &qml, QObject *auth = nullptr)
    {
        // Lets `import Velor` find the module in the program's resources.
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        // The QML comes from the bytes; the URL only serves as the base for relative references
        // and as the name in error messages.
        component.setData(qml, QUrl(QStringLiteral("file:///SignInScene.qml")));
        if (!component.isReady()) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        // `auth` is given as an initial property, so the first evaluation of the bindings already
        // sees the manager; set after creation, they would first run with null. The created object
        // belongs to the caller, hence the unique_ptr.
        window.reset(qobject_cast<QQuickWindow *>(
            component.createWithInitialProperties({ { QStringLiteral("auth"), QVariant::fromValue(auth) } })));
        if (!window) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        window->show();
        // Clicks and grabs need a window that is on screen, so a scene counts as loaded only once
        // it is exposed.
        return QTest::qWaitForWindowExposed(window.get());
    }
    // Searches the QObject tree and gives null when nothing has both the name and the type. For
    // items that a Repeater makes, use item().
    template<typename T = QQuickItem> T *find(const QString &name) const { return window->findChild<T *>(name); }
    // An item by name in the visual tree (a Repeater's items are not QObject children).
    QQuickItem *item(const QString &name, QQuickItem *from = nullptr) const
    {
        // Depth first from the window's content item, a parent before its children, so the first
        // of several items with one name wins. Hidden items are found too: a result says nothing
        // about visibility.
        from = from ? from : window->contentItem();
        if (from->objectName() == name)
            return from;
        for (QQuickItem *child : from->childItems()) {
            if (QQuickItem *found = item(name, child))
                return found;
        }
        return nullptr;
    }
    // A left click in the middle of `item`.
    void click(QQuickItem *item) const
    {
        // A failure here is recorded but returns from this helper only; the calling test carries
        // on with its next line.
        QVERIFY(item);
        // Mouse events take window coordinates, so the item's own middle is mapped first: an item
        // of 100 by 40 at (10, 10) is clicked at (60, 30).
        const QPointF middle = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, middle.toPoint());
    }
    // Waits for the event loop to settle the bindings and one frame to be drawn.
    void settle() const
    {
        TestHelpers::processEvents();
        // These are real milliseconds; countdowns on the fixture's clock do not move with them.
        QTest::qWait(30);
    }
    void save(const QString &name) const
    {
        // Renders a frame and reads it back. The file is overwritten if the name was used before,
        // so every shot needs a name of its own.
        const QImage shot = window->grabWindow();
        QVERIFY(!shot.isNull());
        QVERIFY(shot.save(kFolder + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
};

// The scene plays the field's owner: it writes each edited value back into `code` and counts the
// completions for the test to read. The empty item gives the focus somewhere else to go.
const QByteArray kCodeFieldScene = R"(
import QtQuick
import Velor
Window {
    property QtObject auth
    property int completions: 0
    width: 400; height: 100
    CodeField {
        objectName: "field"
        x: 10; y: 10
        onEdited: (value) => code = value
        onComplete: completions += 1
    }
    Item { objectName: "elsewhere"; focus: false }
}
)";

// The manager is passed on as `scene.auth` because a plain `auth` inside WelcomeView would name
// the view's own property and bind it to itself.
const QByteArray kWelcomeScene = R"(
import QtQuick
import Velor
Window {
    id: scene
    property QtObject auth
    width: 980; height: 680
    WelcomeView { objectName: "welcomeView"; anchors.fill: parent; auth: scene.auth }
}
)";

// The sheet is exposed as a property of the window, so the tests can reach it as a plain QObject
// and call its open() by name, without find(), which looks for a QQuickItem by default.
const QByteArray kSheetScene = R"(
import QtQuick
import Velor
Window {
    id: scene
    property QtObject auth
    width: 640; height: 620
    color: VelorPalette.pageBackground
    property QtObject sheet: loginSheet
    LoginSheet { id: loginSheet; objectName: "sheet"; auth: scene.auth }
}
)";

// A manager on the fake clock with scripted code channels.
struct ViewsFixture {
    // Comes before `auth` so that the keychain scope is in place when the manager is built and
    // outlasts it.
    FakeKeychainScope keychain;
    AuthFixture auth;
    // The cached configuration is shared by the whole process. Clearing it on both sides keeps a
    // test that turns Google on from changing the methods, and with them the heights, that the
    // next test sees.
    ViewsFixture() { RemoteConfig::resetCacheForTesting(); }
    ~ViewsFixture()
    {
        // Undoes the light or dark override of the screenshot tests, also when a failed check
        // leaves the test early.
        AppAppearance::shared().setOverride(std::nullopt);
        RemoteConfig::resetCacheForTesting();
    }
};

} // namespace

// The sign-in views in real windows: the code field, the welcome card, the error line, and
// screenshots of every step.
class SignInViewsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before the first window is created, after which the choice of renderer is
        // fixed. The software renderer needs no GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QVERIFY(QDir().mkpath(kFolder));
    }

    // Typing and pasting a mix keeps the numerals in order, the first six, completing once; the
    // active box follows the length and disappears without focus.
    void codeField()
    {
        Scene scene;
        QVERIFY(scene.load(kCodeFieldScene));
        auto *field = scene.find(QStringLiteral("field"));
        auto *input = scene.find(QStringLiteral("codeInput"));
        QVERIFY(field && input);
        // Focus arrives with the window's activation, some time after it is exposed, so it is
        // waited for; keys sent earlier could miss the field.
        QTRY_VERIFY_WITH_TIMEOUT(field->property("focused").toBool(), 5000);
        QCOMPARE(field->property("activeBox").toInt(), 0);

        for (const char key : QByteArray("a1 b2"))
            QTest::keyClick(scene.window.get(), key);
        scene.settle();
        QCOMPARE(field->property("code").toString(), QStringLiteral("12"));
        // Boxes count from 0, so after two numerals the active one is the third, the next to be
        // filled.
        QCOMPARE(field->property("activeBox").toInt(), 2);
        QCOMPARE(scene.window->property("completions").toInt(), 0);

        // A paste at the end: the space and the letter dropped, every numeral kept, cut to six.
        QMetaObject::invokeMethod(input, "insert", Q_ARG(int, 2), Q_ARG(QString, QStringLiteral("三 x①5６78 9")));
        scene.settle();
        // Without the space and the letter the paste is 三①5６789; after "12" that makes nine
        // numerals, of which the first six stay. Numerals of other scripts and widths count and
        // keep their form, not being turned into ASCII.
        QCOMPARE(field->property("code").toString(), QStringLiteral("12三①5６"));
        QCOMPARE(scene.window->property("completions").toInt(), 1);
        // The length is now 6 but the last box has index 5, so the active box stops there.
        QCOMPARE(field->property("activeBox").toInt(), 5);

        // Return on a full code completes again.
        QTest::keyClick(scene.window.get(), Qt::Key_Return);
        QCOMPARE(scene.window->property("completions").toInt(), 2);

        scene.find(QStringLiteral("elsewhere"))->forceActiveFocus();
        scene.settle();
        // -1 stands for no active box, even though the code is still full.
        QCOMPARE(field->property("activeBox").toInt(), -1);
    }

    // The card keeps its width and stays centred as the window grows.
    void welcomeCardStaysCentred_data()
    {
        QTest::addColumn<QSize>("size");
        // The same size the scene opens with, so this row checks the layout without a real resize.
        QTest::newRow("minimum") << QSize(980, 680);
        QTest::newRow("wide") << QSize(1400, 760);
        QTest::newRow("tall") << QSize(1000, 1000);
    }
    void welcomeCardStaysCentred()
    {
        QFETCH(QSize, size);
        ViewsFixture f;
        Scene scene;
        QVERIFY(scene.load(kWelcomeScene, f.auth.manager.get()));
        scene.window->resize(size);
        scene.settle();
        auto *card = scene.find(QStringLiteral("welcomeCard"));
        QVERIFY(card);
        QCOMPARE(card->width(), 492.0);
        // The card's position is relative to its parent, so its rectangle is mapped to the window
        // before the centres are compared.
        const QRectF area = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        // Centring rounds to whole pixels.
        QVERIFY(qAbs(area.center().x() - size.width() / 2.0) <= 0.5);
        // A card 501 high in a window of 680 would start at 89.5, be placed at 90 and have its
        // centre at 340.5, half a pixel from 340; that is the most the check allows.
        QVERIFY(qAbs(area.center().y() - size.height() / 2.0) <= 0.5);
    }

    // The error line shows only a message that is there and not empty, and goes on a method
    // pick or a back step.
    void errorLine()
    {
        ViewsFixture f;
        Scene scene;
        QVERIFY(scene.load(kWelcomeScene, f.auth.manager.get()));
        auto *view = scene.find(QStringLiteral("welcomeView"));
        auto *flow = view->property("flow").value<SignInFlow *>();
        auto *line = scene.find(QStringLiteral("errorLine"));
        QVERIFY(flow && line);
        QVERIFY(!line->isVisible());
        // A message that is set but empty must not open a blank line in the card.
        f.auth.manager->setLastErrorMessage(QString());
        QVERIFY(!line->isVisible());
        f.auth.manager->setLastErrorMessage(QStringLiteral("网络不可用"));
        QVERIFY(line->isVisible());
        flow->chooseEmail();
        QVERIFY(!line->isVisible());
        // The same text as before: it shows again because picking the method had cleared it.
        f.auth.manager->setLastErrorMessage(QStringLiteral("网络不可用"));
        QVERIFY(line->isVisible());
        flow->back();
        QVERIFY(!line->isVisible());
    }

    // The send button counts a server wait down while Return in the field still sends; the
    // resend button counts 60 seconds down to "重新获取".
    void countdownLabels()
    {
        ViewsFixture f;
        Scene scene;
        QVERIFY(scene.load(kWelcomeScene, f.auth.manager.get()));
        auto *flow = scene.find(QStringLiteral("welcomeView"))->property("flow").value<SignInFlow *>();
        QVERIFY(flow);
        // Goes through the row itself, where other tests call chooseEmail(), so the link from the
        // click to the step is covered as well.
        scene.click(scene.item(QStringLiteral("method-email")));
        QCOMPARE(flow->step(), SignInFlow::Step::email);
        scene.settle();
        auto *field = scene.item(QStringLiteral("emailField"));
        QVERIFY(field);
        QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), 5000);
        for (const char key : QByteArray("a@b.cd"))
            QTest::keyClick(scene.window.get(), key);
        QCOMPARE(flow->email(), QStringLiteral("a@b.cd"));

        // The next send fails with a server wait of 30 seconds, which the button turns into its
        // countdown.
        f.auth.emailProvider->failure = std::make_exception_ptr(BackendError::rateLimited(30));
        auto *send = scene.item(QStringLiteral("sendButton"));
        scene.click(send);
        // Moves no time but runs the work that is already due, so the refusal arrives while the
        // full 30 seconds are left.
        f.auth.time.advance(0ms);
        QCOMPARE(send->property("text").toString(), QStringLiteral("30 秒后重试"));
        QVERIFY(!send->isEnabled());
        f.auth.time.advance(10s);
        QCOMPARE(send->property("text").toString(), QStringLiteral("20 秒后重试"));
        QVERIFY(!send->isEnabled());

        // The server would now accept a send, while the button still has 20 seconds to go. Return
        // therefore shows that the wait blocks only the button.
        f.auth.emailProvider->failure = nullptr;
        QTest::keyClick(scene.window.get(), Qt::Key_Return);
        f.auth.time.advance(0ms);
        QCOMPARE(flow->step(), SignInFlow::Step::code);
        scene.settle();
        auto *resend = scene.item(QStringLiteral("resendButton"));
        QVERIFY(resend);
        // The count starts when the code is sent. One second later it reads 59, and after 59 more
        // it is at 0, where the label drops its number and the button is enabled.
        QCOMPARE(resend->property("text").toString(), QStringLiteral("重新获取 (60s)"));
        QVERIFY(!resend->isEnabled());
        f.auth.time.advance(1s);
        QCOMPARE(resend->property("text").toString(), QStringLiteral("重新获取 (59s)"));
        f.auth.time.advance(59s);
        QCOMPARE(resend->property("text").toString(), QStringLiteral("重新获取"));
        QVERIFY(resend->isEnabled());
    }

    // An assistive technology's "Press" (what AT-SPI's DoAction asks of the view) does what a
    // click does: the e-mail row opens its step, the Apple row starts the sign-in and opens its
    // page, and the link under the rows cancels it.
    void pressActsAsAClick()
    {
        // This fixture records the pages opened and the cancellations, which the Apple row and its
        // cancel link are checked against.
        WebSignInFixture w;
        Scene scene;
        QVERIFY(scene.load(kWelcomeScene, &w.manager()));
        // As when an assistive technology starts: the views' controls take their accessible side.
        QAccessible::setActive(true);
        // Turns accessibility off again on every way out, including a failed check, since the
        // setting holds for the whole process.
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        auto *flow = scene.find(QStringLiteral("welcomeView"))->property("flow").value<SignInFlow *>();
        QVERIFY(flow);
        // True when the item offers "Press" and pressing it clicks it exactly once.
        const auto press = [](QQuickItem *item) {
            // A missing item, one without an accessible interface and one without actions all end
            // in false, so a wrong name fails the check instead of crashing.
            QAccessibleInterface *accessible = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
            QAccessibleActionInterface *actions = accessible ? accessible->actionInterface() : nullptr;
            if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
                return false;
            // The signal is named as text because the item is known here only as a QQuickItem,
            // which has no clicked(). The spy has to exist before the action, as the click comes
            // during the call.
            QSignalSpy clicks(item, SIGNAL(clicked()));
            actions->doAction(QAccessibleActionInterface::pressAction());
            // Exactly one: none would mean that the press does nothing, two that both the press
            // and a click handler act on it.
            return clicks.count() == 1;
        };

        QVERIFY(press(scene.item(QStringLiteral("method-email"))));
        QCOMPARE(flow->step(), SignInFlow::Step::email);
        flow->back();
        // Lets the chooser's rows come back before the Apple row is looked up.
        scene.settle();
        QCOMPARE(flow->step(), SignInFlow::Step::chooser);

        QVERIFY(press(scene.item(QStringLiteral("method-apple"))));
        // The page opens some time after the press, so its arrival is waited for before the
        // sign-in is cancelled.
        QCOMPARE(TestHelpers::waitForValue([&] { return w.web.opened.size(); }, qsizetype(1)), qsizetype(1));
        QVERIFY(w.manager().isSigningIn());
        scene.settle();
        QVERIFY(press(scene.item(QStringLiteral("cancelWebSignIn"))));
        QCOMPARE(w.web.cancelCalls, 1);
    }

    // The consent links open the terms and the privacy pages of the interface language.
    void consentLinks_data()
    {
        // The language travels through the table as an int and is cast back in the test.
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("terms");
        QTest::addColumn<QString>("privacy");
        QTest::newRow("zh-Hans") << int(AppLanguage::simplifiedChinese) << QStringLiteral("/terms") << QStringLiteral("/privacy");
        QTest::newRow("en") << int(AppLanguage::english) << QStringLiteral("/en/terms") << QStringLiteral("/en/privacy");
        QTest::newRow("zh-Hant") << int(AppLanguage::traditionalChinese) << QStringLiteral("/zh-hant/terms")
                                 << QStringLiteral("/zh-hant/privacy");
    }
    void consentLinks()
    {
        QFETCH(int, language);
        QFETCH(QString, terms);
        QFETCH(QString, privacy);
        ViewsFixture f;
        // Set before the scene loads, so the view comes up in this language from the start.
        VelorLanguageModel::shared().setChoice(AppLanguage(language));
        // Records the addresses in place of opening a browser.
        RecordingUrlOpenerScope opener;
        Scene scene;
        QVERIFY(scene.load(kWelcomeScene, f.auth.manager.get()));
        scene.settle();
        scene.click(scene.item(QStringLiteral("termsLink")));
        scene.click(scene.item(QStringLiteral("privacyLink")));
        QCOMPARE(opener.opener.opened.size(), 2);
        // The addresses are recorded in click order, the terms first.
        QCOMPARE(opener.opener.opened[0].path(), terms);
        QCOMPARE(opener.opener.opened[1].path(), privacy);
        // webURL() gets the path without a language and adds the prefix itself: "/terms" in
        // English becomes "/en/terms". This compares the whole address, where the checks above see
        // only its path.
        QCOMPARE(opener.opener.opened[0], L10n::webURL(QStringLiteral("/terms"), AppLanguage(language)));
    }

    // A consent link whose page does not open says so under the links, with its address; a page
    // that opens clears it. Screenshots in both languages, light and dark.
    void aConsentLinkThatDoesNotOpenSaysSo()
    {
        for (const AppLanguage language : {AppLanguage::simplifiedChinese, AppLanguage::english}) {
            // A new fixture for each language; when the last one goes, so does the dark override
            // its screenshots ended with.
            ViewsFixture f;
            VelorLanguageModel::shared().setChoice(language);
            RecordingUrlOpenerScope opener;
            // The opener still records the address but reports that it did not open, so the count
            // below is 1 even though the notice shows.
            opener.opener.succeeds = false;
            Scene scene;
            QVERIFY(scene.load(kWelcomeScene, f.auth.manager.get()));
            scene.settle();
            QQuickItem *notice = scene.item(QStringLiteral("linkFailureNotice"));
            QVERIFY(notice);
            QVERIFY(!notice->isVisible());
            scene.click(scene.item(QStringLiteral("termsLink")));
            QCOMPARE(opener.opener.opened.size(), 1);
            QVERIFY(notice->isVisible());
            QCOMPARE(notice->property("text").toString(), LinkOpener::unopenedNotice(L10n::webURL(QStringLiteral("/terms"), language)));
            const QString code = language == AppLanguage::english ? QStringLiteral("en") : QStringLiteral("zh-Hans");
            // The notice stays up while the appearance changes, so one failed click serves both
            // shots, such as "welcome-link-failure-en-dark".
            for (const auto appearance : {VelorAppearance::light, VelorAppearance::dark}) {
                AppAppearance::shared().setOverride(appearance);
                scene.settle();
                scene.save(QStringLiteral("welcome-link-failure-") + code + (appearance == VelorAppearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
            }
            opener.opener.succeeds = true;
            scene.click(scene.item(QStringLiteral("privacyLink")));
            QVERIFY(!notice->isVisible());
        }
        // Drops the English choice that the last round leaves in the shared model.
        VelorLanguageModel::shared().setChoice(std::nullopt);
    }

    // The sheet grows when Google comes to be offered, and closes once a sign-in started from it
    // succeeds, even into the account already signed in; opened again, it starts afresh.
    void sheetClosesAfterItsSignIn()
    {
        ViewsFixture f;
        // Already signed in, as whenever the sheet can be reached.
        {
            SignInFlow earlier;
            earlier.setAuthManager(f.auth.manager.get());
            earlier.setEmail(QStringLiteral("a@b.cd"));
            earlier.setCode(QStringLiteral("123456"));
            earlier.verifyEmail();
            // Has to run inside the block: the sign-in finishes here, while the flow that started
            // it still exists.
            f.auth.time.advance(0ms);
        }
        QVERIFY(f.auth.manager->isSignedIn());
        Scene scene;
        QVERIFY(scene.load(kSheetScene, f.auth.manager.get()));
        auto *sheet = scene.window->property("sheet").value<QObject *>();
        QVERIFY(sheet);
        QMetaObject::invokeMethod(sheet, "open");
        QTRY_VERIFY(sheet->property("visible").toBool());
        QCOMPARE(sheet->property("height").toReal(), 460.0);
        RemoteConfig config;
        config.googleSignIn = true;
        RemoteConfig::storeCached(config);
        // The sheet is already open when the configuration changes, so it has to grow in place,
        // here by 58.
        QCOMPARE(sheet->property("height").toReal(), 518.0);
        scene.settle();
        QVERIFY(scene.item(QStringLiteral("method-google")));

        auto *flow = sheet->property("flow").value<SignInFlow *>();
        QVERIFY(flow);
        flow->chooseEmail();
        // The same account as before, differing only in case. The manager was signed in all along,
        // so a change of isSignedIn() cannot be what closes the sheet; the success of this flow
        // has to.
        flow->setEmail(QStringLiteral("A@b.cd"));
        flow->sendEmail();
        f.auth.time.advance(0ms);
        // Sending the code is not yet a sign-in and must leave the sheet open.
        QVERIFY(sheet->property("visible").toBool());
        flow->setCode(QStringLiteral("123456"));
        flow->verifyEmail();
        f.auth.time.advance(0ms);
        QTRY_VERIFY(!sheet->property("visible").toBool());
        // Closing drops the flow, so the pointer held above must not be used from here on.
        QCOMPARE(sheet->property("flow").value<SignInFlow *>(), nullptr);

        QMetaObject::invokeMethod(sheet, "open");
        QTRY_VERIFY(sheet->property("visible").toBool());
        // Read again because each opening has a new flow. The old one had an address and a running
        // resend countdown, and neither may carry over.
        flow = sheet->property("flow").value<SignInFlow *>();
        QVERIFY(flow);
        QCOMPARE(flow->step(), SignInFlow::Step::chooser);
        QCOMPARE(flow->email(), QString());
        QCOMPARE(flow->resendCountdown(), 0);
    }

    // Escape at a step goes back one, as the back button does, in the welcome window (where the
    // e-mail field has the focus) and the sheet; at the sheet's chooser it closes the sheet as its
    // "×" does.
    void escapeGoesBackAStep()
    {
        ViewsFixture f;
        Scene scene;
        QVERIFY(scene.load(kWelcomeScene, f.auth.manager.get()));
        scene.window->requestActivate();
        // Key focus is only given in an active window; without this the field below might never
        // get it.
        QVERIFY(QTest::qWaitForWindowActive(scene.window.get()));
        auto *flow = scene.find(QStringLiteral("welcomeView"))->property("flow").value<SignInFlow *>();
        flow->chooseEmail();
        // The field may not exist yet when the step changes, so each try looks it up again and
        // tests for null before asking for its focus.
        QTRY_VERIFY(scene.find(QStringLiteral("emailField")) && scene.find(QStringLiteral("emailField"))->hasActiveFocus());
        QTest::keyClick(scene.window.get(), Qt::Key_Escape);
        QCOMPARE(flow->stepName(), QStringLiteral("chooser"));
    }
    void sheetClosesWithEscape()
    {
        ViewsFixture f;
        Scene scene;
        QVERIFY(scene.load(kSheetScene, f.auth.manager.get()));
        auto *sheet = scene.window->property("sheet").value<QObject *>();
        QVERIFY(sheet);
        scene.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(scene.window.get()));
        QMetaObject::invokeMethod(sheet, "open");
        QTRY_VERIFY(sheet->property("visible").toBool());
        auto *flow = sheet->property("flow").value<SignInFlow *>();
        flow->chooseEmail();
        // Lets the e-mail step appear and take the focus before the key is sent.
        scene.settle();
        QTest::keyClick(scene.window.get(), Qt::Key_Escape);
        QTRY_COMPARE(flow->stepName(), QStringLiteral("chooser"));
        // The first Escape is used up by the step back; only the second, pressed at the chooser,
        // closes the sheet.
        QVERIFY(sheet->property("visible").toBool());
        QTest::keyClick(scene.window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!sheet->property("visible").toBool());
    }

    // Every step of both views, light and dark, in simplified Chinese and English.
    void screenshots_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("zh-Hans") << int(AppLanguage::simplifiedChinese) << QStringLiteral("zh-Hans");
        QTest::newRow("en") << int(AppLanguage::english) << QStringLiteral("en");
    }
    void screenshots()
    {
        QFETCH(int, language);
        QFETCH(QString, suffix);
        // Shared by all four passes, two appearances times two views, while every pass gets a new
        // window and flow.
        ViewsFixture f;
        VelorLanguageModel::shared().setChoice(AppLanguage(language));
        // Google has to be offered before the views load, so that its row is in the shots and in
        // the count of ways below.
        RemoteConfig config;
        config.googleSignIn = true;
        RemoteConfig::storeCached(config);
        for (const auto appearance : { VelorAppearance::light, VelorAppearance::dark }) {
            AppAppearance::shared().setOverride(appearance);
            const QString tail = suffix + (appearance == VelorAppearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light"));
            for (const bool sheet : { false, true }) {
                Scene scene;
                QVERIFY(scene.load(sheet ? kSheetScene : kWelcomeScene, f.auth.manager.get()));
                SignInFlow *flow = nullptr;
                if (sheet) {
                    auto *popup = scene.window->property("sheet").value<QObject *>();
                    QVERIFY(popup);
                    QMetaObject::invokeMethod(popup, "open");
                    // Read after open(), since a closed sheet has no flow to give.
                    flow = popup->property("flow").value<SignInFlow *>();
                } else {
                    flow = scene.find(QStringLiteral("welcomeView"))->property("flow").value<SignInFlow *>();
                }
                QVERIFY(flow);
                const QString view = sheet ? QStringLiteral("sheet-") : QStringLiteral("welcome-");
                // Builds names such as "welcome-chooser-en-dark": view, step, language and
                // appearance, which keeps the shots of all passes apart.
                const auto shoot = [&](const QString &step) {
                    scene.settle();
                    scene.save(view + step + QLatin1Char('-') + tail);
                };
                shoot(QStringLiteral("chooser"));
                // The keyboard on each way in, every method and both links: its focus ring.
                if (!sheet) {
                    QStringList ways;
                    for (const QString &method : flow->methods())
                        ways << QStringLiteral("method-") + method;
                    ways << QStringLiteral("termsLink") << QStringLiteral("privacyLink");
                    // Four methods and two links. A method added or lost fails here instead of
                    // silently changing which rings are checked.
                    QCOMPARE(ways.size(), 6);
                    for (const QString &way : std::as_const(ways)) {
                        QQuickItem *button = scene.item(way);
                        QVERIFY2(button, qPrintable(way));
                        // The Tab reason marks the focus as coming from the keyboard, which is
                        // what the ring is for; focus from a click would not stand for that.
                        button->forceActiveFocus(Qt::TabFocusReason);
                        // Searched from the button down, so a ring on another control cannot
                        // satisfy the check.
                        QQuickItem *ring = QuickItems::findItem(button, QStringLiteral("focusRing"));
                        QVERIFY2(ring && ring->isVisible(), qPrintable(way));
                        shoot(QStringLiteral("focus-ring-") + way);
                    }
                }
                flow->chooseEmail();
                flow->setEmail(QStringLiteral("Someone@Example.com"));
                shoot(QStringLiteral("email"));
                flow->sendEmail();
                f.auth.time.advance(0ms);
                QCOMPARE(flow->step(), SignInFlow::Step::code);
                // Only four of the six numerals, so the shot has both filled and empty boxes and
                // the step stays where it is.
                flow->setCode(QStringLiteral("1234"));
                shoot(QStringLiteral("code"));
                // Twice: from the code to the e-mail step, and from there to the chooser, where
                // the phone can be picked.
                flow->back();
                flow->back();
                flow->choosePhone();
                flow->setPhone(QStringLiteral("+1 415 555 0100"));
                shoot(QStringLiteral("phone"));
                // The number before was only for the picture; this one is sent, with its spaces
                // still in it.
                flow->setPhone(QStringLiteral("138 0013 8000"));
                flow->sendPhone();
                f.auth.time.advance(0ms);
                QCOMPARE(flow->step(), SignInFlow::Step::phoneCode);
                shoot(QStringLiteral("phoneCode"));
            }
        }
    }
};

// The include after this holds the meta-object code of a Q_OBJECT class defined in a .cpp, so it
// has to stay below the class.
VELOR_TEST(SignInViewsTest)
#include "SignInViewsTest.moc"
