/*
 * Checks small shell pieces one at a time: arguments handed between instances, old preference keys
 * moved, a history file set aside, application state notifications, update notices and the stored
 * appearance. Tests build the object against recording doubles, a temporary folder or an in-memory
 * store, act on it, then read back its answer or what was recorded. The HUD and session doubles
 * share one Log, so the order of its entries is evidence too. Standard preferences, the
 * notification center and the shared appearance outlive a single test, so setup and cleanup order
 * matters where they are touched.
 */
#include "app/AppLifecycleNotifier.h"
#include "app/HistorySetAsideNotice.h"
#include "history/LocalHistoryStore.h"
#include "app/UpdateCapsuleHooks.h"
#include "app/SingleInstance.h"
#include "app/AppAppearance.h"
#include "settings/LaunchSettings.h"
#include "app/LegacyDefaultsMigration.h"

#include "AppShellFixture.h"
#include "fakes/FakeTime.h"
#include "platform/preferences/Preferences.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace AppShellFixture;

// Qt Test runs the private slots as tests; a slot ending in _data fills the table of rows its
// namesake is run with.
class ShellPartsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondInstanceForwardsItsArguments()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("velor.instance"));
        SingleInstance first(path);
        QCOMPARE(first.forwardOrListen({}), SingleInstance::Outcome::listening);
        QSignalSpy received(&first, &SingleInstance::argumentsReceived);

        SingleInstance second(path);
        QCOMPARE(second.forwardOrListen({QStringLiteral("velor://auth/callback?state=1")}), SingleInstance::Outcome::forwarded);
        // Both instances live on this thread, so the message arrives through the event loop, which
        // QTRY_COMPARE keeps running while it waits.
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toStringList(), QStringList{QStringLiteral("velor://auth/callback?state=1")});
        // The socket is the user's alone.
        QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup | QFileDevice::WriteGroup),
                 QFileDevice::Permissions());
    }

    void staleSocketOfACrashedRunIsTakenOver()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("velor.instance"));
        QFile stale(path);
        QVERIFY(stale.open(QIODevice::WriteOnly)); // a leftover file nobody listens on
        stale.close();
        SingleInstance instance(path);
        QCOMPARE(instance.forwardOrListen({}), SingleInstance::Outcome::listening);
        // A second start that forwards shows the name taken over can really be reached, which the
        // listening outcome alone would not prove.
        SingleInstance later(path);
        QCOMPARE(later.forwardOrListen({}), SingleInstance::Outcome::forwarded);
    }

    void legacyKeysMoveOnce_data()
    {
        QTest::addColumn<bool>("newKeyHeld");
        QTest::newRow("new key empty") << false;
        QTest::newRow("new key held") << true;
    }

    void legacyKeysMoveOnce()
    {
        QFETCH(bool, newKeyHeld);
        auto preferences = Preferences::inMemory();
        // A string beside a qint64 shows that a moved array keeps the types of its elements.
        const PreferenceValue::Array dictionary{PreferenceValue(QStringLiteral("Velor")), PreferenceValue(qint64(3))};
        preferences->setValue(QStringLiteral("kelbo.dictionary"), dictionary);
        preferences->setValue(QStringLiteral("kelbo.askContext.locationEnabled"), true);
        preferences->setValue(QStringLiteral("kelbo.unrelated"), true);
        if (newKeyHeld)
            preferences->setValue(QStringLiteral("velor.dictionary"), QStringLiteral("kept"));
        migrateLegacyDefaults(*preferences);
        // A value already under the new name wins, and the old key then stays where it was;
        // otherwise the value moves and the old key goes.
        if (newKeyHeld) {
            QCOMPARE(preferences->stringValue(QStringLiteral("velor.dictionary")), std::optional<QString>(QStringLiteral("kept")));
            QVERIFY(preferences->contains(QStringLiteral("kelbo.dictionary")));
        } else {
            QCOMPARE(preferences->arrayValue(QStringLiteral("velor.dictionary")), std::optional<PreferenceValue::Array>(dictionary));
            QVERIFY(!preferences->contains(QStringLiteral("kelbo.dictionary")));
        }
        // Holds in both rows: one key that cannot move does not stop the others.
        QCOMPARE(preferences->boolValue(QStringLiteral("velor.askContext.locationEnabled")), std::optional<bool>(true));
        // The prefix alone does not make a key move.
        QVERIFY(preferences->contains(QStringLiteral("kelbo.unrelated")));
    }

    void touchingTheMigrationRunsItOncePerProcess()
    {
        auto preferences = Preferences::inMemory();
        // The touch function takes no store, so it has to find this one as the standard
        // preferences.
        Preferences::setStandard(preferences.get());
        preferences->setValue(QStringLiteral("kelbo.snippets"), QStringLiteral("a"));
        touchLegacyDefaultsMigration();
        QCOMPARE(preferences->stringValue(QStringLiteral("velor.snippets")), std::optional<QString>(QStringLiteral("a")));
        // Undoes the first move and plants a new old value, so a second run would have something
        // to move; the missing new key then shows that it did not run.
        preferences->remove(QStringLiteral("velor.snippets"));
        preferences->setValue(QStringLiteral("kelbo.snippets"), QStringLiteral("b"));
        touchLegacyDefaultsMigration();
        QVERIFY(!preferences->contains(QStringLiteral("velor.snippets")));
        // The standard store is a plain pointer to the local one, so it is cleared before that one
        // is destroyed.
        Preferences::setStandard(nullptr);
    }

    // An unreadable history file set aside is told once, as a HUD notice, when no round runs and
    // the HUD shows nothing else.
    void historySetAsideIsToldOnceWhenTheHUDIsFree()
    {
        FakeTimeScope time;
        Log log;
        auto hud = std::make_shared<RecordingHUD>(log);
        auto session = std::make_shared<RecordingVoiceSession>(log);
        // Set before the post, so the notice finds a round running from the start.
        session->currentState = VoiceSessionState::recording(ShortcutAction::dictate);
        HistorySetAsideNotice notice(hud, session);
        NotificationCenter::defaultCenter().post(LocalHistoryStore::kHistoryDatabaseSetAside, nullptr,
                                                 {{QStringLiteral("recovered"), 12}});
        time.advance(HistorySetAsideNotice::kRetryInterval * 3);
        QVERIFY(log.filter(QStringLiteral("hud.showNotice")).isEmpty());

        session->currentState = VoiceSessionState::idle();
        time.advance(HistorySetAsideNotice::kRetryInterval);
        QCOMPARE(log.filter(QStringLiteral("hud.showNotice")),
                 QStringList{QStringLiteral("hud.showNotice %1 %2").arg(HistorySetAsideNotice::message(12))
                                 .arg(HistorySetAsideNotice::kShownFor.count())});
        // Leaves the HUD free again, so the count staying at 1 means the notice is finished, not
        // merely held back by an occupied panel.
        hud->currentPanel.reset();
        time.advance(HistorySetAsideNotice::kRetryInterval * 5);
        QCOMPARE(log.filter(QStringLiteral("hud.showNotice")).size(), 1);
    }

    void lifecycleFollowsTheApplicationState()
    {
        TestHelpers::NotificationRecorder recorder;
        AppLifecycleNotifier notifier;
        // Five calls give three notifications: the repeated active state and the repeated quit add
        // nothing.
        notifier.applicationStateChanged(Qt::ApplicationActive);
        notifier.applicationStateChanged(Qt::ApplicationActive);
        notifier.applicationStateChanged(Qt::ApplicationInactive);
        notifier.aboutToQuit();
        notifier.aboutToQuit();
        QStringList names;
        for (const auto &notification : recorder.received())
            names << notification.name;
        // The parentheses keep the commas of the list from being read as separate macro arguments.
        QCOMPARE(names, (QStringList{"NSApplicationDidBecomeActiveNotification", "NSApplicationDidResignActiveNotification",
                                     "NSApplicationWillTerminateNotification"}));
    }

    void updateHooksShowOnlyWhileNothingElseIsUp()
    {
        Log log;
        auto hud = std::make_shared<RecordingHUD>(log);
        auto session = std::make_shared<RecordingVoiceSession>(log);
        UpdateCapsuleHooks hooks(hud, session);
        QVERIFY(hooks.isIdle());
        QVERIFY(hooks.isFree());

        session->currentState.phase = VoiceSessionState::Phase::recording;
        QVERIFY(!hooks.isIdle());
        QVERIFY(!hooks.isFree());
        // The phase stays failed from here on, and show still succeeds below, so a failed round
        // does not hold a notice back.
        session->currentState.phase = VoiceSessionState::Phase::failed;

        hud->currentPanel = 5; // something else is up
        QVERIFY(!hooks.isFree());
        QVERIFY(!hooks.show(QStringLiteral("m"), std::nullopt, std::nullopt, {}));
        hud->currentPanel.reset();

        int ran = 0;
        // An action that puts up a newer offer keeps it on screen.
        QVERIFY(hooks.show(QStringLiteral("update"), QStringLiteral("install"), std::chrono::milliseconds(4000), [&] {
            ++ran;
            QVERIFY(hooks.show(QStringLiteral("again"), std::nullopt, std::nullopt, {}));
        }));
        QVERIFY(!hooks.isIdle()); // our notice is up
        QVERIFY(hooks.isFree());  // but it may be replaced
        // Drops the entries from showing the notices, so what follows comes from the action alone.
        log.clear();
        hud->lastAction();
        QCOMPARE(ran, 1);
        QVERIFY(!log.contains(QStringLiteral("hud.dismiss")));
        QVERIFY(hooks.updateNoticeActive());

        hooks.dismiss();
        QCOMPARE(log.last(), QStringLiteral("hud.dismiss"));
        // The test lets go of its HUD: the hooks do not keep it alive, and without it they report
        // not idle and refuse to show.
        hud.reset();
        QVERIFY(!hooks.isIdle());
        QVERIFY(!hooks.show(QStringLiteral("gone"), std::nullopt, std::nullopt, {}));
    }

    void storedAppearanceOverridesTheDesktop_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<std::optional<VelorAppearance>>("override");
        QTest::newRow("dark") << "dark" << std::optional<VelorAppearance>(VelorAppearance::dark);
        QTest::newRow("light") << "light" << std::optional<VelorAppearance>(VelorAppearance::light);
        QTest::newRow("system") << "system" << std::optional<VelorAppearance>();
        // The match is case-sensitive: "Dark" counts as no override, like "system".
        QTest::newRow("other text") << "Dark" << std::optional<VelorAppearance>();
    }

    void storedAppearanceOverridesTheDesktop()
    {
        QFETCH(QString, stored);
        QFETCH(std::optional<VelorAppearance>, override);
        auto preferences = Preferences::inMemory();
        preferences->setValue(QStringLiteral("velor.mac.appearance"), stored);
        LaunchSettings settings;
        // Starts from a value that differs from the expected one in each row, so a call that
        // changes nothing fails: dark starts from light, light from dark, and no override from
        // light.
        AppAppearance::shared().setOverride(VelorAppearance::light == override.value_or(VelorAppearance::dark) ? VelorAppearance::dark : VelorAppearance::light);
        settings.applyAppearance(*preferences);
        QCOMPARE(AppAppearance::shared().override(), override);
        // The shared appearance outlives this test, so the override is taken off for those that
        // follow.
        AppAppearance::shared().setOverride(std::nullopt);
        QVERIFY(settings.showDockIcon(*preferences)); // the taskbar entry is on by default
    }

    void updateNoticeActionRunsThenDismisses()
    {
        Log log;
        auto hud = std::make_shared<RecordingHUD>(log);
        auto session = std::make_shared<RecordingVoiceSession>(log);
        UpdateCapsuleHooks hooks(hud, session);
        int ran = 0;
        QVERIFY(hooks.show(QStringLiteral("update"), QStringLiteral("install"), std::nullopt, [&ran] { ++ran; }));
        // The comparison below is with the whole log, so the entry from showing the notice must go
        // first.
        log.clear();
        hud->lastAction();
        QCOMPARE(ran, 1);
        // The action comes before the dismissal. As it puts up no newer notice, unlike the one in
        // updateHooksShowOnlyWhileNothingElseIsUp, the old one is taken down.
        QCOMPARE(log, (QStringList{QStringLiteral("hud.runUpdateNoticeAction"), QStringLiteral("hud.dismiss")}));
        QVERIFY(!hooks.updateNoticeActive());
    }
};

// The class has Q_OBJECT in a source file, so the moc output has to be included after its
// definition.
VELOR_TEST(ShellPartsTest)
#include "ShellPartsTest.moc"
