#include "app/MacActionRouter.h"

#include "account/MacAuthManaging.h"
#include "app/L10n.h"
#include "core/Async.h"
#include "core/Log.h"
#include "sync/MacCloudSyncing.h"
#include "dialog/MacVoiceAudioArbiter.h"
#include "dialog/MacVoiceDialogPresenting.h"
#include "hud/MacHUDControlling.h"
#include "shortcuts/MacShortcutManaging.h"
#include "session/MacVoiceSessionControlling.h"
#include "window/MacNavigationRouting.h"
#include "window/MacStatsStoring.h"

#include "platform/accessibility/AccessibilityTrust.h"
#include "platform/time/Clock.h"

MacActionRouter::MacActionRouter(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
}

void MacActionRouter::setDeferredServices(MacStatsStoring *stats, MacVoiceDialogPresenting *voiceDialog)
{
    m_services.stats = stats;
    m_services.voiceDialog = voiceDialog;
}

std::optional<ServerFeature> MacActionRouter::feature(MacShortcutAction action)
{
    switch (action) {
    case MacShortcutAction::translate:
        return ServerFeature::translation;
    case MacShortcutAction::ask:
        return ServerFeature::sayIt;
    case MacShortcutAction::voiceDialog:
        return ServerFeature::voiceAgent;
    case MacShortcutAction::dictate:
    case MacShortcutAction::refine:
        return std::nullopt;
    }
    return std::nullopt;
}

void MacActionRouter::route(MacShortcutAction action)
{
    const QString name = action.rawValue();
    if (action == MacShortcutAction::voiceDialog && m_services.voiceDialog->hasPanel()) {
        qCInfo(lcApp).noquote() << "MAC-ROUTE action=" + name + " result=closeDialog";
        m_services.voiceDialog->close();
        return;
    }
    if (!m_services.auth->isSignedIn()) {
        qCInfo(lcApp).noquote() << "MAC-ROUTE action=" + name + " blocked=signedOut";
        m_services.navigation->navigate(MacSidebarItem::account);
        m_services.activateApplication();
        showSignInPrompt();
        return;
    }
    if (const auto needed = feature(action); needed && !m_services.stats->isFeatureOn(*needed)) {
        qCInfo(lcApp).noquote() << "MAC-ROUTE action=" + name + " blocked=feature feature=" + serverFeatureKey(*needed);
        return;
    }
    if (!m_services.accessibility->isTrusted()) {
        qCInfo(lcApp).noquote() << "MAC-ROUTE action=" + name + " blocked=accessibility";
        m_services.navigation->navigate(MacSidebarItem::settings);
        promptForAccessibility();
        return;
    }
    startOfUse();
    if (action == MacShortcutAction::voiceDialog) {
        MacVoiceAudioArbiter::shared().prepareForVoiceDialog();
        m_services.voiceDialog->show();
        return;
    }
    if (m_services.voiceDialog->hasPanel())
        m_services.voiceDialog->close();
    m_services.voiceSession->handle(action);
}

void MacActionRouter::holdFinish(MacShortcutAction action)
{
    if (m_services.voiceSession->state().isRecording(action))
        m_services.voiceSession->finish(action);
}

void MacActionRouter::holdCancel(MacShortcutAction action)
{
    if (m_services.voiceSession->state().isRecording(action))
        m_services.voiceSession->cancelByUser();
}

bool MacActionRouter::sessionCancel()
{
    if (!m_services.hud->panel())
        return false;
    return m_services.hud->runActiveCancel();
}

bool MacActionRouter::canStartHold() const
{
    return m_services.voiceSession->state().isIdleOrFailed();
}

void MacActionRouter::authenticationRequired()
{
    QPointer<MacActionRouter> self(this);
    Async::spawn([](QPointer<MacActionRouter> self) -> QCoro::Task<> {
        if (self && self->m_services.auth->isSignedIn()) {
            try {
                self->m_services.auth->reloadSession();
            } catch (...) {
                // The sign-in notice follows whatever the reload found.
            }
        }
        if (!self)
            co_return;
        self->m_services.navigation->navigate(MacSidebarItem::account);
        self->m_services.activateApplication();
        self->showSignInPrompt();
    }(self),
                 "authenticationRequired");
}

void MacActionRouter::microphonePermissionRequired()
{
    m_services.navigation->navigate(MacSidebarItem::settings);
    m_services.activateApplication();
}

void MacActionRouter::showHistory()
{
    m_services.navigation->navigate(MacSidebarItem::history);
    m_services.activateApplication();
}

void MacActionRouter::segmentStarted()
{
    startOfUse();
}

void MacActionRouter::promptForAccessibility()
{
    m_services.accessibility->requestTrust();
    m_accessibilityWatch.cancel();
    m_accessibilityPolls = 0;
    m_accessibilityWatch = Scheduler::shared().every(std::chrono::seconds(1), this, [this] {
        ++m_accessibilityPolls;
        m_services.shortcuts->refreshAuthorizationStatus();
        if (m_services.accessibility->isTrusted() || m_accessibilityPolls >= int(kAccessibilityWatchLimit.count())) {
            qCInfo(lcApp).noquote() << QStringLiteral("MAC-AX watch=end trusted=%1 polls=%2")
                                           .arg(m_services.accessibility->isTrusted() ? QStringLiteral("true") : QStringLiteral("false"))
                                           .arg(m_accessibilityPolls);
            m_accessibilityWatch.cancel();
        }
    });
}

void MacActionRouter::showSignInPrompt()
{
    m_services.hud->showStatus(L10n::format(QStringLiteral("请先登录 Velor")), MacShortcutHUDView::Mode::dictate);
}

void MacActionRouter::startOfUse()
{
    std::weak_ptr<MacCloudSyncing> weak = m_services.cloudSync;
    Async::spawn([](std::weak_ptr<MacCloudSyncing> weak) -> QCoro::Task<> {
        if (auto service = weak.lock())
            co_await service->checkOnUse(Clock::shared().now());
    }(weak),
                 "checkOnUse");
}
