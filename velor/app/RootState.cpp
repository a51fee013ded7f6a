#include "app/RootState.h"

#include "account/AuthManaging.h"
#include "core/Async.h"
#include "core/BundleInfo.h"
#include "core/Log.h"
#include "feedback/FeedbackFormModel.h"
#include "sync/CloudSyncing.h"
#include "updates/Updating.h"
#include "announcements/AnnouncementsProviding.h"
#include "personas/SoulsStoring.h"
#include "window/AnnouncementPopupGate.h"
#include "window/NavigationRouter.h"
#include "window/StatsStoring.h"
#include "onboarding/OnboardingPermissionModel.h"
#include "onboarding/TutorialPresenting.h"
#include "session/VoiceSessionControlling.h"

#include "platform/accessibility/AccessibilityTrust.h"
#include "platform/preferences/Preferences.h"

RootState::RootState(Preferences &preferences, QObject *parent)
    : QObject(parent)
{
    m_services.preferences = &preferences;
    m_dataConsented = preferences.boolValue(kDataConsentKey).value_or(false);
    m_onboardingCompleted = preferences.boolValue(kOnboardingCompletedKey).value_or(false);
}

void RootState::attach(Services services)
{
    Preferences *preferences = m_services.preferences;
    m_services = std::move(services);
    if (!m_services.preferences)
        m_services.preferences = preferences;
    if (m_services.auth) {
        m_lastSignedIn = m_services.auth->isSignedIn();
        connect(m_services.auth, &AuthManaging::stateChanged, this, &RootState::authStateChanged);
    }
    if (m_services.updater)
        connect(m_services.updater, &Updating::dialogChanged, this, &RootState::changed);
    // The tour's permission page reads the same accessibility switch.
    if (m_services.accessibility)
        OnboardingPermissionModel::setSharedTrust(m_services.accessibility);
    Q_EMIT changed();
}

bool RootState::signedIn() const
{
    return m_services.auth && m_services.auth->isSignedIn();
}

bool RootState::showsUpdateSheet() const
{
    return m_services.updater && m_services.updater->hasDialog();
}

void RootState::authStateChanged()
{
    const bool now = signedIn();
    if (m_lastSignedIn && !now)
        ++m_welcomeGeneration;
    m_lastSignedIn = now;
    Q_EMIT changed();
}

void RootState::acceptConsent()
{
    m_services.preferences->setValue(kDataConsentKey, true);
    m_dataConsented = true;
    qCInfo(lcApp).noquote() << "MAC-CONSENT accepted=true";
    Q_EMIT changed();
    // Announcements are on from now (signed in, terms accepted): the home view already appeared
    // under the consent sheet, its bell and dashboard asked while they were off, so what they ask
    // for on appearing (the list, the home card's pictures) is fetched now.
    if (signedIn() && m_services.announcements)
        Async::spawn(m_services.announcements->prefetchHomeImages(), "prefetchHomeImages");
    QPointer<RootState> self(this);
    Async::spawn([](QPointer<RootState> self) -> QCoro::Task<> {
        if (!self || !self->signedIn())
            co_return;
        if (auto sync = self->m_services.cloudSync.lock())
            co_await sync->runConsentPass();
    }(self),
                 "consentSync");
}

void RootState::declineConsent()
{
    qCInfo(lcApp).noquote() << "MAC-CONSENT accepted=false";
    if (m_services.auth)
        m_services.auth->logout();
}

void RootState::finishOnboarding()
{
    m_services.preferences->setValue(kOnboardingCompletedKey, true);
    m_services.preferences->setValue(kWhatsNewSeenVersionKey, BundleInfo::shortVersion().value_or(QStringLiteral("0")));
    m_onboardingCompleted = true;
    Q_EMIT changed();
}

void RootState::updateSheetDismissed()
{
    if (m_services.updater)
        m_services.updater->dismissDialog();
}

void RootState::rootAppeared()
{
    if (auto sync = m_services.cloudSync.lock(); sync && m_services.auth)
        Async::spawn(sync->syncForAuthState(m_services.auth->state()), "syncForAuthState");
    if (m_appeared)
        return;
    m_appeared = true;
    if (m_services.updater && m_services.updater->takeQuietRelaunchPending()) {
        m_services.updater->settleQuietRelaunch();
        return;
    }
    // Linux asks no permission for the microphone; accessibility access is the one to ask for.
    if (m_services.accessibility && !m_services.accessibility->isTrusted() && m_services.promptForAccessibility)
        m_services.promptForAccessibility();
}

QObject *RootState::authManager() const { return m_services.auth; }
QObject *RootState::router() const { return m_services.router; }
QObject *RootState::statsStore() const { return m_services.stats; }
QObject *RootState::soulsStore() const { return m_services.souls; }
QObject *RootState::announcements() const { return m_services.announcements; }
QObject *RootState::updater() const { return m_services.updater; }
QObject *RootState::voiceSession() const { return dynamic_cast<QObject *>(m_services.dashboard.voiceSession); }
QObject *RootState::tutorialSheet() const { return dynamic_cast<QObject *>(m_services.dashboard.tutorialSheet); }

RootState::~RootState()
{
    if (m_services.accessibility)
        OnboardingPermissionModel::setSharedTrust(nullptr);
}

void RootState::homeViewAppeared()
{
    if (!m_popupGate) {
        AnnouncementPopupGate::Services gate;
        gate.announcements = m_services.announcements;
        gate.router = m_services.router;
        gate.preferences = m_services.preferences;
        gate.applicationActive = m_services.applicationActive;
        m_popupGate = std::make_unique<AnnouncementPopupGate>(std::move(gate));
    }
    m_popupGate->viewAppeared();
}

void RootState::joinUserGroup()
{
    qCInfo(lcApp).noquote() << "MAC-FEEDBACK join-user-group";
    FeedbackFormModel::joinUserGroup();
}

void RootState::homeViewDisappeared()
{
    m_popupGate.reset();
}

void RootState::presentLoginSheet()
{
    if (m_showsLoginSheet)
        return;
    m_showsLoginSheet = true;
    Q_EMIT changed();
}

void RootState::loginSheetDismissed()
{
    if (!m_showsLoginSheet)
        return;
    m_showsLoginSheet = false;
    Q_EMIT changed();
}
