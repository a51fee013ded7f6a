/*
 * Drives the action router with recording doubles that write to one shared log, so a test can
 * check which calls were made and in what order. A routed action passes checks for sign-in,
 * switched-off features and accessibility trust before it reaches the voice session or the voice
 * dialog. A failed check either leaves the log empty or sends the user to the page that helps.
 * Missing trust also starts a polling watch, which the tests run on a fake clock. The remaining
 * tests call the router's hold, cancel and session callbacks directly.
 */
#include "app/ActionRouter.h"
#include "dialog/VoiceAudioArbiter.h"

#include "AppShellFixture.h"
#include "fakes/FakeTime.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

using namespace AppShellFixture;

namespace {

// The router over recording doubles, signed in and trusted unless a test says otherwise.
struct RouterFixture {
    // Must stay the first member. The doubles below are built with a reference to it, and members
    // are created in this order and destroyed in reverse.
    Log log;
    RecordingAuth auth{log};
    RecordingHUD hud{log};
    RecordingNavigation navigation{log};
    std::shared_ptr<RecordingVoiceSession> session = std::make_shared<RecordingVoiceSession>(log);
    RecordingVoiceDialog dialog{log};
    RecordingStats stats{log};
    RecordingShortcuts shortcuts{log};
    RecordingAccessibility accessibility{log};
    std::shared_ptr<RecordingCloudSync> sync = std::make_shared<RecordingCloudSync>(log);
    // Declared last so that it is destroyed first, while the doubles it was given pointers to
    // still exist.
    std::unique_ptr<ActionRouter> router;

    RouterFixture()
    {
        auth.current = AuthState::loggedIn(QStringLiteral("test-session"));
        ActionRouter::Services services;
        services.auth = &auth;
        services.hud = &hud;
        services.navigation = &navigation;
        // A plain pointer: the fixture stays the owner of the session.
        services.voiceSession = session.get();
        services.voiceDialog = &dialog;
        services.stats = &stats;
        services.shortcuts = &shortcuts;
        services.accessibility = &accessibility;
        // The router must not keep this service alive. startOfUseSkipsAGoneSyncService resets the
        // fixture's pointer and expects the router to notice that the service is gone.
        services.cloudSync = sync;
        services.activateApplication = [this] { log << QStringLiteral("activate"); };
        router = std::make_unique<ActionRouter>(std::move(services));
        // The arbiter is shared by the whole process, so its callbacks are replaced for every test
        // that builds a fixture. They write to the same log, which shows their order relative to
        // the dialog's calls.
        VoiceAudioArbiter::shared().stopDictation = [this] { log << QStringLiteral("arbiter.stopDictation"); };
        VoiceAudioArbiter::shared().releaseIdleDictationEngine = [this] { log << QStringLiteral("arbiter.releaseIdleDictationEngine"); };
    }
    ~RouterFixture()
    {
        // The callbacks hold a pointer to this fixture. Left in place, they would write to a
        // destroyed log when a later test or the arbiter itself ran them.
        VoiceAudioArbiter::shared().stopDictation = nullptr;
        VoiceAudioArbiter::shared().releaseIdleDictationEngine = nullptr;
    }
};

} // namespace

class ActionRouterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void routeDecisionTable_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("featureOff");
        QTest::addColumn<bool>("dialogOpen");
        QTest::addColumn<QString>("action");
        // The complete log in order. An empty list means that the router did nothing visible at
        // all.
        QTest::addColumn<QStringList>("calls");

        // The sign-in message as the HUD double logs it. The text is not ASCII, hence fromUtf8.
        const QString signIn = QString::fromUtf8("hud.showStatus 请先登录 Velor");
        // The sync check marks the start of use and comes before the action is handed on. It
        // appears only in rows where the action goes ahead.
        QTest::newRow("dictate") << true << true << QString() << false << "dictate"
                                 << QStringList{"sync.checkOnUse", "session.handle dictate"};
        QTest::newRow("refine") << true << true << QString() << false << "refine"
                                << QStringList{"sync.checkOnUse", "session.handle refine"};
        // The dialog is closed before the session gets the action, so the two do not run side by
        // side.
        QTest::newRow("ask closes an open dialog first") << true << true << QString() << true << "ask"
                                                         << QStringList{"sync.checkOnUse", "dialog.close", "session.handle ask"};
        // Dictation is stopped and its idle engine released before the dialog appears. Showing the
        // dialog first would change the order in the log and fail this row.
        QTest::newRow("voice dialog opens") << true << true << QString() << false << "voiceDialog"
                                            << QStringList{"sync.checkOnUse", "arbiter.stopDictation",
                                                           "arbiter.releaseIdleDictationEngine", "dialog.show"};
        // The same action works as a toggle. Closing is not a use, so there is no sync check.
        QTest::newRow("voice dialog open: closes, nothing else") << true << true << QString() << true << "voiceDialog"
                                                                 << QStringList{"dialog.close"};
        // Closing comes before the sign-in and trust checks. Otherwise a user who was signed out
        // while the dialog was open could not close it with the shortcut.
        QTest::newRow("voice dialog open, signed out: still closes") << false << false << QString() << true << "voiceDialog"
                                                                     << QStringList{"dialog.close"};
        QTest::newRow("signed out") << false << true << QString() << false << "dictate"
                                    << QStringList{"nav.navigate account", "activate", signIn};
        // Both conditions fail, but only the sign-in steps are logged. There is no trust request,
        // so the user gets one prompt at a time.
        QTest::newRow("signed out beats accessibility") << false << false << QString() << false << "translate"
                                                        << QStringList{"nav.navigate account", "activate", signIn};
        // A switched-off feature ends the route silently: no message, no navigation and no sync
        // check. The three rows also pin which feature guards which action: translation guards
        // translate, sayIt guards ask and voiceAgent guards voiceDialog.
        QTest::newRow("translation off") << true << true << "translation" << false << "translate" << QStringList{};
        QTest::newRow("sayIt off") << true << true << "sayIt" << false << "ask" << QStringList{};
        QTest::newRow("voiceAgent off") << true << true << "voiceAgent" << false << "voiceDialog" << QStringList{};
        QTest::newRow("translation off leaves dictate") << true << true << "translation" << false << "dictate"
                                                        << QStringList{"sync.checkOnUse", "session.handle dictate"};
        // Trust is missing as well, yet nothing is logged. So the feature check has to come first,
        // and nobody is asked for a permission on behalf of a feature they cannot use.
        QTest::newRow("feature off before accessibility") << true << false << "sayIt" << false << "ask" << QStringList{};
        // Only the settings page and the trust request are expected. Unlike the sign-in path, the
        // application is not activated here.
        QTest::newRow("no accessibility") << true << false << QString() << false << "dictate"
                                          << QStringList{"nav.navigate settings", "ax.requestTrust"};
        QTest::newRow("no accessibility, voice dialog") << true << false << QString() << false << "voiceDialog"
                                                        << QStringList{"nav.navigate settings", "ax.requestTrust"};
    }

    void routeDecisionTable()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, trusted);
        QFETCH(QString, featureOff);
        QFETCH(bool, dialogOpen);
        QFETCH(QString, action);
        QFETCH(QStringList, calls);

        // The rows without trust start the accessibility watch, which needs the fake clock. The
        // scope is declared before the fixture so that it outlives the router and its watch.
        FakeTimeScope time;
        RouterFixture f;
        f.auth.current = signedIn ? AuthState::loggedIn(QStringLiteral("test-session")) : AuthState::loggedOut();
        f.accessibility.trusted = trusted;
        // The extra feature that is on shows that the router looks up the action's own feature and
        // does not react to the mere presence of a list.
        if (!featureOff.isEmpty())
            f.stats.current = withFeatures({{featureOff, QStringLiteral("off")}, {QStringLiteral("memory"), QStringLiteral("on")}});
        f.dialog.open = dialogOpen;

        // The optional is dereferenced unchecked, so each row must name an existing action.
        f.router->route(*ShortcutAction::fromRawValue(action));
        QCOMPARE(f.log, calls);
    }

    void featuresTheServerSaysNothingAboutAreOn()
    {
        FakeTimeScope time;
        RouterFixture f;
        // The report mentions translation only, while ask depends on sayIt. A missing entry has to
        // count as on, or a server that does not know a feature yet would switch it off.
        f.stats.current = withFeatures({{QStringLiteral("translation"), QStringLiteral("on")}});
        f.router->route(ShortcutAction::ask);
        QCOMPARE(f.log.last(), QStringLiteral("session.handle ask"));
    }

    void accessibilityWatchPollsEverySecondUntilTrusted()
    {
        FakeTimeScope time;
        RouterFixture f;
        f.accessibility.trusted = false;
        f.router->route(ShortcutAction::dictate);
        // Drops the entries of the route itself, so that only the watch's calls are counted.
        f.log.clear();
        // Three seconds give three polls, at 1, 2 and 3 s. An immediate poll on starting would
        // have been cleared away with the log above.
        time.advance(std::chrono::milliseconds(3000));
        QCOMPARE(f.log.count(QStringLiteral("shortcuts.refreshAuthorizationStatus")), 3);
        f.accessibility.trusted = true;
        // Granting trust does not end the watch by itself. The next poll notices it, so the clock
        // has to move one more second.
        time.advance(std::chrono::milliseconds(1000));
        QVERIFY(!f.router->isWatchingAccessibility());
        f.log.clear();
        // Five more seconds without an entry prove that the timer has really stopped, not just
        // that the flag was reset.
        time.advance(std::chrono::milliseconds(5000));
        QVERIFY(f.log.isEmpty());
    }

    void accessibilityWatchGivesUpAfterAMinute()
    {
        FakeTimeScope time;
        RouterFixture f;
        f.accessibility.trusted = false;
        f.router->route(ShortcutAction::dictate);
        time.advance(std::chrono::seconds(59));
        QVERIFY(f.router->isWatchingAccessibility());
        // The sixtieth poll still refreshes the status and then ends the watch, which is why the
        // count is 60 and not 59.
        time.advance(std::chrono::seconds(1));
        QVERIFY(!f.router->isWatchingAccessibility());
        QCOMPARE(f.log.count(QStringLiteral("shortcuts.refreshAuthorizationStatus")), 60);
    }

    void holdCallbacks_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("recording");
        QTest::addColumn<QString>("released");
        QTest::addColumn<QStringList>("onFinish");
        QTest::addColumn<QStringList>("onCancel");

        // Releasing a held key matters only if the session is recording and the recorded action is
        // the released one. In the other rows both callbacks must do nothing, so a late release
        // cannot end someone else's recording.
        QTest::newRow("recording that action") << "recording" << "ask" << "ask" << QStringList{"session.finish ask"}
                                               << QStringList{"session.cancelByUser"};
        QTest::newRow("recording another action") << "recording" << "dictate" << "ask" << QStringList{} << QStringList{};
        QTest::newRow("idle") << "idle" << "" << "dictate" << QStringList{} << QStringList{};
        QTest::newRow("processing") << "processing" << "" << "dictate" << QStringList{} << QStringList{};
    }

    void holdCallbacks()
    {
        QFETCH(QString, phase);
        QFETCH(QString, recording);
        QFETCH(QString, released);
        QFETCH(QStringList, onFinish);
        QFETCH(QStringList, onCancel);

        RouterFixture f;
        f.session->currentState.phase = phase == "recording" ? VoiceSessionState::Phase::recording
                                        : phase == "processing" ? VoiceSessionState::Phase::processing
                                                                : VoiceSessionState::Phase::idle;
        // Idle and processing leave the action as the double has it. Those rows are decided by the
        // phase.
        if (!recording.isEmpty())
            f.session->currentState.action = ShortcutAction::fromRawValue(recording);
        const auto action = *ShortcutAction::fromRawValue(released);
        f.router->holdFinish(action);
        QCOMPARE(f.log, onFinish);
        f.log.clear();
        // The double only logs the finish and stays in its phase, so the cancel is judged against
        // the same state. The first row depends on this, as it expects both calls.
        f.router->holdCancel(action);
        QCOMPARE(f.log, onCancel);
    }

    void canStartHoldOnlyWhenIdleOrFailed_data()
    {
        // The phase travels as an int, so the enum needs no Qt meta type for the test table. It is
        // cast back before use.
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("expected");
        QTest::newRow("idle") << int(VoiceSessionState::Phase::idle) << true;
        // A failed session counts as finished, so the user can hold the key again at once.
        // Recording and processing are still busy and refuse.
        QTest::newRow("failed") << int(VoiceSessionState::Phase::failed) << true;
        QTest::newRow("recording") << int(VoiceSessionState::Phase::recording) << false;
        QTest::newRow("processing") << int(VoiceSessionState::Phase::processing) << false;
    }

    void canStartHoldOnlyWhenIdleOrFailed()
    {
        QFETCH(int, phase);
        QFETCH(bool, expected);
        RouterFixture f;
        f.session->currentState.phase = VoiceSessionState::Phase(phase);
        QCOMPARE(f.router->canStartHold(), expected);
    }

    void sessionCancelRunsTheHUDsCancelOnlyWhenAPanelIsUp_data()
    {
        QTest::addColumn<bool>("panelUp");
        QTest::addColumn<bool>("hasCancel");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("panel with cancel") << true << true << true << QStringList{"hud.runActiveCancel"};
        // With a panel up the HUD is asked even if it has nothing to cancel, and its answer
        // becomes the result. False tells the caller that nothing was cancelled.
        QTest::newRow("panel without cancel") << true << false << false << QStringList{"hud.runActiveCancel"};
        // A cancel exists, but without a panel the HUD must not be asked at all.
        QTest::newRow("no panel") << false << true << false << QStringList{};
    }

    void sessionCancelRunsTheHUDsCancelOnlyWhenAPanelIsUp()
    {
        QFETCH(bool, panelUp);
        QFETCH(bool, hasCancel);
        QFETCH(bool, expected);
        QFETCH(QStringList, calls);
        RouterFixture f;
        // The number itself does not matter here. Having a current panel is what makes the router
        // ask the HUD.
        if (panelUp)
            f.hud.currentPanel = 7;
        f.hud.hasActiveCancel = hasCancel;
        QCOMPARE(f.router->sessionCancel(), expected);
        QCOMPARE(f.log, calls);
    }

    void voiceSessionCallbacks_data()
    {
        QTest::addColumn<QString>("callback");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("reloadFails");
        QTest::addColumn<QStringList>("calls");
        const QString signIn = QString::fromUtf8("hud.showStatus 请先登录 Velor");
        // The session is reloaded first, yet the user is sent to sign in even when the reload
        // succeeds. The next row expects the same calls after a failed reload, so a failure must
        // not stop the prompt.
        QTest::newRow("auth required, signed in") << "auth" << true << false
                                                  << QStringList{"auth.reloadSession", "nav.navigate account", "activate", signIn};
        QTest::newRow("auth required, reload fails") << "auth" << true << true
                                                     << QStringList{"auth.reloadSession", "nav.navigate account", "activate", signIn};
        // Without a session there is nothing to reload, so the prompt follows directly.
        QTest::newRow("auth required, signed out") << "auth" << false << false
                                                   << QStringList{"nav.navigate account", "activate", signIn};
        // Goes to the same page as missing accessibility trust, but brings the application forward
        // and requests nothing from the accessibility service.
        QTest::newRow("microphone permission") << "microphone" << true << false << QStringList{"nav.navigate settings", "activate"};
        QTest::newRow("show history") << "history" << true << false << QStringList{"nav.navigate history", "activate"};
        // A new segment counts as use and triggers the sync check alone. The session is already
        // running and is not called again.
        QTest::newRow("segment started") << "segment" << true << false << QStringList{"sync.checkOnUse"};
    }

    void voiceSessionCallbacks()
    {
        QFETCH(QString, callback);
        QFETCH(bool, signedIn);
        QFETCH(bool, reloadFails);
        QFETCH(QStringList, calls);
        RouterFixture f;
        f.auth.current = signedIn ? AuthState::loggedIn(QStringLiteral("test-session")) : AuthState::loggedOut();
        f.auth.reloadFails = reloadFails;
        // Any name other than the first three ends up at segmentStarted, so a new row with another
        // callback needs its own branch here.
        if (callback == "auth")
            f.router->authenticationRequired();
        else if (callback == "microphone")
            f.router->microphonePermissionRequired();
        else if (callback == "history")
            f.router->showHistory();
        else
            f.router->segmentStarted();
        // Retries while the event loop runs, so calls that arrive only after the callback has
        // returned, such as those following a reload, are still seen.
        QTRY_COMPARE(f.log, calls);
    }

    void startOfUseSkipsAGoneSyncService()
    {
        RouterFixture f;
        // Releases the fixture's reference, which has to be the last one. The route must then
        // leave out the sync check and still hand the action to the session.
        f.sync.reset();
        f.router->route(ShortcutAction::dictate);
        QCOMPARE(f.log, QStringList{QStringLiteral("session.handle dictate")});
    }
};

VELOR_TEST(ActionRouterTest)
#include "ActionRouterTest.moc"
