#include "app/StatusMenuController.h"
#include "app/VelorLanguageModel.h"
#include "dialog/VoiceAudioArbiter.h"

#include "AppShellFixture.h"
#include "support/L10nScope.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QAction>
#include <QMenu>
#include <QtTest>

using namespace AppShellFixture;

namespace {

// Member order matters: log comes first because the recorders are constructed from it, and menu
// comes last so that it is destroyed before the services it was given as raw pointers.
struct MenuFixture {
    Log log;
    std::unique_ptr<Preferences> preferences = Preferences::inMemory();
    RecordingAuth auth{log};
    RecordingNavigation navigation{log};
    RecordingStats stats{log};
    RecordingShortcuts shortcuts{log};
    RecordingUpdater updater{log};
    RecordingVoiceDialog dialog{log};
    FixedMicrophones microphones;
    RecordingSouls souls{log};
    std::unique_ptr<StatusMenuController> menu;

    explicit MenuFixture(std::optional<Entitlements> record = std::nullopt)
    {
        // Set before the controller is built, so that the first menu already reflects this record;
        // std::nullopt stands for signed out.
        stats.current = std::move(record);
        StatusMenuController::Services services;
        services.auth = &auth;
        services.navigation = &navigation;
        services.stats = &stats;
        services.shortcuts = &shortcuts;
        services.updater = &updater;
        services.voiceDialog = &dialog;
        services.microphones = &microphones;
        services.souls = &souls;
        services.preferences = preferences.get();
        // Both callbacks capture this, so a fixture has to stay where it was constructed.
        services.activateApplication = [this] { log << QStringLiteral("activate"); };
        services.quit = [this] { log << QStringLiteral("quit"); };
        menu = std::make_unique<StatusMenuController>(std::move(services));
    }
};

// Returns object names in menu order. Separators are left out, so regrouping the items does not
// change the result, while reordering them does.
QStringList itemNames(StatusMenuController &controller)
{
    QStringList names;
    const auto actions = controller.menu().actions();
    for (QAction *action : actions) {
        if (!action->isSeparator())
            names << action->objectName();
    }
    return names;
}

} // namespace

class StatusMenuTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void itemsInOrder()
    {
        MenuFixture f;
        // The extra parentheses keep the commas inside the braces from being read as further macro
        // arguments. The fixture has no entitlements record here, and the items that depend on a
        // feature are still expected.
        QCOMPARE(itemNames(*f.menu), (QStringList{"header", "dictate", "ask", "translate", "voiceDialog", "addWord",
                                                  "knowledge", "microphones", "souls", "settings", "checkForUpdates", "quit"}));
    }

    void aSwitchedOffFeatureHidesItsItem_data()
    {
        QTest::addColumn<QString>("feature");
        QTest::addColumn<QString>("item");
        // Feature and item names differ: switching off "sayIt" has to remove "ask".
        QTest::newRow("sayIt") << "sayIt" << "ask";
        QTest::newRow("translation") << "translation" << "translate";
        QTest::newRow("voiceAgent") << "voiceAgent" << "voiceDialog";
        QTest::newRow("knowledgeBase") << "knowledgeBase" << "knowledge";
    }

    void aSwitchedOffFeatureHidesItsItem()
    {
        QFETCH(QString, feature);
        QFETCH(QString, item);
        MenuFixture f;
        QVERIFY(f.menu->item(item));
        // The item is looked up again by name after each publish, because a rebuild may replace
        // the actions and leave an earlier pointer dangling.
        f.stats.publish(withFeatures({{feature, QStringLiteral("off")}}));
        QVERIFY(!f.menu->item(item));
        // An item not tied to the feature must survive, which rules out a menu that was simply
        // emptied.
        QVERIFY(f.menu->item(QStringLiteral("dictate")));
        f.stats.publish(withFeatures({{feature, QStringLiteral("on")}}));
        QVERIFY(f.menu->item(item));
    }

    void anEqualRecordRepublishedDoesNotRebuild()
    {
        const Entitlements record = withFeatures({{QStringLiteral("sayIt"), QStringLiteral("off")}});
        MenuFixture f(record);
        // Counted after construction, so only rebuilds caused by publishing matter. The fixture
        // already started with this record, so both publishes below leave the count at built; the
        // changed limit brings it to built + 1 and signing out to built + 2, and repeating either
        // adds nothing.
        const int built = f.menu->buildCount();
        f.stats.publish(record);
        f.stats.publish(record);
        QCOMPARE(f.menu->buildCount(), built);
        Entitlements otherLimit = record; // a limit the menu does not show still counts as new limits
        otherLimit.memoryMaxItems = 50;
        f.stats.publish(otherLimit);
        QCOMPARE(f.menu->buildCount(), built + 1);
        f.stats.publish(otherLimit);
        QCOMPARE(f.menu->buildCount(), built + 1);
        f.stats.publish(std::nullopt); // signed out: a different record
        QCOMPARE(f.menu->buildCount(), built + 2);
        f.stats.publish(std::nullopt);
        QCOMPARE(f.menu->buildCount(), built + 2);
    }

    // The library's two items open the library page, in its add editor or its knowledge mode;
    // signed out, the account page.
    void libraryItems_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QStringList>("calls");
        // The expected calls are the whole log in order: the page is navigated to first, then its
        // mode is requested, and the application is activated last.
        QTest::newRow("add word, signed in") << "addWord" << true
                                             << QStringList{"nav.navigate context", "nav.dictionaryAddRequested true", "activate"};
        QTest::newRow("add word, signed out") << "addWord" << false << QStringList{"nav.navigate account", "activate"};
        QTest::newRow("knowledge, signed in") << "knowledge" << true
                                              << QStringList{"nav.navigate context", "nav.knowledgeRequested true", "activate"};
        QTest::newRow("knowledge, signed out") << "knowledge" << false << QStringList{"nav.navigate account", "activate"};
    }

    void libraryItems()
    {
        QFETCH(QString, item);
        QFETCH(bool, signedIn);
        QFETCH(QStringList, calls);
        MenuFixture f;
        // The sign-in state changes after the menu was built and without a notification, so the
        // action has to read it when triggered, not when the item was created.
        f.auth.current = signedIn ? AuthState::loggedIn(QStringLiteral("test-session")) : AuthState::loggedOut();
        QVERIFY(f.menu->item(item));
        f.menu->item(item)->trigger();
        QCOMPARE(f.log, calls);
    }

    void itemsDoWhatTheySay_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("settings") << "settings" << QStringList{"nav.navigate settings", "activate"};
        // No "activate" is listed, so bringing the application forward for an update check would
        // fail this row.
        QTest::newRow("updates") << "checkForUpdates" << QStringList{"updater.checkForUpdates"};
        // Dictation must be stopped and its idle engine released before the dialog is shown;
        // another order fails the comparison.
        QTest::newRow("voice dialog") << "voiceDialog"
                                      << QStringList{"arbiter.stopDictation", "arbiter.releaseIdleDictationEngine", "dialog.show"};
        QTest::newRow("quit") << "quit" << QStringList{"quit"};
    }

    void itemsDoWhatTheySay()
    {
        QFETCH(QString, item);
        QFETCH(QStringList, calls);
        MenuFixture f;
        VoiceAudioArbiter::shared().stopDictation = [&f] { f.log << QStringLiteral("arbiter.stopDictation"); };
        VoiceAudioArbiter::shared().releaseIdleDictationEngine = [&f] { f.log << QStringLiteral("arbiter.releaseIdleDictationEngine"); };
        f.menu->item(item)->trigger();
        // The hooks refer to this local fixture but live in a shared object. They are cleared
        // before the comparison because a failing QCOMPARE returns at once, which would leave them
        // pointing at a destroyed fixture.
        VoiceAudioArbiter::shared().stopDictation = nullptr;
        VoiceAudioArbiter::shared().releaseIdleDictationEngine = nullptr;
        QCOMPARE(f.log, calls);
    }

    void bindingRowsShowTheCurrentShortcuts()
    {
        MenuFixture f;
        f.shortcuts.bindings.insert(QStringLiteral("dictate"), {QStringLiteral("Right Ctrl")});
        // The binding was added after the menu was built, so the row picks it up only through the
        // refresh that happens as the menu opens.
        Q_EMIT f.menu->menu().aboutToShow();
        // The shortcut follows the title after a tab, which Qt menus show in the shortcut column;
        // "ask" has no binding and so must have no tab either.
        QCOMPARE(f.menu->item(QStringLiteral("dictate"))->text(), QString::fromUtf8("听写\tRight Ctrl"));
        QCOMPARE(f.menu->item(QStringLiteral("ask"))->text(), QString::fromUtf8("说说"));
        QVERIFY(!f.menu->item(QStringLiteral("dictate"))->isEnabled());
    }

    // A new interface language redraws every title of the menu, not only the shortcut rows that
    // refresh as the menu opens; the rebuilt items still act.
    void aNewInterfaceLanguageRetitlesTheWholeMenu()
    {
        // Declared before the fixture so that the menu is first built in Chinese and is destroyed
        // before the scope ends.
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        MenuFixture f;
        QCOMPARE(f.menu->item(QStringLiteral("settings"))->text(), QString::fromUtf8("设置…"));
        // aboutToShow is not emitted after this, so the new titles have to come from the language
        // change itself.
        VelorLanguageModel::shared().setChoice(AppLanguage::english);
        const auto hasHan = [](const QString &text) {
            return std::any_of(text.begin(), text.end(), [](QChar c) { return c.script() == QChar::Script_Han; });
        };
        // Covers the top-level items only; the entries inside the submenus are not visited.
        for (QAction *action : f.menu->menu().actions()) {
            if (!action->isSeparator())
                QVERIFY2(!hasHan(action->text()), qPrintable(action->objectName() + QStringLiteral(": ") + action->text()));
        }
        QCOMPARE(f.menu->item(QStringLiteral("settings"))->text(), QStringLiteral("Settings…"));
        f.menu->item(QStringLiteral("settings"))->trigger();
        QCOMPARE(f.log, (QStringList{QStringLiteral("nav.navigate settings"), QStringLiteral("activate")}));
    }

    void choosingAMicrophoneStoresItsID()
    {
        MenuFixture f;
        QMenu *microphones = f.menu->item(QStringLiteral("microphones"))->menu();
        // Index 0 is the automatic choice and index 1 the one fixed microphone, whose ID is
        // "usb-1".
        QCOMPARE(microphones->actions().size(), 2);
        QVERIFY(microphones->actions().at(0)->isChecked()); // automatic when nothing is stored
        microphones->actions().at(1)->trigger();
        QCOMPARE(f.preferences->stringValue(StatusMenuController::kPreferredMicrophoneKey), std::optional<QString>(QStringLiteral("usb-1")));
        // Reopening the submenu must move the check mark to the stored choice.
        Q_EMIT microphones->aboutToShow();
        QVERIFY(microphones->actions().at(1)->isChecked());
    }

    void personasLoadFromTheCacheAndActivate()
    {
        MenuFixture f;
        QMenu *souls = f.menu->item(QStringLiteral("souls"))->menu();
        Q_EMIT souls->aboutToShow();
        // The log holds exactly one entry, which also proves that building the menu loaded no
        // personas; that waits until the submenu opens.
        QCOMPARE(f.log, QStringList{QStringLiteral("souls.loadCached")});
        QCOMPARE(souls->actions().size(), 1);
        souls->actions().at(0)->trigger();
        // Only the last entry is compared, since the log still holds the load from above.
        QCOMPARE(f.log.last(), QStringLiteral("souls.activate system.natural"));
    }
};

VELOR_TEST(StatusMenuTest)
#include "StatusMenuTest.moc"
