#include "account/AuthFixture.h"
#include "account/MacSignInFlow.h"

#include "app/AppAppearance.h"
#include "app/VelorLanguageModel.h"
#include "remoteconfig/RemoteConfig.h"

#include "fakes/FakeKeychain.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

const QString kFolder = QStringLiteral(VELOR_BINARY_DIR "/screenshots/sign-in");

// A window holding the view under test, its manager handed in as `auth`.
struct Scene {
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;

    bool load(const QByteArray &qml, QObject *auth = nullptr)
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("file:///SignInScene.qml")));
        if (!component.isReady()) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        window.reset(qobject_cast<QQuickWindow *>(
            component.createWithInitialProperties({ { QStringLiteral("auth"), QVariant::fromValue(auth) } })));
        if (!window) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }
    template<typename T = QQuickItem> T *find(const QString &name) const { return window->findChild<T *>(name); }
    // Waits for the event loop to settle the bindings and one frame to be drawn.
    void settle() const
    {
        TestHelpers::processEvents();
        QTest::qWait(30);
    }
    void save(const QString &name) const
    {
        const QImage shot = window->grabWindow();
        QVERIFY(!shot.isNull());
        QVERIFY(shot.save(kFolder + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
};

const QByteArray kCodeFieldScene = R"(
import QtQuick
import Velor
Window {
    property QtObject auth
    property int completions: 0
    width: 400; height: 100
    MacCodeField {
        objectName: "field"
        x: 10; y: 10
        onEdited: (value) => code = value
        onComplete: completions += 1
    }
    Item { objectName: "elsewhere"; focus: false }
}
)";

const QByteArray kWelcomeScene = R"(
import QtQuick
import Velor
Window {
    id: scene
    property QtObject auth
    width: 980; height: 680
    MacWelcomeView { objectName: "welcomeView"; anchors.fill: parent; auth: scene.auth }
}
)";

const QByteArray kSheetScene = R"(
import QtQuick
import Velor
Window {
    id: scene
    property QtObject auth
    width: 640; height: 620
    color: MacPalette.pageBackground
    property QtObject sheet: loginSheet
    MacLoginSheet { id: loginSheet; objectName: "sheet"; auth: scene.auth }
}
)";

// A manager on the fake clock with scripted code channels.
struct ViewsFixture {
    FakeKeychainScope keychain;
    AuthFixture auth;
    ViewsFixture() { RemoteConfig::resetCacheForTesting(); }
    ~ViewsFixture()
    {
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
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QVERIFY(QDir().mkpath(kFolder));
    }

    // Typing and pasting a mix keeps the digits in order, the first six, completing once; the
    // active box follows the length and disappears without focus.
    void codeField()
    {
        Scene scene;
        QVERIFY(scene.load(kCodeFieldScene));
        auto *field = scene.find(QStringLiteral("field"));
        auto *input = scene.find(QStringLiteral("codeInput"));
        QVERIFY(field && input);
        QTRY_VERIFY_WITH_TIMEOUT(field->property("focused").toBool(), 5000);
        QCOMPARE(field->property("activeBox").toInt(), 0);

        for (const char key : QByteArray("a1 b2"))
            QTest::keyClick(scene.window.get(), key);
        scene.settle();
        QCOMPARE(field->property("code").toString(), QStringLiteral("12"));
        QCOMPARE(field->property("activeBox").toInt(), 2);
        QCOMPARE(scene.window->property("completions").toInt(), 0);

        // A paste at the end: a CJK numeral and a fraction dropped, full-width kept, cut to six.
        QMetaObject::invokeMethod(input, "insert", Q_ARG(int, 2), Q_ARG(QString, QStringLiteral("三4½5６78 9")));
        scene.settle();
        QCOMPARE(field->property("code").toString(), QStringLiteral("1245６7"));
        QCOMPARE(scene.window->property("completions").toInt(), 1);
        QCOMPARE(field->property("activeBox").toInt(), 5);

        // Return on a full code completes again.
        QTest::keyClick(scene.window.get(), Qt::Key_Return);
        QCOMPARE(scene.window->property("completions").toInt(), 2);

        scene.find(QStringLiteral("elsewhere"))->forceActiveFocus();
        scene.settle();
        QCOMPARE(field->property("activeBox").toInt(), -1);
    }

    // The card keeps its width and stays centred as the window grows.
    void welcomeCardStaysCentred_data()
    {
        QTest::addColumn<QSize>("size");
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
        const QRectF area = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        // Centring rounds to whole pixels.
        QVERIFY(qAbs(area.center().x() - size.width() / 2.0) <= 0.5);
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
        auto *flow = view->property("flow").value<MacSignInFlow *>();
        auto *line = scene.find(QStringLiteral("errorLine"));
        QVERIFY(flow && line);
        QVERIFY(!line->isVisible());
        f.auth.manager->setLastErrorMessage(QString());
        QVERIFY(!line->isVisible());
        f.auth.manager->setLastErrorMessage(QStringLiteral("网络不可用"));
        QVERIFY(line->isVisible());
        flow->chooseEmail();
        QVERIFY(!line->isVisible());
        f.auth.manager->setLastErrorMessage(QStringLiteral("网络不可用"));
        QVERIFY(line->isVisible());
        flow->back();
        QVERIFY(!line->isVisible());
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
        ViewsFixture f;
        VelorLanguageModel::shared().setChoice(AppLanguage(language));
        RemoteConfig config;
        config.googleSignIn = true;
        RemoteConfig::storeCached(config);
        for (const auto appearance : { MacAppearance::light, MacAppearance::dark }) {
            AppAppearance::shared().setOverride(appearance);
            const QString tail = suffix + (appearance == MacAppearance::dark ? QStringLiteral("-dark") : QStringLiteral("-light"));
            for (const bool sheet : { false, true }) {
                Scene scene;
                QVERIFY(scene.load(sheet ? kSheetScene : kWelcomeScene, f.auth.manager.get()));
                MacSignInFlow *flow = nullptr;
                if (sheet) {
                    auto *popup = scene.window->property("sheet").value<QObject *>();
                    QVERIFY(popup);
                    QMetaObject::invokeMethod(popup, "open");
                    flow = popup->property("flow").value<MacSignInFlow *>();
                } else {
                    flow = scene.find(QStringLiteral("welcomeView"))->property("flow").value<MacSignInFlow *>();
                }
                QVERIFY(flow);
                const QString view = sheet ? QStringLiteral("sheet-") : QStringLiteral("welcome-");
                const auto shoot = [&](const QString &step) {
                    scene.settle();
                    scene.save(view + step + QLatin1Char('-') + tail);
                };
                shoot(QStringLiteral("chooser"));
                flow->chooseEmail();
                flow->setEmail(QStringLiteral("Someone@Example.com"));
                shoot(QStringLiteral("email"));
                flow->sendEmail();
                f.auth.time.advance(0ms);
                QCOMPARE(flow->step(), MacSignInFlow::Step::code);
                flow->setCode(QStringLiteral("1234"));
                shoot(QStringLiteral("code"));
                flow->back();
                flow->back();
                flow->choosePhone();
                flow->setPhone(QStringLiteral("+1 415 555 0100"));
                shoot(QStringLiteral("phone"));
                flow->setPhone(QStringLiteral("138 0013 8000"));
                flow->sendPhone();
                f.auth.time.advance(0ms);
                QCOMPARE(flow->step(), MacSignInFlow::Step::phoneCode);
                shoot(QStringLiteral("phoneCode"));
            }
        }
    }
};

VELOR_TEST(SignInViewsTest)
#include "SignInViewsTest.moc"
