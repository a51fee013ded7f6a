#include "app/MacRootState.h"

#include "account/MacAuthManaging.h"
#include "core/Async.h"
#include "core/BundleInfo.h"
#include "core/Log.h"
#include "feedback/MacFeedbackFormModel.h"
#include "sync/MacCloudSyncing.h"
#include "updates/MacUpdating.h"
#include "announcements/MacAnnouncementsProviding.h"
#include "personas/MacSoulsStoring.h"
#include "window/MacAnnouncementPopupGate.h"
#include "window/MacNavigationRouter.h"
#include "window/MacStatsStoring.h"
#include "onboarding/MacOnboardingPermissionModel.h"
#include "onboarding/MacTutorialPresenting.h"
#include "session/MacVoiceSessionControlling.h"

#include "platform/accessibility/AccessibilityTrust.h"
#include "platform/preferences/Preferences.h"

MacRootState::MacRootState(Preferences &preferences, QObject *parent)
    : QObject(parent)
{
    m_services.preferences = &preferences;
    m_dataConsented = preferences.boolValue(kDataConsentKey).value_or(false);
    m_onboardingCompleted = preferences.boolValue(kOnboardingCompletedKey).value_or(false);
}

void MacRootState::attach(Services services)
{
    Preferences *preferences = m_services.preferences;
    m_services = std::move(services);
    if (!m_services.preferences)
        m_services.preferences = preferences;
    if (m_services.auth) {
        m_lastSignedIn = m_services.auth->isSignedIn();
        connect(m_services.auth, &MacAuthManaging::stateChanged, this, &MacRootState::authStateChanged);
    }
    if (m_services.updater)
        connect(m_services.updater, &MacUpdating::dialogChanged, this, &MacRootState::changed);
    // The tour's permission page reads the same accessibility switch.
    if (m_services.accessibility)
        MacOnboardingPermissionModel::setSharedTrust(m_services.accessibility);
    Q_EMIT changed();
}

bool MacRootState::signedIn() const
{
    return m_services.auth && m_services.auth->isSignedIn();
}

bool MacRootState::showsUpdateSheet() const
{
    return m_services.updater && m_services.updater->hasDialog();
}

void MacRootState::authStateChanged()
{
    const bool now = signedIn();
    if (m_lastSignedIn && !now)
        ++m_welcomeGeneration;
    m_lastSignedIn = now;
    Q_EMIT changed();
}

void MacRootState::acceptConsent()
{
    m_services.preferences->setValue(kDataConsentKey, true);
    m_dataConsented = true;
    qCInfo(lcApp).noquote() << "MAC-CONSENT accepted=true";
    Q_EMIT changed();
    QPointer<MacRootState> self(this);
    Async::spawn([](QPointer<MacRootState> self) -> QCoro::Task<> {
        if (!self || !self->signedIn())
            co_return;
        if (auto sync = self->m_services.cloudSync.lock())
            co_await sync->runConsentPass();
    }(self),
                 "consentSync");
}

void MacRootState::declineConsent()
{
    qCInfo(lcApp).noquote() << "MAC-CONSENT accepted=false";
    if (m_services.auth)
        m_services.auth->logout();
}

void MacRootState::finishOnboarding()
{
    m_services.preferences->setValue(kOnboardingCompletedKey, true);
    m_services.preferences->setValue(kWhatsNewSeenVersionKey, BundleInfo::shortVersion().value_or(QStringLiteral("0")));
    m_onboardingCompleted = true;
    Q_EMIT changed();
}

void MacRootState::updateSheetDismissed()
{
    if (m_services.updater)
        m_services.updater->dismissDialog();
}

void MacRootState::rootAppeared()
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

QObject *MacRootState::authManager() const { return m_services.auth; }
QObject *MacRootState::router() const { return m_services.router; }
QObject *MacRootState::statsStore() const { return m_services.stats; }
QObject *MacRootState::soulsStore() const { return m_services.souls; }
QObject *MacRootState::announcements() const { return m_services.announcements; }
QObject *MacRootState::updater() const { return m_services.updater; }
QObject *MacRootState::voiceSession() const { return dynamic_cast<QObject *>(m_services.dashboard.voiceSession); }
QObject *MacRootState::tutorialSheet() const { return dynamic_cast<QObject *>(m_services.dashboard.tutorialSheet); }

MacRootState::~MacRootState()
{
    if (m_services.accessibility)
        MacOnboardingPermissionModel::setSharedTrust(nullptr);
}

void MacRootState::homeViewAppeared()
{
    if (!m_popupGate) {
        MacAnnouncementPopupGate::Services gate;
        gate.announcements = m_services.announcements;
        gate.router = m_services.router;
        gate.preferences = m_services.preferences;
        gate.applicationActive = m_services.applicationActive;
        m_popupGate = std::make_unique<MacAnnouncementPopupGate>(std::move(gate));
    }
    m_popupGate->viewAppeared();
}

void MacRootState::joinUserGroup()
{
    qCInfo(lcApp).noquote() << "MAC-FEEDBACK join-user-group";
    MacFeedbackFormModel::joinUserGroup();
}

void MacRootState::homeViewDisappeared()
{
    m_popupGate.reset();
}

void MacRootState::presentLoginSheet()
{
    if (m_showsLoginSheet)
        return;
    m_showsLoginSheet = true;
    Q_EMIT changed();
}

void MacRootState::loginSheetDismissed()
{
    if (!m_showsLoginSheet)
        return;
    m_showsLoginSheet = false;
    Q_EMIT changed();
}
