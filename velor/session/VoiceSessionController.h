#pragma once

#include "audio/MacAudioRecording.h"
#include "audio/MacAudioStartReport.h"
#include "backend/MacAskStreamCallbacks.h"
#include "context/MacCalendarWriting.h"
#include "context/MacSharedContextSnapshot.h"
#include "history/MacLocalHistoryStoring.h"
#include "core/CancelToken.h"
#include "core/SharedTask.h"
#include "delivery/DictateUploadForm.h"
#include "delivery/MacResultDestination.h"
#include "delivery/MacTextContext.h"
#include "hud/MacShortcutHUDView.h"
#include "network/BackendDictateResult.h"
#include "network/VoiceNetworkCheck.h"
#include "session/MacAskStreamStats.h"
#include "session/MacCachedVariantsSession.h"
#include "session/MacVoiceSessionControlling.h"
#include "settings/MacTranslationTargetLanguage.h"
#include "shortcuts/MacInteractionSoundOutput.h"
#include "speech/MacLocalVoice.h"

#include "platform/windows/Workspace.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MacBackendClient;
class MacWindowCapturing;
struct MacAskResult;
class MacCaptionFeeding;
class MacDictateObservationTarget;
class MacDictationLearning;
class MacHUDControlling;
class MacListenGate;
class MacLocalHistoryStoring;
class MacSessionContextData;
class MacSessionRecording;
class MacSessionSpeech;
class MacStreamingSpeakerFocus;
class MacStatsStoring;
class MacTextOutputControlling;
class NetworkPathStatus;
class Preferences;
class RemoteConfigClient;

// Everything the voice session works with. The application builds it from the real services;
// tests hand in doubles.
struct MacVoiceSessionServices {
    MacHUDControlling *hud = nullptr;
    std::shared_ptr<MacSessionRecording> recorder;
    std::shared_ptr<MacTextOutputControlling> textOutput;
    std::shared_ptr<MacBackendClient> backend;
    std::shared_ptr<MacInteractionSoundOutput> soundOutput;
    MacLocalHistoryStoring *history = nullptr;
    MacSessionContextData *contextData = nullptr;
    MacStatsStoring *stats = nullptr;
    MacSessionSpeech *speech = nullptr;
    std::shared_ptr<MacDictationLearning> learning; // the session's own; none: no learning after deliveries
    Preferences *preferences = nullptr;       // the standard preferences
    // The configuration refresh of the round's actions and activations; none: no refresh.
    std::shared_ptr<RemoteConfigClient> configClient;
    // The application in front (X11: the active window) and a browser's page title.
    std::function<std::optional<RunningApplication>()> frontmostApplication;
    std::function<QCoro::Task<std::optional<QString>>(std::optional<RunningApplication>)> browserPageTitle;
    // Velor's own copy to the clipboard (the preview card's Copy).
    std::function<void(const QString &)> copyText;
    // Whether the system has a network path, and its changes; none: the shared status.
    NetworkPathStatus *networkPath = nullptr;
    // Text delivery's clipboard reads for an ask (none for secret or transient items): the trimmed
    // text cut to a number of characters, and the image saved as a JPEG of at most a pixel size
    // (the caller removes the file). None: the clipboard is not read.
    std::function<std::optional<QString>(qint64 maxCharacters)> pasteboardText;
    std::function<std::optional<QString>(double maxPixelSize)> saveClipboardImage;
    // The calendar an answer's events go to, and the window screenshot of an ask; none: nothing is
    // added, no picture.
    MacCalendarWriting *calendar = nullptr;
    MacWindowCapturing *windowCapture = nullptr;
    // A text copied in the application of `processIdentifier` moments ago, while the caret state is
    // unknown (the source of a selection translation); none: never.
    std::function<std::optional<QString>(MacResultDestinations::Caret caret, std::optional<qint32> processIdentifier)>
        recentCopyText;
};

// Runs the voice rounds of the shortcut actions, one at a time: it decides whether a press starts,
// finishes or replaces a round, plays the chimes around the microphone, shows the round in the HUD,
// stops the recording, sends it to the backend (or, when that cannot be reached, transcribes it on
// the device), delivers the text into the frontmost application and records the round in the
// history. GUI thread; the closures it hands out hold it weakly and do nothing once it is gone.
//
// Every round has an identity (roundID()), made anew at each start and cancel; every delayed step
// of a round compares the identity it captured and does nothing for a round that moved on. Every
// assignment of the state runs one state-change handling (setState), and nothing else reacts to a
// move.
class MacVoiceSessionController final : public QObject, public MacVoiceSessionControlling {
    Q_OBJECT
    Q_PROPERTY(int triggerTick READ triggerTick NOTIFY triggerTickChanged)
    // The raw value of lastTriggeredAction(), empty while none.
    Q_PROPERTY(QString lastTriggeredActionName READ lastTriggeredActionName NOTIFY lastTriggeredActionChanged)

public:
    using ShortPolicy = MacLocalVoice::ShortPolicy;
    using Mode = MacShortcutHUDView::Mode;

    explicit MacVoiceSessionController(MacVoiceSessionServices services, QObject *parent = nullptr);
    ~MacVoiceSessionController() override;

    // --- MacVoiceSessionControlling
    [[nodiscard]] MacVoiceSessionState state() const override { return m_state; }
    void handle(MacShortcutAction action) override;
    void finish(MacShortcutAction action) override;
    // A recording the user broke off: one of at least a second is kept for 5 s with an undo
    // ("已取消" / "撤销"); a shorter one is a plain cancel.
    void cancelByUser() override;
    void cancel() override;
    void prewarm() override;

    // --- published
    [[nodiscard]] std::optional<MacShortcutAction> lastTriggeredAction() const { return m_lastTriggeredAction; }
    [[nodiscard]] int triggerTick() const { return m_triggerTick; }
    [[nodiscard]] QString lastTriggeredActionName() const
    {
        return m_lastTriggeredAction ? m_lastTriggeredAction->rawValue() : QString();
    }
    [[nodiscard]] int settledCount() const { return m_settledCount; }
    [[nodiscard]] QUuid roundID() const { return m_roundID; }
    [[nodiscard]] const std::optional<MacTextContext> &recordingTextContext() const { return m_recordingTextContext; }
    [[nodiscard]] bool recordingKnowledgeQuery() const { return m_recordingKnowledgeQuery; }
    [[nodiscard]] bool hasProcessingTask() const { return m_processingCancel != nullptr; }
    [[nodiscard]] bool hasPendingMissedCard() const { return bool(m_pendingMissedCard); }
    [[nodiscard]] bool holdsStartTicket() const { return m_startFeedbackTicket != nullptr; }
    [[nodiscard]] bool holdsCancelledRecording() const { return m_cancelledRecording.has_value(); }
    [[nodiscard]] const VoiceNetworkCheck::Streak &networkWatchStreak() const { return m_networkWatchStreak; }
    [[nodiscard]] bool networkProbeInFlight() const { return m_networkProbeInFlight; }

    // --- the round's steps other parts of the session call
    // Stops a round being processed and says so ("已取消"); nothing in any other state.
    void cancelProcessing();
    // Ends the round with a message: failed(message), shown as a status line.
    void fail(const QString &message, Mode mode);
    // Turns a request error into the failed state (signs out on a refused session).
    void showError(std::exception_ptr error, Mode mode);
    // Takes the recording kept by the last cancel back into processing, as if it had been finished.
    void undoCancel();
    // Drops the recording kept for undo, if any, and deletes its file once its stop yields it.
    void discardCancelledRecording();

    // The network trouble of a stopped or failed upload: a 6 s notice offering the history when the
    // recording was kept, else a status line.
    void showNetworkProblem(VoiceNetworkCheck::Problem problem, bool kept, Mode mode);

    // One look of the recording-limit countdown at the round (four a second): the no-sound
    // warning, the countdown near the limit, and the finish at the limit. `startedAt` in uptime
    // seconds. Answers false once the round is over for the countdown.
    struct RecordingLimitFlags {
        bool warning = false;   // the no-sound warning is in the capsule
        bool countdown = false; // the countdown is in the capsule
    };
    // `accountKey`: the signed-in account as the round's start read it (the cached limit's owner).
    bool recordingLimitTick(MacShortcutAction action, double startedAt, const std::optional<QString> &accountKey,
                            RecordingLimitFlags &flags);

    // Awaited by the recorder before it opens the capture: everything queued on the sound output
    // before the call has run (the start chime among it).
    QCoro::Task<> settled();

    // The dictate request of a recording (dictate and refine; refine passes its source text).
    struct DictationInput {
        MacAudioRecording recording;
        std::optional<QString> refineFor;
        std::optional<RunningApplication> frontmostApp;
        std::optional<QString> browserPageTitle;
        MacShortcutAction action = MacShortcutAction::dictate;
        std::optional<QString> speakerFocusAccount;
    };
    QCoro::Task<BackendDictateResult> requestDictation(DictationInput input, MacSharedContextSnapshot snapshot,
                                                       CancelToken cancel);
    // The spoken rewrite of a whole field (`source`): true only when the server found no edit in
    // the instruction, and then nothing was shown or stored; false when the round was settled here
    // (delivered, carded or reported). Throws backend errors and cancellation unchanged.
    QCoro::Task<bool> runEditFirst(QString source, MacTextContext context, MacAudioRecording recording,
                                   MacSharedContextSnapshot snapshot, MacShortcutAction action, QUuid progressToken,
                                   CancelToken cancel);

    // The closure every delivery gets for a text that did not land.
    [[nodiscard]] std::function<void()> makeMissedInsertionHandler(const QString &text, Mode mode);
    void handleMissedInsertion(const QUuid &roundID, const QString &text, Mode mode, std::optional<int> settledCount);
    // The result card's Insert action.
    void insertFromResultCard(const QString &text, Mode mode);
    // The preview card's Insert action.
    void insertFromCard(const QString &text, const std::optional<MacTextContext> &context, MacShortcutAction action);
    void saveTranslationTargetLanguage(MacTranslationTargetLanguage language);

    // The HUD mode and thinking-curve kind of an action.
    [[nodiscard]] static Mode modeOf(MacShortcutAction action);

    // --- ask answers
    // The holder of the answer's text context, filled by the ask road, read by the answer card's
    // Insert when it is pressed.
    using AnswerContextCell = std::shared_ptr<std::optional<MacTextContext>>;
    // What one ask request's stream handlers share.
    struct AskStream {
        std::shared_ptr<MacAskStreamStats> stats = std::make_shared<MacAskStreamStats>();
        std::shared_ptr<MacAskPresentFlag> flag = std::make_shared<MacAskPresentFlag>();
        MacShortcutAction action = MacShortcutAction::ask;
        qint64 durationMs = 0;
        QUuid progressToken;
        bool destinationIsCard = false;
        AnswerContextCell contextCell = std::make_shared<std::optional<MacTextContext>>();
    };
    // The stream's callbacks: safe on any thread; they touch only the stats (under their lock) and
    // reach the HUD and the present flag through GUI-thread tasks posted in event order.
    [[nodiscard]] MacAskStreamCallbacks makeAskStreamCallbacks(const AskStream &stream);
    // The streaming answer card of an ask round (Copy, Insert, Close).
    void presentAnswerCard(const std::optional<QString> &question, MacShortcutAction action, const AnswerContextCell &cell);
    void insertFromAnswerCard(const QString &text, const AnswerContextCell &cell, MacShortcutAction action);
    // The task label in the thinking capsule: "{0} · 思考中".
    void showTaskLabel(const QString &label);
    // The variants card of a cached session; `title` none: the session's own.
    void presentVariants(const MacCachedVariantsSession &session, const std::optional<QString> &title);
    [[nodiscard]] const std::optional<MacCachedVariantsSession> &cachedVariantsSession() const { return m_cachedVariants; }
    // Drops the cached variants and deletes their recording and clipboard image.
    void discardCachedVariants();
    // The variants card's actions: deliver one variant, ask for another set (one at a time, the
    // controller stays idle meanwhile), close.
    void pickVariant(const Variant &variant, const MacCachedVariantsSession &session);
    void refreshVariants(const MacCachedVariantsSession &session);
    void closeVariants();
    [[nodiscard]] bool isRefreshingVariants() const { return m_refreshingVariants; }

    // --- selection translation
    // A translation of a selected or just-copied text, without recording.
    struct SelectionTranslationRound {
        QUuid id;
        QString source; // as selected: its outer white space stays around a replacement
        MacTextContext context;
        MacResultDestinations::Selection selection = MacResultDestinations::Selection::none;
    };
    [[nodiscard]] const std::optional<SelectionTranslationRound> &selectionRound() const { return m_selectionRound; }
    [[nodiscard]] bool selectionAnswerShown() const { return m_selectionAnswerShown; }
    // Starts an attempt of the round in `target` (a newer attempt voids the older one's outcome).
    void requestSelectionTranslation(const SelectionTranslationRound &round, MacTranslationTargetLanguage target);
    // The capsule's language list pauses the attempt, and restarts it when closed or picked.
    void selectionLanguageListOpened(const SelectionTranslationRound &round);
    void selectionLanguageListClosed(const SelectionTranslationRound &round);
    void selectionLanguagePicked(MacTranslationTargetLanguage language, const SelectionTranslationRound &round);
    // The answer card's language chip, Insert and Close.
    void selectionCardLanguagePicked(MacTranslationTargetLanguage picked, MacTranslationTargetLanguage current,
                                     const SelectionTranslationRound &round);
    void insertSelectionAnswer(const QString &text, const SelectionTranslationRound &round);
    void finishSelectionRound(const SelectionTranslationRound &round);

Q_SIGNALS:
    void stateChanged();
    void lastTriggeredActionChanged();
    void triggerTickChanged();

private:
    // One round's processing: its cancellation and the round it belongs to.
    struct ProcessingRun {
        QUuid roundID;
        MacShortcutAction action = MacShortcutAction::dictate;
        QUuid progressToken;
        CancelToken cancel;
        std::weak_ptr<CancelSource> source; // the controller's handle while this run is its processing
        double finishStart = 0;             // uptime seconds
    };

    // The recording kept by a cancel with undo, with the round's context at the cancel.
    struct CancelledRecording {
        MacShortcutAction action = MacShortcutAction::dictate;
        SharedTask<MacAudioRecording> stopTask;
        std::optional<MacTextContext> textContext;
        std::optional<SharedTask<std::optional<QString>>> opaqueSelectionProbe;
        bool knowledgeQuery = false;
        std::optional<QString> offlineLocale;
        std::optional<ShortPolicy> shortPolicy;
        std::optional<QString> speakerFocusAccount;
    };

    void setState(const MacVoiceSessionState &state);
    [[nodiscard]] bool networkUnsatisfied() const;

    // Recording limit and network watch.
    void armRecordingLimit(MacShortcutAction action);
    static QCoro::Task<> runRecordingLimit(QPointer<MacVoiceSessionController> self, double startedAt,
                                           MacShortcutAction action, std::optional<QString> accountKey, CancelToken cancel);
    void updateRecordingSubtitle(const std::optional<QString> &subtitle);
    void startNetworkWatch(MacShortcutAction action, QUuid roundID);
    void stopNetworkWatch();
    [[nodiscard]] bool isNetworkWatchCurrent(MacShortcutAction action, const QUuid &roundID) const;
    void probeNetwork(MacShortcutAction action, QUuid roundID);
    static QCoro::Task<> probeTask(QPointer<MacVoiceSessionController> self, std::shared_ptr<MacBackendClient> backend,
                                   bool isProbe, MacShortcutAction action, QUuid roundID);
    void handleProbeResult(std::optional<NetworkRetryPolicy::Failure> failure, MacShortcutAction action, QUuid roundID);
    void stopForNetwork(VoiceNetworkCheck::Problem problem, MacShortcutAction action, QUuid roundID);
    static QCoro::Task<> keepStoppedRecording(QPointer<MacVoiceSessionController> self, SharedTask<MacAudioRecording> stopTask,
                                              MacLocalHistoryStoring::Round round, VoiceNetworkCheck::Problem problem,
                                              Mode mode, QUuid roundID);
    static QCoro::Task<> resumeCancelledRecording(QPointer<MacVoiceSessionController> self, CancelledRecording kept,
                                                  ProcessingRun run);

    // Upload failures: a request error that passed the catch rule, with the stash's answer.
    void uploadFailed(std::exception_ptr error, const std::optional<QString> &audioFilename, const ProcessingRun &run);
    void start(MacShortcutAction action);
    void handleBusyPress();
    void refuse(const QString &text, Mode mode);
    [[nodiscard]] bool interactionSoundsOn() const;
    void syncInteractionSoundSettings();
    void playFeedback(MacInteractionSoundOutput::Kind kind);
    void fetchRemoteConfigIfIdle();
    void endLearningObservation();

    // Start chime, listen gate and microphone.
    SharedTask<MacAudioStartReport> startMicrophone(MacShortcutAction action, const QString &order,
                                                    std::shared_ptr<MacListenGate> gate, double issuedAt);
    void playStartChime(std::shared_ptr<MacInteractionSoundOutput::PlaybackTicket> ticket,
                        std::shared_ptr<MacListenGate> gate, QUuid roundID, MacShortcutAction action, double issuedAt);
    static void moveListenGate(const std::shared_ptr<MacListenGate> &gate, double soundingAt, double lead);
    void startChimeAttempted(const std::shared_ptr<MacInteractionSoundOutput::PlaybackTicket> &ticket, QUuid roundID,
                             MacShortcutAction action, double issuedAt);
    static QCoro::Task<> awaitMicrophoneStart(QPointer<MacVoiceSessionController> self, SharedTask<MacAudioStartReport> start,
                                              QUuid roundID, MacShortcutAction action, double issuedAt, bool offlineRound);
    void microphoneStarted(const MacAudioStartReport &report, QUuid roundID, MacShortcutAction action, double issuedAt,
                           bool offlineRound);
    void microphoneStartFailed(std::exception_ptr error, QUuid roundID, MacShortcutAction action);
    void markHUDReady(QUuid roundID, MacShortcutAction action,
                      const std::shared_ptr<MacInteractionSoundOutput::PlaybackTicket> &ticket, bool microphoneAuthorized,
                      bool startRequested, double issuedAt, const std::function<void()> &startChime);
    void liveCaptionChanged(const QString &text, QUuid roundID, MacShortcutAction action);
    [[nodiscard]] bool isCurrentRecording(const QUuid &roundID, MacShortcutAction action) const;
    // Whether the capsule of an ask round offers the knowledge switch: some item is switched on.
    static QCoro::Task<> knowledgeCheck(QPointer<MacVoiceSessionController> self, QUuid roundID,
                                        std::optional<QString> containerPath);
    void knowledgeToggleChanged(bool enabled, QUuid roundID);
    static QCoro::Task<> fallbackNoticeTask(QPointer<MacVoiceSessionController> self, QUuid roundID, MacShortcutAction action);
    static QCoro::Task<> micHintTask(QPointer<MacVoiceSessionController> self, QUuid roundID, MacShortcutAction action,
                                     QString uid, std::optional<QString> name, bool noFallback);

    // Finish and processing.
    static QCoro::Task<> finishTask(QPointer<MacVoiceSessionController> self, SharedTask<MacAudioRecording> stopTask,
                                    ProcessingRun run, bool knowledgeQuery, std::optional<QString> offlineLocale,
                                    std::optional<ShortPolicy> shortPolicy, std::optional<QString> speakerFocusAccount,
                                    std::shared_ptr<MacStreamingSpeakerFocus> streamingFocus);
    void requestStopChime();
    QCoro::Task<> processRecording(MacAudioRecording recording, ProcessingRun run, bool knowledgeQuery,
                                   std::optional<QString> offlineLocale, std::optional<ShortPolicy> shortPolicy,
                                   std::optional<QString> speakerFocusAccount,
                                   std::shared_ptr<MacStreamingSpeakerFocus> streamingFocus = nullptr);
    QCoro::Task<> runLocalDictation(MacAudioRecording recording, QString locale, bool isShortPolicy, ProcessingRun run);
    void deliverDictation(const BackendDictateResult &result, const MacAudioRecording &recording, const ProcessingRun &run,
                          double requestStart);
    QCoro::Task<> historyAndUsageTail(MacAudioRecording recording, ProcessingRun run, MacLocalHistoryStoring::Round round,
                                      MacTextDeliveryResult delivery, Mode mode, bool allowCopiedNotice);
    // The temporary files of an ask run and whether the answer keeps them past the settle.
    struct RunFiles {
        std::optional<QString> clipboardImage;
        bool keepClipboardImage = false;
        std::optional<QString> screenImage;
        bool keepRecording = false; // keeps the file the round was answered from
    };
    void settleProcessing(const ProcessingRun &run, const MacAudioRecording &recording, const std::optional<QString> &filteredPath,
                          const RunFiles &files);
    void settleProcessing(const ProcessingRun &run, const MacAudioRecording &recording, const std::optional<QString> &filteredPath);

    // The ask road (translate, ask, voice dialog) and its answer.
    struct AskRun {
        ProcessingRun run;
        MacAudioRecording recording; // as recorded
        MacAudioRecording effective; // the filtered file when speaker focus made one
        std::optional<QString> filteredPath;
        std::optional<QString> focusAccount;
        MacSharedContextSnapshot snapshot;
        std::optional<QString> sourceVerb;
        MacTextContext context;
        MacResultDestinations::Selection selection = MacResultDestinations::Selection::none;
        std::optional<QString> clipboardText;
        MacAskEnvironment environment;
        MacTranslationTargetLanguage target = MacTranslationTargetLanguage::automatic;
        double askStart = 0;
        AskStream stream;
        RunFiles files;
    };
    QCoro::Task<> runAskRoad(AskRun ask);
    QCoro::Task<> answerAsk(MacAskResult result, AskRun ask);
    QCoro::Task<> failRun(std::exception_ptr error, AskRun ask);
    [[nodiscard]] bool isShownVariants(const MacCachedVariantsSession &session) const;
    void clearSelectionRound();
    [[nodiscard]] bool isCurrentSelectionRound(const SelectionTranslationRound &round) const;
    void startSelectionTranslation(const QString &source, const MacTextContext &context, MacResultDestinations::Selection selection);
    QCoro::Task<> translateSelection(SelectionTranslationRound round, MacTranslationTargetLanguage target, QUuid attempt,
                                     bool showsCard, CancelToken cancel, std::weak_ptr<CancelSource> source);
    void showSelectionAnswerCard(const SelectionTranslationRound &round, MacTranslationTargetLanguage target);
    QCoro::Task<> redoVariants(MacCachedVariantsSession session, QUuid progressToken);
    // The answer's events through the calendar service (none: every event counts as not added).
    [[nodiscard]] QCoro::Task<MacCalendarWriting::Outcome> addCalendarEvents(QList<CalendarCreateEvent> events);
    // The window picture of an ask (none without a capture service).
    [[nodiscard]] QCoro::Task<std::optional<QString>> captureWindow(std::optional<qint32> processIdentifier);
    void presentDeliveryOutcome(MacTextDeliveryResult result, const QString &text, Mode mode, bool allowCopiedNotice);
    void startLearningObservation(const MacDictateObservationTarget &target, QUuid roundID, MacShortcutAction action,
                                  const QString &requestId, const QString &text);
    void showMissedInsertionCard(const QUuid &roundID, const QString &text, Mode mode);
    [[nodiscard]] std::function<void(std::function<void()>)> makeProgressPacer(const QUuid &progressToken);
    void showPreviewCard(const QString &text, const QString &detail, const MacTextContext &context, MacShortcutAction action);
    QCoro::Task<> storeEditFirstRound(QString recordingPath, QString text, std::optional<QString> requestId);
    [[nodiscard]] bool isCurrentRun(const ProcessingRun &run) const;

    MacVoiceSessionServices m_services;
    MacVoiceSessionState m_state;
    std::optional<MacShortcutAction> m_lastTriggeredAction;
    int m_triggerTick = 0;
    int m_settledCount = 0;
    std::function<void()> m_pendingMissedCard;
    std::shared_ptr<MacInteractionSoundOutput::PlaybackTicket> m_startFeedbackTicket;
    std::optional<std::chrono::nanoseconds> m_busyPressAt; // uptime of the first busy press
    std::shared_ptr<CancelSource> m_busyHintRestore;
    std::optional<MacTextContext> m_recordingTextContext;
    bool m_recordingKnowledgeQuery = false;
    QUuid m_roundID = QUuid::createUuid();
    std::optional<QString> m_offlineLocale;
    std::optional<ShortPolicy> m_shortPolicy;
    std::shared_ptr<MacCaptionFeeding> m_liveCaptionFeed;
    std::optional<QString> m_speakerFocusAccount;
    // The speaker-focus filter following this round's recording file; dropped when the round
    // ends without processing.
    std::shared_ptr<MacStreamingSpeakerFocus> m_streamingFocus;
    std::optional<SharedTask<std::optional<QString>>> m_opaqueSelectionProbe;
    std::shared_ptr<CancelSource> m_processingCancel;
    std::shared_ptr<CancelSource> m_recordingLimitTask;
    std::optional<QUuid> m_networkWatchRound;
    VoiceNetworkCheck::Streak m_networkWatchStreak;
    bool m_networkProbeInFlight = false;
    std::shared_ptr<CancelSource> m_networkProbeNext;
    std::optional<QUuid> m_networkPathObserver;
    std::optional<CancelledRecording> m_cancelledRecording;
    std::shared_ptr<CancelSource> m_cancelUndoExpiry;
    std::optional<MacCachedVariantsSession> m_cachedVariants;
    bool m_refreshingVariants = false;
    std::optional<SelectionTranslationRound> m_selectionRound;
    std::optional<QUuid> m_selectionAttempt;
    bool m_selectionAnswerShown = false;
    QUuid m_selectionProgressToken;
    std::optional<bool> m_appliedInteractionSounds;
    bool m_remoteConfigFetchInFlight = false;
    QList<QMetaObject::Connection> m_connections;
};
