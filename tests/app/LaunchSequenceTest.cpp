/*
 * Builds VelorApp over a RecordingEnvironment whose doubles write what they are asked into one
 * log, so the launch can be checked as a list of strings in call order. Launch has two phases: the
 * constructor does its steps at once and leaves the rest as a single scheduled task. Under
 * FakeTimeScope that task waits for runDue(), and clearing the log just before it isolates the
 * second phase. Other tests set up the doubles or preferences, then call what the app installed in
 * them, such as callbacks, the tip source and the history switch, and read the answer or the log.
 */
#include "app/VelorApp.h"
#include "app/AppConfiguration.h"
#include "app/ActionRouter.h"
#include "app/UpdateCapsuleHooks.h"
#include "core/BundleInfo.h"
#include "dialog/VoiceAudioArbiter.h"

#include "AppShellFixture.h"
#include "fakes/FakeTime.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

using namespace AppShellFixture;

class LaunchSequenceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function. The fixed versions are what the log entry
    // "updater.noteQuietRelaunch 42 1.2.3" is made of, so it does not depend on the build.
    void init()
    {
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kBuildVersion), QStringLiteral("42"));
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kShortVersion), QStringLiteral("1.2.3"));
    }
    // Runs after a failed test too. The overrides are static state that would otherwise carry over
    // into whatever runs next in this process.
    void cleanup() { BundleInfo::clearOverrides(); }

    void initialiserRunsTheLaunchInOrderAndDefersTheRest()
    {
        // Must exist before the app: the constructor schedules the deferred start, which has to
        // land in the fake scheduler. Locals go in reverse order, so the app is destroyed before
        // the environment and the clock it uses.
        FakeTimeScope time;
        RecordingEnvironment env;
        VelorApp app(env);

        const QStringList expected = {
            QStringLiteral("updater"),                                        // 1
            QStringLiteral("legacyDefaultsMigration"),                        // 2
            QStringLiteral("preferences"),                                    // 3
            QStringLiteral("applyInterfaceLanguage"),                         // 4
            QStringLiteral("removeSavedWindowFrames"),                        // 5
            QStringLiteral("installHistorySyncSwitch"),                       // 6
            QStringLiteral("registerURLScheme velor"),                        // 7
            QStringLiteral("updater.noteQuietRelaunch 42 1.2.3"),             // 8
            QStringLiteral("make HUD"),                                       // 9
            QStringLiteral("make sessionTokenStore ai.velor.mac.session current"), // 10
            QStringLiteral("make backendClient"),                             // 11
            QStringLiteral("make voiceSession hud"),                          // 12
            QStringLiteral("make authManager tokenStore"),                    // 13
            QStringLiteral("make cloudSync backendClient"),                   // 14
            QStringLiteral("settingsSync.configure"),                         // 15
            QStringLiteral("make announcements tokenStore"),                  // 16
            QStringLiteral("make navigationRouter"),                          // 17
            QStringLiteral("make shortcutManager"),                           // 18
            QStringLiteral("hud.setBasicTipShortcut"),                        // 19
            QStringLiteral("ax.setMessagingTimeout 0.3"),                     // 20
        };
        // Compares the whole list, so an added, missing or moved step fails, not just a wrong
        // name.
        QCOMPARE(env.log, expected);
        // The backend client asks the configured base URL and the stored session's token.
        QCOMPARE(env.backend->baseURL(), backendBaseURL());
        // This launch is signed out, so the getter has no token to give and must throw. A normal
        // return leaves the flag false and fails the check below.
        bool threw = false;
        try {
            (void)env.backend->tokenGetter();
        } catch (const std::exception &) {
            threw = true;
        }
        QVERIFY(threw);

        // 21: the deferred start waits for the event loop's first turn.
        QCOMPARE(time.scheduler.pendingCount(), 1);
        QVERIFY(!app.deferredStartDone());

        // The voice dialog's pre-open hook cancels the voice session.
        env.log.clear();
        // Nothing deferred has run yet, so the hook must already have been installed by the
        // constructor.
        VoiceAudioArbiter::shared().stopDictation();
        QCOMPARE(env.log, QStringList{QStringLiteral("session.cancel")});

        env.log.clear();
        // Runs the pending task synchronously, without an event loop, so the log is complete on
        // the next line.
        time.scheduler.runDue();
        QVERIFY(app.deferredStartDone());
        const QStringList deferred = {
            QStringLiteral("statsStore"),
            QStringLiteral("shortcuts.start"),                   // 1
            QStringLiteral("shortcuts.bindFeatureOffActions"),   // 2
            QStringLiteral("hostAccessibility.start"),           // 3
            QStringLiteral("clipboard.start"),
            QStringLiteral("installStatusMenu"),                 // 4
            QStringLiteral("settings.showDockIcon"),             // 5a
            QStringLiteral("setActivationPolicy regular"),
            QStringLiteral("settings.applyAppearance"),
            QStringLiteral("updater.setCapsule"),                // 5b
            QStringLiteral("updater.probeForUpdate"),
            QStringLiteral("auth.restoreSession"),               // 5c
            QStringLiteral("auth.applySignedOut"),
            QStringLiteral("shortcuts.setCallbacks"),            // 5d
            QStringLiteral("session.prewarm"),                   // 5e
            QStringLiteral("sync.syncForAuthState loggedOut"),   // 5f (signed out: no statistics)
            QStringLiteral("cardFont.refresh"),
            QStringLiteral("createMainWindow"),
        };
        QCOMPARE(env.log, deferred);
        QVERIFY(env.shortcuts->onAction);
        QCOMPARE(env.shortcuts->featureSource != nullptr, true);
    }

    void deferredStartRunsOnTheFirstTurnOfTheRealEventLoop()
    {
        // No FakeTimeScope here: the deferred start goes through the real scheduler and cannot run
        // until QTRY_VERIFY below lets the event loop turn.
        RecordingEnvironment env;
        VelorApp app(env);
        QVERIFY(!app.deferredStartDone());
        QVERIFY(!env.log.contains(QStringLiteral("shortcuts.start")));
        QTRY_VERIFY(app.deferredStartDone());
        // indexOf gives -1 for an absent entry, so a start that was never logged fails this
        // comparison as well.
        QVERIFY(env.log.indexOf(QStringLiteral("shortcuts.start")) > env.log.indexOf(QStringLiteral("ax.setMessagingTimeout 0.3")));
    }

    void signedInLaunchRefreshesStatisticsAndSyncsAsSignedIn()
    {
        FakeTimeScope time;
        RecordingEnvironment env;
        env.restoresSession = true;
        VelorApp app(env);
        env.log.clear();
        time.scheduler.runDue();
        // Checked to be at least 0 before it serves as a bound. Were both entries absent, the
        // order check would compare -1 with -1; with restored valid, a missing stats.refresh (-1)
        // cannot be greater and fails.
        const int restored = int(env.log.indexOf(QStringLiteral("auth.restoreSession")));
        QVERIFY(restored >= 0);
        QVERIFY(!env.log.contains(QStringLiteral("auth.applySignedOut")));
        QVERIFY(env.log.indexOf(QStringLiteral("stats.refresh")) > restored);
        QVERIFY(env.log.contains(QStringLiteral("sync.syncForAuthState loggedIn")));
    }

    void quietRelaunchShowsTheUpdatedNoticeForFourSeconds()
    {
        FakeTimeScope time;
        RecordingEnvironment env;
        // Set before the app is built, since the constructor already calls the updater's
        // noteQuietRelaunch.
        env.updaterDouble.relaunchVersion = QStringLiteral("2.0");
        VelorApp app(env);
        env.log.clear();
        time.scheduler.runDue();
        // In an ordinary launch setCapsule and probeForUpdate are neighbours. The notice must come
        // exactly between them: capsule + 1 is the notice with its 4000 ms, capsule + 2 the probe.
        const int capsule = int(env.log.indexOf(QStringLiteral("updater.setCapsule")));
        QCOMPARE(env.log.at(capsule + 1), QString::fromUtf8("hud.showNotice 已更新到 Velor 2.0 4000"));
        QCOMPARE(env.log.at(capsule + 2), QStringLiteral("updater.probeForUpdate"));
    }

    void historySyncSwitchReadsThePreferenceOnWhenAbsent()
    {
        FakeTimeScope time;
        RecordingEnvironment env;
        VelorApp app(env);
        // The switch reads the preference at each call: the same app answers on, off and on again
        // as the stored value changes. Only a stored Boolean false turns it off; the string
        // "false" counts as no value.
        QVERIFY(env.historySyncSwitch());
        env.preferences->setValue(QStringLiteral("velor.history.sync"), false);
        QVERIFY(!env.historySyncSwitch());
        env.preferences->setValue(QStringLiteral("velor.history.sync"), QStringLiteral("false")); // not a Boolean
        QVERIFY(env.historySyncSwitch());
    }

    // The recording tip names the binding the user pressed (the one that ends the round as it
    // began), the first binding of the mode's action while that is not known.
    void hudTipShowsThePressedBindingOfTheModesAction()
    {
        FakeTimeScope time;
        RecordingEnvironment env;
        VelorApp app(env);
        // The order matters: "Alt + T" is first and so the fallback, while "Alt + Y" can only
        // appear through the recorded press.
        env.shortcuts->bindings.insert(QStringLiteral("translate"), {QStringLiteral("Alt + T"), QStringLiteral("Alt + Y")});
        const auto translate = env.hud->tipShortcut(ShortcutHUDView::Mode::translate);
        QVERIFY(translate);
        QCOMPARE(translate->text, QStringLiteral("Alt + T"));
        QVERIFY(!translate->released);
        env.shortcuts->pressed = std::pair(ShortcutAction(ShortcutAction::translate), QStringLiteral("Alt + Y"));
        QCOMPARE(env.hud->tipShortcut(ShortcutHUDView::Mode::translate)->text, QStringLiteral("Alt + Y"));
        // Another action's press names nothing of this one.
        env.shortcuts->pressed = std::pair(ShortcutAction(ShortcutAction::dictate), QStringLiteral("Alt + D"));
        QCOMPARE(env.hud->tipShortcut(ShortcutHUDView::Mode::translate)->text, QStringLiteral("Alt + T"));
        // Dictate has a recorded press, "Alt + D", but no entry in bindings, so it gets no tip: a
        // press alone is not enough.
        QVERIFY(!env.hud->tipShortcut(ShortcutHUDView::Mode::dictate));
        QVERIFY(!env.hud->tipShortcut(ShortcutHUDView::Mode::refine));
        // Held down as a hold, the keys end the round as they are let go; another action's hold
        // changes nothing.
        env.shortcuts->held = ShortcutAction::translate;
        // The recorded press is still dictate's here, so released follows the held action alone
        // and not the press.
        QVERIFY(env.hud->tipShortcut(ShortcutHUDView::Mode::translate)->released);
        env.shortcuts->held = ShortcutAction::dictate;
        QVERIFY(!env.hud->tipShortcut(ShortcutHUDView::Mode::translate)->released);
    }

    // The keys of a shortcut hold the focused field for the voice session while they are down, and
    // a press that lasts into a hold has its recording tip told anew.
    void shortcutKeysReachTheSessionAndTheTip()
    {
        FakeTimeScope time;
        RecordingEnvironment env;
        VelorApp app(env);
        // The callbacks are set in the deferred start (shortcuts.setCallbacks), so it has to run
        // before they can be called.
        time.scheduler.runDue();
        env.log.clear();
        QVERIFY(env.shortcuts->callbacks.onShortcutKeysDown && env.shortcuts->callbacks.onShortcutKeysUp);
        env.shortcuts->callbacks.onShortcutKeysDown(42);
        env.shortcuts->callbacks.onShortcutKeysUp();
        Q_EMIT env.shortcuts->heldActionChanged();
        QCOMPARE(env.log, (QStringList{QStringLiteral("session.shortcutKeysDown 42"), QStringLiteral("session.shortcutKeysUp"),
                                       QStringLiteral("hud.refreshBasicTip")}));
    }

    void becomingActiveSyncsAndRefreshesShortcutAccess()
    {
        FakeTimeScope time;
        RecordingEnvironment env;
        VelorApp app(env);
        time.scheduler.runDue();
        env.log.clear();
        // The log is compared straight after the post, with no event loop turn between, so the app
        // must react within the call.
        NotificationCenter::defaultCenter().post(QStringLiteral("NSApplicationDidBecomeActiveNotification"));
        QCOMPARE(env.log, (QStringList{QStringLiteral("sync.syncForAuthState loggedOut"),
                                       QStringLiteral("shortcuts.refreshAuthorizationStatus")}));
        // Every later change of the sign-in state syncs for the new state.
        env.log.clear();
        env.auth->setState(AuthState::loggedIn(QStringLiteral("test-session")));
        // Looks for the one entry instead of comparing the list, so other reactions to the sign-in
        // may be logged beside it.
        QVERIFY(env.log.contains(QStringLiteral("sync.syncForAuthState loggedIn")));
    }
};

VELOR_TEST(LaunchSequenceTest)
#include "LaunchSequenceTest.moc"
