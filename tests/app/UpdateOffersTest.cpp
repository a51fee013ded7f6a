/*
 * Plays the framework's callbacks to an updater whose capsule, voice session, preferences and
 * clock are doubles, and checks when it offers an update, installs it and stays quiet after the
 * relaunch. A test calls driver() as the framework would, moves time with advance(), and reads the
 * outcome from the HUD's log, the recorded replies, the script's calls and the preferences. A
 * found version is offered in a notice once the capsule is free; accepting starts a flow that
 * downloads, warns of the restart and then answers the framework. That answer leaves a marker in
 * the preferences, which the next launch takes up.
 */
#include "app/AppLifecycleNotifier.h"
#include "app/UpdateCapsuleHooks.h"
#include "core/BundleInfo.h"
#include "updates/Updater.h"

#include "app/AppShellFixture.h"
#include "fakes/FakeTime.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/RecordingUrlOpener.h"
#include "fakes/ScriptedUpdateFramework.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/preferences/Preferences.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <ctime>

using namespace std::chrono_literals;
using AppShellFixture::RecordingHUD;
using AppShellFixture::RecordingVoiceSession;

namespace {

// One day in milliseconds, 86,400,000, the unit of the fake wall clock.
constexpr qint64 kDay = 24LL * 3600 * 1000;

// The updater with the capsule hooks over a recording HUD and voice session, on the fake clock.
struct Capsule {
    // Declared first, so the fake clock is in place before the updater is made and stays until
    // after it is destroyed.
    FakeTimeScope time;
    RecordingUrlOpenerScope opener;
    // The HUD and the session write into this one log, so it must be declared before them.
    QStringList log;
    std::shared_ptr<RecordingHUD> hud = std::make_shared<RecordingHUD>(log);
    std::shared_ptr<RecordingVoiceSession> session = std::make_shared<RecordingVoiceSession>(log);
    std::unique_ptr<Preferences> preferences = Preferences::inMemory();
    // Shared with the framework the factory makes: a test sets startSucceeds here and reads from
    // `calls` what the updater asked for.
    std::shared_ptr<ScriptedUpdateFramework::Script> script = std::make_shared<ScriptedUpdateFramework::Script>();
    FakeWorkspace workspace;
    RecordedReplies replies;
    // The updater reads these flags through the lambdas below each time it asks, so a test can
    // change them after the updater is built.
    bool sheetOpen = false;
    bool modalWindow = false;
    bool voiceDialog = false;
    int activations = 0;
    int hides = 0;
    // Declared last and so destroyed first, while the preferences and the workspace it was given
    // as plain pointers still exist.
    std::unique_ptr<Updater> updater;

    Capsule()
    {
        // The bundle values are overridden before the updater is built. They hold for the whole
        // process, so the destructor clears them for the next test.
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kUpdateFeedURL), QStringLiteral("https://updates.example/feed.xml"));
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kUpdatePublicKey), QStringLiteral("YpJa3gbGGJAhoi8E6t22n+E1JMvHbDI1Lev5wV2iIKc="));
        Updater::Services services;
        services.makeFramework = ScriptedUpdateFramework::factory(script);
        services.preferences = preferences.get();
        // These lambdas capture `this`, so a Capsule has to stay where it was made.
        services.hasOpenSheet = [this] { return sheetOpen; };
        services.hasModalWindow = [this] { return modalWindow; };
        services.voiceDialogOpen = [this] { return voiceDialog; };
        services.activateApplication = [this] { ++activations; };
        services.hideMainWindows = [this] { ++hides; };
        services.isApplicationActive = [] { return true; };
        services.workspace = &workspace;
        // Stands for our own process. The last part of the settling test puts the same number in
        // front.
        services.processIdentifier = 1000;
        updater = std::make_unique<Updater>(std::move(services));
        updater->setCapsule(std::make_shared<UpdateCapsuleHooks>(hud, session));
    }
    ~Capsule() { BundleInfo::clearOverrides(); }

    UpdateUserDriver &driver() { return *updater; }
    // With 0ms the clock stays where it is and only work that is already due runs, such as the
    // first pass of a loop.
    void advance(std::chrono::milliseconds by) { time.scheduler.advance(by); }
    // The updater sees this through UpdateCapsuleHooks: a recording session counts as a busy
    // capsule, an idle one as free.
    void setBusy(bool busy) { session->currentState.phase = busy ? VoiceSessionState::Phase::recording : VoiceSessionState::Phase::idle; }
    QStringList notices() const { return log.filter(QStringLiteral("hud.showNotice")); }
    // The last offer as build and local day, such as "42|2026-01-01", or an empty string when none
    // was recorded.
    QString offered() const { return preferences->stringValue(Updater::kCapsuleOfferedKey).value_or(QString()); }
    // The user presses the action of the notice on screen.
    void pressNoticeAction()
    {
        // Copied before the call, because the action can itself show a new notice: accepting an
        // offer shows the download notice. A failed check here leaves only this helper, not the
        // test that called it.
        auto action = hud->lastAction;
        QVERIFY(action);
        action();
    }
    // The capsule flow up to a waiting installation of 1.4 (build 42).
    void readyInCapsule()
    {
        // The found update waits for a choice, and startCapsuleUpdate answers it with install at
        // once. "found install" is therefore the first recorded answer in every test that uses
        // this helper.
        driver().updateFound(scriptedRelease(QStringLiteral("1.4"), QStringLiteral("42")), false, replies.reply(QStringLiteral("found")));
        updater->startCapsuleUpdate();
        driver().downloadStarted({});
        driver().extractionStarted();
        // This reply stays open until the install loop finds the capsule free and has shown the
        // restart warning.
        driver().readyToInstall(replies.reply(QStringLiteral("ready")));
    }
};

} // namespace

class UpdateOffersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Days are counted in the local calendar.
        qputenv("TZ", "UTC");
        // Makes the C library read the changed TZ, so the fake days begin at midnight UTC on any
        // machine.
        tzset();
    }

    // The rule is one offer for each build and day. Build 42 is shown, then held back on the same
    // day; build 43 is shown at once as a new build, and again a day later. The notices count 1,
    // 1, 2 and 3.
    void sameBuildIsOfferedOncePerDay()
    {
        Capsule c;
        c.driver().validUpdateFound(scriptedRelease(QStringLiteral("1.4"), QStringLiteral("42")));
        c.advance(0ms);
        QCOMPARE(c.notices(), QStringList{QStringLiteral("hud.showNotice Velor 1.4 可以更新了 10000")});
        QCOMPARE(c.hud->lastNoticeActionTitle, std::optional<QString>(QStringLiteral("更新")));
        QCOMPARE(c.offered(), QStringLiteral("42|2026-01-01"));
        QVERIFY(!c.updater->offerLoopRunning());
        // The notice is put away, so the missing second one below comes from the recorded build
        // and day and not from a notice still on screen.
        c.hud->dismiss();

        c.driver().validUpdateFound(scriptedRelease(QStringLiteral("1.4"), QStringLiteral("42")));
        c.advance(0ms);
        QCOMPARE(c.notices().size(), 1);
        QVERIFY(!c.updater->offerLoopRunning());

        c.driver().validUpdateFound(scriptedRelease(QStringLiteral("1.5"), QStringLiteral("43")));
        c.advance(0ms);
        QCOMPARE(c.notices().size(), 2);
        QCOMPARE(c.offered(), QStringLiteral("43|2026-01-01"));
        c.hud->dismiss();

        // Sets the wall clock one day on instead of advancing the scheduler, since the rule
        // compares calendar days and not elapsed time.
        c.time.clock.setWallMs(c.time.clock.nowMs() + kDay);
        c.driver().validUpdateFound(scriptedRelease(QStringLiteral("1.5"), QStringLiteral("43")));
        c.advance(0ms);
        QCOMPARE(c.notices().size(), 3);
        QCOMPARE(c.offered(), QStringLiteral("43|2026-01-02"));
    }

    // While the capsule is busy only the newest version is kept. Version 1.5 takes the place of
    // 1.4, and the user sees one notice, for 1.5.
    void secondFoundUpdateReplacesThePendingOffer()
    {
        Capsule c;
        c.setBusy(true);
        c.driver().validUpdateFound(scriptedRelease(QStringLiteral("1.4"), QStringLiteral("42")));
        c.advance(2000ms);
        c.driver().validUpdateFound(scriptedRelease(QStringLiteral("1.5"), QStringLiteral("43")));
        // One scheduled pass means that the second find joined the loop already running and did
        // not start another beside it.
        QCOMPARE(c.time.scheduler.pendingCount(), 1);
        QCOMPARE(c.updater->pendingOffer(), std::optional<Updater::Versions>({QStringLiteral("1.5"), QStringLiteral("43")}));
        c.setBusy(false);
        c.advance(2000ms);
        QCOMPARE(c.notices(), QStringList{QStringLiteral("hud.showNotice Velor 1.5 可以更新了 10000")});
        QVERIFY(!c.updater->pendingOffer());
    }

    // Five passes, 10 seconds in all, show nothing while the capsule is busy, and the loop goes
    // on. Once a check by the user has its dialog, the next pass drops the offer instead of
    // showing it.
    void offerWaitsWhileBusyAndIsDroppedWhenADialogOpens()
    {
        Capsule c;
        c.setBusy(true);
        c.driver().validUpdateFound(scriptedRelease(QStringLiteral("1.4"), QStringLiteral("42")));
        for (int pass = 0; pass < 5; ++pass)
            c.advance(2000ms);
        QVERIFY(c.notices().isEmpty());
        QVERIFY(c.updater->offerLoopRunning());
        c.setBusy(false);
        c.driver().userInitiatedCheckStarted({});
        c.advance(2000ms);
        QVERIFY(c.notices().isEmpty());
        QVERIFY(!c.updater->offerLoopRunning());
        QVERIFY(!c.updater->pendingOffer());
        // A dropped offer is not recorded, so it does not use up the day's offer for this build.
        QVERIFY(c.offered().isEmpty());
    }

    // The framework already waits for an answer here, so accepting the notice answers it directly.
    // No background check is asked for, and with nothing to wait for the watchdog does not run.
    void acceptingWithAWaitingChoiceInstallsAtOnce()
    {
        Capsule c;
        c.driver().updateFound(scriptedRelease(QStringLiteral("1.4"), QStringLiteral("42")), false, c.replies.reply(QStringLiteral("found")));
        // The same release is announced a second way: updateFound above left the choice to answer,
        // and this call brings the notice to press.
        c.driver().validUpdateFound(scriptedRelease(QStringLiteral("1.4"), QStringLiteral("42")));
        c.advance(0ms);
        c.pressNoticeAction();
        QCOMPARE(c.replies.answers, QStringList{QStringLiteral("found install")});
        QVERIFY(c.updater->capsuleFlow());
        QCOMPARE(c.updater->capsuleTarget(), std::optional<Updater::Versions>({QStringLiteral("1.4"), QStringLiteral("42")}));
        QVERIFY(!c.updater->watchdogRunning());
        QVERIFY(!c.script->calls.contains(QStringLiteral("background")));
        QCOMPARE(c.notices().last(), QStringLiteral("hud.showNotice 正在下载更新… 8000"));
        // A second acceptance does nothing more.
        c.updater->startCapsuleUpdate();
        QCOMPARE(c.replies.answers.size(), 1);
    }

    // With no update found yet, starting the flow asks for a background check and gives it 30
    // seconds. At 29,999 ms the flow still stands; one millisecond later it is given up with a
    // notice.
    void watchdogAbandonsAndViewOpensTheCheck()
    {
        Capsule c;
        c.updater->startCapsuleUpdate();
        QCOMPARE(c.script->calls.last(), QStringLiteral("background"));
        QVERIFY(c.updater->watchdogRunning());
        c.advance(29999ms);
        QVERIFY(c.updater->capsuleFlow());
        c.advance(1ms);
        QVERIFY(!c.updater->capsuleFlow());
        QCOMPARE(c.notices().last(), QStringLiteral("hud.showNotice 更新没有完成 6000"));
        QCOMPARE(c.hud->lastNoticeActionTitle, std::optional<QString>(QStringLiteral("查看")));
        // The notice's action brings the application forward and starts a check of the visible
        // kind, "check" and not "background".
        c.pressNoticeAction();
        QCOMPARE(c.activations, 1);
        QCOMPARE(c.script->calls.last(), QStringLiteral("check"));
    }

    // The reverse order of the test before last: the flow starts first and the update is found
    // later. It is installed without asking again, which ends the watchdog's wait and leaves no
    // choice pending.
    void foundInTheFlowIsInstalledAndStopsTheWatchdog()
    {
        Capsule c;
        c.updater->startCapsuleUpdate();
        c.driver().updateFound(scriptedRelease(QStringLiteral("1.4"), QStringLiteral("42")), false, c.replies.reply(QStringLiteral("found")));
        QCOMPARE(c.replies.answers, QStringList{QStringLiteral("found install")});
        QVERIFY(!c.updater->watchdogRunning());
        QVERIFY(!c.updater->hasPendingChoice());
        c.driver().extractionStarted();
        QCOMPARE(c.notices().last(), QStringLiteral("hud.showNotice 准备安装… 8000"));
        // Within the flow, progress goes to the capsule's notices and the dialog stays closed.
        QVERIFY(!c.updater->dialog());
    }

    void errorAcknowledgesAbandonsAndRemovesTheMarker()
    {
        Capsule c;
        c.updater->startCapsuleUpdate();
        // Set by hand, since this flow never comes as far as writing the marker. A marker left
        // after an error could make a later launch quiet without an update.
        c.preferences->setValue(Updater::kQuietRelaunchBuildKey, QStringLiteral("42"));
        c.driver().updateError(QStringLiteral("bad signature"), c.replies.callback(QStringLiteral("ack")));
        QCOMPARE(c.replies.answers, QStringList{QStringLiteral("ack")});
        QVERIFY(!c.updater->capsuleFlow());
        QVERIFY(!c.preferences->contains(Updater::kQuietRelaunchBuildKey));
        QVERIFY(!c.updater->dialog());
        QCOMPARE(c.notices().last(), QStringLiteral("hud.showNotice 更新没有完成 6000"));
    }

    // If the framework cannot start, the flow ends within the call itself. The clock is not
    // advanced here, so the failure notice does not come from the watchdog.
    void noUpdaterAbandonsAtOnce()
    {
        Capsule c;
        c.script->startSucceeds = false;
        c.updater->startCapsuleUpdate();
        QVERIFY(!c.updater->capsuleFlow());
        QCOMPARE(c.notices().last(), QStringLiteral("hud.showNotice 更新没有完成 6000"));
    }

    // Each row names one obstacle, and each of them alone must hold the installation back.
    void modalWindowSheetOrDialogPanelDelayTheInstallation_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("modal window") << QStringLiteral("modal");
        QTest::newRow("sheet") << QStringLiteral("sheet");
        QTest::newRow("voice dialog") << QStringLiteral("dialog");
        QTest::newRow("busy capsule") << QStringLiteral("busy");
    }
    void modalWindowSheetOrDialogPanelDelayTheInstallation()
    {
        QFETCH(QString, obstacle);
        Capsule c;
        // Sets all four states on every call, so only the row's obstacle is on, and set(false)
        // clears everything.
        const auto set = [&](bool on) {
            c.modalWindow = on && obstacle == QLatin1String("modal");
            c.sheetOpen = on && obstacle == QLatin1String("sheet");
            c.voiceDialog = on && obstacle == QLatin1String("dialog");
            c.setBusy(on && obstacle == QLatin1String("busy"));
        };
        set(true);
        c.readyInCapsule();
        // Three passes over 6 seconds: neither the warning nor an answer may come while the
        // obstacle stands. The one answer is from readyInCapsule.
        for (int pass = 0; pass < 3; ++pass)
            c.advance(2000ms);
        QVERIFY(!c.notices().contains(QStringLiteral("hud.showNotice 即将重启以完成更新 -1")));
        QCOMPARE(c.replies.answers, QStringList{QStringLiteral("found install")});
        set(false);
        // The loop looks again every 2 seconds, so the warning comes with the first pass after the
        // obstacle is gone.
        c.advance(2000ms);
        QCOMPARE(c.notices().last(), QStringLiteral("hud.showNotice 即将重启以完成更新 -1"));
        QVERIFY(!c.preferences->contains(Updater::kQuietRelaunchBuildKey));
        // The warning stands for 1.5 seconds before the framework is answered. The marker with
        // build 42 is written only then, so a warning that comes to nothing leaves none behind.
        c.advance(1500ms);
        QCOMPARE(c.replies.answers, QStringList({QStringLiteral("found install"), QStringLiteral("ready install")}));
        QCOMPARE(c.preferences->stringValue(Updater::kQuietRelaunchBuildKey), std::optional<QString>(QStringLiteral("42")));
        QVERIFY(!c.updater->installLoopRunning());
    }

    // The capsule is checked again when the warning ends. If the user has begun to speak
    // meanwhile, the answer is withheld, and the warning is later shown anew with its full 1.5
    // seconds.
    void busyDuringTheWarningShowsItAgainLater()
    {
        Capsule c;
        c.readyInCapsule();
        c.advance(0ms);
        QCOMPARE(c.notices().last(), QStringLiteral("hud.showNotice 即将重启以完成更新 -1"));
        c.setBusy(true);
        c.advance(1500ms);
        QCOMPARE(c.replies.answers.size(), 1);
        c.setBusy(false);
        // Counted after the withheld answer, so the one further notice can only be the repeated
        // warning.
        const qsizetype shown = c.notices().size();
        c.advance(2000ms);
        QCOMPARE(c.notices().size(), shown + 1);
        c.advance(1500ms);
        QCOMPARE(c.replies.answers.last(), QStringLiteral("ready install"));
    }

    // The framework dismissing after the installation was answered ends the flow: later offers
    // come again instead of being ignored for the rest of the run.
    void dismissalAfterTheInstallAnswerEndsTheFlow()
    {
        Capsule c;
        c.readyInCapsule();
        // Covers both steps: the warning comes at once, as the capsule is free, and the answer
        // 1500 ms later.
        c.advance(1500ms);
        QCOMPARE(c.replies.answers.last(), QStringLiteral("ready install"));
        c.driver().dismissInstallation();
        QVERIFY(!c.updater->capsuleFlow());
        c.hud->dismiss();
        c.driver().validUpdateFound(scriptedRelease(QStringLiteral("1.5"), QStringLiteral("43")));
        c.advance(0ms);
        QCOMPARE(c.notices().last(), QStringLiteral("hud.showNotice Velor 1.5 可以更新了 10000"));
    }

    // The counterpart of the test above: the installation has not been answered yet, so a
    // dismissal must not end the flow, and the loop goes on waiting for a free capsule.
    void dismissalWhileTheInstallationWaitsKeepsTheFlow()
    {
        Capsule c;
        c.setBusy(true);
        c.readyInCapsule();
        c.driver().dismissInstallation();
        QVERIFY(c.updater->capsuleFlow());
        QVERIFY(c.updater->installLoopRunning());
    }

    // A launch is quiet only if the marker equals the running build and the short version is
    // known. The other rows each break one of these conditions.
    void relaunchMarker_data()
    {
        QTest::addColumn<std::optional<QString>>("marker");
        QTest::addColumn<std::optional<QString>>("build");
        QTest::addColumn<std::optional<QString>>("shortVersion");
        QTest::addColumn<bool>("quiet");
        const std::optional<QString> none;
        QTest::newRow("match") << std::optional<QString>(QStringLiteral("42")) << std::optional<QString>(QStringLiteral("42"))
                               << std::optional<QString>(QStringLiteral("1.4")) << true;
        QTest::newRow("another build") << std::optional<QString>(QStringLiteral("41")) << std::optional<QString>(QStringLiteral("42"))
                                       << std::optional<QString>(QStringLiteral("1.4")) << false;
        QTest::newRow("unknown short version") << std::optional<QString>(QStringLiteral("42"))
                                               << std::optional<QString>(QStringLiteral("42")) << none << false;
        QTest::newRow("unknown build") << std::optional<QString>(QStringLiteral("42")) << none
                                       << std::optional<QString>(QStringLiteral("1.4")) << false;
        QTest::newRow("no marker") << none << std::optional<QString>(QStringLiteral("42"))
                                   << std::optional<QString>(QStringLiteral("1.4")) << false;
    }
    void relaunchMarker()
    {
        QFETCH(std::optional<QString>, marker);
        QFETCH(std::optional<QString>, build);
        QFETCH(std::optional<QString>, shortVersion);
        QFETCH(bool, quiet);
        Capsule c;
        if (marker)
            c.preferences->setValue(Updater::kQuietRelaunchBuildKey, *marker);
        c.updater->noteQuietRelaunch(build, shortVersion);
        // The marker is removed whatever the outcome, so it works for one launch at most. With
        // marker 41 and build 42 the launch is not quiet, and the marker is gone all the same.
        QVERIFY(!c.preferences->contains(Updater::kQuietRelaunchBuildKey));
        QCOMPARE(c.updater->quietRelaunchPending(), quiet);
        QCOMPARE(c.updater->quietRelaunchVersion(), quiet ? shortVersion : std::nullopt);
    }

    // The focus goes back once on settling and once more on the first activation within 3 seconds.
    // The count of window activations goes 1, 2, 2, then 3 with the second settling, and stays
    // there.
    void settlingHandsTheFocusBackAtOnceAndOnTheFirstActivation()
    {
        Capsule c;
        c.workspace.setFrontmost(RunningApplication{77, QStringLiteral("Xmessage"), QStringLiteral("xmessage"), QStringLiteral("/usr/bin")});
        // Set before noteQuietRelaunch, which remembers who was in front; the same window handle
        // must come back in windowActivations.
        c.workspace.activeWindow = 0x2a00007;
        c.preferences->setValue(Updater::kQuietRelaunchBuildKey, QStringLiteral("42"));
        c.updater->noteQuietRelaunch(QStringLiteral("42"), QStringLiteral("1.4"));
        // Taking the flag clears it, so only the first caller acts on the quiet relaunch.
        QVERIFY(c.updater->takeQuietRelaunchPending());
        QVERIFY(!c.updater->takeQuietRelaunchPending());
        c.updater->settleQuietRelaunch();
        QCOMPARE(c.workspace.windowActivations, QList<quint64>{0x2a00007});
        QCOMPARE(c.hides, 1);
        NotificationCenter::defaultCenter().post(AppLifecycleNotifier::kDidBecomeActive);
        c.advance(0ms);
        QCOMPARE(c.workspace.windowActivations, QList<quint64>({0x2a00007, 0x2a00007}));
        // The return on activation happens only once. A second activation is left alone, or the
        // user could not bring the application forward.
        NotificationCenter::defaultCenter().post(AppLifecycleNotifier::kDidBecomeActive);
        c.advance(0ms);
        QCOMPARE(c.workspace.windowActivations.size(), 2);

        // Later than 3 s, activations are the user's.
        c.updater->settleQuietRelaunch();
        // Settling has made the third activation by now. At 3000 ms the time for the return is
        // over, so the next activation adds none.
        c.advance(3000ms);
        NotificationCenter::defaultCenter().post(AppLifecycleNotifier::kDidBecomeActive);
        c.advance(0ms);
        QCOMPARE(c.workspace.windowActivations.size(), 3);
        // Our own process is never remembered as the one to hand back to.
        c.workspace.setFrontmost(RunningApplication{1000, QStringLiteral("velor"), QStringLiteral("velor"), {}});
        c.preferences->setValue(Updater::kQuietRelaunchBuildKey, QStringLiteral("42"));
        c.updater->noteQuietRelaunch(QStringLiteral("42"), QStringLiteral("1.4"));
        // With our own process in front at the time of the note, there is nobody to hand back to,
        // and the count stays at three.
        c.updater->yieldActivationToPreviousApp();
        QCOMPARE(c.workspace.windowActivations.size(), 3);
    }
};

VELOR_TEST(UpdateOffersTest)
#include "UpdateOffersTest.moc"
