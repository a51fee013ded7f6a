/*
 * Renders the update dialog in a real window for each phase of the updater and saves a picture of
 * it, then checks that Return and Escape reach the callbacks behind the dialog's buttons. A test
 * makes a fresh Updater, brings it into a phase through its UpdateUserDriver side, and only then
 * hands it to a Scene, which loads the QML and waits until the sheet is open. The updater is
 * declared before the scene, so the window bound to it goes first. Appearance and bundle version
 * are shared by the whole process and are put back afterwards.
 */
#include "app/AppAppearance.h"
#include "core/BundleInfo.h"
#include "updates/Updater.h"

#include "fakes/ScriptedUpdateFramework.h"
#include "support/L10nScope.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {

// Lies in the build tree. initTestCase makes it, because QImage::save creates no directories and
// would return false.
const QString kFolder = QStringLiteral(VELOR_BINARY_DIR "/screenshots/updates");

// The updater is a required property, so it has to be given as the window is created. Scene::show
// finds the sheet by its objectName.
const QByteArray kScene = R"(
import QtQuick
import Velor
Window {
    id: window
    required property QtObject updater
    width: 560; height: 520
    color: VelorPalette.windowBackground
    UpdateDialogSheet { objectName: "sheet"; updater: window.updater; visible: true }
}
)";

// Only the notes differ between callers. Version 1.4.0 is newer than the 1.3.2 that initTestCase
// gives the running application.
UpdateItem release(const QString &notes)
{
    return scriptedRelease(QStringLiteral("1.4.0"), QStringLiteral("42"), notes);
}

// Puts the updater into one phase through the callbacks the framework sends.
void enter(Updater &updater, const QString &phase)
{
    UpdateUserDriver &driver = updater;
    // A name that matches no branch leaves the updater as it was made, so a phase added to
    // everyPhase needs a branch here too.
    if (phase == QLatin1String("checking"))
        driver.userInitiatedCheckStarted([] {});
    else if (phase == QLatin1String("available"))
        driver.updateFound(release({}), true, [](UpdateChoice) {});
    else if (phase == QLatin1String("available-notes")) {
        // Long notes: everyPhase expects their view to be 180 high with these fourteen entries.
        QString notes = QStringLiteral("<h3>What's new</h3><ul>");
        for (int i = 1; i <= 14; ++i)
            notes += QStringLiteral("<li>Improvement number %1 to dictation, answers and the capsule.</li>").arg(i);
        driver.updateFound(release(notes + QStringLiteral("</ul>")), true, [](UpdateChoice) {});
    } else if (phase == QLatin1String("downloading")) {
        driver.downloadStarted([] {});
    } else if (phase == QLatin1String("downloading-40")) {
        // The length comes before the data, so 40 of 100 bytes can count as 40 %. The plain
        // "downloading" phase stops before any length is known.
        driver.downloadStarted([] {});
        driver.expectedContentLength(100);
        driver.dataReceived(40);
    } else if (phase == QLatin1String("extracting")) {
        driver.extractionStarted();
        driver.extractionProgress(0.6);
    } else if (phase == QLatin1String("ready")) {
        driver.readyToInstall([](UpdateChoice) {});
    } else if (phase == QLatin1String("up-to-date")) {
        driver.noUpdateFound({}, [] {});
    } else if (phase == QLatin1String("failed")) {
        driver.updateError({}, [] {});
    }
}

// The dialog on a window of its own over `updater`, open.
struct Scene {
    // Declared before `created`, so the window made from the engine is destroyed before the engine
    // itself.
    QQmlEngine engine;
    std::unique_ptr<QObject> created;
    // Window and sheet belong to `created`: they are null until show() has found them and are
    // valid only as long as the scene.
    QQuickWindow *window = nullptr;
    QObject *sheet = nullptr;

    // Returns false if the QML does not load, the window is not exposed in time, or the sheet is
    // missing or does not open within 10 seconds. Callers must check it before they use `window`
    // or `sheet`.
    bool show(Updater &updater)
    {
        // Has to come before setData, which resolves `import Velor`.
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(kScene, QUrl(QStringLiteral("qrc:/UpdateDialogScene.qml")));
        // Creation returns null if the component has errors, so the cast below covers a failed
        // load as well as a root that is no window. The updater is passed as a plain QObject
        // pointer, the type the QML property declares.
        created.reset(component.createWithInitialProperties({{"updater", QVariant::fromValue<QObject *>(&updater)}}));
        window = qobject_cast<QQuickWindow *>(created.get());
        if (!window) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            return false;
        sheet = window->findChild<QObject *>(QStringLiteral("sheet"));
        return sheet && QTest::qWaitFor([this] { return sheet->property("opened").toBool(); }, 10000);
    }
};

} // namespace

class UpdateDialogViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Qt takes the graphics API only before the first window is made. The software renderer
        // lets the pictures be taken without a GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QVERIFY(QDir().mkpath(kFolder));
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kShortVersion), QStringLiteral("1.3.2"));
    }
    void cleanupTestCase() { BundleInfo::clearOverrides(); }
    // Runs after each test function, also when a failed check left everyPhase in the middle of its
    // loops with an override set.
    void cleanup() { AppAppearance::shared().setOverride(std::nullopt); }

    // Every phase of the dialog, light and dark, in English and simplified Chinese, for review.
    void everyPhase()
    {
        // Nine phases in two languages and two appearances make 36 pictures.
        const QStringList phases = {"checking", "available", "available-notes", "downloading", "downloading-40",
                                    "extracting", "ready", "up-to-date", "failed"};
        for (const auto language : {AppLanguage::english, AppLanguage::simplifiedChinese}) {
            TestHelpers::L10nScope scope(language);
            for (const auto appearance : {VelorAppearance::light, VelorAppearance::dark}) {
                AppAppearance::shared().setOverride(appearance);
                for (const QString &phase : phases) {
                    // A new updater for each picture, so no phase inherits the state of the one
                    // before.
                    Updater updater{Updater::Services{}};
                    enter(updater, phase);
                    Scene scene;
                    QVERIFY(scene.show(updater));
                    QQuickWindow *window = scene.window;
                    QObject *sheet = scene.sheet;
                    QCOMPARE(sheet->property("width").toReal(), 420.0);
                    if (phase == QLatin1String("available-notes")) {
                        auto *notes = window->findChild<QQuickItem *>(QStringLiteral("updateNotes"));
                        QVERIFY(notes && notes->isVisible());
                        QCOMPARE(notes->height(), 180.0);
                    }
                    const QRectF area(sheet->property("x").toReal(), sheet->property("y").toReal(),
                                      sheet->property("width").toReal(), sheet->property("height").toReal());
                    // Takes the sheet with a margin of 8 on each side: a width of 420 becomes 436.
                    const QImage shot = window->grabWindow().copy(area.adjusted(-8, -8, 8, 8).toAlignedRect());
                    QVERIFY(!shot.isNull());
                    // Phase, appearance and language together make the name unique, as in
                    // "ready-dark-zh-Hans.png", so no picture overwrites another in the same run.
                    const QString name = QStringLiteral("%1-%2-%3.png")
                                             .arg(phase, appearance == VelorAppearance::dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                                  language == AppLanguage::english ? QStringLiteral("en") : QStringLiteral("zh-Hans"));
                    QVERIFY(shot.save(kFolder + QLatin1Char('/') + name));
                }
            }
        }
    }

    // Escape is the dismissing button and Return the confirming one; a phase without buttons
    // binds neither.
    void keysAnswerAsTheButtons_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("answers");
        QTest::newRow("Return installs") << QStringLiteral("available") << int(Qt::Key_Return) << QStringList{QStringLiteral("install")};
        QTest::newRow("Escape postpones") << QStringLiteral("available") << int(Qt::Key_Escape) << QStringList{QStringLiteral("dismiss")};
        QTest::newRow("Escape cancels the check") << QStringLiteral("checking") << int(Qt::Key_Escape) << QStringList{QStringLiteral("cancel")};
        QTest::newRow("Return acknowledges") << QStringLiteral("failed") << int(Qt::Key_Return) << QStringList{QStringLiteral("acknowledge")};
        QTest::newRow("extracting binds no key") << QStringLiteral("extracting") << int(Qt::Key_Escape) << QStringList();
    }
    void keysAnswerAsTheButtons()
    {
        QFETCH(QString, phase);
        QFETCH(int, key);
        QFETCH(QStringList, answers);
        Updater updater{Updater::Services{}};
        QStringList answered;
        UpdateUserDriver &driver = updater;
        // Any choice other than install is recorded as "dismiss".
        const auto reply = [&answered](UpdateChoice choice) { answered << (choice == UpdateChoice::install ? QStringLiteral("install") : QStringLiteral("dismiss")); };
        if (phase == QLatin1String("available"))
            driver.updateFound(release({}), true, reply);
        else if (phase == QLatin1String("checking"))
            driver.userInitiatedCheckStarted([&answered] { answered << QStringLiteral("cancel"); });
        else if (phase == QLatin1String("failed"))
            driver.updateError({}, [&answered] { answered << QStringLiteral("acknowledge"); });
        else
            driver.extractionStarted();
        Scene scene;
        QVERIFY(scene.show(updater));
        // The window must be active before the keys are sent, since shortcuts and focus depend on
        // it.
        scene.window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(scene.window));
        // The key is pressed twice while each row expects one answer at most: a callback must not
        // be called again by a repeated key.
        QTest::keyClick(scene.window, Qt::Key(key));
        QTest::keyClick(scene.window, Qt::Key(key));
        TestHelpers::processEvents();
        QCOMPARE(answered, answers);
    }
};

VELOR_TEST(UpdateDialogViewTest)
#include "UpdateDialogViewTest.moc"
