/*
 * Runs one live voice dialog at a time. begin() collects the token, address, audio and
 * environment, wires a session to the audio through a Link, and starts the audio before the
 * connection. Session and audio reports are posted to the GUI thread, where they change the view
 * model, drive playback or perform actions; uplink packets alone go straight to the transport.
 * After each wait begin() checks that the controller still exists and whether m_hungUp was set.
 * Hanging up, a stopped audio device and an ended connection all detach the Link and pass through
 * teardown().
 */
#include "dialog/VoiceDialogController.h"

#include "dialog/VoiceAudioArbiter.h"

#include "answer/AnswerMarkdown.h"
#include "app/L10n.h"
#include "context/SessionContextData.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/VelorError.h"
#include "delivery/TextOutputControlling.h"

#include "platform/windows/Workspace.h"

#include <atomic>
#include <exception>
#include <utility>

using namespace std::chrono_literals;

// The wiring of one running dialog. The audio callbacks hold it strongly (and through it the
// session, so the audio thread never sees a session go); the session's callbacks hold it weakly.
// Detaching only clears `attached`: callbacks keep their targets, and anything already posted to
// the GUI thread still runs.
struct VoiceDialogController::Link {
    // The Link owns the session, so a session callback holding the Link strongly would form a
    // cycle that keeps both alive.
    std::shared_ptr<VoiceDialogSession> session;
    // Atomic because the audio threads read it while the GUI thread clears it.
    std::atomic<bool> attached{true};
    QPointer<VoiceDialogController> controller;
    // Tells this dialog's queued reports from those of a later one.
    int generation = 0;
};

namespace {

// Runs `reaction` on the GUI thread while the controller is there.
template<typename Reaction>
void post(const QPointer<VoiceDialogController> &controller, Reaction reaction)
{
    // The controller is tested when the reaction runs, not when it is posted, because it may be
    // destroyed in between.
    Async::postToGuiThread([controller, reaction = std::move(reaction)]() mutable {
        if (controller)
            reaction(*controller);
    });
}

} // namespace

VoiceDialogController::VoiceDialogController(VoiceDialogServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
}

VoiceDialogController::~VoiceDialogController()
{
    m_toastDismiss.cancel();
    m_focusTimeout.cancel();
    m_captureReadyFallback.cancel();
    // Cleared before hangUp() and stop(), so that reports caused by them fail the attached check
    // and are not posted.
    if (m_link)
        m_link->attached.store(false);
    // A dialog still running when its window goes is hung up by the window first; whatever is
    // left stops here without a word to anyone.
    if (m_session)
        m_session->hangUp();
    if (m_engine)
        m_engine->stop();
}

// ---- begin ---------------------------------------------------------------------------------------

void VoiceDialogController::start() { Async::spawn(begin(), "voice dialog begin"); }

QCoro::Task<> VoiceDialogController::begin()
{
    // m_didBegin stays set until teardown(), so a second start() during one of the waits below
    // does not build a second session.
    if (m_didBegin) {
        qCInfo(lcVoice).noquote() << "begin: already didBegin, skip";
        co_return;
    }
    m_didBegin = true;
    m_hungUp = false;
    qCInfo(lcVoice).noquote() << "begin: start";
    // The coroutine does not keep the controller alive. This pointer lives in the coroutine's
    // frame and is tested after each wait, before any member is touched.
    const QPointer<VoiceDialogController> self(this);

    QString token;
    std::exception_ptr failure;
    try {
        token = m_services.validToken ? m_services.validToken() : QString();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        qCCritical(lcVoice).noquote() << "begin: catch" << logDescription(failure);
        if (!m_hungUp)
            failBegin();
        co_return;
    }
    // Only the length is logged; the token itself stays out of the log.
    qCInfo(lcVoice).noquote() << QStringLiteral("begin: token ok (%1 chars)").arg(token.size());
    if (m_hungUp) {
        qCInfo(lcVoice).noquote() << "begin: hungUp during token, abort";
        co_return;
    }

    const std::optional<QUrl> url = voiceWebSocketURL(m_services.baseURL ? m_services.baseURL() : QUrl());
    if (!url) {
        qCCritical(lcVoice).noquote() << "begin: wsURL nil";
        failBegin();
        co_return;
    }
    // Without user information: a base URL may carry credentials.
    qCInfo(lcVoice).noquote() << "begin: wsURL=" + url->adjusted(QUrl::RemoveUserInfo).toString();

    // The local pointer keeps the engine alive across the wait for its start, even when teardown()
    // drops m_engine meanwhile.
    std::shared_ptr<VoiceDialogAudio> engine = m_services.makeAudio ? m_services.makeAudio() : nullptr;
    if (!engine) {
        qCCritical(lcVoice).noquote() << "begin: engine init nil";
        failBegin();
        co_return;
    }

    VoiceWire::Features features;
    features.cursor = features.clearInput = features.calendar = features.card = features.tts = true;
    if (m_services.contextData)
        features.snippetNames = m_services.contextData->snapshot(false).snippetNames();
    features.sendMechanism = QStringLiteral("return_key");

    // Read before the waits. With this application itself in front the result is nullopt, so the
    // environment names no application.
    const std::optional<QString> app = frontmostIdentifier(true);
    qCInfo(lcVoice).noquote() << "begin: 前台 App=" + app.value_or(QStringLiteral("(无/自己)")); // l10n-ignore
    // Remembers where returnFocusThen() has to go back to; with the dialog in front an earlier
    // target is kept.
    rememberWorkWindow();

    const VoiceWire::Env env = co_await makeEnv(app);
    if (!self)
        co_return;
    if (m_hungUp) {
        qCInfo(lcVoice).noquote() << "begin: hungUp during env, abort";
        co_return;
    }

    auto session = std::make_shared<VoiceDialogSession>(m_services.makeTransport(), *url, token, features, env);
    // wire() dereferences m_engine, so it has to be set before that call.
    m_engine = engine;
    m_session = session;
    // Reset before the engine starts, since the first captured frame may be reported while begin()
    // is still waiting.
    m_captureReady = false;
    m_pendingListening = false;
    auto link = std::make_shared<Link>();
    link->session = session;
    link->controller = this;
    // teardown() does not reset the counter, so a new dialog never shares a number with the one
    // before it.
    link->generation = ++m_dialogGeneration;
    m_link = link;
    wire(link);
    if (m_services.workspace) {
        m_appSwitchObserver = connect(m_services.workspace, &Workspace::didActivateApplication, this,
                                      &VoiceDialogController::handleActivation);
    }

    // Dictation may still be starting or stopping its own audio engine. The hook is copied into
    // the coroutine's frame, so replacing it during the wait does not destroy the callable being
    // run.
    if (const auto settled = VoiceAudioArbiter::shared().dictationEngineSettled)
        co_await settled();
    if (!self)
        co_return;
    if (m_hungUp) {
        qCInfo(lcVoice).noquote() << "begin: hungUp while waiting for dictation engine, abort";
        co_return;
    }

    try {
        co_await engine->start();
    } catch (...) {
        // Only stored here: the controller may have gone during the wait, so self is tested before
        // failBegin() touches members.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        qCCritical(lcVoice).noquote() << "begin: catch" << logDescription(failure);
        // After a hang-up the view model has already been reset, and failBegin() would turn it to
        // ended.
        if (!m_hungUp)
            failBegin();
        co_return;
    }
    if (m_hungUp) {
        qCInfo(lcVoice).noquote() << "begin: hungUp while engine starting, abort";
        co_return;
    }

    qCInfo(lcVoice).noquote() << "begin: engine started";
    // The connection comes after the audio, so a microphone that cannot be started ends the dialog
    // before the session is started.
    session->start();
    qCInfo(lcVoice).noquote() << "begin: session.start called (WS connecting)";

    m_captureReadyFallback.cancel();
    // If no first frame is reported in time, the timer releases the listening phase, which
    // handleState() would otherwise hold back without end.
    m_captureReadyFallback = Scheduler::shared().after(kCaptureReadyFallback, this, [this] { markCaptureReady(true); });
}

// Shows the dialog as ended; teardown() clears m_didBegin, so start() can be called again.
void VoiceDialogController::failBegin()
{
    teardown();
    m_viewModel.setPhase(VoiceAgentPhase::ended);
    m_viewModel.setLevelValue(0);
}

QCoro::Task<VoiceWire::Env> VoiceDialogController::makeEnv(std::optional<QString> frontmostBundleId)
{
    const AskEnvironment environment = m_services.contextData ? m_services.contextData->snapshot(false).environment
                                                                 : AskEnvironment{};
    VoiceWire::Env env;
    env.locale = environment.locale;
    for (const AskCalendarEvent &event : environment.events.value_or(QList<AskCalendarEvent>{}))
        env.events.append(VoiceWire::EnvEvent{event.title, event.start, event.end, event.location});
    env.appBundleId = std::move(frontmostBundleId);
    env.kbRetrieval = false;
    setActiveKbTitle(std::nullopt);

    // Nothing of this controller is touched after the wait: it may be gone by then.
    const std::shared_ptr<TextOutputControlling> output = m_services.textOutput;
    // The pointer held in this frame keeps the output alive through the wait. Without an output
    // the environment goes out with no cursor.
    if (!output)
        co_return env;
    const TextContext context = co_await output->snapshotOffMain(kEnvCharacters, kEnvDeadline);
    // Text around the cursor is included only for a field confirmed as writable; otherwise the
    // cursor stays unset.
    if (context.isConfirmedWritableField) {
        VoiceWire::EnvCursor cursor;
        cursor.before = context.contextBefore;
        cursor.after = context.contextAfter;
        // The selection travels as the cursor's clipboard.
        if (!context.selectedText.isEmpty())
            cursor.clipboard = context.selectedText;
        env.cursor = cursor;
    }
    co_return env;
}

// Callers increment m_envRefreshGeneration and pass the new value. If refresh 4 is still reading
// the field when an application switch starts refresh 5, number 4 no longer matches on its return
// and is dropped.
QCoro::Task<> VoiceDialogController::refreshEnv(std::optional<QString> frontmostBundleId, int generation)
{
    const QPointer<VoiceDialogController> self(this);
    const VoiceWire::Env env = co_await makeEnv(std::move(frontmostBundleId));
    if (!self)
        co_return;
    // Only the newest refresh of a dialog still running reaches the server.
    if (m_didBegin && generation == m_envRefreshGeneration && m_session)
        m_session->updateEnv(env);
}

// ---- wiring --------------------------------------------------------------------------------------

void VoiceDialogController::wire(const std::shared_ptr<Link> &link)
{
    VoiceDialogSession &session = *link->session;
    const std::weak_ptr<Link> weak = link;
    const QPointer<VoiceDialogController> controller = link->controller;
    const int generation = link->generation;
    // Tested on the reporting thread, before posting. A report already in the queue is not stopped
    // by this, which is why state changes and endings also compare the generation.
    const auto live = [weak] {
        const std::shared_ptr<Link> locked = weak.lock();
        return locked && locked->attached.load();
    };

    session.onState = [live, controller, generation](VoiceDialogState state) {
        if (live())
            post(controller, [generation, state](VoiceDialogController &c) { c.handleState(generation, state); });
    };
    session.onTranscript = [live, controller](const QString &text) {
        if (!live())
            return;
        // The user's words stay out of the log.
        qCInfo(lcVoice).noquote() << "stt:" << LoggedLength(text);
        post(controller, [text](VoiceDialogController &c) {
            // The user has spoken again, so text-changing actions are allowed after a refused
            // clear or an insert that found no field.
            c.m_voiceMutationsBlocked = false;
            c.m_viewModel.appendUser(text);
        });
    };
    session.onReplySentence = [live, controller](const QString &text) {
        if (live())
            post(controller, [text](VoiceDialogController &c) { c.m_viewModel.appendAssistant(text); });
    };
    session.onVoiceTurnQuota = [live, controller](qint64 used, qint64 limit, bool exceeded, bool closed) {
        if (!live())
            return;
        post(controller, [quota = VoiceDialogViewModel::TurnQuota{used, limit, exceeded, closed}](VoiceDialogController &c) {
            c.m_viewModel.setTurnQuota(quota);
        });
    };
    session.onAudioPacket = [live, controller](const QByteArray &packet) {
        if (!live())
            return;
        post(controller, [packet](VoiceDialogController &c) {
            // teardown() may have dropped the engine between the posting and this turn of the
            // event loop.
            if (c.m_engine)
                c.m_engine->playDownlink(packet);
        });
    };
    session.onAction = [live, controller](const VoiceWire::AgentAction &action) {
        if (live())
            post(controller, [action](VoiceDialogController &c) { c.perform(action); });
    };
    session.onEnded = [live, controller, generation](const std::optional<VoiceTransportError> &error) {
        if (!live())
            return;
        post(controller, [generation, error](VoiceDialogController &c) {
            // If the end of dialog 1 is still queued when dialog 2 has been wired, the generations
            // differ and dialog 2 is left running.
            if (c.m_link && c.m_link->generation == generation)
                c.connectionEnded(error);
        });
    };

    VoiceDialogAudio &engine = *m_engine;
    // Audio thread, no hop: one state check and one send per packet.
    engine.onUplinkPacket = [link](const QByteArray &packet) {
        // Packets captured in any state but listening are dropped, not queued. The strong Link
        // keeps the session valid here even after the controller has released its own pointer.
        if (link->attached.load(std::memory_order_acquire) && link->session->state() == VoiceDialogState::listening)
            link->session->transport().sendData(packet);
    };
    engine.onLevel = [link](float level) {
        if (link->attached.load())
            post(link->controller, [level](VoiceDialogController &c) { c.m_viewModel.setLevel(level); });
    };
    engine.onBargeIn = [link] {
        if (!link->attached.load())
            return;
        // The check and the change happen together inside the session.
        link->session->startListeningIfSpeaking();
        // The session was told on the audio thread without delay; only the silencing waits for the
        // GUI thread, where m_engine is set and cleared.
        post(link->controller, [](VoiceDialogController &c) {
            if (c.m_engine)
                c.m_engine->stopPlayback();
        });
    };
    engine.onCaptureReady = [link] {
        if (link->attached.load())
            post(link->controller, [](VoiceDialogController &c) { c.markCaptureReady(false); });
    };
    engine.onEngineStoppedBySystem = [link] {
        // Called directly, as this report already comes on the GUI thread. It runs teardown()
        // while the engine is still inside its callback.
        if (link->attached.load() && link->controller)
            link->controller->engineStoppedBySystem();
    };
}

void VoiceDialogController::detach()
{
    if (m_link)
        m_link->attached.store(false);
}

// Drops everything that belongs to one dialog but leaves the phase alone: the callers choose
// between ended and a full reset. It also runs after a failed begin(), so the members may already
// be empty.
void VoiceDialogController::teardown()
{
    if (m_appSwitchObserver)
        disconnect(m_appSwitchObserver);
    m_appSwitchObserver = {};
    m_captureReadyFallback.cancel();
    m_captureReadyFallback = {};
    m_captureReady = false;
    m_pendingListening = false;
    // The engine may be the one reporting right now: it goes on the next turn of the event loop.
    if (m_engine)
        Async::postToGuiThread([engine = std::move(m_engine)] {});
    m_engine.reset();
    // While the engine lives, its callbacks hold the Link and through it the session, so releasing
    // the pointers here does not destroy the session under an audio callback.
    m_session.reset();
    m_link.reset();
    m_didBegin = false;
    m_voiceActions.clear();
    m_voiceWriting = false;
    // Makes a late paste completion harmless: a delivery started with ticket 7 finds the counter
    // at 8 or higher and does not open the gate of the next dialog.
    ++m_writeTicket;
    m_voiceMutationsBlocked = false;
    // In the same way, a focus wait of this dialog that is reported later no longer matches its
    // ticket.
    ++m_focusTicket;
    m_focusBack.reset();
    if (m_focusWatch)
        disconnect(m_focusWatch);
    m_focusWatch = {};
    m_focusTimeout.cancel();
    setActiveKbTitle(std::nullopt);
}

// ---- reports -------------------------------------------------------------------------------------

void VoiceDialogController::markCaptureReady(bool fallback)
{
    // The first report wins, whether it is the captured frame or the timer; one that arrives after
    // the dialog has ended is ignored.
    if (!m_didBegin || m_captureReady)
        return;
    m_captureReady = true;
    qCInfo(lcVoice).noquote() << QStringLiteral("capture ready%1：麦克风首帧到达，放行「在听」") // l10n-ignore
                                     .arg(fallback ? QStringLiteral("（3s 兜底）") : QString()); // l10n-ignore
    // The session was listening before the microphone delivered, so the phase held back by
    // handleState() is shown now.
    if (m_pendingListening) {
        m_pendingListening = false;
        m_viewModel.setPhase(VoiceAgentPhase::listening);
    }
}

void VoiceDialogController::handleState(int generation, VoiceDialogState state)
{
    qCInfo(lcVoice).noquote() << "state ->" << voiceDialogStateName(state);
    // A report queued before the dialog ended leaves the ended (or reset) phase alone.
    if (!m_link || m_link->generation != generation) {
        qCInfo(lcVoice).noquote() << "state of an ended dialog ignored";
        return;
    }
    // Comes before the early return below, so the engine's speaking flag follows each state,
    // including a listening that is not shown yet.
    if (m_engine)
        m_engine->setSpeaking(state == VoiceDialogState::speaking);
    if (state == VoiceDialogState::listening) {
        // The view keeps its earlier phase until the microphone delivers, so the user is not
        // invited to speak too early.
        if (!m_captureReady) {
            m_pendingListening = true;
            return;
        }
        // Each shown turn of listening sends a fresh environment. Unlike in begin(), this
        // application may be the one named.
        Async::spawn(refreshEnv(frontmostIdentifier(false), ++m_envRefreshGeneration), "voice env refresh");
    } else {
        // Without this, a session that went from listening to thinking before the first frame
        // would be shown as listening once that frame arrived.
        m_pendingListening = false;
    }
    m_viewModel.apply(state);
}

void VoiceDialogController::handleActivation(const RunningApplication &application)
{
    // A click on the dialog changes neither the remembered work window nor the environment.
    if (application.processIdentifier == m_services.ownProcess)
        return;
    rememberWorkWindow();
    const QString identifier = application.identifier();
    // Such an application was still remembered above as the place for the focus to return to, but
    // it has no name to send.
    if (application.windowClass.isEmpty() && application.executableName.isEmpty())
        return;
    if (!m_didBegin)
        return;
    qCInfo(lcVoice).noquote() << "前台 App 切换 → " + identifier; // l10n-ignore
    Async::spawn(refreshEnv(identifier, ++m_envRefreshGeneration), "voice env refresh");
}

// Gives nullopt without a workspace, when the front application has neither window class nor
// executable name, and for this application if skipOwn is set.
std::optional<QString> VoiceDialogController::frontmostIdentifier(bool skipOwn) const
{
    if (!m_services.workspace)
        return std::nullopt;
    const std::optional<RunningApplication> app = m_services.workspace->frontmostApplication();
    if (!app || (app->windowClass.isEmpty() && app->executableName.isEmpty()))
        return std::nullopt;
    if (skipOwn && app->processIdentifier == m_services.ownProcess)
        return std::nullopt;
    return app->identifier();
}

// ---- endings -------------------------------------------------------------------------------------

void VoiceDialogController::hangUp()
{
    qCInfo(lcVoice).noquote() << QStringLiteral("hangUp (didBegin=%1)").arg(m_didBegin ? 1 : 0);
    if (!m_didBegin)
        return;
    endCall();
    // A hang-up resets the view model, whereas the other endings leave the phase at ended.
    m_viewModel.reset();
}

void VoiceDialogController::endCall()
{
    // Lets a begin() suspended in a wait see the hang-up at its next check.
    m_hungUp = true;
    // Comes before the session and the engine are stopped, so an end reported because of the
    // hang-up is not taken for a lost connection.
    detach();
    if (m_session)
        m_session->hangUp();
    if (m_engine)
        m_engine->stop();
    teardown();
}

void VoiceDialogController::engineStoppedBySystem()
{
    if (!m_didBegin)
        return;
    qCCritical(lcVoice).noquote() << "audio device changed, engine stopped by system → end session";
    endCall();
    m_viewModel.setPhase(VoiceAgentPhase::ended);
    m_viewModel.setLevelValue(0);
    showToast(L10n::format(QStringLiteral("音频设备变了，请重新开始对话")));
}

void VoiceDialogController::connectionEnded(const std::optional<VoiceTransportError> &error)
{
    // The session has reported its own end, so only the audio is left to stop. This must precede
    // teardown(), which releases the engine without stopping it.
    if (m_engine)
        m_engine->stop();
    detach();
    teardown();
    m_viewModel.setPhase(VoiceAgentPhase::ended);
    m_viewModel.setLevelValue(0);
    qCInfo(lcVoice).noquote() << "ended err=" + (error ? error->description : QStringLiteral("nil"));
}

// ---- the user's controls -------------------------------------------------------------------------

void VoiceDialogController::toggleMute()
{
    const bool wasMuted = m_viewModel.muted();
    m_viewModel.setMuted(!wasMuted);
    // Drops the meter at once instead of leaving it at the last level before muting.
    if (!wasMuted)
        m_viewModel.setLevelValue(0);
    if (m_engine)
        m_engine->setMuted(!wasMuted);
}

// Takes the same two steps as a barge-in. Playback is stopped whatever the session's state, so
// speech still scheduled after the session left speaking is silenced too.
void VoiceDialogController::interruptReply()
{
    if (m_session)
        m_session->startListeningIfSpeaking();
    if (m_engine)
        m_engine->stopPlayback();
}

void VoiceDialogController::showToast(const QString &text, double seconds)
{
    // Without the cancel, the timer of an earlier toast would remove this one too soon. The
    // duration is cut to whole milliseconds: 2.5 seconds become 2500.
    m_toastDismiss.cancel();
    m_toast = text;
    Q_EMIT toastChanged();
    m_toastDismiss = Scheduler::shared().after(std::chrono::milliseconds(qint64(seconds * 1000)), this, [this] {
        m_toast.reset();
        Q_EMIT toastChanged();
    });
}

void VoiceDialogController::setActiveKbTitle(std::optional<QString> title)
{
    // makeEnv() clears the title on each refresh; the comparison keeps those calls from emitting a
    // change when there was none.
    if (m_activeKbTitle == title)
        return;
    m_activeKbTitle = std::move(title);
    Q_EMIT activeKbTitleChanged();
}

// ---- the view's overlays -------------------------------------------------------------------------

QString VoiceDialogController::phrasingText(const QString &option)
{
    // Split once at a tab, empty pieces dropped: "a\tb\tc" shows "b\tc", "\tabc" itself.
    qsizetype start = 0;
    // Leading tabs are skipped only to find the separator. "\ta\tb" starts at 1, finds the tab at
    // 2 and shows "b".
    while (start < option.size() && option.at(start) == QLatin1Char('\t'))
        ++start;
    const qsizetype tab = option.indexOf(QLatin1Char('\t'), start);
    if (start >= option.size() || tab < 0)
        return option;
    const qsizetype rest = tab + 1;
    // Nothing follows the separator, so "a\t" is returned whole, not as an empty text.
    if (rest >= option.size())
        return option;
    return option.mid(rest);
}

// The text is copied as passed in, and the overlays close even when no copy function is set.
void VoiceDialogController::pickPhrasing(const QString &text)
{
    if (m_services.copyText)
        m_services.copyText(text);
    dismissOverlays();
}

// Copies the card without its markdown marks and, unlike pickPhrasing(), leaves it open.
void VoiceDialogController::copyCard(const QString &markdown)
{
    if (m_services.copyText)
        m_services.copyText(AnswerMarkdown::plainText(markdown, false));
}

// Uses the same plain text as copyCard(), so the announcement matches what a copy would give.
QString VoiceDialogController::cardAnnouncement() const
{
    return L10n::format(QStringLiteral("卡片：{0}。在 Lumaro 窗口中按 Tab 到卡片的按钮，按 Esc 关闭。"),
                        {AnswerMarkdown::plainText(m_viewModel.cardText(), false)});
}

QString VoiceDialogController::phrasingsAnnouncement() const
{
    QStringList shown;
    // Announces the shown part of each option, without the piece before the tab.
    for (const QString &option : m_viewModel.optionItems())
        shown.append(phrasingText(option));
    // One line each: a reader pauses between them.
    return L10n::format(QStringLiteral("可选的说法：{0}。在 Lumaro 窗口中按 Tab 逐个选择，按 Esc 收起。"), {shown.join(QLatin1Char('\n'))});
}

void VoiceDialogController::dismissOverlays()
{
    m_viewModel.setCard(std::nullopt);
    m_viewModel.setOptionsValue(std::nullopt);
    // Cleared as well, or the dialog would go on waiting for options after the user closed the
    // overlays.
    m_viewModel.setOptionsPending(false);
}

// Closes the card alone; options, shown or pending, stay.
void VoiceDialogController::dismissCard() { m_viewModel.setCard(std::nullopt); }
