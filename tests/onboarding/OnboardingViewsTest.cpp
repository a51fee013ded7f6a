// The data-consent sheet in the main window and the onboarding tour's pages, offscreen: keys and
// clicks outside answer nothing, the buttons call the root once, the privacy link opens the page
// and records nothing; the tour's marks, pages and practice states, the closing page's visibility
// and layout, and the permission page's polling on the fake clock and against a private
// accessibility bus. Saves screenshots under build-test/screenshots/onboarding/.

#include "app/AppAppearance.h"
#include "app/L10n.h"
#include "app/LinkOpener.h"
#include "app/RootState.h"
#include "hud/HUDNoticeRules.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/OnboardingPermissionModel.h"
#include "onboarding/PracticeStepModel.h"

#include "app/AppShellFixture.h"
#include "fakes/FakeAccessibilityTrust.h"
#include "fakes/FakeAudioSystem.h"
#include "fakes/FakeFloatingPanelSystem.h"
#include "fakes/FakeStatsStore.h"
#include "fakes/FakeTime.h"
#include "fakes/RecordingUrlOpener.h"
#include "fakes/ScriptedTriggerSession.h"
#include "support/L10nScope.h"
#include "support/MenuContrast.h"
#include "support/PrivateAtspiBus.h"
#include "support/PrivateDBus.h"
#include "support/QuickItems.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include "platform/accessibility/linux/AtspiAccessibilityTrust.h"
#include "platform/preferences/Preferences.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QtTest>

using namespace AppShellFixture;
using namespace std::chrono_literals;
using QuickItems::findItem;
using QuickItems::findItems;
using QuickItems::isShown;

namespace {

const QString kShots = QStringLiteral(VELOR_BINARY_DIR "/screenshots/onboarding");

// A window holding a scene given as QML, its `session` and `stats` handed in.
struct Scene {
    // Declared before the window, so it is destroyed after it: members go in reverse order, and
    // the window's QML objects need their engine while they are taken down.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;

    // Builds the scene and returns once its window is exposed. False means the QML did not
    // compile, its root is not a window or the window never came up; tests wrap the call in
    // QVERIFY, since the other members use the window without a check.
    bool load(const QByteArray &qml, const QVariantMap &properties = {})
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        // The URL serves as the name in error messages and the base for relative paths; the QML
        // itself comes from the bytes, and no such file is read.
        component.setData(qml, QUrl(QStringLiteral("file:///OnboardingScene.qml")));
        // The initial properties are set while the object is being created, before its bindings
        // first run, so a page never starts with a null session or stats. The cast gives null both
        // for a failed creation and for a root that is no window.
        window.reset(qobject_cast<QQuickWindow *>(component.createWithInitialProperties(properties)));
        if (!window) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        // A QML Window is hidden until told otherwise. Clicks and grabs need it exposed, not just
        // created.
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }
    // Searches again on each call. Callers rely on that where the tour replaces its page, since an
    // item kept from before would be gone.
    QQuickItem *item(const QString &name) const { return findItem(window->contentItem(), name); }
    void click(QQuickItem *target) const
    {
        // A failed check in a helper returns from the helper alone: the test is marked failed, but
        // the calling function goes on with its next line. The same holds in save().
        QVERIFY(target);
        QVERIFY(isShown(target));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, QuickItems::centreOf(target));
    }
    // Handles what is pending, then keeps the event loop running 30 ms more for what that work
    // queues in turn, such as layout and repainting. Measurements and grabs come after it.
    void settle() const
    {
        TestHelpers::processEvents();
        QTest::qWait(30);
    }
    void save(const QString &name) const
    {
        settle();
        QDir().mkpath(kShots);
        const QImage shot = window->grabWindow();
        QVERIFY(!shot.isNull());
        QVERIFY(shot.save(kShots + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
};

// The window passes session and stats on to the tour and counts the finished signals in
// `finishes`, so a test reads from one property whether the tour ended and how often. The tour
// gets no other host, so the scene stays up after finishing.
const QByteArray kTourScene = R"(
import QtQuick
import Velor
Window {
    id: scene
    property QtObject session
    property QtObject stats
    property int finishes: 0
    width: 620; height: 600
    OnboardingTour { objectName: "tour"; session: scene.session; statsStore: scene.stats; onFinished: scene.finishes += 1 }
}
)";

// `shown` is handed in as a ready value, the map from OnboardingModel::finishVisibility(), so this
// scene shows the closing page without a model or an account behind it.
const QByteArray kFinishScene = R"(
import QtQuick
import Velor
Window {
    id: scene
    property var shown
    property int starts: 0
    width: 620; height: 560
    OnboardingFinishView { objectName: "finish"; anchors.fill: parent; shown: scene.shown; onStart: scene.starts += 1 }
}
)";

// The page alone, without the tour around it. It takes nothing from the test: its model reads the
// shared audio system and the shared trust, so the doubles must be installed before this scene
// loads.
const QByteArray kPermissionScene = R"(
import QtQuick
import Velor
Window {
    property int readies: 0
    width: 620; height: 540
    color: VelorPalette.macPageBackground
    id: scene
    OnboardingPermissionView { objectName: "permissions"; anchors.fill: parent; onReady: scene.readies += 1 }
}
)";

QString appearanceName(VelorAppearance appearance)
{
    return appearance == VelorAppearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// The languages the screenshots are taken in.
void screenshotLanguages()
{
    // Qt Test looks for a data function named after each test, so the tests that share these rows
    // each have a one-line _data slot calling this.
    QTest::addColumn<QString>("language");
    QTest::newRow("zh-Hans") << "zh-Hans";
    QTest::newRow("en") << "en";
}

// What the sound server offers the permission page.
enum class Sound { microphone, noMicrophone, noServer };

audio::DeviceSnapshot devicesOf(Sound sound)
{
    audio::DeviceSnapshot devices;
    // Keeps two cases apart that both have no inputs: noMicrophone is a list that could be read
    // and is empty, noServer a list that could not be read at all.
    devices.listReadable = sound != Sound::noServer;
    if (sound == Sound::microphone) {
        devices.inputs.push_back(FakeDevices::input(3, QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo"),
                                                    QStringLiteral("Built-in Audio Analog Stereo"), audio::Transport::builtIn));
        // The same number as the input above was given; the default has to point at a device in
        // the list.
        devices.defaultInput = 3;
    }
    return devices;
}

// The permission page's doubles: the audio system (a built-in microphone unless the test says
// otherwise) and the accessibility switch, installed while it lives.
struct FakePermissions {
    FakeAudioSystem audio;
    FakeAccessibilityTrust trust;
    // The devices are set before the audio system is installed, so the first reading already finds
    // the microphone. Both installs are process-wide, so declare this before the scene or model
    // that reads them.
    FakePermissions()
    {
        audio.setDevices(devicesOf(Sound::microphone));
        audio::AudioSystem::setShared(&audio);
        OnboardingPermissionModel::setSharedTrust(&trust);
    }
    ~FakePermissions()
    {
        // A destructor's body runs before the members are destroyed, so the shared pointers are
        // cleared while both doubles still exist and no later test finds a dangling one.
        OnboardingPermissionModel::setSharedTrust(nullptr);
        audio::AudioSystem::setShared(nullptr);
    }
};

std::optional<Entitlements> featuresOff(const QStringList &keys)
{
    Entitlements record;
    // An empty list of keys still gives a record with a table, in which nothing is off.
    record.features.emplace();
    for (const QString &key : keys)
        (*record.features)[key] = QStringLiteral("off");
    return record;
}

QString textOf(QQuickItem *button)
{
    // A button that was not found gives an empty text, so the comparison fails with a message
    // instead of crashing on null.
    return button ? button->property("text").toString() : QString();
}

// The main window over a root state with recording services, someone signed in.
struct MainWindow {
    // Stands first because the recording services below are built with it. They all write to this
    // one log, which the tests search by entries such as "auth.logout" or "sync.runConsentPass".
    Log log;
    std::unique_ptr<Preferences> preferences = Preferences::inMemory();
    RecordingAuth auth{log};
    RecordingAccessibility accessibility{log};
    std::shared_ptr<RecordingCloudSync> sync = std::make_shared<RecordingCloudSync>(log);
    std::unique_ptr<RootState> root;
    std::unique_ptr<QQmlApplicationEngine> engine;
    // Belongs to the engine as its root object; null until start() has loaded the QML.
    QQuickWindow *window = nullptr;

    // Sets things up in order: signed in, root state, services attached, and only then the QML,
    // whose first bindings already read a complete root state. Returns false when Main.qml does
    // not load or its window is not exposed.
    bool start()
    {
        auth.setState(AuthState::loggedIn(QStringLiteral("test-session")));
        root = std::make_unique<RootState>(*preferences);
        RootState::Services services;
        services.preferences = preferences.get();
        services.auth = &auth;
        services.accessibility = &accessibility;
        services.cloudSync = sync;
        // An empty function in place of the prompt, so starting the window asks nothing of the
        // desktop the test runs on.
        services.promptForAccessibility = [] {};
        root->attach(std::move(services));
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->setInitialProperties({{QStringLiteral("rootState"), QVariant::fromValue(root.get())}});
        engine->load(QUrl(QStringLiteral("qrc:/Velor/app/qml/Main.qml")));
        // load() reports no result itself: after a QML error the list of root objects is empty.
        if (engine->rootObjects().size() != 1)
            return false;
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
        return window && QTest::qWaitForWindowExposed(window);
    }
    ~MainWindow()
    {
        // The engine goes first and takes the window with it while the root state its bindings
        // read still exists. The root state goes next, before the services and preferences it was
        // given pointers to.
        engine.reset();
        root.reset();
    }
    // Looks through the QObject tree, whereas item() follows the visual items from the content
    // item; the sheets are read here as plain objects by their properties.
    QObject *sheet(const QString &name) const { return window->findChild<QObject *>(name); }
    // A sheet that does not exist counts as not opened. Opening and closing take time, so the
    // tests poll this instead of reading it once.
    bool opened(const QString &name) const
    {
        QObject *popup = sheet(name);
        return popup && popup->property("opened").toBool();
    }
    QQuickItem *item(const QString &name) const
    {
        return findItem(window->contentItem(), name);
    }
};

} // namespace

class OnboardingViewsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after each test function and each data row, also after a failed one, so an appearance
    // left set in the middle of a loop does not reach the next test.
    void cleanup() { AppAppearance::shared().setOverride(std::nullopt); }

    // Escape, Return and a click outside leave the sheet up and record nothing; the privacy link
    // opens the page of the current language and leaves the sheet; agreeing stores the key, asks
    // for one consent pass and brings the tour.
    void consentSheetAnswersOnlyItsButtons()
    {
        // Takes the place of the real opener for the whole test, so the privacy link is recorded
        // and no browser starts.
        RecordingUrlOpenerScope browser;
        MainWindow main;
        QVERIFY(main.start());
        QVERIFY(QTest::qWaitFor([&] { return main.opened(QStringLiteral("consentSheet")); }, TestHelpers::kSettleTimeoutMs));
        for (const auto key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
            QTest::keyClick(main.window, key);
        // A point near the window's corner, outside the sheet.
        QTest::mouseClick(main.window, Qt::LeftButton, {}, QPoint(6, 6));
        main.window->requestActivate();
        // That nothing happens can't be waited for. The pending events are handled first, so a
        // sheet that was about to close would have begun to do so before the checks.
        TestHelpers::processEvents();
        QVERIFY(main.opened(QStringLiteral("consentSheet")));
        // Neither answer was given: the missing key rules out agreeing, and the missing logout
        // rules out declining.
        QVERIFY(!main.preferences->contains(RootState::kDataConsentKey));
        QVERIFY(!main.log.contains(QStringLiteral("auth.logout")));

        QQuickItem *link = main.item(QStringLiteral("privacyLink"));
        QVERIFY(link);
        QTest::mouseClick(main.window, Qt::LeftButton, {}, QuickItems::centreOf(link));
        QCOMPARE(browser.opener.opened.size(), 1);
        QCOMPARE(browser.opener.opened.constFirst(), L10n::webURL(QStringLiteral("/privacy"), L10n::currentLanguage()));
        QVERIFY(main.opened(QStringLiteral("consentSheet")));
        QVERIFY(!main.preferences->contains(RootState::kDataConsentKey));

        QQuickItem *agree = main.item(QStringLiteral("agreeButton"));
        QVERIFY(agree);
        QTest::mouseClick(main.window, Qt::LeftButton, {}, QuickItems::centreOf(agree));
        // The answer is stored within the click itself and can be read at once. The consent pass
        // and the change of sheets follow later, hence the waits below.
        QCOMPARE(main.preferences->boolValue(RootState::kDataConsentKey), std::optional<bool>(true));
        QVERIFY(QTest::qWaitFor([&] { return main.log.count(QStringLiteral("sync.runConsentPass")) == 1; }, TestHelpers::kSettleTimeoutMs));
        QVERIFY(QTest::qWaitFor([&] { return !main.opened(QStringLiteral("consentSheet")); }, TestHelpers::kSettleTimeoutMs));
        QVERIFY(QTest::qWaitFor([&] { return main.opened(QStringLiteral("onboardingSheet")); }, TestHelpers::kSettleTimeoutMs));

        // The first run's tour: "跳过" ends it and stores both flags.
        QQuickItem *skip = main.item(QStringLiteral("skipTourButton"));
        QVERIFY(skip);
        QTest::mouseClick(main.window, Qt::LeftButton, {}, QuickItems::centreOf(skip));
        QCOMPARE(main.preferences->boolValue(RootState::kOnboardingCompletedKey), std::optional<bool>(true));
        // Skipping counts as finishing: it also stores the what's-new version, as going through to
        // the end does.
        QVERIFY(main.preferences->stringValue(RootState::kWhatsNewSeenVersionKey));
        QVERIFY(QTest::qWaitFor([&] { return !main.opened(QStringLiteral("onboardingSheet")); }, TestHelpers::kSettleTimeoutMs));
        // Counted again at the very end, since the wait above stopped at the first pass and would
        // not have noticed a second one coming later, for instance as the tour closed.
        QCOMPARE(main.log.count(QStringLiteral("sync.runConsentPass")), 1);
    }

    // Declining signs out and stores nothing; the next sign-in brings the sheet back.
    void declinedConsentReturnsAtTheNextSignIn()
    {
        MainWindow main;
        QVERIFY(main.start());
        QVERIFY(QTest::qWaitFor([&] { return main.opened(QStringLiteral("consentSheet")); }, TestHelpers::kSettleTimeoutMs));
        QQuickItem *decline = main.item(QStringLiteral("declineButton"));
        QVERIFY(decline);
        QTest::mouseClick(main.window, Qt::LeftButton, {}, QuickItems::centreOf(decline));
        QCOMPARE(main.log.count(QStringLiteral("auth.logout")), 1);
        QVERIFY(!main.preferences->contains(RootState::kDataConsentKey));
        QVERIFY(QTest::qWaitFor([&] { return !main.opened(QStringLiteral("consentSheet")); }, TestHelpers::kSettleTimeoutMs));
        // The same session text as before. Declining left no consent key, so signing in makes the
        // question due again.
        main.auth.setState(AuthState::loggedIn(QStringLiteral("test-session")));
        QVERIFY(QTest::qWaitFor([&] { return main.opened(QStringLiteral("consentSheet")); }, TestHelpers::kSettleTimeoutMs));
    }

    void consentScreenshots_data() { screenshotLanguages(); }
    void consentScreenshots()
    {
        QFETCH(QString, language);
        TestHelpers::L10nScope scope(AppLanguages::fromCode(language));
        for (const auto appearance : {VelorAppearance::light, VelorAppearance::dark}) {
            // Set before the scene is built, so its first frame already has the colours of this
            // appearance; cleanup() takes the override back.
            AppAppearance::shared().setOverride(appearance);
            Scene scene;
            QVERIFY(scene.load(R"(
import QtQuick
import Velor
Window { width: 560; height: 560; DataConsentView { anchors.fill: parent } }
)"));
            // The buttons stay in sight below the scrolling cards.
            QQuickItem *agree = scene.item(QStringLiteral("agreeButton"));
            QVERIFY(agree);
            // The button's lower edge in scene coordinates, against the window's height of 560.
            QVERIFY(agree->mapToScene(QPointF(0, agree->height())).y() <= 560);
            QCOMPARE(findItems(scene.window->contentItem(), QStringLiteral("consentCard")).size(), 3);
            // At its own size the whole text is in sight: the privacy line is not cut by the answers.
            auto *flick = scene.item(QStringLiteral("consentScroll"))->property("contentItem").value<QQuickItem *>();
            // The Flickable inside the scroll view. Content no taller than the view means there is
            // nothing to scroll; the heights are read after settling, since wrapped text gets its
            // height in the layout.
            QVERIFY(flick);
            scene.settle();
            QVERIFY2(flick->property("contentHeight").toDouble() <= flick->height(),
                     qPrintable(QStringLiteral("%1 > %2").arg(flick->property("contentHeight").toDouble()).arg(flick->height())));
            scene.save(QStringLiteral("consent-%1-%2").arg(language, appearanceName(appearance)));
        }
    }

    // The privacy policy that did not open: its notice shows where the user clicked, in sight
    // without scrolling (the sheet scrolls it into view above the answers), in a colour read at
    // 4.5:1 or more against the sheet in both appearances. Screenshots of each.
    void consentLinkNoticeIsInSightAndReadable_data() { screenshotLanguages(); }
    void consentLinkNoticeIsInSightAndReadable()
    {
        QFETCH(QString, language);
        TestHelpers::L10nScope scope(AppLanguages::fromCode(language));
        for (const auto appearance : {VelorAppearance::light, VelorAppearance::dark}) {
            AppAppearance::shared().setOverride(appearance);
            RecordingUrlOpenerScope opener;
            // Has to be set before the click: the failed opening is what brings up the notice.
            opener.opener.succeeds = false;
            Scene scene;
            QVERIFY(scene.load(R"(
import QtQuick
import Velor
Window { width: 560; height: 560; DataConsentView { anchors.fill: parent } }
)"));
            scene.settle();
            scene.click(scene.item(QStringLiteral("privacyLink")));
            QQuickItem *notice = scene.item(QStringLiteral("linkFailureNotice"));
            QVERIFY(notice);
            QVERIFY(QTest::qWaitFor([&] { return notice->isVisible() && notice->height() > 0; }, TestHelpers::kSettleTimeoutMs));
            QQuickItem *scroll = scene.item(QStringLiteral("consentScroll"));
            QQuickItem *agree = scene.item(QStringLiteral("agreeButton"));
            const auto sceneRect = [](QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
            // Scrolled into sight: wholly within the scrolling area, above the answers.
            QRectF shown;
            QVERIFY2(QTest::qWaitFor([&] {
                         // Settles on each try, because the sheet is still laying out and
                         // scrolling while this polls; a rectangle measured too early would be an
                         // old place.
                         scene.settle();
                         shown = sceneRect(notice);
                         return sceneRect(scroll).contains(shown) && shown.bottom() <= sceneRect(agree).top();
                     }, TestHelpers::kSettleTimeoutMs),
                     qPrintable(QStringLiteral("the notice at %1..%2, the answers from %3").arg(shown.top()).arg(shown.bottom()).arg(sceneRect(agree).top())));
            const QImage image = scene.window->grabWindow();
            // Measures the drawn pixels, so opacity and the real background count, not just the
            // colours named in the QML. The rectangle is widened to whole pixels first. 4.5:1 is
            // the WCAG AA minimum for normal-sized text.
            const MenuContrast::Reading reading = MenuContrast::read(image, shown.toAlignedRect());
            QVERIFY2(reading.ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3:1").arg(reading.ink.name(), reading.background.name()).arg(reading.ratio)));
            scene.save(QStringLiteral("consent-link-notice-%1-%2").arg(language, appearanceName(appearance)));
            // The link opener is shared by the whole process, so without this the notice would
            // still be up when the next appearance's scene is built.
            LinkOpener::shared().dismiss(QStringLiteral("onboarding"));
        }
    }

    // Every page of the tour in order, with the marks, the skip button on the welcome page only,
    // and the practice states; then the marks with the ask features off.
    void tourPages_data() { screenshotLanguages(); }
    void tourPages()
    {
        QFETCH(QString, language);
        TestHelpers::L10nScope scope(AppLanguages::fromCode(language));
        // Needed although this test is about the tour: step 1 is the permission page, which would
        // otherwise read the real desktop. Declared outside the loop so that it outlives each
        // scene.
        const FakePermissions permissions;
        for (const auto appearance : {VelorAppearance::light, VelorAppearance::dark}) {
            AppAppearance::shared().setOverride(appearance);
            const QString tail = QStringLiteral("-%1-%2").arg(language, appearanceName(appearance));
            ScriptedTriggerSession session;
            FakeStatsStore stats;
            Scene scene;
            QVERIFY(scene.load(kTourScene, {{QStringLiteral("session"), QVariant::fromValue<QObject *>(&session)},
                                            {QStringLiteral("stats"), QVariant::fromValue<QObject *>(&stats)}}));
            // The tour's own model, which holds the current step. The practice pages have another
            // object under the same property name, read through page().
            auto *model = scene.item(QStringLiteral("tour"))->property("model").value<OnboardingModel *>();
            QVERIFY(model);
            const auto marks = [&] { return findItems(scene.window->contentItem(), QStringLiteral("progressMark")); };
            // Goes through the loader each time, as each step brings a new page and the previous
            // item does not survive it.
            const auto page = [&] { return scene.item(QStringLiteral("tourPage"))->property("item").value<QQuickItem *>(); };

            QCOMPARE(marks().size(), 9);
            QVERIFY(isShown(scene.item(QStringLiteral("skipTourButton"))));
            scene.save(QStringLiteral("tour-welcome") + tail);
            // Searched within the page: the welcome page and the closing page each have a button
            // of this name.
            scene.click(findItem(page(), QStringLiteral("startButton")));
            QCOMPARE(model->step(), 1);
            QVERIFY(!isShown(scene.item(QStringLiteral("skipTourButton"))));
            scene.save(QStringLiteral("tour-permissions") + tail);
            scene.click(findItem(page(), QStringLiteral("continueButton")));
            QCOMPARE(model->step(), 2);
            // The current step's mark is 20 wide and the others 7. Index 2 is dictate, index 1 the
            // step just left, so this sees one mark grow and the other shrink; the widths are
            // waited for because they need not change in the same moment as the step.
            QVERIFY(QTest::qWaitFor([&] { return marks().at(2)->width() == 20.0 && marks().at(1)->width() == 7.0; }, TestHelpers::kSettleTimeoutMs));

            // Dictate: waiting, corrected by a translate round, armed, solved.
            auto *practice = page()->property("model").value<PracticeStepModel *>();
            QVERIFY(practice);
            QQuickItem *next = findItem(page(), QStringLiteral("nextButton"));
            QVERIFY(next && !next->isEnabled());
            scene.save(QStringLiteral("practice-dictate-waiting") + tail);
            // The wrong round comes first, so the hint shows; the dictate round after it clears
            // the hint and arms the step, and only then does text count.
            session.start(QStringLiteral("translate"));
            QCOMPARE(practice->phase(), QStringLiteral("corrected"));
            scene.save(QStringLiteral("practice-dictate-corrected") + tail);
            session.start(QStringLiteral("dictate"));
            QQuickItem *editor = findItem(page(), QStringLiteral("practiceEditor"));
            QVERIFY(editor);
            // Written into the editor and not into the model, which also tests that the editor's
            // text reaches the model. The wording is there for the screenshot; a non-empty text is
            // enough once the step is armed.
            editor->setProperty("text", L10n::format(QStringLiteral("我大概十分钟后到")));
            QCOMPARE(practice->phase(), QStringLiteral("solved"));
            QVERIFY(next->isEnabled());
            // The border is an object of its own behind a grouped property, so the colour is read
            // in two steps.
            QCOMPARE(findItem(page(), QStringLiteral("editorFrame"))->property("border").value<QObject *>()->property("color").value<QColor>(),
                     QColor(QStringLiteral("#34C759")));
            QCOMPARE(findItem(page(), QStringLiteral("statusText"))->property("text").toString(), practice->celebrate());
            scene.save(QStringLiteral("practice-dictate-solved") + tail);
            scene.click(next);
            QCOMPARE(model->step(), 3);

            // Three skips, from step 3 over 4 and 5 to 6. Each screenshot is taken before its page
            // is skipped.
            for (const char *name : {"ask", "translate", "write"}) {
                scene.save(QStringLiteral("practice-%1").arg(QLatin1String(name)) + tail);
                scene.click(findItem(page(), QStringLiteral("skipStepButton")));
            }
            QCOMPARE(model->step(), 6);
            scene.save(QStringLiteral("practice-reply") + tail);
            scene.click(findItem(page(), QStringLiteral("copyButton")));
            QVERIFY(page()->property("model").value<PracticeStepModel *>()->copied());
            scene.save(QStringLiteral("practice-reply-copied") + tail);
            scene.click(findItem(page(), QStringLiteral("skipStepButton")));
            QCOMPARE(model->step(), 7);
            scene.save(QStringLiteral("tour-intro") + tail);
            scene.click(findItem(page(), QStringLiteral("nextButton")));
            QCOMPARE(model->step(), 8);
            scene.save(QStringLiteral("tour-finish") + tail);
            // Reaching the closing page does not end the tour; pressing its start button does.
            QCOMPARE(scene.window->property("finishes").toInt(), 0);
            // The start button at the end of the scrolling page.
            auto *flick = findItem(page(), QStringLiteral("finishScroll"))->property("contentItem").value<QQuickItem *>();
            QVERIFY(flick);
            // Scrolls to the very end so that the click meets the button. The maximum with 0
            // covers a page shorter than the view, where the difference would be negative and drag
            // the content down.
            flick->setProperty("contentY", std::max(0.0, flick->property("contentHeight").toDouble() - flick->height()));
            scene.settle();
            scene.click(findItem(page(), QStringLiteral("startButton")));
            QCOMPARE(scene.window->property("finishes").toInt(), 1);

            // The marks follow a new account record at once.
            stats.publish(featuresOff({QStringLiteral("sayIt"), QStringLiteral("voiceAgent")}));
            scene.settle();
            QCOMPARE(marks().size(), 5);
            scene.save(QStringLiteral("tour-marks-features-off") + tail);
        }
    }

    // A window low on the screen rises as a practice step shows, as far as the capsule and its tip
    // reach above the screen's bottom: they cover none of the step's buttons while the user speaks.
    void aLowWindowRisesClearOfTheHUD()
    {
        FakeFloatingPanelSystem system;
        // Full size and usable area: the bottom 40 px are taken, so 860 is the edge the HUD is
        // measured from.
        system.screenList = {{QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 860)}};
        ScriptedTriggerSession session;
        FakeStatsStore stats;
        Scene scene;
        QVERIFY(scene.load(kTourScene, {{QStringLiteral("session"), QVariant::fromValue<QObject *>(&session)},
                                        {QStringLiteral("stats"), QVariant::fromValue<QObject *>(&stats)}}));
        // Puts the window's lower edge exactly on 860; at its height of 600 the top is at 260.
        scene.window->setPosition(200, 860 - scene.window->height());
        auto *model = scene.item(QStringLiteral("tour"))->property("model").value<OnboardingModel *>();
        model->show(2);
        // y grows downwards, so the HUD's upper edge is 860 less its reach, and "clear of it"
        // means a smaller or equal y.
        const int hudTop = 860 - HUDNoticeRules::reachAboveVisibleBottom();
        const auto buttonsBottom = [&] {
            QQuickItem *buttons = scene.item(QStringLiteral("stepButtons"));
            // Until the step's page is there, a value far below the screen keeps the wait going; 0
            // would look like buttons already clear.
            return buttons ? scene.window->mapToGlobal(buttons->mapToScene(QPointF(0, buttons->height())).toPoint()).y() : 10'000;
        };
        QVERIFY2(TestHelpers::waitForAnswer(buttonsBottom, [&](int bottom) { return bottom <= hudTop; }) <= hudTop,
                 qPrintable(QStringLiteral("buttons end at %1, the HUD starts at %2").arg(buttonsBottom()).arg(hudTop)));
        // Rising must not push the window's top off the screen.
        QVERIFY(scene.window->y() >= 0);
        // A window already clear stays where it is.
        const QPoint placed = scene.window->position();
        model->show(3);
        // Waits for the page of step 3 and then handles pending events, so that a move the new
        // page might cause has its chance before the positions are compared.
        QVERIFY(TestHelpers::waitForValue([&] { return scene.item(QStringLiteral("stepButtons")) != nullptr; }, true));
        TestHelpers::processEvents();
        QCOMPARE(scene.window->position(), placed);
    }

    // Arriving again at a step builds its page afresh: a solved step is unsolved on the next visit.
    void everyArrivalBuildsAFreshPage()
    {
        ScriptedTriggerSession session;
        FakeStatsStore stats;
        Scene scene;
        QVERIFY(scene.load(kTourScene, {{QStringLiteral("session"), QVariant::fromValue<QObject *>(&session)},
                                        {QStringLiteral("stats"), QVariant::fromValue<QObject *>(&stats)}}));
        auto *model = scene.item(QStringLiteral("tour"))->property("model").value<OnboardingModel *>();
        const auto practice = [&] {
            // Fetched through the loader on each call, since the practice model goes with its
            // page.
            return scene.item(QStringLiteral("tourPage"))->property("item").value<QQuickItem *>()->property("model").value<PracticeStepModel *>();
        };
        model->show(2);
        session.start(QStringLiteral("dictate"));
        practice()->setText(QStringLiteral("x"));
        QVERIFY(practice()->succeeded());
        model->show(3);
        // The session has not been reset and still remembers the dictate round from before. The
        // new page must not take that round as its own: it starts unsolved and with an empty
        // editor.
        model->show(2);
        QVERIFY(!practice()->succeeded());
        QCOMPARE(practice()->text(), QString());
        // The editor holds the keyboard focus on arrival.
        QQuickItem *editor = findItem(scene.window->contentItem(), QStringLiteral("practiceEditor"));
        QVERIFY(QTest::qWaitFor([&] { return editor->hasActiveFocus(); }, TestHelpers::kSettleTimeoutMs));
    }

    // The tour with the keyboard: each page's own button takes the focus as it comes (the welcome
    // page's 开始体验, with 跳过 a Tab away); Tab leaves the practice editor for the page's
    // buttons without typing a tab; going back a step from a practice page brings the permission
    // page, and from the welcome page skips; the closing page's 开始用吧 takes the focus scrolled
    // into sight, its texts read by a screen reader.
    void theTourWithTheKeyboard()
    {
        ScriptedTriggerSession session;
        FakeStatsStore stats;
        Scene scene;
        QVERIFY(scene.load(kTourScene, {{QStringLiteral("session"), QVariant::fromValue<QObject *>(&session)},
                                        {QStringLiteral("stats"), QVariant::fromValue<QObject *>(&stats)}}));
        scene.window->requestActivate();
        // Keyboard focus is given to items of the active window, so without this the names below
        // might never come.
        QVERIFY(QTest::qWaitForWindowActive(scene.window.get()));
        QQuickItem *tour = scene.item(QStringLiteral("tour"));
        auto *model = tour->property("model").value<OnboardingModel *>();
        // Empty when nothing has the focus, so it can be polled from the start. The name does not
        // tell the welcome page's startButton from the closing page's; the step shown just before
        // does.
        const auto focusedName = [&] {
            QQuickItem *focused = scene.window->activeFocusItem();
            return focused ? focused->objectName() : QString();
        };
        // A page takes the focus some time after it is shown, so these checks are retried. What a
        // key press moves is compared at once.
        QTRY_COMPARE_WITH_TIMEOUT(focusedName(), QStringLiteral("startButton"), TestHelpers::kSettleTimeoutMs);
        QTest::keyClick(scene.window.get(), Qt::Key_Tab);
        QCOMPARE(focusedName(), QStringLiteral("skipTourButton"));

        model->show(2);
        QTRY_COMPARE_WITH_TIMEOUT(focusedName(), QStringLiteral("practiceEditor"), TestHelpers::kSettleTimeoutMs);
        // Remembered before the Tab, because afterwards the active item is the button. The
        // editor's text, still empty, then shows that no tab character was typed.
        QQuickItem *editor = scene.window->activeFocusItem();
        QTest::keyClick(scene.window.get(), Qt::Key_Tab);
        QCOMPARE(focusedName(), QStringLiteral("skipStepButton"));
        QCOMPARE(editor->property("text").toString(), QString());
        // stepBack is a method of the QML item and is called by name; invokeMethod returns false
        // if it does not exist, so a renamed method fails here.
        QVERIFY(QMetaObject::invokeMethod(tour, "stepBack"));
        QCOMPARE(model->step(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(focusedName(), QStringLiteral("continueButton"), TestHelpers::kSettleTimeoutMs);

        model->show(8);
        QTRY_COMPARE_WITH_TIMEOUT(focusedName(), QStringLiteral("startButton"), TestHelpers::kSettleTimeoutMs);
        QQuickItem *start = scene.window->activeFocusItem();
        QQuickItem *scroll = scene.item(QStringLiteral("finishScroll"));
        // The macro evaluates its expression anew on each try, so the measuring stands in a lambda
        // called on the spot. The place is taken in the scroll view's coordinates: in sight means
        // between 0 and the view's height.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QRectF place = start->mapRectToItem(scroll, QRectF(0, 0, start->width(), start->height()));
                return place.top() >= 0 && place.bottom() <= scroll->height();
            }(),
            TestHelpers::kSettleTimeoutMs);
        // Turns accessibility on as a connected screen reader would. The guard turns it off again
        // on any way out, including a failed check, so the following tests run without it.
        QAccessible::setActive(true);
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        QStringList texts;
        // Walks the accessible tree depth first and collects the names of the static texts. A
        // std::function because the lambda calls itself; a null node can come from the query or
        // from child() and ends that branch.
        const std::function<void(QAccessibleInterface *)> collect = [&](QAccessibleInterface *node) {
            if (!node)
                return;
            if (node->role() == QAccessible::StaticText)
                texts << node->text(QAccessible::Name);
            for (int i = 0; i < node->childCount(); ++i)
                collect(node->child(i));
        };
        collect(QAccessible::queryAccessibleInterface(scene.window.get()));
        // These are the keys of the translations; each is looked up in the current language and
        // must match an accessible name as a whole, not as a part of one.
        for (const char *text : {"学会了，开口就行", "还能这样用:", "说话比打字快 4 倍，每周帮你省下约 6 小时。"})
            QVERIFY2(texts.contains(L10n::format(QString::fromUtf8(text))), text);

        // Back to the welcome page and back once more: the tour ends, as 跳过 ends it.
        model->show(0);
        QVERIFY(QMetaObject::invokeMethod(tour, "stepBack"));
        // The closing page's button had the focus but was never pressed, so this one finish comes
        // from stepping back off the welcome page.
        QCOMPARE(scene.window->property("finishes").toInt(), 1);
    }

    // The closing page leaves out what each switch turns off, without gaps, and lays a shortcut
    // row out on two lines when one does not fit.
    void finishPage_data()
    {
        QTest::addColumn<QStringList>("off");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        const QStringList all{"dictateRow", "askRow", "translateRow", "voiceAgentRow", "replyRow", "examplesBox",
                              "phrasesCapability", "knowledgeCapability", "imageCapability"};
        QTest::newRow("nothing off") << QStringList{} << all << QStringList{};
        // sayIt takes away the most: besides its two rows also the examples box and the image
        // capability. The single-switch rows below name a few items each; what they leave out is
        // not checked there.
        QTest::newRow("sayIt off") << QStringList{"sayIt"}
                                   << QStringList{"dictateRow", "translateRow", "voiceAgentRow", "phrasesCapability", "knowledgeCapability"}
                                   << QStringList{"askRow", "replyRow", "examplesBox", "imageCapability"};
        QTest::newRow("translation off") << QStringList{"translation"} << QStringList{"askRow", "voiceAgentRow"} << QStringList{"translateRow"};
        QTest::newRow("voiceAgent off") << QStringList{"voiceAgent"} << QStringList{"translateRow"} << QStringList{"voiceAgentRow"};
        QTest::newRow("knowledgeBase off") << QStringList{"knowledgeBase"} << QStringList{"imageCapability"} << QStringList{"knowledgeCapability"};
        // What remains with everything off depends on no switch: the dictate row and the phrases.
        QTest::newRow("all off") << QStringList{"sayIt", "translation", "voiceAgent", "knowledgeBase"}
                                 << QStringList{"dictateRow", "phrasesCapability"}
                                 << QStringList{"askRow", "translateRow", "voiceAgentRow", "replyRow", "examplesBox", "knowledgeCapability", "imageCapability"};
    }
    void finishPage()
    {
        QFETCH(QStringList, off);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        FakeStatsStore stats;
        stats.publish(featuresOff(off));
        OnboardingModel model;
        model.setStatsStore(&stats);
        Scene scene;
        // The visibility is worked out once from the published record and handed over as a value,
        // so the record has to be published before this.
        QVERIFY(scene.load(kFinishScene, {{QStringLiteral("shown"), model.finishVisibility()}}));
        scene.settle();
        for (const QString &name : shown)
            QVERIFY2(isShown(scene.item(name)), qPrintable(name));
        for (const QString &name : hidden)
            QVERIFY2(!isShown(scene.item(name)), qPrintable(name));
        // No gap: the visible rows of the summary follow each other 10 px apart.
        QQuickItem *summary = scene.item(QStringLiteral("shortcutSummary"));
        // -1 stands for "no visible row yet", so the first one is not compared. After that each
        // row must start 10 below the last: one at 0 with a height of 30 puts the next at 40, even
        // if a hidden row lies between them.
        double bottom = -1;
        for (QQuickItem *row : summary->childItems()) {
            if (!row->isVisible())
                continue;
            if (bottom >= 0)
                QCOMPARE(row->y(), bottom + 10);
            bottom = row->y() + row->height();
        }
    }

    void finishPageWideAndNarrow_data() { screenshotLanguages(); }
    void finishPageWideAndNarrow()
    {
        QFETCH(QString, language);
        TestHelpers::L10nScope scope(AppLanguages::fromCode(language));
        for (const auto appearance : {VelorAppearance::light, VelorAppearance::dark}) {
            AppAppearance::shared().setOverride(appearance);
            Scene scene;
            // A model without a stats store has no account record, so no switch is off and all the
            // rows are there. It is needed only for this value and may go at once.
            QVERIFY(scene.load(kFinishScene, {{QStringLiteral("shown"), OnboardingModel().finishVisibility()}}));
            QQuickItem *reply = scene.item(QStringLiteral("replyRow"));
            QQuickItem *dictate = scene.item(QStringLiteral("dictateRow"));
            QVERIFY(reply && dictate);
            scene.settle();
            QVERIFY(dictate->property("oneLine").toBool());
            QVERIFY(scene.item(QStringLiteral("translateRow"))->property("oneLine").toBool());
            // No key cap is cut: a long one wraps inside the summary.
            const auto capsFit = [&] {
                QQuickItem *summary = scene.item(QStringLiteral("shortcutSummary"));
                for (QQuickItem *cap : findItems(summary, QStringLiteral("keycapText"))) {
                    const bool tooWide = cap->implicitWidth() > cap->width() + 0.5 && cap->property("lineCount").toInt() < 2;
                    if (cap->property("truncated").toBool() || tooWide
                        || cap->mapToItem(summary, QPointF(cap->width(), 0)).x() > summary->width())
                        return false;
                }
                return true;
            };
            QVERIFY(capsFit());
            scene.save(QStringLiteral("finish-wide-%1-%2").arg(language, appearanceName(appearance)));
            // A width at which the reply row has to break in two while the shorter dictate row
            // still fits, so one picture shows both layouts.
            scene.window->resize(300, 560);
            scene.settle();
            QVERIFY(!reply->property("oneLine").toBool());
            QVERIFY(dictate->property("oneLine").toBool());
            QVERIFY(capsFit());
            // Taller than the window: the page scrolls.
            auto *flick = scene.item(QStringLiteral("finishScroll"))->property("contentItem").value<QQuickItem *>();
            QVERIFY(flick && flick->property("contentHeight").toDouble() > 560);
            scene.save(QStringLiteral("finish-narrow-%1-%2").arg(language, appearanceName(appearance)));
        }
    }

    // What the page says for each state of this desktop: the microphone the sound server offers
    // (or why there is none) and the accessibility layer (on, switched on by Velor, off with the
    // button that switches it on, or no service at all); with nothing missing it says so and its
    // button reads "下一步". Screenshots of each, light and dark, in both languages.
    void permissionPageStates_data()
    {
        // Passed as a number and cast back in the test, so the enum need not be registered as a
        // metatype for the data table.
        QTest::addColumn<int>("sound");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("requestedBefore");
        QTest::addColumn<QString>("microphone");
        QTest::addColumn<QString>("layer");
        QTest::addColumn<QString>("shot");
        const int mic = int(Sound::microphone);
        QTest::newRow("nothing missing") << mic << true << true << false << "ready" << "on" << "ready";
        // Differs from the row above only in the earlier request: that the layer is on reads the
        // same, and the request is what makes it "switchedOn" instead of "on".
        QTest::newRow("switched on by Velor") << mic << true << true << true << "ready" << "switchedOn" << "switched-on";
        QTest::newRow("layer off") << mic << true << false << false << "ready" << "off" << "layer-off";
        QTest::newRow("no accessibility service") << mic << false << false << false << "ready" << "missing" << "no-atspi";
        QTest::newRow("no microphone") << int(Sound::noMicrophone) << true << true << false << "none" << "on" << "no-microphone";
        QTest::newRow("no sound server") << int(Sound::noServer) << true << false << false << "noServer" << "off" << "no-sound-server";
    }

    void permissionPageStates()
    {
        QFETCH(int, sound);
        QFETCH(bool, available);
        QFETCH(bool, trusted);
        QFETCH(bool, requestedBefore);
        QFETCH(QString, microphone);
        QFETCH(QString, layer);
        QFETCH(QString, shot);
        // Puts the page's polling on the fake clock. Nobody advances it in this test, so what is
        // shown comes from the reading at construction and can't change between two checks.
        FakeTimeScope time;
        FakePermissions permissions;
        permissions.audio.setDevices(devicesOf(Sound(sound)));
        permissions.trust.available = available;
        permissions.trust.trusted = trusted;
        if (requestedBefore)
            permissions.trust.requestTrust(); // as the application does when its window first shows
        for (const QString &language : {QStringLiteral("zh-Hans"), QStringLiteral("en")}) {
            TestHelpers::L10nScope scope(AppLanguages::fromCode(language));
            for (const auto appearance : {VelorAppearance::light, VelorAppearance::dark}) {
                AppAppearance::shared().setOverride(appearance);
                // A new scene for each language and appearance, so the count of `readies` starts
                // from 0 each time.
                Scene scene;
                QVERIFY(scene.load(kPermissionScene));
                auto *model = scene.window->findChild<OnboardingPermissionModel *>(QStringLiteral("permissionModel"));
                QVERIFY(model);
                QCOMPARE(model->microphoneState(), microphone);
                QCOMPARE(model->accessibilityState(), layer);
                QQuickItem *micRow = scene.item(QStringLiteral("microphoneRow"));
                QQuickItem *axRow = scene.item(QStringLiteral("accessibilityRow"));
                const bool micReady = microphone == QLatin1String("ready");
                const bool layerReady = layer == QLatin1String("on") || layer == QLatin1String("switchedOn");
                QCOMPARE(isShown(findItem(micRow, QStringLiteral("grantedLabel"))), micReady);
                QCOMPARE(isShown(findItem(axRow, QStringLiteral("grantedLabel"))), layerReady);
                // Nothing on the page gives a microphone; the layer's button is there while it is off.
                QVERIFY(!isShown(findItem(micRow, QStringLiteral("requestButton"))));
                QCOMPARE(isShown(findItem(axRow, QStringLiteral("requestButton"))), layer == QLatin1String("off"));
                const QString micDetail = findItem(micRow, QStringLiteral("detailLabel"))->property("text").toString();
                // A working microphone shows its device name as it is, untranslated; otherwise the
                // line gives the reason, and the two reasons have different texts.
                QCOMPARE(micDetail, micReady ? QStringLiteral("Built-in Audio Analog Stereo")
                                             : L10n::format(OnboardingPermissionModel::detailKey(
                                                   microphone == QLatin1String("none") ? OnboardingPermissionModel::Microphone::none
                                                                                       : OnboardingPermissionModel::Microphone::noServer)));
                QCOMPARE(findItem(axRow, QStringLiteral("detailLabel"))->property("text").toString(), model->accessibilityDetail());
                // The plain "on" state has nothing to explain; the others each come with a
                // sentence.
                QCOMPARE(model->accessibilityDetail().isEmpty(), layer == QLatin1String("on"));
                // Both rows must be ready. The label, the button's text and its prominent look all
                // hang on this one condition.
                const bool all = micReady && layerReady;
                QCOMPARE(isShown(scene.item(QStringLiteral("allReadyLabel"))), all);
                QQuickItem *button = scene.item(QStringLiteral("continueButton"));
                QCOMPARE(textOf(button), all ? L10n::format(QStringLiteral("下一步")) : L10n::format(QStringLiteral("先跳过")));
                QCOMPARE(button->property("prominent").toBool(), all);
                scene.save(QStringLiteral("permissions-%1-%2-%3").arg(shot, language, appearanceName(appearance)));
                // Either button continues.
                scene.click(button);
                QCOMPARE(scene.window->property("readies").toInt(), 1);
            }
        }
        // The page's button was never pressed.
        QCOMPARE(permissions.trust.requests.load(), requestedBefore ? 1 : 0);
    }

    // On the fake clock: the button asks for the layer; a reading after the request that still
    // finds it off says how to switch it on by hand (and keeps the button); once on, the next
    // 1.2 s tick shows it switched on by Velor and the page can go on. A microphone unplugged meanwhile
    // shows at the next tick.
    void permissionPagePolls()
    {
        FakeTimeScope time;
        FakePermissions permissions;
        FakeAccessibilityTrust &trust = permissions.trust;
        Scene scene;
        QVERIFY(scene.load(kPermissionScene));
        auto *model = scene.window->findChild<OnboardingPermissionModel *>(QStringLiteral("permissionModel"));
        QQuickItem *axRow = scene.item(QStringLiteral("accessibilityRow"));
        QQuickItem *button = scene.item(QStringLiteral("continueButton"));
        QVERIFY(model && axRow && button);
        // Looked up at each use, since the button comes and goes with the state.
        const auto axRequest = [&] { return findItem(axRow, QStringLiteral("requestButton")); };
        // The double starts with the service there and the layer off, unlike in the tests that set
        // `trusted`.
        QCOMPARE(model->accessibilityState(), QStringLiteral("off"));
        QVERIFY(isShown(axRequest()));
        QCOMPARE(textOf(button), L10n::format(QStringLiteral("先跳过")));

        scene.click(axRequest());
        QCOMPARE(trust.requests.load(), 1);
        // One full polling interval. The press alone does not decide anything: it is the next
        // reading, still off after a request, that turns "off" into "refused".
        time.advance(1200ms);
        QCOMPARE(TestHelpers::waitForValue([&] { return model->accessibilityState(); }, QStringLiteral("refused")),
                 QStringLiteral("refused"));
        QCOMPARE(model->accessibilityDetail(), L10n::format(OnboardingPermissionModel::detailKey(OnboardingPermissionModel::Layer::refused)));
        QVERIFY(isShown(axRequest()));
        scene.save(QStringLiteral("permissions-refused-zh-Hans-light"));

        trust.trusted = true;
        // Together with the 100 ms below this is one interval of 1200 ms counted from the last
        // tick, which shows that the change is noticed by the tick and not earlier.
        time.advance(1100ms);
        TestHelpers::processEvents();
        QCOMPARE(model->accessibilityState(), QStringLiteral("refused")); // no tick yet
        time.advance(100ms);
        // Not plain "on", because the request came from this page.
        QCOMPARE(TestHelpers::waitForValue([&] { return model->accessibilityState(); }, QStringLiteral("switchedOn")),
                 QStringLiteral("switchedOn"));
        QVERIFY(axRow->property("granted").toBool());
        QVERIFY(!isShown(axRequest()));
        QCOMPARE(textOf(button), L10n::format(QStringLiteral("下一步")));
        QVERIFY(button->property("prominent").toBool());

        // The layer stays on; the missing microphone alone is enough to bring the button back to
        // 先跳过, which still goes on.
        permissions.audio.setDevices(devicesOf(Sound::noMicrophone));
        time.advance(1200ms);
        QCOMPARE(TestHelpers::waitForValue([&] { return model->microphoneState(); }, QStringLiteral("none")), QStringLiteral("none"));
        QCOMPARE(textOf(button), L10n::format(QStringLiteral("先跳过")));
        scene.click(button);
        QCOMPARE(scene.window->property("readies").toInt(), 1);
    }

    // A page built with everything there shows it from its first frame, without a tick.
    void permissionPageReadsAtConstruction()
    {
        FakeTimeScope time;
        FakePermissions permissions;
        permissions.trust.trusted = true;
        // Built without any QML, and the fake clock stands still, so these answers can only come
        // from the constructor's reading.
        OnboardingPermissionModel model;
        QVERIFY(model.allReady());
        QCOMPARE(model.microphoneName(), QStringLiteral("Built-in Audio Analog Stereo"));
        permissions.audio.setDevices(devicesOf(Sound::noServer));
        // A second model, since the first keeps its reading until its next tick. The two halves
        // are judged apart: the layer is still ready without a sound server.
        OnboardingPermissionModel later;
        QVERIFY(!later.microphoneReady());
        QCOMPARE(later.microphoneState(), QStringLiteral("noServer"));
        QVERIFY(later.accessibilityReady());
    }

    // Against the accessibility bus's real status: the layer reads off, the page's button switches
    // it on, and the row follows at the next tick as switched on by Velor. A session bus without an
    // accessibility service reads as missing, with nothing to press.
    void accessibilityOnAPrivateBus()
    {
        // The launcher mirrors the switch into GSettings: keep that in memory, off the user's settings.
        const QByteArray previousBackend = qgetenv("GSETTINGS_BACKEND");
        // Set before the bus is built, because a started process takes over the environment of
        // that moment. It is put back right after, as the other tests share this process.
        qputenv("GSETTINGS_BACKEND", "memory");
        PrivateAtspiBus bus;
        // qgetenv gives an empty value both for an unset variable and for one set to nothing;
        // either way it is unset again.
        if (previousBackend.isEmpty())
            qunsetenv("GSETTINGS_BACKEND");
        else
            qputenv("GSETTINGS_BACKEND", previousBackend);
        if (!bus.isRunning())
            QSKIP("at-spi-bus-launcher is not available");
        // A connection of its own to the private bus's address, so the switch that gets pressed is
        // that bus's and not the one of the desktop running the test.
        QDBusConnection session = QDBusConnection::connectToBus(bus.sessionAddress(), QStringLiteral("onboarding-atspi"));
        // Guards and locals end in reverse order: the scene goes first, then the shared pointer is
        // cleared, then the trust is destroyed, and only then is this connection closed, followed
        // by the bus.
        const auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("onboarding-atspi")); });
        AtspiAccessibilityTrust trust(session);
        // The test needs to see the layer go from off to on; if it is already on there is nothing
        // to watch.
        if (trust.isTrusted())
            QSKIP("the private bus starts with accessibility on");
        QCOMPARE(trust.layer(), AccessibilityLayer::off);
        OnboardingPermissionModel::setSharedTrust(&trust);
        const auto restoreTrust = qScopeGuard([] { OnboardingPermissionModel::setSharedTrust(nullptr); });
        FakeTimeScope time;
        Scene scene;
        // No audio double is installed here, so only the accessibility row is checked.
        QVERIFY(scene.load(kPermissionScene));
        auto *model = scene.window->findChild<OnboardingPermissionModel *>(QStringLiteral("permissionModel"));
        QQuickItem *axRow = scene.item(QStringLiteral("accessibilityRow"));
        QCOMPARE(model->accessibilityState(), QStringLiteral("off"));
        scene.click(findItem(axRow, QStringLiteral("requestButton")));
        // The bus answers in real time, so this is waited for. The page, in contrast, learns of it
        // at its next tick on the fake clock, which is advanced afterwards.
        QVERIFY(TestHelpers::waitForValue([&] { return trust.isTrusted(); }, true));
        // The trust remembers that it was asked, and this is what lets the page say "switchedOn".
        QVERIFY(trust.hasRequestedTrust());
        time.advance(1200ms);
        QCOMPARE(TestHelpers::waitForValue([&] { return model->accessibilityState(); }, QStringLiteral("switchedOn")),
                 QStringLiteral("switchedOn"));
        QVERIFY(axRow->property("granted").toBool());

        PrivateDBus bare(false);
        QVERIFY(!bare.address().isEmpty());
        // Connection names are unique within the process: the name used above would return the
        // first connection and not reach this second bus.
        QDBusConnection bareSession = QDBusConnection::connectToBus(bare.address(), QStringLiteral("onboarding-no-atspi"));
        const auto disconnectBare = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("onboarding-no-atspi")); });
        AtspiAccessibilityTrust none(bareSession);
        // "missing" is a state apart from "off": without the service there is nothing to switch
        // on, which is why the page offers a button for "off" alone of the two.
        QCOMPARE(none.layer(), AccessibilityLayer::missing);
        QVERIFY(!none.isTrusted());
    }
};

VELOR_TEST(OnboardingViewsTest)
#include "OnboardingViewsTest.moc"
