#include "dialog/VoiceDialogController.h"

#include "app/L10n.h"
#include "context/CalendarWriting.h"
#include "context/SessionContextData.h"
#include "core/Async.h"
#include "core/Log.h"
#include "delivery/TextOutputControlling.h"

#include "platform/keyboard/KeyboardEvent.h"
#include "platform/keyboard/KeySender.h"
#include "platform/time/Scheduler.h"
#include "platform/windows/Workspace.h"

#include <utility>

namespace {

bool changesText(VoiceWire::AgentAction::Kind kind)
{
    using Kind = VoiceWire::AgentAction::Kind;
    return kind == Kind::snippet || kind == Kind::insert || kind == Kind::clearInput || kind == Kind::send;
}

QCoro::Task<> addToCalendar(QPointer<VoiceDialogController> self, CalendarWriting *writer,
                            QList<CalendarCreateEvent> events)
{
    const QString title = events.isEmpty() ? QString() : events.constFirst().title;
    const int saved = writer ? (co_await writer->createEvents(std::move(events))).added : 0;
    if (self)
        self->showToast(L10n::format(QStringLiteral("已加入日历：{0} ({1} 项)"), {title, saved}));
}

} // namespace

// Actions wait behind a delivery in flight (the write gate) in their order of arrival; after a
// refused clear or an insert that found no field, text-changing actions are dropped until the
// user speaks again (the mutation block).
void VoiceDialogController::perform(const VoiceWire::AgentAction &action)
{
    using Kind = VoiceWire::AgentAction::Kind;
    if (m_voiceWriting) {
        m_voiceActions.append(action);
        return;
    }
    if (m_voiceMutationsBlocked && changesText(action.kind))
        return;
    if (changesText(action.kind)) {
        // The user may have clicked the dialog or switched to it: what the assistant writes goes
        // to the application the user works in, which gets the focus back first.
        const std::optional<bool> back = std::exchange(m_focusBack, std::nullopt);
        if (!back && focusIsOurs()) {
            if (m_workProcess > 0) {
                returnFocusThen(action);
                return;
            }
            refuseWriting(action);
            return;
        }
        if (back == false) {
            refuseWriting(action);
            return;
        }
    }

    switch (action.kind) {
    case Kind::snippet:
        // A snippet's paste holds the gate like an insert: a following send must not press Return
        // before it arrived, nor an insert use the clipboard under it.
        if (m_services.contextData) {
            if (const std::optional<QString> body = m_services.contextData->snippetBody(action.name))
                deliverGated(*body, false);
        }
        break;
    case Kind::calendar:
        Async::spawn(addToCalendar(QPointer(this), m_services.calendar, action.events), "voice calendar");
        break;
    case Kind::copyBlock:
        m_viewModel.showCard(action.text);
        break;
    case Kind::insert:
        deliverGated(action.text, true);
        break;
    case Kind::options:
        // An empty list unsets the options; either way they are no longer pending.
        m_viewModel.setOptions(action.items);
        break;
    case Kind::text:
        m_viewModel.appendAssistant(action.text);
        break;
    case Kind::clearInput:
        if (!(m_services.textOutput && m_services.textOutput->clearFieldIfUnchanged(action.before, action.after))) {
            m_voiceMutationsBlocked = true;
            showToast(L10n::format(QStringLiteral("输入框已变化或不支持清空，请检查后重试")));
        }
        break;
    case Kind::optionsPending:
        m_viewModel.setOptionsPending(true);
        m_viewModel.setOptionsValue(std::nullopt);
        break;
    case Kind::send:
        // Return goes to whatever has the keyboard focus: the application the user works in (it
        // got the focus back above when the user was in the dialog).
        if (m_services.keySender && !m_services.keySender->postKeystroke(VirtualKey::returnKey, 0))
            qCInfo(lcVoice).noquote() << "send: return key not posted";
        showToast(L10n::format(QStringLiteral("已请求发送，请确认目标应用")));
        break;
    case Kind::unknown:
        break;
    }
}

void VoiceDialogController::deliverGated(const QString &text, bool isInsert)
{
    if (!m_services.textOutput)
        return;
    m_voiceWriting = true;
    const int ticket = ++m_writeTicket;
    DeliveryOptions options;
    options.onPasted = [self = QPointer(this), ticket] {
        if (self && self->m_voiceWriting && self->m_writeTicket == ticket)
            self->finishVoiceWrite();
    };
    const TextDeliveryResult result = m_services.textOutput->deliver(text, std::nullopt, options);
    const std::optional<TextDeliveryPlan> plan = m_services.textOutput->lastPlan();
    const bool pasted = result == TextDeliveryResult::inserted || (plan && plan->sendsPaste);
    if (isInsert && result == TextDeliveryResult::copied) {
        // Nothing typed: the text stays on the clipboard and shows as the card.
        m_voiceMutationsBlocked = true;
        m_viewModel.showCard(text);
    }
    // Without a paste no completion comes: the gate opens now.
    if (!pasted && m_writeTicket == ticket)
        finishVoiceWrite();
}

void VoiceDialogController::finishVoiceWrite()
{
    m_voiceWriting = false;
    const QList<VoiceWire::AgentAction> waiting = std::exchange(m_voiceActions, {});
    for (const VoiceWire::AgentAction &action : waiting)
        perform(action);
}

void VoiceDialogController::rememberWorkWindow()
{
    if (!m_services.workspace)
        return;
    const std::optional<qint32> front = m_services.workspace->frontmostProcessIdentifier();
    if (!front || *front <= 0 || *front == m_services.ownProcess)
        return;
    m_workProcess = *front;
    m_workWindow = m_services.workspace->activeWindowId();
}

bool VoiceDialogController::focusIsOurs() const
{
    if (!m_services.workspace || m_services.ownProcess <= 0)
        return false;
    return m_services.workspace->frontmostProcessIdentifier() == std::optional<qint32>(qint32(m_services.ownProcess));
}

void VoiceDialogController::returnFocusThen(const VoiceWire::AgentAction &action)
{
    // The gate holds every action after this one until the focus is back (or the wait is over).
    m_voiceWriting = true;
    m_voiceActions.prepend(action);
    const int ticket = ++m_focusTicket;
    Workspace *workspace = m_services.workspace;
    const qint32 target = m_workProcess;
    m_focusWatch = connect(workspace, &Workspace::didActivateApplication, this, [this, ticket, target](const RunningApplication &app) {
        if (app.processIdentifier == target)
            focusReturned(ticket, true);
    });
    m_focusTimeout = Scheduler::shared().after(kFocusReturnTimeout, this, [this, ticket, workspace, target] {
        focusReturned(ticket, workspace->frontmostProcessIdentifier() == std::optional<qint32>(target));
    });
    const bool asked = m_workWindow ? workspace->activateWindow(*m_workWindow) : workspace->activate(target);
    qCInfo(lcVoice).noquote() << QStringLiteral("focus: back to pid=%1 asked=%2").arg(target).arg(asked ? "yes" : "no");
    // Already there (the activation was quicker than the signal's connection, or nothing moved).
    if (workspace->frontmostProcessIdentifier() == std::optional<qint32>(target))
        focusReturned(ticket, true);
}

void VoiceDialogController::focusReturned(int ticket, bool back)
{
    if (ticket != m_focusTicket || !m_voiceWriting)
        return;
    ++m_focusTicket;
    if (m_focusWatch)
        disconnect(m_focusWatch);
    m_focusWatch = {};
    m_focusTimeout.cancel();
    if (!back)
        qCInfo(lcVoice).noquote() << "focus: not back, the action writes nothing";
    m_focusBack = back;
    finishVoiceWrite();
}

void VoiceDialogController::refuseWriting(const VoiceWire::AgentAction &action)
{
    using Kind = VoiceWire::AgentAction::Kind;
    switch (action.kind) {
    case Kind::insert:
        // As an insert that found no field: the text goes on the clipboard and shows as the card.
        m_voiceMutationsBlocked = true;
        if (m_services.copyText)
            m_services.copyText(action.text);
        m_viewModel.showCard(action.text);
        break;
    case Kind::clearInput:
        m_voiceMutationsBlocked = true;
        showToast(L10n::format(QStringLiteral("输入框已变化或不支持清空，请检查后重试")));
        break;
    case Kind::send:
        // Return is not pressed into the dialog itself, and the user is told nothing went.
        showToast(L10n::format(QStringLiteral("未发送：没能回到目标应用")));
        break;
    default:
        break;
    }
}
