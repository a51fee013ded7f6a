#pragma once

#include "audio/AudioRecording.h"
#include "audio/AudioStartReport.h"
#include "backend/AskStreamCallbacks.h"
#include "context/CalendarWriting.h"
#include "context/SharedContextSnapshot.h"
#include "history/LocalHistoryStoring.h"
#include "core/CancelToken.h"
#include "core/SharedTask.h"
#include "delivery/DictateUploadForm.h"
#include "delivery/ResultDestination.h"
#include "delivery/TextContext.h"
#include "hud/ShortcutHUDView.h"
#include "network/BackendDictateResult.h"
#include "network/VoiceNetworkCheck.h"
#include "session/AskStreamStats.h"
#include "session/CachedVariantsSession.h"
#include "session/VoiceSessionControlling.h"
#include "settings/TranslationTargetLanguage.h"
#include "shortcuts/InteractionSoundOutput.h"
#include "speech/LocalVoice.h"

#include "platform/windows/Workspace.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class BackendClient;
class WindowCapturing;
struct AskResult;
class CaptionFeeding;
class DictateObservationTarget;
class DictationLearning;
class HUDControlling;
class ListenGate;
class LocalHistoryStoring;
class SessionContextData;
class SessionRecording;
class SessionSpeech;
class StreamingSpeakerFocus;
class StatsStoring;
class TextOutputControlling;
class NetworkPathStatus;
class Preferences;
class RemoteConfigClient;

// Everything the voice session works with. The application builds it from the real services;
// tests hand in doubles.
struct VoiceSessionServices {
    HUDControlling *hud = nullptr;
    std::shared_ptr<SessionRecording> recorder;
    std::shared_ptr<TextOutputControlling> textOutput;
    std::shared_ptr<BackendClient> backend;
    std::shared_ptr<InteractionSoundOutput> soundOutput;
    LocalHistoryStoring *history = nullptr;
    SessionContextData *contextData = nullptr;
    StatsStoring *stats = nullptr;
    SessionSpeech *speech = nullptr;
    std::shared_ptr<DictationLearning> learning; // the session's own; none: no learning after deliveries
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
    CalendarWriting *calendar = nullptr;
    WindowCapturing *windowCapture = nullptr;
    // A text copied in the application of `processIdentifier` moments ago, while the caret state is
    // unknown (the source of a selection translation); none: never.
    std::function<std::optional<QString>(ResultDestinations::Caret caret, std::optional<qint32> processIdentifier)>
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
class VoiceSessionController final : public QObject, public VoiceSessionControlling {
    Q_OBJECT
    Q_PROPERTY(int triggerTick READ triggerTick NOTIFY triggerTickChanged)
    // The raw value of lastTriggeredAction(), empty while none.
    Q_PROPERTY(QString lastTriggeredActionName READ lastTriggeredActionName NOTIFY lastTriggeredActionChanged)

public:
    using ShortPolicy = LocalVoice::ShortPolicy;
    using Mode = ShortcutHUDView::Mode;

    explicit VoiceSessionController(VoiceSessionServices services, QObject *parent = nullptr);
    ~VoiceSessionController() override;

    // --- VoiceSessionControlling
    [[nodiscard]] VoiceSessionState state() const override { return m_state; }
    void handle(ShortcutAction action) override;
    void finish(ShortcutAction action) override;
    // A recording the user broke off: one of at least a second is kept for 5 s with an undo
    // ("已取消" / "撤销"); a shorter one is a plain cancel.
    void cancelByUser() override;
    void cancel() override;
    void prewarm() override;
    void shortcutKeysDown(quint64 sinceNs) override;
    void shortcutKeysUp() override;

    // --- published
    [[nodiscard]] std::optional<ShortcutAction> lastTriggeredAction() const { return m_lastTriggeredAction; }
    [[nodiscard]] int triggerTick() const { return m_triggerTick; }
    [[nodiscard]] QString lastTriggeredActionName() const
    {
        return m_lastTriggeredAction ? m_lastTriggeredAction->rawValue() : QString();
    }
    [[nodiscard]] int settledCount() const { return m_settledCount; }
    [[nodiscard]] QUuid roundID() const { return m_roundID; }
    [[nodiscard]] const std::optional<TextContext> &recordingTextContext() const { return m_recordingTextContext; }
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
    // Ends the round with a message: failed(message), shown as a status line (a screen reader also
    // hears that history keeps the recording when `recordingKept`).
    void fail(const QString &message, Mode mode, bool recordingKept = false);
    // Turns a request error into the failed state (signs out on a refused session).
    void showError(std::exception_ptr error, Mode mode, bool recordingKept = false);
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
    bool recordingLimitTick(ShortcutAction action, double startedAt, const std::optional<QString> &accountKey,
                            RecordingLimitFlags &flags);

    // Awaited by the recorder before it opens the capture: everything queued on the sound output
    // before the call has run (the start chime among it).
    QCoro::Task<> settled();

    // The dictate request of a recording (dictate and refine; refine passes its source text).
    struct DictationInput {
        AudioRecording recording;
        std::optional<QString> refineFor;
        std::optional<RunningApplication> frontmostApp;
        std::optional<QString> browserPageTitle;
        ShortcutAction action = ShortcutAction::dictate;
        std::optional<QString> speakerFocusAccount;
    };
    QCoro::Task<BackendDictateResult> requestDictation(DictationInput input, SharedContextSnapshot snapshot,
                                                       CancelToken cancel);
    // The spoken rewrite of a whole field (`source`): true only when the server found no edit in
    // the instruction, and then nothing was shown or stored; false when the round was settled here
    // (delivered, carded or reported). Throws backend errors and cancellation unchanged.
    QCoro::Task<bool> runEditFirst(QString source, TextContext context, AudioRecording recording,
                                   SharedContextSnapshot snapshot, ShortcutAction action, QUuid progressToken,
                                   CancelToken cancel);

    // The closure every delivery gets for a text that did not land.
    [[nodiscard]] std::function<void()> makeMissedInsertionHandler(const QString &text, Mode mode);
    void handleMissedInsertion(const QUuid &roundID, const QString &text, Mode mode, std::optional<int> settledCount);
    // The result card's Insert action.
    void insertFromResultCard(const QString &text, Mode mode);
    // The preview card's Insert action.
    void insertFromCard(const QString &text, const std::optional<TextContext> &context, ShortcutAction action);
    void saveTranslationTargetLanguage(TranslationTargetLanguage language);

    // The HUD mode and thinking-curve kind of an action.
    [[nodiscard]] static Mode modeOf(ShortcutAction action);

    // --- ask answers
    // The holder of the answer's text context, filled by the ask road, read by the answer card's
    // Insert when it is pressed.
    using AnswerContextCell = std::shared_ptr<std::optional<TextContext>>;
    // What one ask request's stream handlers share.
    struct AskStream {
        std::shared_ptr<AskStreamStats> stats = std::make_shared<AskStreamStats>();
        std::shared_ptr<AskPresentFlag> flag = std::make_shared<AskPresentFlag>();
        ShortcutAction action = ShortcutAction::ask;
        qint64 durationMs = 0;
        QUuid progressToken;
        bool destinationIsCard = false;
        AnswerContextCell contextCell = std::make_shared<std::optional<TextContext>>();
    };
    // The stream's callbacks: safe on any thread; they touch only the stats (under their lock) and
    // reach the HUD and the present flag through GUI-thread tasks posted in event order.
    [[nodiscard]] AskStreamCallbacks makeAskStreamCallbacks(const AskStream &stream);
    // The streaming answer card of an ask round (Copy, Insert, Close).
    void presentAnswerCard(const std::optional<QString> &question, ShortcutAction action, const AnswerContextCell &cell);
    void insertFromAnswerCard(const QString &text, const AnswerContextCell &cell, ShortcutAction action);
    // The task label in the thinking capsule: "{0} · 思考中".
    void showTaskLabel(const QString &label);
    // The variants card of a cached session; `title` none: the session's own.
    void presentVariants(const CachedVariantsSession &session, const std::optional<QString> &title);
    [[nodiscard]] const std::optional<CachedVariantsSession> &cachedVariantsSession() const { return m_cachedVariants; }
    // Drops the cached variants and deletes their recording and clipboard image.
    void discardCachedVariants();
    // The variants card's actions: deliver one variant, ask for another set (one at a time, the
    // controller stays idle meanwhile), close.
    void pickVariant(const Variant &variant, const CachedVariantsSession &session);
    void refreshVariants(const CachedVariantsSession &session);
    void closeVariants();
    [[nodiscard]] bool isRefreshingVariants() const { return m_refreshingVariants; }

    // --- selection translation
    // A translation of a selected or just-copied text, without recording.
    struct SelectionTranslationRound {
        QUuid id;
        QString source; // as selected: its outer white space stays around a replacement
        TextContext context;
        ResultDestinations::Selection selection = ResultDestinations::Selection::none;
    };
    [[nodiscard]] const std::optional<SelectionTranslationRound> &selectionRound() const { return m_selectionRound; }
    [[nodiscard]] bool selectionAnswerShown() const { return m_selectionAnswerShown; }
    // Starts an attempt of the round in `target` (a newer attempt voids the older one's outcome).
    void requestSelectionTranslation(const SelectionTranslationRound &round, TranslationTargetLanguage target);
    // The capsule's language list pauses the attempt, and restarts it when closed or picked.
    void selectionLanguageListOpened(const SelectionTranslationRound &round);
    void selectionLanguageListClosed(const SelectionTranslationRound &round);
    void selectionLanguagePicked(TranslationTargetLanguage language, const SelectionTranslationRound &round);
    // The answer card's language chip, Insert and Close.
    void selectionCardLanguagePicked(TranslationTargetLanguage picked, TranslationTargetLanguage current,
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
        ShortcutAction action = ShortcutAction::dictate;
        QUuid progressToken;
        CancelToken cancel;
        std::weak_ptr<CancelSource> source; // the controller's handle while this run is its processing
        double finishStart = 0;             // uptime seconds
        // Once the recorder stopped: its file, and history's line of the round (beginRound()).
        QString recordingPath;
        SharedTask<LocalHistoryStoring::RoundStart> historyLine;
    };

    // A round's recording from the key-up until history has its line (beginRound()): what a quit
    // meanwhile keeps.
    struct StoppedRecording {
        QUuid roundID;
        ShortcutAction action = ShortcutAction::dictate;
        QString path;
    };

    // The recording kept by a cancel with undo, with the round's context at the cancel.
    struct CancelledRecording {
        ShortcutAction action = ShortcutAction::dictate;
        QString capturePath; // its file, when the recorder told it
        SharedTask<AudioRecording> stopTask;
        std::optional<TextContext> textContext;
        std::optional<SharedTask<std::optional<QString>>> opaqueSelectionProbe;
        bool knowledgeQuery = false;
        std::optional<QString> offlineLocale;
        std::optional<ShortPolicy> shortPolicy;
        std::optional<QString> speakerFocusAccount;
    };

    void setState(const VoiceSessionState &state);
    [[nodiscard]] bool networkUnsatisfied() const;

    // Recording limit and network watch.
    void armRecordingLimit(ShortcutAction action);
    static QCoro::Task<> runRecordingLimit(QPointer<VoiceSessionController> self, double startedAt,
                                           ShortcutAction action, std::optional<QString> accountKey, CancelToken cancel);
    void updateRecordingSubtitle(const std::optional<QString> &subtitle);
    void startNetworkWatch(ShortcutAction action, QUuid roundID);
    void stopNetworkWatch();
    [[nodiscard]] bool isNetworkWatchCurrent(ShortcutAction action, const QUuid &roundID) const;
    void probeNetwork(ShortcutAction action, QUuid roundID);
    static QCoro::Task<> probeTask(QPointer<VoiceSessionController> self, std::shared_ptr<BackendClient> backend,
                                   bool isProbe, ShortcutAction action, QUuid roundID);
    void handleProbeResult(std::optional<NetworkRetryPolicy::Failure> failure, ShortcutAction action, QUuid roundID);
    void stopForNetwork(VoiceNetworkCheck::Problem problem, ShortcutAction action, QUuid roundID);
    static QCoro::Task<> keepStoppedRecording(QPointer<VoiceSessionController> self, SharedTask<AudioRecording> stopTask,
                                              LocalHistoryStoring::Round round, VoiceNetworkCheck::Problem problem,
                                              Mode mode, QUuid roundID);
    static QCoro::Task<> resumeCancelledRecording(QPointer<VoiceSessionController> self, CancelledRecording kept,
                                                  ProcessingRun run);

    // Upload failures: a request error that passed the catch rule, with the stash's answer.
    void uploadFailed(std::exception_ptr error, const std::optional<QString> &audioFilename, const ProcessingRun &run);
    void start(ShortcutAction action);
    void handleBusyPress();
    void refuse(const QString &text, Mode mode);
    [[nodiscard]] bool interactionSoundsOn() const;
    void syncInteractionSoundSettings();
    void playFeedback(InteractionSoundOutput::Kind kind);
    void fetchRemoteConfigIfIdle();
    void endLearningObservation();

    // Start chime, listen gate and microphone.
    SharedTask<AudioStartReport> startMicrophone(ShortcutAction action, const QString &order,
                                                    std::shared_ptr<ListenGate> gate, double issuedAt);
    void playStartChime(std::shared_ptr<InteractionSoundOutput::PlaybackTicket> ticket,
                        std::shared_ptr<ListenGate> gate, QUuid roundID, ShortcutAction action, double issuedAt);
    static void moveListenGate(const std::shared_ptr<ListenGate> &gate, double soundingAt, double lead);
    void startChimeAttempted(const std::shared_ptr<InteractionSoundOutput::PlaybackTicket> &ticket, QUuid roundID,
                             ShortcutAction action, double issuedAt);
    static QCoro::Task<> awaitMicrophoneStart(QPointer<VoiceSessionController> self, SharedTask<AudioStartReport> start,
                                              QUuid roundID, ShortcutAction action, double issuedAt, bool offlineRound);
    void microphoneStarted(const AudioStartReport &report, QUuid roundID, ShortcutAction action, double issuedAt,
                           bool offlineRound);
    void microphoneStartFailed(std::exception_ptr error, QUuid roundID, ShortcutAction action);
    void markHUDReady(QUuid roundID, ShortcutAction action,
                      const std::shared_ptr<InteractionSoundOutput::PlaybackTicket> &ticket, bool microphoneAuthorized,
                      bool startRequested, double issuedAt, const std::function<void()> &startChime);
    void liveCaptionChanged(const QString &text, QUuid roundID, ShortcutAction action);
    [[nodiscard]] bool isCurrentRecording(const QUuid &roundID, ShortcutAction action) const;
    // Whether the capsule of an ask round offers the knowledge switch: some item is switched on.
    static QCoro::Task<> knowledgeCheck(QPointer<VoiceSessionController> self, QUuid roundID,
                                        std::optional<QString> containerPath);
    void knowledgeToggleChanged(bool enabled, QUuid roundID);
    static QCoro::Task<> fallbackNoticeTask(QPointer<VoiceSessionController> self, QUuid roundID, ShortcutAction action);
    static QCoro::Task<> micHintTask(QPointer<VoiceSessionController> self, QUuid roundID, ShortcutAction action,
                                     QString uid, std::optional<QString> name, bool noFallback);

    // Finish and processing.
    static QCoro::Task<> finishTask(QPointer<VoiceSessionController> self, SharedTask<AudioRecording> stopTask,
                                    ProcessingRun run, bool knowledgeQuery, std::optional<QString> offlineLocale,
                                    std::optional<ShortPolicy> shortPolicy, std::optional<QString> speakerFocusAccount,
                                    std::shared_ptr<StreamingSpeakerFocus> streamingFocus);
    void requestStopChime();
    QCoro::Task<> processRecording(AudioRecording recording, ProcessingRun run, bool knowledgeQuery,
                                   std::optional<QString> offlineLocale, std::optional<ShortPolicy> shortPolicy,
                                   std::optional<QString> speakerFocusAccount,
                                   std::shared_ptr<StreamingSpeakerFocus> streamingFocus = nullptr);
    QCoro::Task<> runLocalDictation(AudioRecording recording, QString locale, bool isShortPolicy, ProcessingRun run);
    void deliverDictation(const BackendDictateResult &result, const AudioRecording &recording, const ProcessingRun &run,
                          double requestStart);
    QCoro::Task<> historyAndUsageTail(AudioRecording recording, ProcessingRun run, LocalHistoryStoring::Round round,
                                      TextDeliveryResult delivery, Mode mode, bool allowCopiedNotice);
    // The temporary files of an ask run and whether the answer keeps them past the settle.
    struct RunFiles {
        std::optional<QString> clipboardImage;
        bool keepClipboardImage = false;
        std::optional<QString> screenImage;
        bool keepRecording = false; // keeps the file the round was answered from
    };
    void settleProcessing(const ProcessingRun &run, const AudioRecording &recording, const std::optional<QString> &filteredPath,
                          const RunFiles &files);
    void settleProcessing(const ProcessingRun &run, const AudioRecording &recording, const std::optional<QString> &filteredPath);

    // The ask road (translate, ask, voice dialog) and its answer.
    struct AskRun {
        ProcessingRun run;
        AudioRecording recording; // as recorded
        AudioRecording effective; // the filtered file when speaker focus made one
        std::optional<QString> filteredPath;
        std::optional<QString> focusAccount;
        SharedContextSnapshot snapshot;
        std::optional<QString> sourceVerb;
        TextContext context;
        ResultDestinations::Selection selection = ResultDestinations::Selection::none;
        std::optional<QString> clipboardText;
        AskEnvironment environment;
        TranslationTargetLanguage target = TranslationTargetLanguage::automatic;
        double askStart = 0;
        AskStream stream;
        RunFiles files;
    };
    QCoro::Task<> runAskRoad(AskRun ask);
    QCoro::Task<> answerAsk(AskResult result, AskRun ask);
    QCoro::Task<> failRun(std::exception_ptr error, AskRun ask);
    [[nodiscard]] bool isShownVariants(const CachedVariantsSession &session) const;
    void clearSelectionRound();
    [[nodiscard]] bool isCurrentSelectionRound(const SelectionTranslationRound &round) const;
    void startSelectionTranslation(const QString &source, const TextContext &context, ResultDestinations::Selection selection);
    QCoro::Task<> translateSelection(SelectionTranslationRound round, TranslationTargetLanguage target, QUuid attempt,
                                     bool showsCard, CancelToken cancel, std::weak_ptr<CancelSource> source);
    void showSelectionAnswerCard(const SelectionTranslationRound &round, TranslationTargetLanguage target);
    QCoro::Task<> redoVariants(CachedVariantsSession session, QUuid progressToken);
    // The answer's events through the calendar service (none: every event counts as not added).
    [[nodiscard]] QCoro::Task<CalendarWriting::Outcome> addCalendarEvents(QList<CalendarCreateEvent> events);
    // The window picture of an ask (none without a capture service).
    [[nodiscard]] QCoro::Task<std::optional<QString>> captureWindow(std::optional<qint32> processIdentifier);
    void presentDeliveryOutcome(TextDeliveryResult result, const QString &text, Mode mode, bool allowCopiedNotice);
    void startLearningObservation(const DictateObservationTarget &target, QUuid roundID, ShortcutAction action,
                                  const QString &requestId, const QString &text);
    void showMissedInsertionCard(const QUuid &roundID, const QString &text, Mode mode);
    [[nodiscard]] std::function<void(std::function<void()>)> makeProgressPacer(const QUuid &progressToken);
    void showPreviewCard(const QString &text, const QString &detail, const TextContext &context, ShortcutAction action);
    QCoro::Task<> storeEditFirstRound(QString recordingPath, QString text, std::optional<QString> requestId);
    // Tells the user once, after the round, when history could not keep it (a full disk, say).
    static QCoro::Task<> tellHistoryTrouble(QPointer<VoiceSessionController> self,
                                            SharedTask<LocalHistoryStoring::RoundStart> historyLine);
    // At quit: the round in flight, or the recording being made, stays in history for a retry.
    void keepRoundAtQuit();
    // The round's recording is history's from here, before anything of it is sent: a line says it
    // is in progress (its outcome takes the line's place) and its recording is copied for a retry
    // beside the request.
    void beginHistoryLine(ProcessingRun &run, const AudioRecording &recording);
    // What the line of the run's round keeps its recording as: the begun round's name at once (a
    // round that delivered its text settles without waiting for the copy), else a copy's name.
    QCoro::Task<std::optional<QString>> keptRecording(const ProcessingRun &run, QString recordingPath);
    [[nodiscard]] bool isCurrentRun(const ProcessingRun &run) const;

    VoiceSessionServices m_services;
    VoiceSessionState m_state;
    std::optional<ShortcutAction> m_lastTriggeredAction;
    int m_triggerTick = 0;
    int m_settledCount = 0;
    std::function<void()> m_pendingMissedCard;
    std::shared_ptr<InteractionSoundOutput::PlaybackTicket> m_startFeedbackTicket;
    std::optional<std::chrono::nanoseconds> m_busyPressAt; // uptime of the first busy press
    std::shared_ptr<CancelSource> m_busyHintRestore;
    std::optional<TextContext> m_recordingTextContext;
    bool m_recordingKnowledgeQuery = false;
    QUuid m_roundID = QUuid::createUuid();
    std::optional<QString> m_offlineLocale;
    std::optional<ShortPolicy> m_shortPolicy;
    std::shared_ptr<CaptionFeeding> m_liveCaptionFeed;
    std::optional<QString> m_speakerFocusAccount;
    // The speaker-focus filter following this round's recording file; dropped when the round
    // ends without processing.
    std::shared_ptr<StreamingSpeakerFocus> m_streamingFocus;
    std::optional<SharedTask<std::optional<QString>>> m_opaqueSelectionProbe;
    std::shared_ptr<CancelSource> m_processingCancel;
    std::shared_ptr<CancelSource> m_recordingLimitTask;
    std::optional<QUuid> m_networkWatchRound;
    VoiceNetworkCheck::Streak m_networkWatchStreak;
    bool m_networkProbeInFlight = false;
    std::shared_ptr<CancelSource> m_networkProbeNext;
    std::optional<QUuid> m_networkPathObserver;
    std::optional<CancelledRecording> m_cancelledRecording;
    std::optional<StoppedRecording> m_stoppedRecording;
    std::shared_ptr<CancelSource> m_cancelUndoExpiry;
    std::optional<CachedVariantsSession> m_cachedVariants;
    bool m_refreshingVariants = false;
    std::optional<SelectionTranslationRound> m_selectionRound;
    std::optional<QUuid> m_selectionAttempt;
    bool m_selectionAnswerShown = false;
    QUuid m_selectionProgressToken;
    std::optional<bool> m_appliedInteractionSounds;
    bool m_remoteConfigFetchInFlight = false;
    QList<QMetaObject::Connection> m_connections;
};
