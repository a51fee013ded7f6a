// The voice session controller's selection translation: a translate press over a selected (or just
// copied) text translates it without recording, puts the answer back into the field or streams it
// into the answer card, and lets the user translate the same text into another language.

#include "session/VoiceSessionController.h"

#include "app/L10n.h"
#include "backend/AskResult.h"
#include "backend/BackendClient.h"
#include "core/Async.h"
#include "core/Log.h"
#include "delivery/DeliverableText.h"
#include "delivery/TextOutputControlling.h"
#include "delivery/TranslateRequestContext.h"
#include "hud/HUDControlling.h"
#include "session/VoiceSessionSupport.h"
#include "session/SessionLog.h"
#include "settings/SettingsKeys.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/preferences/Preferences.h"

using namespace VoiceSessionSupport;

namespace {

const QString kUsageDidChange = QStringLiteral("VelorMacUsageDidChange");

QString selectionWord(ResultDestinations::Selection selection)
{
    return ResultDestinations::rawValue(selection);
}

} // namespace

// Forgets the round without cancelling its request. Emptying the attempt is still enough to
// silence that request: its queued chunks and its final result are compared with the attempt and
// dropped.
void VoiceSessionController::clearSelectionRound()
{
    m_selectionRound.reset();
    m_selectionAttempt.reset();
    m_selectionAnswerShown = false;
}

// Rounds are matched by id because the HUD closures hold copies. After the round is cleared or
// replaced, a closure from an old capsule or card no longer matches.
bool VoiceSessionController::isCurrentSelectionRound(const SelectionTranslationRound &round) const
{
    return m_selectionRound && m_selectionRound->id == round.id;
}

// Opens a round for one source text and sends its first request, with the target language read
// from the preferences. The round has to be stored before the request is made, since
// requestSelectionTranslation ignores a round that is not current.
void VoiceSessionController::startSelectionTranslation(const QString &source, const TextContext &context,
                                                          ResultDestinations::Selection selection)
{
    SelectionTranslationRound round{QUuid::createUuid(), source, context, selection};
    m_selectionRound = round;
    m_selectionAnswerShown = false;
    m_recordingTextContext = context;
    setState(VoiceSessionState::processing(ShortcutAction::translate));
    playFeedback(InteractionSoundOutput::Kind::stop);
    qCInfo(lcStartup).noquote() << QStringLiteral("MAC-START action=translate route=selection from=%1").arg(selectionWord(selection));
    requestSelectionTranslation(round, SettingsKeys::translationTargetLanguage(*m_services.preferences));
}

// Starts or restarts the translation of a round; the first request, a reopened language list and a
// language pick all come through here. A round can see several attempts, but only the newest may
// touch the HUD, the history or the field.
void VoiceSessionController::requestSelectionTranslation(const SelectionTranslationRound &round,
                                                            TranslationTargetLanguage target)
{
    if (!isCurrentSelectionRound(round))
        return;
    // The previous request is cancelled before the new one takes its place, so at most one cancel
    // source is held at a time.
    if (m_processingCancel) {
        m_processingCancel->cancel();
        m_processingCancel.reset();
    }
    // A fresh id per request lets the coroutine tell that it was superseded, even if the cancelled
    // call still returns a result.
    const QUuid attempt = QUuid::createUuid();
    m_selectionAttempt = attempt;
    setState(VoiceSessionState::processing(ShortcutAction::translate));
    const bool showsCard = ResultDestinations::resolve(false, round.selection, round.context.caret) == ResultDestination::card;

    // With the card already on screen, a new language reopens it for the new target instead of
    // going back to the progress capsule.
    if (m_selectionAnswerShown) {
        showSelectionAnswerCard(round, target);
    } else {
        HUDControlling::Listening capsule;
        capsule.mode = Mode::translate;
        capsule.isProcessing = true;
        capsule.showsWaveform = false;
        capsule.progressTiming = ThinkingProgressTiming(ThinkingProgressTiming::TaskKind::ask);
        // The closures kept by the HUD hold the controller through a QPointer, so a press after
        // its destruction does nothing.
        capsule.onCancel = [self = QPointer(this)] {
            if (self)
                self->cancelProcessing();
        };
        HUDLanguageEntry entry;
        entry.selected = target;
        // Each action works on copies of what it holds: the HUD may replace the entry (and so the
        // closure) while the action runs.
        entry.onOpen = [self = QPointer(this), round] {
            const QPointer<VoiceSessionController> controller = self;
            const SelectionTranslationRound current = round;
            if (controller)
                controller->selectionLanguageListOpened(current);
        };
        entry.onCloseWithoutPick = [self = QPointer(this), round] {
            const QPointer<VoiceSessionController> controller = self;
            const SelectionTranslationRound current = round;
            if (controller)
                controller->selectionLanguageListClosed(current);
        };
        // The pick is stored even when the controller or the round is gone.
        entry.onPick = [self = QPointer(this), round, preferences = m_services.preferences](TranslationTargetLanguage language) {
            // The preferences pointer is captured separately because this branch must work without
            // the controller; the preferences therefore have to outlive the closure.
            const QPointer<VoiceSessionController> controller = self;
            const SelectionTranslationRound current = round;
            Preferences *const stored = preferences;
            if (controller) {
                controller->selectionLanguagePicked(language, current);
                return;
            }
            SettingsKeys::setTranslationTargetLanguage(language, *stored);
        };
        capsule.languageEntry = entry;
        // The token identifies this capsule; the later delivery into the field paces itself
        // against it.
        m_selectionProgressToken = m_services.hud->showListening(capsule);
    }

    // The controller owns the cancel source, while the coroutine gets its token and a weak
    // reference. With the weak reference it can check at the end whether the stored source is
    // still its own.
    auto cancel = std::make_shared<CancelSource>();
    m_processingCancel = cancel;
    Async::spawn(translateSelection(round, target, attempt, showsCard, cancel->token(), cancel), "voice session selection translation");
}

// Runs one attempt from request to delivery. The parameters are taken by value because the
// coroutine outlives the call that spawned it, and references to the caller's round would dangle
// after the first suspension.
QCoro::Task<> VoiceSessionController::translateSelection(SelectionTranslationRound round, TranslationTargetLanguage target,
                                                            QUuid attempt, bool showsCard, CancelToken cancel,
                                                            std::weak_ptr<CancelSource> source)
{
    QPointer<VoiceSessionController> self(this);
    const QString trimmedSource = round.source.trimmed();
    const double started = now();
    // Stays empty when there is no frontmost application or its window class is blank, so the
    // backend gets no host rather than an empty name.
    std::optional<QString> hostApp;
    if (const std::optional<RunningApplication> app = m_services.frontmostApplication(); app && !app->windowClass.isEmpty())
        hostApp = app->windowClass;

    // When the answer goes straight into the field, partial text is ignored and only the complete
    // result is used.
    std::function<void(const QString &)> onChunk = [](const QString &) {};
    if (showsCard) {
        onChunk = [self, round, target, attempt](const QString &chunk) {
            // Controller state and the HUD are touched only inside the posted call. The attempt is
            // checked there, not when the chunk arrives, because the request may be cancelled or
            // finished while the call waits in the queue.
            Async::postToGuiThread([self, round, target, attempt, chunk] {
                if (!self || self->m_selectionAttempt != attempt)
                    return;
                // The first chunk replaces the capsule with the card; later chunks find the flag
                // set and only append.
                if (!self->m_selectionAnswerShown)
                    self->showSelectionAnswerCard(round, target);
                self->m_services.hud->appendAnswerChunk(chunk);
            });
        };
    }

    std::optional<AskResult> result;
    std::exception_ptr error;
    try {
        // The local shared pointer keeps the backend alive across the await even if the controller
        // is destroyed meanwhile.
        const std::shared_ptr<BackendClient> backend = m_services.backend;
        result = co_await backend->translateText(round.source, target, hostApp, std::move(onChunk), cancel);
        // The translation as it will be delivered or shown, and as history keeps it.
        result->text = DeliverableText::cleaned(result->text);
    } catch (...) {
        // The exception is kept rather than handled here, so the check below covers success and
        // failure alike.
        error = std::current_exception();
    }
    // Must come before any use of a member after the await; testing self first keeps a destroyed
    // controller from being read. An empty or different attempt means the request was paused,
    // ended or replaced, so it leaves without writing history or changing state.
    if (!self || m_selectionAttempt != attempt)
        co_return;
    // Clears the stored cancel source only if it belongs to this attempt, so that a newer
    // operation does not lose its means of being cancelled.
    const auto releaseTask = [this, &source] {
        if (m_processingCancel && m_processingCancel == source.lock())
            m_processingCancel.reset();
    };

    LocalHistoryStoring::Round entry;
    entry.kind = InteractionKind::ask;
    entry.inputText = trimmedSource;
    entry.sourceVerb = ShortcutAction(ShortcutAction::translate).title();

    if (error) {
        // Cancellation is not a failure: no history entry is written and no error is shown.
        if (cancel.isCancelled() || isCancellation(error))
            co_return;
        // History stores the source form of the error text, not the localized message.
        entry.outputText = textsOf(error).source;
        entry.createdAt = nowMsSince1970();
        entry.status = QStringLiteral("failed");
        m_services.history->appendLog(entry);
        releaseTask();
        clearSelectionRound();
        m_recordingTextContext.reset();
        showError(error, Mode::translate);
        co_return;
    }

    qCInfo(lcSession).noquote()
        << QStringLiteral("MAC-TRANSLATE-SELECTION total=%1ms respond=%2ms sourceChars=%3 outputChars=%4 window=%5")
               .arg(msSince(started))
               .arg(result->timing.respondMs)
               .arg(trimmedSource.size())
               .arg(result->text.size())
               .arg(showsCard ? QStringLiteral("yes") : QStringLiteral("no"));

    // Closes the round completely. The blank answer and the field delivery use it; the card path
    // does not, because its round must survive for the card's buttons.
    const auto endRound = [this, &releaseTask] {
        releaseTask();
        clearSelectionRound();
        m_recordingTextContext.reset();
        setState(VoiceSessionState::idle());
    };

    // A blank answer ends the round with a status message and is neither delivered, copied nor
    // logged to history.
    if (result->text.trimmed().isEmpty()) {
        endRound();
        m_services.hud->showStatus(L10n::format(QStringLiteral("这次没有成功，请再试一次")), Mode::translate);
        co_return;
    }

    entry.outputText = result->text;
    entry.requestId = result->requestId;
    entry.status = QStringLiteral("ok");
    if (showsCard) {
        // No chunk may have been shown yet, for instance when the posted ones are still queued.
        // The card has to exist before finishAnswer fills in the complete text.
        if (!m_selectionAnswerShown)
            showSelectionAnswerCard(round, target);
        if (m_services.copyText)
            m_services.copyText(result->text);
        m_services.hud->finishAnswer(result->text, true);
        entry.createdAt = nowMsSince1970();
        m_services.history->appendLog(entry);
        NotificationCenter::defaultCenter().post(kUsageDidChange);
        // The round stays open: the card's language chip, Insert and Close go on working.
        m_selectionAttempt.reset();
        // Round present with no attempt now means "answered, nothing running". Chunks still in the
        // queue are dropped, and finishSelectionRound will later leave the session state alone.
        releaseTask();
        setState(VoiceSessionState::idle());
        co_return;
    }

    // The field, the missed-insertion handler and the result card all use this text, fitted to the
    // whitespace around the selection; history keeps the cleaned answer without it.
    const QString delivered = reapplyingSurroundingWhitespace(round.source, result->text);
    DeliveryOptions options;
    options.pasteGate = makeProgressPacer(m_selectionProgressToken);
    options.onInsertionMissed = makeMissedInsertionHandler(delivered, Mode::translate);
    const TextDeliveryResult delivery = m_services.textOutput->deliver(delivered, round.context, options);
    entry.createdAt = nowMsSince1970();
    m_services.history->appendLog(entry);
    NotificationCenter::defaultCenter().post(kUsageDidChange);
    // The round is closed before a result card goes up, so that card works independently of it
    // through insertFromResultCard.
    endRound();
    if (delivery == TextDeliveryResult::copied) {
        m_services.hud->showResult(Mode::translate, delivered, [self, mode = Mode::translate](const QString &cardText) {
            if (self)
                self->insertFromResultCard(cardText, mode);
        });
    }
}

// Puts up a card for the given target and marks the capsule as replaced. From then on the
// capsule's list handlers do nothing, even if one of their closures still fires.
void VoiceSessionController::showSelectionAnswerCard(const SelectionTranslationRound &round, TranslationTargetLanguage target)
{
    m_selectionAnswerShown = true;
    HUDControlling::StreamingAnswer card;
    card.mode = Mode::translate;
    HUDLanguageEntry entry;
    entry.selected = target;
    // Unlike on the capsule, opening the list on the card does not pause the request; the answer
    // goes on streaming behind it.
    entry.onOpen = [] {};
    entry.onCloseWithoutPick = [] {};
    // The target is captured with the card, so a pick is compared with the language this card
    // shows, not with the stored preference.
    entry.onPick = [self = QPointer(this), target, round](TranslationTargetLanguage picked) {
        const QPointer<VoiceSessionController> controller = self;
        const TranslationTargetLanguage shown = target;
        const SelectionTranslationRound current = round;
        if (controller)
            controller->selectionCardLanguagePicked(picked, shown, current);
    };
    card.languageEntry = entry;
    card.onCopy = [self = QPointer(this)](const QString &text) {
        if (self && self->m_services.copyText)
            self->m_services.copyText(text);
    };
    card.onInsert = [self = QPointer(this), round](const QString &text) {
        const QPointer<VoiceSessionController> controller = self;
        const SelectionTranslationRound current = round;
        // The text arrives by reference and may belong to the card, which the insertion can
        // dismiss, so it is copied first.
        const QString inserted = text;
        if (controller)
            controller->insertSelectionAnswer(inserted, current);
    };
    card.onClose = [self = QPointer(this), round] {
        const QPointer<VoiceSessionController> controller = self;
        const SelectionTranslationRound current = round;
        if (controller)
            controller->finishSelectionRound(current);
    };
    m_services.hud->showStreamingAnswer(card);
}

// Picking the language already shown keeps the answer as it is. With an English card, picking
// English returns at once, while picking Japanese stores it and requests the same source again.
void VoiceSessionController::selectionCardLanguagePicked(TranslationTargetLanguage picked, TranslationTargetLanguage current,
                                                            const SelectionTranslationRound &round)
{
    if (picked == current)
        return;
    SettingsKeys::setTranslationTargetLanguage(picked, *m_services.preferences);
    requestSelectionTranslation(round, picked);
}

// Pauses the request while the user chooses a language on the capsule. The round and the
// processing state stay, and only the attempt is emptied, which is how the close handler
// recognizes a pause.
void VoiceSessionController::selectionLanguageListOpened(const SelectionTranslationRound &round)
{
    if (!isCurrentSelectionRound(round) || m_selectionAnswerShown)
        return;
    if (m_processingCancel) {
        m_processingCancel->cancel();
        m_processingCancel.reset();
    }
    m_selectionAttempt.reset();
}

// Resumes a paused round when the list closes without a pick. A running attempt, a visible card or
// a session no longer processing a translation each mean there is nothing to resume.
void VoiceSessionController::selectionLanguageListClosed(const SelectionTranslationRound &round)
{
    if (!isCurrentSelectionRound(round) || m_selectionAnswerShown || m_selectionAttempt
        || !m_state.isProcessing(ShortcutAction::translate))
        return;
    requestSelectionTranslation(round, SettingsKeys::translationTargetLanguage(*m_services.preferences));
}

// Stores the language before the round is checked, so a late pick still counts for next time.
// There is no shortcut for an unchanged language, because opening the list has already cancelled
// the request and it must be sent again.
void VoiceSessionController::selectionLanguagePicked(TranslationTargetLanguage language, const SelectionTranslationRound &round)
{
    SettingsKeys::setTranslationTargetLanguage(language, *m_services.preferences);
    requestSelectionTranslation(round, language);
}

// Delivers the card's text to the context captured when the round began, then ends the round,
// which also cancels a retranslation still running. A copied outcome replaces the card with a
// result card; otherwise the HUD is dismissed.
void VoiceSessionController::insertSelectionAnswer(const QString &text, const SelectionTranslationRound &round)
{
    DeliveryOptions options;
    options.respectsCaret = true;
    options.onInsertionMissed = makeMissedInsertionHandler(text, Mode::translate);
    const TextDeliveryResult delivery = m_services.textOutput->deliver(text, round.context, options);
    finishSelectionRound(round);
    if (delivery == TextDeliveryResult::copied) {
        m_services.hud->showResult(Mode::translate, text, [self = QPointer(this)](const QString &cardText) {
            if (self)
                self->insertFromResultCard(cardText, Mode::translate);
        });
    } else {
        m_services.hud->dismiss();
    }
}

// Ends the round on Close or Insert; a card from an older round has no effect here.
void VoiceSessionController::finishSelectionRound(const SelectionTranslationRound &round)
{
    if (!isCurrentSelectionRound(round))
        return;
    // Only a running attempt is cancelled and set to idle. Without one the answer had already set
    // the state to idle, and by now the state and the cancel source may belong to another
    // operation.
    if (m_selectionAttempt) {
        if (m_processingCancel) {
            m_processingCancel->cancel();
            m_processingCancel.reset();
        }
        setState(VoiceSessionState::idle());
    }
    clearSelectionRound();
    m_recordingTextContext.reset();
}
