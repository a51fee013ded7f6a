// The voice session controller's ask road: spoken questions, spoken translations and voice-dialog
// rounds. It decides whether a question is a spoken edit of the focused field, gathers the ask
// context (clipboard, screen, application), sends the ask request, follows its stream into the
// answer card, and finishes the round with the answer's tools (hint, calendar events, variants,
// saved phrase) or the answer itself, as a card or as text at the caret.

#include "session/VoiceSessionController.h"

#include "answer/AnswerMarkdown.h"
#include "app/L10n.h"
#include "backend/AskRequest.h"
#include "backend/AskResult.h"
#include "backend/BackendClient.h"
#include "context/CalendarWriting.h"
#include "context/SessionContextData.h"
#include "context/WindowCapturing.h"
#include "core/Async.h"
#include "core/Log.h"
#include "delivery/DeliverableText.h"
#include "delivery/SayItEditSource.h"
#include "delivery/TextOutputControlling.h"
#include "delivery/VoiceEditBounce.h"
#include "hud/HUDControlling.h"
#include "hud/HUDState.h"
#include "session/SessionLog.h"
#include "session/VoiceSessionSupport.h"
#include "settings/SettingsKeys.h"
#include "speech/SessionSpeech.h"
#include "window/StatsStoring.h"

#include "platform/notifications/NotificationCenter.h"

#include <QFileInfo>

using namespace VoiceSessionSupport;

namespace {

const QString &kUsageDidChange = kVelorMacUsageDidChange;
constexpr qint64 kClipboardTextLimit = 8192;
constexpr double kClipboardImagePixels = 1280;
constexpr int kScreenshotPixels = 1400;
constexpr double kScreenshotQuality = 0.65;

// Folds missing, empty and whitespace-only text into one empty result, so callers need a single
// test: " \n" gives nothing and " hi " gives "hi".
std::optional<QString> nonBlankTrimmed(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace

// ---- Services ------------------------------------------------------------------------------------

QCoro::Task<CalendarWriting::Outcome> VoiceSessionController::addCalendarEvents(QList<CalendarCreateEvent> events)
{
    if (!m_services.calendar)
        co_return CalendarWriting::Outcome{0, int(events.size())}; // no calendar: none added
    co_return co_await m_services.calendar->createEvents(std::move(events));
}

QCoro::Task<std::optional<QString>> VoiceSessionController::captureWindow(std::optional<qint32> processIdentifier)
{
    // A missing capture service looks like a capture without an image: the question is then sent
    // without a screenshot instead of failing.
    if (!m_services.windowCapture)
        co_return std::nullopt;
    co_return co_await m_services.windowCapture->captureFrontmostWindowImage(processIdentifier, kScreenshotPixels,
                                                                            kScreenshotQuality);
}

// ---- The road ------------------------------------------------------------------------------------

QCoro::Task<> VoiceSessionController::runAskRoad(AskRun ask)
{
    // The controller can be destroyed while this coroutine is suspended, so self is checked after
    // each co_await before any member is used. The run itself is a by-value parameter and lives in
    // the coroutine frame.
    QPointer<VoiceSessionController> self(this);
    const ShortcutAction action = ask.run.action;
    const bool translate = action == ShortcutAction::translate;
    if (translate || action == ShortcutAction::voiceDialog)
        ask.sourceVerb = action.title();

    // The answer's text context: the round's, else one read now.
    ask.context = m_recordingTextContext ? *m_recordingTextContext : m_services.textOutput->snapshot();
    // Refers into ask, so it must not be used once ask has been moved into failRun or answerAsk;
    // both calls below are followed by a return or the end.
    const TextContext &context = ask.context;

    // A question about a whole writable field may be a spoken edit of it.
    std::optional<QString> editSource;
    // The result holds either the field text to edit or the reason why this is not an edit. The
    // first argument lets only the ask action qualify.
    const SayItEditSource::Resolution resolution = SayItEditSource::resolve(
        action == ShortcutAction::ask, context.caret, context.selectionEvidence, context.wholeField);
    if (const QString *source = std::get_if<QString>(&resolution)) {
        // The exception is stored and handled after the try block, because co_await is not allowed
        // inside a catch handler and failRun has to be awaited.
        bool notEdit = false;
        std::exception_ptr error;
        try {
            notEdit = co_await runEditFirst(*source, context, ask.effective, ask.snapshot, action, ask.run.progressToken,
                                            ask.run.cancel);
        } catch (...) {
            error = std::current_exception();
        }
        if (!self)
            co_return;
        if (error) {
            co_await failRun(error, std::move(ask));
            co_return;
        }
        // False means the words were handled as an edit, so there is no question left to send and
        // the round only needs settling. True falls through to the normal ask, with the same
        // recording.
        if (!notEdit) {
            settleProcessing(ask.run, ask.recording, ask.filteredPath, ask.files);
            co_return;
        }
        editSource = *source;
    } else if (action == ShortcutAction::ask) {
        qCInfo(lcSession).noquote() << QStringLiteral("MAC-ASK edit-first skipped reason=%1")
                                           .arg(SayItEditSource::logWord(std::get<SayItEditSource::Reason>(resolution)));
    }

    // Where the answer goes: a translation never replaces a selection.
    ask.selection = translate ? ResultDestinations::Selection::none : selectionForEvidence(context.selectionEvidence);
    // The server's wish to show a card is not known yet, hence the false. This first guess steers
    // the stream; answerAsk resolves again with the server's flag.
    const ResultDestination destination = ResultDestinations::resolve(false, ask.selection, context.caret);

    ask.stream.action = action;
    ask.stream.durationMs = ask.effective.durationMs;
    ask.stream.progressToken = ask.run.progressToken;
    ask.stream.destinationIsCard = destination == ResultDestination::card;
    // A translation bound for a card may open it with its first chunk. Other rounds start unarmed
    // and wait for onPresentInHud, since the text may still belong at the caret.
    ask.stream.flag->armed = translate && destination == ResultDestination::card;
    // The clock starts after any edit attempt but before the clipboard and screen are read, so the
    // logged total includes that local work and not the edit attempt.
    ask.askStart = now();

    // The clipboard, read only through text delivery (never secret or transient items).
    if (m_services.saveClipboardImage)
        ask.files.clipboardImage = m_services.saveClipboardImage(kClipboardImagePixels);
    const std::optional<QString> pasteboard =
        m_services.pasteboardText ? m_services.pasteboardText(kClipboardTextLimit) : std::nullopt;
    // After an edit that found no edit, the field's own text on the clipboard is not sent again.
    ask.clipboardText = editSource ? VoiceEditBounce::ResendContext(*editSource, false, context.contextBefore,
                                                                    context.contextAfter, pasteboard)
                                         .clipboard
                                   : pasteboard;

    ask.target = SettingsKeys::translationTargetLanguage(*m_services.preferences);
    // Read before the window capture suspends, so that an application switch during the capture
    // does not change what the request reports.
    const std::optional<RunningApplication> frontmost = m_services.frontmostApplication();

    const bool appContext = SettingsKeys::appContextEnabled();
    // Only a question takes its screenshot up front. A translation gets a callback further down
    // that captures when the request asks for it, and a voice-dialog round gets neither.
    if (appContext && action == ShortcutAction::ask) {
        ask.files.screenImage = co_await captureWindow(context.processIdentifier);
        // settleProcessing cannot be called on a controller that is gone, so the two images this
        // round created are removed here.
        if (!self) {
            if (ask.files.screenImage)
                removeFile(*ask.files.screenImage);
            if (ask.files.clipboardImage)
                removeFile(*ask.files.clipboardImage);
            co_return;
        }
    }

    // Empty names stay absent, so the environment does not carry an empty text as if it were an
    // application.
    std::optional<QString> frontmostId;
    std::optional<QString> frontmostName;
    if (frontmost) {
        if (!frontmost->windowClass.isEmpty())
            frontmostId = frontmost->windowClass;
        if (!frontmost->executableName.isEmpty())
            frontmostName = frontmost->executableName;
    }
    ask.environment = ask.snapshot.environment.withClipboardImagePath(ask.files.clipboardImage)
                          .withScreenContextImagePath(ask.files.screenImage)
                          .withFrontmostApp(frontmostId, frontmostName);
    *ask.stream.contextCell = context;

    AskRequest request;
    request.audioURL = ask.effective.url;
    request.durationMs = ask.effective.durationMs;
    request.contextBefore = context.contextBefore;
    request.contextAfter = context.contextAfter;
    request.selectedText = context.selectedText;
    request.clipboard = ask.clipboardText;
    if (translate)
        request.quickIntent = QStringLiteral("translate");
    request.translationTarget = ask.target;
    request.environment = ask.environment;
    request.customPrompt = ask.snapshot.activeSoul.customPrompt;
    request.soulId = ask.snapshot.activeSoul.soulId;
    request.snippetNames = ask.snapshot.snippetNames();
    request.knowledgeItems = ask.snapshot.knowledgeItems;
    // Translations switch retrieval off whatever the snapshot says, although the knowledge items
    // themselves are still sent.
    request.knowledgeRetrieval = translate ? false : ask.snapshot.knowledgeRetrieval;
    request.contextSnapshot = ask.snapshot;
    request.callbacks = makeAskStreamCallbacks(ask.stream);
    if (appContext && translate) {
        // The closure can be called after the controller is gone, so it checks self. The process
        // id is copied so that it does not refer to this coroutine's context.
        request.captureScreen = [self, pid = context.processIdentifier]() -> QCoro::Task<std::optional<QString>> {
            if (!self)
                co_return std::nullopt;
            co_return co_await self->captureWindow(pid);
        };
    }

    // A cancel may have arrived during the edit attempt or the screen capture; checking here
    // avoids sending a request whose answer would be dropped.
    if (ask.run.cancel.isCancelled()) {
        settleProcessing(ask.run, ask.recording, ask.filteredPath, ask.files);
        co_return;
    }
    std::optional<AskResult> result;
    std::exception_ptr error;
    try {
        // The local shared pointer keeps the backend alive for the whole request, even if the
        // controller and its services are destroyed during the wait.
        const std::shared_ptr<BackendClient> backend = m_services.backend;
        result = co_await backend->ask(std::move(request), ask.run.cancel);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (error) {
        co_await failRun(error, std::move(ask));
        co_return;
    }
    // A run whose cancel fired (a cancel in the same turn as the answer) shows and stores nothing.
    if (ask.run.cancel.isCancelled() || !isCurrentRun(ask.run)) {
        settleProcessing(ask.run, ask.recording, ask.filteredPath, ask.files);
        co_return;
    }
    // Without an error the result was assigned, so it can be dereferenced unchecked.
    co_await answerAsk(std::move(*result), std::move(ask));
}

QCoro::Task<> VoiceSessionController::failRun(std::exception_ptr error, AskRun ask)
{
    QPointer<VoiceSessionController> self(this);
    // The catch rule: a cancelled run ends quietly; any other failure keeps the recording for a
    // retry from the history first.
    if (isCancellation(error) || ask.run.cancel.isCancelled()) {
        settleProcessing(ask.run, ask.recording, ask.filteredPath, ask.files);
        co_return;
    }
    // The recording is stashed before settleProcessing receives the round's files, and the outcome
    // goes to uploadFailed, so the order of these three steps matters.
    const std::optional<QString> stashed = co_await m_services.history->stashRecording(localPath(ask.effective.url));
    if (!self)
        co_return;
    uploadFailed(error, stashed, ask.run);
    settleProcessing(ask.run, ask.recording, ask.filteredPath, ask.files);
}

// ---- The answer ----------------------------------------------------------------------------------

QCoro::Task<> VoiceSessionController::answerAsk(AskResult result, AskRun ask)
{
    QPointer<VoiceSessionController> self(this);
    const ShortcutAction action = ask.run.action;
    const Mode mode = modeOf(action);
    HUDControlling &hud = *m_services.hud;

    const qint64 total = msSince(ask.askStart);
    // What remains of the measured time after the server's own: 1800 ms in total with 1500 ms
    // reported gives 300. The two come from different clocks, so a negative difference is raised
    // to 0.
    const qint64 upload = std::max<qint64>(0, total - result.timing.totalMs);
    const AskStreamStats::Snapshot stats = ask.stream.stats->snapshot();
    hud.setInsertHostKind(result.destination);

    const std::optional<QString> phraseName = nonBlankTrimmed(result.snippetName);
    bool cardAnswer = false;
    bool copyFlag = false;
    // For a saved phrase only the server's flag chooses the card; selection and caret are ignored
    // and nothing is copied. Any other answer also becomes a card when the destination resolves to
    // one. If the server did not ask for that card, copyFlag is set so the user still gets the
    // text on the clipboard.
    if (phraseName) {
        cardAnswer = result.presentInHud;
    } else {
        cardAnswer = ResultDestinations::resolve(result.presentInHud, ask.selection, ask.context.caret)
                     == ResultDestination::card;
        copyFlag = cardAnswer && !result.presentInHud;
    }
    // Read on the GUI thread, where the chunk tasks set it. The code that uses this copy is
    // reached without a suspension, so no chunk can open the card in between.
    const bool cardShown = ask.stream.flag->shown;
    const QFileInfo file(localPath(ask.effective.url));
    // A missing file is logged as 0 bytes; the size has no other use.
    const qint64 fileSize = file.exists() ? file.size() : 0;
    qCInfo(lcSession).noquote()
        << QStringLiteral("MAC-ASK action=%1 total=%2ms upload=%3ms transcribe=%4ms respond=%5ms search=%6 chunks=%7 "
                          "chunkChars=%8 transcriptionChars=%9 task=%10 mode=%11 effort=%12 file=%13B recording=%14ms")
               .arg(action.rawValue())
               .arg(total)
               .arg(upload)
               .arg(result.timing.transcribeMs)
               .arg(result.timing.respondMs)
               .arg(result.timing.searchCalls)
               .arg(stats.chunkCount)
               .arg(stats.chunkChars)
               .arg(stats.transcriptionChars)
               .arg(orDash(result.taskLabel, stats.taskLabel), orDash(result.mode, stats.mode),
                    orDash(result.decidedEffort, stats.effort))
               .arg(fileSize)
               .arg(ask.effective.durationMs);

    // A hint instead of an answer.
    if (const std::optional<QString> hint = nonBlankTrimmed(result.hint); hint && result.text.trimmed().isEmpty()) {
        // Reached only when the answer text is blank; a hint beside a real answer is passed over.
        // The branch comes first, so such a hint also wins over calendar events and variants.
        hud.showStatus(*hint, mode);
        settleProcessing(ask.run, ask.recording, ask.filteredPath, ask.files);
        co_return;
    }

    // Calendar events (they win over variants; the answer's text is not used).
    if (result.calendarEvents && !result.calendarEvents->isEmpty()) {
        const CalendarWriting::Outcome added = co_await addCalendarEvents(*result.calendarEvents);
        if (!self)
            co_return;
        // Three outcomes: with 3 events, 0 added gives the permission message (also when there is
        // no calendar service), 3 added gives the plain count, and 2 added names both the 2 and
        // the 1 left out.
        QString message;
        if (added.added == 0)
            message = L10n::format(QStringLiteral("没有添加日程，请检查日历权限或时间信息"));
        else if (added.notAdded == 0)
            message = L10n::format(QStringLiteral("已添加 {0} 个日程"), {added.added});
        else
            message = L10n::format(QStringLiteral("已添加 {0} 个日程，{1} 个未添加"), {added.added, added.notAdded});
        NotificationCenter::defaultCenter().post(kUsageDidChange);
        m_services.hud->showStatus(message, mode);
        settleProcessing(ask.run, ask.recording, ask.filteredPath, ask.files);
        co_return;
    }

    // Variants: the round's recording and clipboard image stay for a pick or another set.
    if (result.variants && !result.variants->isEmpty()) {
        // Holds everything the round used, since a pick or a new set of variants happens after
        // this coroutine and its run are gone.
        CachedVariantsSession session;
        session.action = action;
        session.audioURL = ask.effective.url;
        session.durationMs = ask.effective.durationMs;
        session.context = ask.context;
        session.clipboardText = ask.clipboardText;
        session.environment = ask.environment;
        session.sharedContext = ask.snapshot;
        session.translationTargetLanguage = ask.target;
        session.clipboardImagePath = ask.files.clipboardImage;
        session.title = result.taskLabel ? *result.taskLabel : QStringLiteral("选择回答");
        session.variants = *result.variants;
        session.requestId = result.requestId;
        // Must come before the assignment: it deletes the files of whatever is cached, so running
        // it afterwards would delete the recording and image just stored.
        discardCachedVariants();
        m_cachedVariants = session;
        // Both flags are set before settleProcessing gets the files, because the cached session
        // still points to them. From here discardCachedVariants is what removes them.
        ask.files.keepRecording = true;
        ask.files.keepClipboardImage = ask.files.clipboardImage.has_value();
        presentVariants(session, std::nullopt);
        settleProcessing(ask.run, ask.recording, ask.filteredPath, ask.files);
        co_return;
    }

    // A saved phrase.
    QString answer = result.text;
    if (phraseName) {
        // The server sends only the phrase's name and the text is looked up here. An unknown name
        // and a blank phrase end the same way, with a status naming the phrase, and the result's
        // own text is not used as a substitute.
        const std::optional<QString> body = m_services.contextData->snippetBody(*phraseName);
        const QString trimmedBody = body ? body->trimmed() : QString();
        if (trimmedBody.isEmpty()) {
            hud.showStatus(L10n::format(QStringLiteral("没有找到常用语：{0}"), {*phraseName}), mode);
            settleProcessing(ask.run, ask.recording, ask.filteredPath, ask.files);
            co_return;
        }
        answer = trimmedBody;
    }

    // From here on the answer is what will be delivered or shown, and what history keeps.
    answer = DeliverableText::cleaned(answer);

    // Nothing to answer.
    if (answer.trimmed().isEmpty()) {
        // Chunks may already have opened a card although the final text is blank; it is closed
        // before the status is shown.
        if (cardShown)
            hud.dismiss();
        const QString message = QStringLiteral("没有听到声音");
        // Logged only for a round with a focus account that is still the current one, so a failed
        // round does not land in the history after an account change. The round is stored as a
        // dictation, with the untranslated message; only the HUD gets the localised one.
        if (ask.focusAccount && !ask.run.cancel.isCancelled() && m_services.speech->currentAccount() == ask.focusAccount) {
            qCInfo(lcSession).noquote()
                << QStringLiteral("MAC-DICTATE focused audio transcribed empty durationMs=%1").arg(ask.effective.durationMs);
            LocalHistoryStoring::Round round;
            round.kind = InteractionKind::dictate;
            round.outputText = message;
            round.requestId = result.requestId;
            round.status = QStringLiteral("failed");
            round.createdAt = nowMsSince1970();
            round.recording = ask.run.recordingPath;
            m_services.history->appendLog(round);
        }
        hud.showStatus(L10n::format(message), mode);
        settleProcessing(ask.run, ask.recording, ask.filteredPath, ask.files);
        co_return;
    }

    // Holds the fields both ways of delivery share. The card branch adds time, status and
    // recording itself, while the text branch hands the round to historyAndUsageTail.
    LocalHistoryStoring::Round round;
    round.kind = InteractionKind::ask;
    round.outputText = answer;
    round.inputText = result.transcription;
    round.taskLabel = result.taskLabel;
    round.requestId = result.requestId;
    round.sourceVerb = ask.sourceVerb;

    if (cardAnswer) {
        // No chunk opened the card, for instance because none arrived after the flag was armed, so
        // it is opened now. The host kind is set again because the earlier call came before this
        // card existed.
        if (!cardShown) {
            presentAnswerCard(result.transcription, action, ask.stream.contextCell);
            hud.setInsertHostKind(result.destination);
        }
        // The clipboard gets plain text, while the card receives the answer with its Markdown.
        if (copyFlag && m_services.copyText)
            m_services.copyText(AnswerMarkdown::plainText(answer, false));
        hud.finishAnswer(answer, copyFlag);
        hud.setKnowledgeSources(result.kbSources);
        // The finished card is already visible before this wait. The history entry needs the kept
        // file's name, so it is written afterwards, and the round's files are settled last.
        const std::optional<QString> stashed = co_await keptRecording(ask.run, localPath(ask.effective.url));
        if (!self)
            co_return;
        round.createdAt = nowMsSince1970();
        round.status = QStringLiteral("ok");
        round.audioFilename = stashed;
        round.recording = ask.run.recordingPath;
        m_services.history->appendLog(round);
        NotificationCenter::defaultCenter().post(kUsageDidChange);
        settleProcessing(ask.run, ask.recording, ask.filteredPath, ask.files);
        co_return;
    }

    DeliveryOptions options;
    options.respectsCaret = true;
    options.pasteGate = makeProgressPacer(ask.run.progressToken);
    options.onInsertionMissed = makeMissedInsertionHandler(answer, mode);
    // This is the context taken with the recording, and it may be empty. The snapshot that
    // runAskRoad reads as a substitute is not passed to the delivery.
    const std::optional<TextContext> context = m_recordingTextContext;
    const TextDeliveryResult delivery = m_services.textOutput->deliver(answer, context, options);
    // The text has been handed over by now; the wait concerns only history and usage, so if the
    // controller goes away meanwhile only the settling is skipped.
    co_await historyAndUsageTail(ask.effective, ask.run, round, delivery, mode, false);
    if (self)
        settleProcessing(ask.run, ask.recording, ask.filteredPath, ask.files);
}

// ---- The stream's handlers -----------------------------------------------------------------------

AskStreamCallbacks VoiceSessionController::makeAskStreamCallbacks(const AskStream &stream)
{
    // The callbacks run on the stream's thread. They write the lock-protected stats directly, but
    // self and the flag may be touched only inside tasks posted to the GUI thread, so a new
    // handler must keep to that split.
    const QPointer<VoiceSessionController> self(this);
    const std::shared_ptr<AskStreamStats> stats = stream.stats;
    const std::shared_ptr<AskPresentFlag> flag = stream.flag;
    const ShortcutAction action = stream.action;

    AskStreamCallbacks callbacks;
    callbacks.onTranscription = [stats, flag, action](const QString &text) {
        stats->setTranscription(text);
        const QString trimmed = text.trimmed();
        // Only a non-blank transcription is stored, so the card's question is never an empty line.
        if (!trimmed.isEmpty())
            Async::postToGuiThread([flag, trimmed] { flag->question = trimmed; });
        qCInfo(lcSession).noquote()
            << QStringLiteral("MAC-ASK transcription action=%1 chars=%2").arg(action.rawValue()).arg(text.size());
    };
    callbacks.onTaskLabel = [stats, self](const QString &label) {
        stats->setTaskLabel(label);
        Async::postToGuiThread([self, label] {
            if (self)
                self->showTaskLabel(label);
        });
    };
    callbacks.onEffortDecided = [stats, self, action, durationMs = stream.durationMs,
                                 token = stream.progressToken](const QString &text) {
        stats->setEffort(text);
        // The stats keep the text as received, while the lookup uses a trimmed, lower-case copy: "
        // High " is looked up as "high". An unrecognised word leaves the HUD's progress timing
        // unchanged.
        const std::optional<ThinkingProgressTiming::AskEffort> effort =
            ThinkingProgressTiming::askEffortFromRawValue(text.trimmed().toLower());
        if (!effort)
            return;
        Async::postToGuiThread([self, action, durationMs, token, effort] {
            if (self)
                self->m_services.hud->updateProgressTiming(ThinkingProgressTiming(taskKindOf(action), clampedMs(durationMs), effort),
                                                           token);
        });
    };
    callbacks.onAnswerChunk = [stats, flag, self, action, cell = stream.contextCell](const QString &chunk) {
        stats->addChunk(chunk);
        Async::postToGuiThread([flag, self, action, cell, chunk] {
            // A chunk before the card is due is only counted.
            if (!flag->armed || !self)
                return;
            if (!flag->shown) {
                // Set before the card is presented so that later chunks only append. Chunks that
                // came before arming are not replayed: if the flag is armed after the first of
                // three, the card streams the second and third, and finishAnswer later supplies
                // the whole text.
                flag->shown = true;
                self->presentAnswerCard(flag->question, action, cell);
            }
            self->m_services.hud->appendAnswerChunk(chunk);
        });
    };
    callbacks.onMode = [stats](const QString &mode) { stats->setMode(mode); };
    callbacks.onPresentInHud = [flag, destinationIsCard = stream.destinationIsCard](bool present) {
        // A false flag still arms the card when the destination was already resolved to one. A
        // false flag with a text destination does nothing; it does not disarm.
        if (present || destinationIsCard)
            Async::postToGuiThread([flag] { flag->armed = true; });
    };
    callbacks.onHint = [stats, self](const QString &hint) {
        stats->setHint(hint);
        Async::postToGuiThread([self, hint] {
            if (!self)
                return;
            HUDControlling &hud = *self->m_services.hud;
            // A repeated hint is dropped so the HUD is not updated with the text it already shows.
            if (hud.hudState().subtitle() == hint)
                return;
            hud.updateSubtitle(hint);
        });
    };
    return callbacks;
}

void VoiceSessionController::showTaskLabel(const QString &label)
{
    // The label goes through L10n::format by itself first, so it can be localised before it is
    // placed in the surrounding text.
    m_services.hud->updateSubtitle(L10n::format(QStringLiteral("{0} · 思考中"), {L10n::format(label)}));
}

// ---- The answer card -----------------------------------------------------------------------------

void VoiceSessionController::presentAnswerCard(const std::optional<QString> &question, ShortcutAction action,
                                                  const AnswerContextCell &cell)
{
    HUDControlling::StreamingAnswer card;
    card.mode = modeOf(action);
    // Only a question is shown above its answer; the other actions leave the detail empty, even
    // when a transcription exists.
    if (action == ShortcutAction::ask)
        card.detail = nonBlankTrimmed(question);
    // The HUD holds these closures and may outlive the controller, hence the guarded pointer.
    card.onCopy = [self = QPointer(this)](const QString &text) {
        if (self && self->m_services.copyText)
            self->m_services.copyText(text);
    };
    // The card's actions work on copies of what they hold: the HUD may replace the card (and so
    // the closure) while an action runs.
    card.onInsert = [self = QPointer(this), cell, action](const QString &text) {
        const QPointer<VoiceSessionController> controller = self;
        const AnswerContextCell context = cell;
        const QString inserted = text;
        if (controller)
            controller->insertFromAnswerCard(inserted, context, action);
    };
    card.onClose = [] {};
    m_services.hud->showStreamingAnswer(card);
}

void VoiceSessionController::insertFromAnswerCard(const QString &text, const AnswerContextCell &cell, ShortcutAction action)
{
    // The cell is shared with the stream and filled before the request is sent, so the insertion
    // uses the context of the asking moment. A null cell counts as no context.
    insertFromCard(text, cell ? *cell : std::nullopt, action);
}

// ---- Variants ------------------------------------------------------------------------------------

void VoiceSessionController::presentVariants(const CachedVariantsSession &session, const std::optional<QString> &title)
{
    // The argument wins over the title in the session, and the fixed text is used when both are
    // missing. The first showing passes no argument, so the session's title applies.
    const QString shown = title ? *title : session.title ? *session.title : QStringLiteral("选择回答");
    m_services.hud->showVariants(
        modeOf(session.action), L10n::format(shown), session.variants,
        // Each action works on copies: the HUD may replace the card (and so the closure) meanwhile.
        [self = QPointer(this), session](const Variant &variant) {
            const QPointer<VoiceSessionController> controller = self;
            const CachedVariantsSession shown = session;
            const Variant picked = variant;
            if (controller)
                controller->pickVariant(picked, shown);
        },
        [self = QPointer(this), session] {
            const QPointer<VoiceSessionController> controller = self;
            const CachedVariantsSession shown = session;
            if (controller)
                controller->refreshVariants(shown);
        },
        [self = QPointer(this)] {
            if (self)
                self->closeVariants();
        });
}

void VoiceSessionController::discardCachedVariants()
{
    // The cache is emptied before the files are deleted, so it never refers to removed files and a
    // second call returns at once. Only the recording and the clipboard image are deleted.
    const std::optional<CachedVariantsSession> session = std::exchange(m_cachedVariants, std::nullopt);
    if (!session)
        return;
    removeFile(localPath(session->audioURL));
    if (session->clipboardImagePath)
        removeFile(*session->clipboardImagePath);
}
