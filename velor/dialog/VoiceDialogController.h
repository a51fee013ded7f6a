#pragma once

#include "dialog/VoiceDialogAudio.h"
#include "dialog/VoiceDialogSession.h"
#include "dialog/VoiceDialogViewModel.h"
#include "dialog/VoiceTransport.h"
#include "dialog/VoiceWire.h"

#include "context/AskEnvironment.h"
#include "delivery/TextContext.h"

#include "platform/time/Scheduler.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class KeySender;
class CalendarWriting;
class SessionContextData;
class TextOutputControlling;
class Workspace;
struct RunningApplication;

// What one voice dialog controller works with. The application's come from LinuxAppEnvironment;
// tests hand in doubles.
struct VoiceDialogServices {
    // The stored session's valid token; throws when there is none (or it expired, or cannot be read).
    std::function<QString()> validToken;
    std::function<QUrl()> baseURL;
    // None when the dialog's audio cannot be made.
    std::function<std::shared_ptr<VoiceDialogAudio>()> makeAudio;
    std::function<std::unique_ptr<VoiceTransport>()> makeTransport;
    // The dialog's own text output (not the one dictation uses).
    std::shared_ptr<TextOutputControlling> textOutput;
    // Saved phrases and the ask environment (place, calendar events).
    SessionContextData *contextData = nullptr;
    CalendarWriting *calendar = nullptr;
    Workspace *workspace = nullptr;
    // Presses Return for the assistant's send.
    KeySender *keySender = nullptr;
    // Puts a text on the clipboard as the application's own copy.
    std::function<void(const QString &)> copyText;
    // This process: its own windows never count as the application the user works in.
    qint64 ownProcess = 0;
};

// Runs one live voice dialog between the user and the assistant: fetches the token, makes the
// duplex audio and the session, waits for dictation to let go of the microphone, then wires them
// together (microphone packets go up while the session listens, reply speech comes down, states,
// texts and quota reach the view model, the assistant's actions are carried out here), keeps the
// server told of the user's surroundings, and ends the dialog on hang-up, on a change of audio
// device and when the connection ends. The window creates one per opening and hangs it up when it
// closes; an ended dialog stays on screen in the ended phase.
//
// GUI thread. The uplink send and the barge-in check run on the audio thread against the link of
// the running dialog (its session and a detached flag, fixed for its life); everything else the
// audio and the session report is posted to the GUI thread holding the controller weakly.
class VoiceDialogController final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the voice dialog window")
    Q_PROPERTY(QString toast READ toastText NOTIFY toastChanged)
    Q_PROPERTY(bool hasToast READ hasToast NOTIFY toastChanged)
    Q_PROPERTY(QString activeKbTitle READ activeKbTitleText NOTIFY activeKbTitleChanged)
    Q_PROPERTY(bool hasActiveKbTitle READ hasActiveKbTitle NOTIFY activeKbTitleChanged)
    Q_PROPERTY(VoiceDialogViewModel *viewModel READ viewModel CONSTANT)

public:
    static constexpr std::chrono::seconds kCaptureReadyFallback{3};
    static constexpr double kToastSeconds = 4;
    static constexpr qint64 kEnvCharacters = 4000;
    static constexpr double kEnvDeadline = 1.0;

    explicit VoiceDialogController(VoiceDialogServices services, QObject *parent = nullptr);
    ~VoiceDialogController() override;

    [[nodiscard]] VoiceDialogViewModel *viewModel() { return &m_viewModel; }
    [[nodiscard]] const std::optional<QString> &toast() const { return m_toast; }
    [[nodiscard]] QString toastText() const { return m_toast.value_or(QString()); }
    [[nodiscard]] bool hasToast() const { return m_toast.has_value(); }
    [[nodiscard]] const std::optional<QString> &activeKbTitle() const { return m_activeKbTitle; }
    [[nodiscard]] QString activeKbTitleText() const { return m_activeKbTitle.value_or(QString()); }
    [[nodiscard]] bool hasActiveKbTitle() const { return m_activeKbTitle.has_value(); }

    // The running dialog's parts (none before begin() and after an ending).
    [[nodiscard]] VoiceDialogSession *session() const { return m_session.get(); }
    [[nodiscard]] VoiceDialogAudio *engine() const { return m_engine.get(); }
    [[nodiscard]] bool didBegin() const { return m_didBegin; }
    [[nodiscard]] bool voiceWriting() const { return m_voiceWriting; }
    [[nodiscard]] bool voiceMutationsBlocked() const { return m_voiceMutationsBlocked; }
    [[nodiscard]] qsizetype waitingActions() const { return m_voiceActions.size(); }

    // Starts the dialog; the view calls it each time it is shown. A running one is left alone.
    QCoro::Task<> begin();
    // Starts begin() as a task nobody awaits (the view's start).
    Q_INVOKABLE void start();
    // The user ends the dialog.
    Q_INVOKABLE void hangUp();
    Q_INVOKABLE void toggleMute();
    // The user taps the orb: a reply being spoken is interrupted, playback stops either way.
    Q_INVOKABLE void interruptReply();
    // The text a phrasing row shows and copies: what follows the first tab when the option splits
    // at a tab into two non-empty pieces ("label\ttext"), otherwise the whole option.
    [[nodiscard]] static QString phrasingText(const QString &option);
    Q_INVOKABLE QString phrasingFor(const QString &option) const { return phrasingText(option); }
    // The user picks a phrasing: it goes on the clipboard and the options close.
    Q_INVOKABLE void pickPhrasing(const QString &text);
    // The card's copy: its markdown as plain text on the clipboard.
    Q_INVOKABLE void copyCard(const QString &markdown);
    // What a screen reader is told as the card or the phrasings show: their text, and how to
    // reach them (the dialog's window may not have the focus).
    Q_INVOKABLE QString cardAnnouncement() const;
    Q_INVOKABLE QString phrasingsAnnouncement() const;
    // A tap on the dimming layer or the card's close button.
    Q_INVOKABLE void dismissOverlays();
    Q_INVOKABLE void dismissCard();
    // A short notice over the dialog for `seconds`; a newer one replaces it and restarts the timer.
    void showToast(const QString &text, double seconds = kToastSeconds);
    // Carries out one of the assistant's actions.
    void perform(const VoiceWire::AgentAction &action);
    // The end of a delivery that closed the write gate: releases it and replays the waiting actions.
    void finishVoiceWrite();
    // How long an action that writes waits for the window the user works in to have the focus
    // back (the user clicked the dialog or switched to it).
    static constexpr std::chrono::milliseconds kFocusReturnTimeout{1500};

Q_SIGNALS:
    void toastChanged();
    void activeKbTitleChanged();

private:
    struct Link;

    QCoro::Task<VoiceWire::Env> makeEnv(std::optional<QString> frontmostBundleId);
    QCoro::Task<> refreshEnv(std::optional<QString> frontmostBundleId, int generation);
    void failBegin();
    void wire(const std::shared_ptr<Link> &link);
    // The call ends from our side: the session hung up, the engine stopped, everything let go.
    void endCall();
    void detach();
    void teardown();
    void markCaptureReady(bool fallback);
    void handleState(int generation, VoiceDialogState state);
    void handleActivation(const RunningApplication &application);
    void engineStoppedBySystem();
    void connectionEnded(const std::optional<VoiceTransportError> &error);
    void setActiveKbTitle(std::optional<QString> title);
    [[nodiscard]] std::optional<QString> frontmostIdentifier(bool skipOwn) const;
    void deliverGated(const QString &text, bool isInsert);
    // The window the user works in, when another application's is active now.
    void rememberWorkWindow();
    [[nodiscard]] bool focusIsOurs() const;
    // Gives the remembered window the focus back, then carries out `action`; the gate holds the
    // actions after it meanwhile.
    void returnFocusThen(const VoiceWire::AgentAction &action);
    void focusReturned(int ticket, bool back);
    // A writing action whose application could not get the focus back writes nothing there.
    void refuseWriting(const VoiceWire::AgentAction &action);

    VoiceDialogServices m_services;
    VoiceDialogViewModel m_viewModel;
    std::optional<QString> m_toast;
    ScheduledCall m_toastDismiss;
    std::optional<QString> m_activeKbTitle;
    std::shared_ptr<VoiceDialogAudio> m_engine;
    std::shared_ptr<VoiceDialogSession> m_session;
    std::shared_ptr<Link> m_link;
    bool m_didBegin = false;
    bool m_hungUp = false;
    bool m_captureReady = false;
    bool m_pendingListening = false;
    ScheduledCall m_captureReadyFallback;
    QMetaObject::Connection m_appSwitchObserver;
    int m_envRefreshGeneration = 0;
    int m_dialogGeneration = 0;
    QList<VoiceWire::AgentAction> m_voiceActions;
    bool m_voiceWriting = false;
    // Tells a delivery's late completion from the one the gate waits for.
    int m_writeTicket = 0;
    bool m_voiceMutationsBlocked = false;
    // The last active window of another application and its process.
    std::optional<quint64> m_workWindow;
    qint32 m_workProcess = 0;
    // The outcome of the focus return made for the writing action replayed next.
    std::optional<bool> m_focusBack;
    int m_focusTicket = 0;
    QMetaObject::Connection m_focusWatch;
    ScheduledCall m_focusTimeout;
};
