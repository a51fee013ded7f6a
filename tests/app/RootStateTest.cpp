/*
 * Runs RootState against fake services that note their calls in one log, and checks which sheets
 * it shows and which calls it makes as consent, onboarding, sign-in and updates change.
 * RootFixture holds the whole setting; what a test wants RootState to find at the outset, such as
 * stored flags or missing accessibility access, is set before start() builds and attaches it. The
 * test then calls RootState or changes a fake, runs pending events where work may be queued, and
 * reads flags, stored values or the log.
 */
#include "app/RootState.h"
#include "core/BundleInfo.h"

#include "AppShellFixture.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QtTest>

using namespace AppShellFixture;

namespace {

// Member order counts. log comes first because the fakes are built on it; root comes last and so
// is destroyed first, while the preferences and services it was given still exist. The callback in
// start() captures this, so a fixture must stay where it was made.
struct RootFixture {
    Log log;
    std::unique_ptr<Preferences> preferences = Preferences::inMemory();
    RecordingAuth auth{log};
    RecordingUpdater updater{log};
    RecordingAccessibility accessibility{log};
    RecordingAnnouncements announcements{log};
    std::shared_ptr<RecordingCloudSync> sync = std::make_shared<RecordingCloudSync>(log);
    std::unique_ptr<RootState> root;

    void start(bool signedIn)
    {
        auth.current = signedIn ? AuthState::loggedIn(QStringLiteral("test-session")) : AuthState::loggedOut();
        root = std::make_unique<RootState>(*preferences);
        RootState::Services services;
        services.preferences = preferences.get();
        services.auth = &auth;
        services.updater = &updater;
        services.accessibility = &accessibility;
        services.cloudSync = sync;
        services.announcements = &announcements;
        services.promptForAccessibility = [this] { log << QStringLiteral("promptForAccessibility"); };
        root->attach(std::move(services));
    }
};

} // namespace

class RootStateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A version set by one test would otherwise be read by the next, as BundleInfo is not part of
    // the fixture.
    void cleanup() { BundleInfo::clearOverrides(); }

    void flagsAbsentReadAsFalse()
    {
        RootFixture f;
        f.preferences->setValue(RootState::kDataConsentKey, QStringLiteral("true")); // not a Boolean
        f.start(true);
        QVERIFY(!f.root->dataConsented());
        QVERIFY(!f.root->onboardingCompleted());
        // Onboarding is unfinished as well, but consent goes first: its sheet holds the other
        // back.
        QVERIFY(f.root->showsConsentSheet());
        QVERIFY(!f.root->showsOnboardingSheet());
    }

    void consentAcceptedWhileSignedInStoresTheKeyAndRunsOneConsentPass()
    {
        RootFixture f;
        f.start(true);
        f.root->acceptConsent();
        QCOMPARE(f.preferences->boolValue(RootState::kDataConsentKey), std::optional<bool>(true));
        QVERIFY(f.root->dataConsented());
        QVERIFY(!f.root->showsConsentSheet());
        QVERIFY(f.root->showsOnboardingSheet());
        TestHelpers::processEvents();
        QCOMPARE(f.log.count(QStringLiteral("sync.runConsentPass")), 1);
        QVERIFY(!f.log.contains(QStringLiteral("auth.logout")));
        // Announcements turn on with the terms: what the home view asked for while they were off
        // is fetched now, once.
        QCOMPARE(f.log.count(QStringLiteral("announcements.prefetchHomeImages")), 1);
    }

    void consentAcceptedWhileSignedOutRunsNoPass()
    {
        RootFixture f;
        f.start(false);
        f.root->acceptConsent();
        // Without this the two checks for missing calls could pass just because the calls were
        // still queued.
        TestHelpers::processEvents();
        QCOMPARE(f.preferences->boolValue(RootState::kDataConsentKey), std::optional<bool>(true));
        QVERIFY(!f.log.contains(QStringLiteral("sync.runConsentPass")));
        QVERIFY(!f.log.contains(QStringLiteral("announcements.prefetchHomeImages")));
    }

    void consentDeclinedSignsOutAndStoresNothing()
    {
        RootFixture f;
        f.start(true);
        f.root->declineConsent();
        // The whole log is compared, so attaching the services and declining may make no other
        // call that a fake records.
        QCOMPARE(f.log, QStringList{QStringLiteral("auth.logout")});
        QVERIFY(!f.preferences->contains(RootState::kDataConsentKey));
        QVERIFY(!f.root->signedIn());
        // Consent is still missing, yet the sheet is gone: it needs a signed-in user as well.
        QVERIFY(!f.root->showsConsentSheet());
    }

    void onboardingFinishStoresBothKeys_data()
    {
        QTest::addColumn<std::optional<QString>>("shortVersion");
        QTest::addColumn<QString>("stored");
        QTest::newRow("version") << std::optional<QString>(QStringLiteral("1.4.0")) << "1.4.0";
        // An override of nullopt means a bundle without a version; "0" is then stored, so the key
        // is set either way.
        QTest::newRow("no version") << std::optional<QString>() << "0";
    }

    void onboardingFinishStoresBothKeys()
    {
        QFETCH(std::optional<QString>, shortVersion);
        QFETCH(QString, stored);
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kShortVersion), shortVersion);
        RootFixture f;
        f.preferences->setValue(RootState::kDataConsentKey, true);
        f.start(true);
        QVERIFY(f.root->showsOnboardingSheet());
        f.root->finishOnboarding();
        QCOMPARE(f.preferences->boolValue(RootState::kOnboardingCompletedKey), std::optional<bool>(true));
        QCOMPARE(f.preferences->stringValue(RootState::kWhatsNewSeenVersionKey), std::optional<QString>(stored));
        QVERIFY(!f.root->showsOnboardingSheet());
    }

    void firstAppearanceSettlesAQuietRelaunchInsteadOfAskingForAccess()
    {
        RootFixture f;
        // Both reasons to act hold at once, a pending relaunch and missing access; the relaunch
        // wins and the prompt is left out.
        f.updater.pending = true;
        f.accessibility.trusted = false;
        f.start(true);
        f.root->rootAppeared();
        TestHelpers::processEvents();
        QVERIFY(f.log.contains(QStringLiteral("updater.settleQuietRelaunch")));
        QVERIFY(!f.log.contains(QStringLiteral("promptForAccessibility")));
    }

    void firstAppearanceAsksForAccessOnceWhenUntrusted()
    {
        RootFixture f;
        f.accessibility.trusted = false;
        f.start(true);
        f.root->rootAppeared();
        // The second appearance must neither prompt nor take the relaunch mark again; the sync is
        // the part that repeats.
        f.root->rootAppeared();
        QCOMPARE(f.log.count(QStringLiteral("promptForAccessibility")), 1);
        QCOMPARE(f.log.count(QStringLiteral("updater.takeQuietRelaunchPending")), 1);
        // Every appearance syncs for the sign-in state.
        QCOMPARE(f.log.count(QStringLiteral("sync.syncForAuthState loggedIn")), 2);
    }

    void updateSheetFollowsTheUpdaterAndClosingDismissesIt()
    {
        RootFixture f;
        f.start(true);
        QVERIFY(!f.root->showsUpdateSheet());
        QSignalSpy changed(f.root.get(), &RootState::changed);
        f.updater.dialog = true;
        // The fake's flag is a plain field, so the signal is sent by hand; RootState passes it on
        // as one change of its own.
        Q_EMIT f.updater.dialogChanged();
        QCOMPARE(changed.count(), 1);
        QVERIFY(f.root->showsUpdateSheet());
        f.root->updateSheetDismissed();
        QCOMPARE(f.log.last(), QStringLiteral("updater.dismissDialog"));
    }

    // The home view and the account page ask for the sign-in sheet; its closing lowers the flag,
    // so the next request opens it again.
    void loginSheetRequestsAndDismissal()
    {
        RootFixture f;
        f.start(true);
        QSignalSpy changed(f.root.get(), &RootState::changed);
        QVERIFY(!f.root->showsLoginSheet());
        f.root->presentLoginSheet();
        f.root->presentLoginSheet();
        QVERIFY(f.root->showsLoginSheet());
        QCOMPARE(changed.size(), 1);
        f.root->loginSheetDismissed();
        QVERIFY(!f.root->showsLoginSheet());
        f.root->presentLoginSheet();
        QVERIFY(f.root->showsLoginSheet());
        // Opening, closing and opening again make three; the repeated request while the sheet was
        // up added none.
        QCOMPARE(changed.size(), 3);
    }

    void signingOutBuildsAFreshWelcomeWindow()
    {
        RootFixture f;
        f.start(true);
        // Measured from here, since start() may already have moved the number. Signing out takes n
        // to n + 1, and signing in again leaves it there, so one round of both renews the window
        // once.
        const int before = f.root->welcomeGeneration();
        f.auth.setState(AuthState::loggedOut());
        QCOMPARE(f.root->welcomeGeneration(), before + 1);
        f.auth.setState(AuthState::loggedIn(QStringLiteral("test-session")));
        QCOMPARE(f.root->welcomeGeneration(), before + 1);
    }
};

VELOR_TEST(RootStateTest)
#include "RootStateTest.moc"
