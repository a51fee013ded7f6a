/*
 * Turns shortcut actions and voice session callbacks into calls on the services it was given.
 * route() is a chain of guards that return early, so an action that starts the dialog or reaches
 * the session has passed the sign-in, feature and accessibility checks. The sign-in notice and the
 * sync check run in spawned coroutines, which hold weak references because the router or the
 * service may be gone by then. The accessibility watch keeps its timer and poll count in members,
 * so one watch runs at a time.
 */
#include "app/ActionRouter.h"

#include "account/AuthManaging.h"
#include "app/L10n.h"
#include "core/Async.h"
#include "core/Log.h"
#include "sync/CloudSyncing.h"
#include "dialog/VoiceAudioArbiter.h"
#include "dialog/VoiceDialogPresenting.h"
#include "hud/HUDControlling.h"
#include "shortcuts/ShortcutManaging.h"
#include "session/VoiceSessionControlling.h"
#include "window/NavigationRouting.h"
#include "window/StatsStoring.h"

#include "platform/accessibility/AccessibilityTrust.h"
#include "platform/time/Clock.h"

ActionRouter::ActionRouter(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
}

// route() uses both pointers without a null check, so this must run before the first action
// arrives, unless the constructor's Services already held them. The router keeps bare pointers and
// owns neither.
void ActionRouter::setDeferredServices(StatsStoring *stats, VoiceDialogPresenting *voiceDialog)
{
    m_services.stats = stats;
    m_services.voiceDialog = voiceDialog;
}

std::optional<ServerFeature> ActionRouter::feature(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::translate:
        return ServerFeature::translation;
    case ShortcutAction::ask:
        return ServerFeature::sayIt;
    case ShortcutAction::voiceDialog:
        return ServerFeature::voiceAgent;
    case ShortcutAction::dictate:
    case ShortcutAction::refine:
        return std::nullopt;
    }
    return std::nullopt;
}

void ActionRouter::route(ShortcutAction action)
{
    const QString name = action.rawValue();
    // Tested ahead of the guards, so an open dialog can be closed even after sign-out or after
    // accessibility access is lost.
    if (action == ShortcutAction::voiceDialog && m_services.voiceDialog->hasPanel()) {
        qCInfo(lcApp).noquote() << "MAC-ROUTE action=" + name + " result=closeDialog";
        m_services.voiceDialog->close();
        return;
    }
    if (!m_services.auth->isSignedIn()) {
        qCInfo(lcApp).noquote() << "MAC-ROUTE action=" + name + " blocked=signedOut";
        m_services.navigation->navigate(SidebarItem::account);
        m_services.activateApplication();
        showSignInPrompt();
        return;
    }
    // Comes before the accessibility check, so an action whose feature is off does not ask the
    // user for access; its only trace is the log line.
    if (const auto needed = feature(action); needed && !m_services.stats->isFeatureOn(*needed)) {
        qCInfo(lcApp).noquote() << "MAC-ROUTE action=" + name + " blocked=feature feature=" + serverFeatureKey(*needed);
        return;
    }
    if (!m_services.accessibility->isTrusted()) {
        qCInfo(lcApp).noquote() << "MAC-ROUTE action=" + name + " blocked=accessibility";
        m_services.navigation->navigate(SidebarItem::settings);
        promptForAccessibility();
        return;
    }
    startOfUse();
    if (action == ShortcutAction::voiceDialog) {
        VoiceAudioArbiter::shared().prepareForVoiceDialog();
        m_services.voiceDialog->show();
        return;
    }
    if (m_services.voiceDialog->hasPanel())
        m_services.voiceDialog->close();
    m_services.voiceSession->handle(action);
}

void ActionRouter::holdFinish(ShortcutAction action)
{
    // Releasing a hold whose action is not the one recording does nothing, so it cannot end
    // another action's recording.
    if (m_services.voiceSession->state().isRecording(action))
        m_services.voiceSession->finish(action);
}

void ActionRouter::holdCancel(ShortcutAction action)
{
    if (m_services.voiceSession->state().isRecording(action))
        m_services.voiceSession->cancelByUser();
}

bool ActionRouter::sessionCancel()
{
    if (!m_services.hud->panel())
        return false;
    return m_services.hud->runActiveCancel();
}

bool ActionRouter::canStartHold() const
{
    return m_services.voiceSession->state().isIdleOrFailed();
}

void ActionRouter::authenticationRequired()
{
    QPointer<ActionRouter> self(this);
    // The pointer is a parameter, not a capture, because parameters are copied into the coroutine
    // frame while captures die with the lambda temporary. It is tested again after the reload,
    // before the members are used.
    Async::spawn([](QPointer<ActionRouter> self) -> QCoro::Task<> {
        if (self && self->m_services.auth->isSignedIn()) {
            try {
                self->m_services.auth->reloadSession();
            } catch (...) {
                // The sign-in notice follows whatever the reload found.
            }
        }
        if (!self)
            co_return;
        self->m_services.navigation->navigate(SidebarItem::account);
        self->m_services.activateApplication();
        self->showSignInPrompt();
    }(self),
                 "authenticationRequired");
}

void ActionRouter::microphonePermissionRequired()
{
    m_services.navigation->navigate(SidebarItem::settings);
    m_services.activateApplication();
}

void ActionRouter::showHistory()
{
    m_services.navigation->navigate(SidebarItem::history);
    m_services.activateApplication();
}

void ActionRouter::segmentStarted()
{
    startOfUse();
}

void ActionRouter::promptForAccessibility()
{
    m_services.accessibility->requestTrust();
    // Asking again replaces the running watch and restarts the count. With one poll a second and a
    // limit of 60, the 60th poll ends the watch even if access was not granted.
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

void ActionRouter::showSignInPrompt()
{
    m_services.hud->showStatus(L10n::format(QStringLiteral("请先登录 Velor")), ShortcutHUDView::Mode::dictate);
}

void ActionRouter::startOfUse()
{
    std::weak_ptr<CloudSyncing> weak = m_services.cloudSync;
    // Once locked, the shared pointer lives in the coroutine frame and keeps the service alive
    // across the await; if the service is already gone, nothing happens.
    Async::spawn([](std::weak_ptr<CloudSyncing> weak) -> QCoro::Task<> {
        if (auto service = weak.lock())
            co_await service->checkOnUse(Clock::shared().now());
    }(weak),
                 "checkOnUse");
}
