// Delivery into the focused field: the clipboard write, the paste, the restore of the user's
// clipboard, the insertion check, the whole-field replacement and the copy probe.
#include "delivery/TextOutputController.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/Text.h"
#include "delivery/ClipboardObserver.h"
#include "delivery/DeliverableText.h"
#include "delivery/DictateObservationTarget.h"
#include "delivery/ResumeOnce.h"
#include "platform/accessibility/Accessibility.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/keyboard/KeySender.h"
#include "platform/keyboard/KeyboardEvent.h"
#include "platform/time/Clock.h"
#include "platform/windows/Workspace.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <tuple>

using namespace std::chrono_literals;

namespace {

double uptimeSeconds() { return Clock::shared().uptimeSeconds(); }
QString yesNo(bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); }

// Names are kept in lower case, as isOpaqueSelectionHost() compares lowered names. The list is
// shared by the whole process.
QStringList &opaqueSelectionHosts()
{
    // The desktop build of the one messenger that hides its focused element.
    static QStringList hosts{QStringLiteral("wechat")};
    return hosts;
}

} // namespace

// The state of one delivery, shared by the steps scheduled from deliver(): pasteStep(),
// gatedPaste() if there is a gate, then pasteTail(). The shared pointer keeps it alive through the
// timers and the gate, even if the controller goes first.
struct TextOutputController::PasteJob {
    QString text;
    QString trimmed;
    TextContext context;
    TextDeliveryPlan plan;
    DeliveryOptions options;
    std::optional<PasteboardSnapshot> snapshot;
    // The clipboard's count just after our write. As long as it matches, the clipboard holds our
    // text; a difference means another write came later.
    qint64 changeCount = 0;
    bool restoreFocus = false;
    std::shared_ptr<DictateObservationTarget> target;
};

namespace {

// Writes a text into a selection for a paste; when `restoring`, saves what it held first, or reuses
// the contents saved for the previous paste while the selection still shows that paste's text.
std::pair<std::optional<PasteboardSnapshot>, qint64> writeSelection(Clipboard &selection, std::optional<PendingRestore> &pending,
                                                                       const QString &text, bool restoring, double timeLimit)
{
    std::optional<PasteboardSnapshot> snapshot;
    if (restoring) {
        // Two pastes in quick succession: the clipboard still holds the first text, so a new
        // snapshot would save that instead of the user's contents. The matching count reveals the
        // case, and the snapshot already saved is carried on.
        if (pending && pending->changeCount == selection.changeCount())
            snapshot = pending->snapshot;
        else
            snapshot = PasteboardSnapshot::take(selection, timeLimit);
    }
    // The write below moves the count, so the restore timed for the previous paste finds a
    // mismatch and does nothing; the new entry takes over its snapshot.
    pending.reset();
    const qint64 count = selection.write(RecentCopy::textPairs(text, restoring));
    if (snapshot)
        pending = PendingRestore{*snapshot, count};
    return {snapshot, count};
}

// Puts saved contents back into a selection unless someone has written to it since `changeCount`
// (theirs stays).
void restoreIfUnchanged(Clipboard *selection, ClipboardObserver *observer, const std::shared_ptr<std::optional<PendingRestore>> &slot,
                        qint64 changeCount, const PasteboardSnapshot &snapshot)
{
    if (selection->changeCount() != changeCount)
        return;
    if (*slot && (*slot)->changeCount == changeCount)
        slot->reset();
    TextOutputController::restorePasteboard(*selection, snapshot, observer);
}

// The same `delay` from now; also when the controller is gone by then: the contents are the user's.
void restoreLater(Clipboard *selection, ClipboardObserver *observer, std::shared_ptr<std::optional<PendingRestore>> slot,
                  qint64 changeCount, PasteboardSnapshot snapshot, std::chrono::milliseconds delay)
{
    // The timer hangs on the application object, not the controller, and uses the raw pointers
    // when it fires: the clipboard and the observer must live until then.
    Scheduler::shared().after(delay, QCoreApplication::instance(), [selection, observer, slot, changeCount, snapshot] {
        restoreIfUnchanged(selection, observer, slot, changeCount, snapshot);
    });
}

} // namespace

std::pair<std::optional<PasteboardSnapshot>, qint64> TextOutputController::writeForPaste(const QString &text, bool restoring)
{
    const auto written = writeSelection(*m_env.clipboard, pendingRestore(), text, restoring, m_env.snapshotTimeLimit);
    if (m_env.clipboardObserver)
        m_env.clipboardObserver->markOwnChange();
    return written;
}

std::pair<std::optional<PasteboardSnapshot>, qint64> TextOutputController::writePrimaryForPaste(Clipboard &selection, const QString &text,
                                                                                                      bool restoring)
{
    return writeSelection(selection, *m_env.pendingPrimaryRestore, text, restoring, m_env.snapshotTimeLimit);
}

void TextOutputController::restorePasteboard(Clipboard &clipboard, const PasteboardSnapshot &snapshot, ClipboardObserver *observer)
{
    // Only the first saved item is written back; a snapshot without items writes an empty set.
    clipboard.write(snapshot.items.isEmpty() ? ClipboardPairs() : snapshot.items.constFirst().dataByType);
    if (observer)
        observer->markOwnChange();
}

// Settles the context and the plan, writes the clipboard and schedules the paste. The result is
// the plan's and does not wait for the key: inserted is a forecast, and a failure found later in
// gatedPaste(), pasteTail() or the insertion check is reported through onInsertionMissed.
TextDeliveryResult TextOutputController::deliver(const QString &offered, const std::optional<TextContext> &given,
                                                       const DeliveryOptions &options)
{
    lastObservationTarget.reset();
    lastDeliveryPlan.reset();
    // Whatever the caller passed: no control character reaches the other program.
    const QString text = DeliverableText::cleaned(offered);
    const QString trimmed = Text::trimmed(text);
    // Blank text returns before the clipboard is touched, so the user's contents stay.
    if (trimmed.isEmpty())
        return TextDeliveryResult::copied;

    const auto read = [&] { return options.capturesContext ? captureContext() : snapshot(std::nullopt); };
    TextContext context = given ? *given : read();
    // The context can be stale by now. A caret said to be absent is read once more before the text
    // is kept from the field. An unknown one is captured again only while the same application is
    // in front, or neither process is known, so that another application's field does not replace
    // the round's.
    if (options.respectsCaret && context.caret == TextContext::Caret::none) {
        context = read();
    } else if (options.capturesContext && context.caret == TextContext::Caret::unknown) {
        const std::optional<qint32> front = m_env.workspace->frontmostProcessIdentifier();
        if ((front && context.processIdentifier && *front == *context.processIdentifier) || (!front && !context.processIdentifier))
            context = captureContext();
    }

    TextDeliveryPlan plan = TextDeliveryPlan::make(context.hasWritableFocus, context.caret, options.respectsCaret);
    // Without a display there is no clipboard to paste from: the caller shows the text.
    const bool clipboardAvailable = m_env.clipboard && m_env.clipboard->isAvailable();
    if (!clipboardAvailable)
        plan = TextDeliveryPlan{};
    lastDeliveryPlan = plan;

    auto job = std::make_shared<PasteJob>();
    job->text = text;
    job->trimmed = trimmed;
    job->plan = plan;
    job->options = options;
    // Runs for plans without a paste too: the text then stays on the clipboard for the user to
    // paste.
    if (clipboardAvailable)
        std::tie(job->snapshot, job->changeCount) = writeForPaste(text, plan.restoresPasteboard);

    if (!plan.sendsPaste) {
        qCInfo(lcText).noquote() << QStringLiteral("MAC-TEXT deliver copied: no writable focus");
        return plan.result;
    }
    if (!plan.restoresPasteboard)
        qCInfo(lcText).noquote() << QStringLiteral("MAC-TEXT deliver keep: caret none → best-effort paste, text stays on pasteboard");

    // Only a confirmed field with a known range can be observed; otherwise lastObservationTarget
    // stays empty and onObservationTarget is not called.
    if (context.isConfirmedWritableField && context.focusedElement && context.selectedRange) {
        lastObservationTarget = std::make_shared<DictateObservationTarget>(
            *context.focusedElement, m_env.accessibility->processIdentifier(*context.focusedElement), context.contextBefore,
            context.contextAfter);
    }
    job->target = lastObservationTarget;

    const std::optional<qint32> front = m_env.workspace->frontmostProcessIdentifier();
    const bool elsewhere = context.processIdentifier && (!front || *front != *context.processIdentifier);
    job->restoreFocus = elsewhere;
    const bool activated = elsewhere && m_env.workspace->activate(*context.processIdentifier);
    qCInfo(lcText).noquote() << QStringLiteral("MAC-TEXT deliver paste scheduled chars=%1 pid=%2 activate=%3 restoreFocus=%4")
                                    .arg(Text::graphemeCount(text))
                                    .arg(context.processIdentifier.value_or(-1))
                                    .arg(yesNo(activated), yesNo(job->restoreFocus));
    job->context = std::move(context);
    QPointer<TextOutputController> self(this);
    Clipboard *clipboard = m_env.clipboard;
    ClipboardObserver *observer = m_env.clipboardObserver;
    auto slot = m_env.pendingRestore;
    // An application just activated gets 90 ms to come to the front, or the key could reach the
    // one before it. The lambda holds the clipboard, observer and slot itself, as it may have to
    // restore without the controller.
    Scheduler::shared().after(activated ? 90ms : 0ms, QCoreApplication::instance(), [self, job, clipboard, observer, slot] {
        if (self) {
            self->pasteStep(job);
            return;
        }
        // Its controller is gone: no paste will use the text, so the user's clipboard comes back.
        if (job->snapshot)
            restoreIfUnchanged(clipboard, observer, slot, job->changeCount, *job->snapshot);
    });
    return plan.result;
}

// True only when the element says it has no focus and no other element has it. An unreadable or
// non-boolean answer counts as not lost, so in doubt the focus and the selection are left alone.
bool TextOutputController::fieldLostFocus(const TextContext &context)
{
    if (!context.focusedElement || !context.processIdentifier)
        return false;
    AXReader reader(*m_env.accessibility);
    const AccessibilityValue focused = reader.copyAttribute(QStringLiteral("AXFocused"), *context.focusedElement);
    const bool *has = std::get_if<bool>(&focused);
    if (!has || *has)
        return false;
    // Another element that took the focus is where the user moved it: the paste goes there.
    const std::optional<AccessibilityElement> now = reader.focusedElement();
    return !now || *now == *context.focusedElement;
}

void TextOutputController::pasteStep(std::shared_ptr<PasteJob> job)
{
    std::optional<qint32> expected;
    // The round's field gets the focus back when its application is elsewhere, or when it lost the
    // focus to nothing (a shortcut's key grab takes it from the window while the key is down).
    if (job->restoreFocus || fieldLostFocus(job->context)) {
        // Focus first, then the range: the saved selection is set again so that the paste replaces
        // the same text, or lands at the same caret when the length is 0. A refusal is ignored and
        // the paste still goes ahead.
        focusElement(job->context.focusedElement);
        if (job->context.focusedElement && job->context.selectedRange) {
            const TextSelectionRange range = *job->context.selectedRange;
            (void)m_env.accessibility->setAttribute(*job->context.focusedElement, QStringLiteral("AXSelectedTextRange"),
                                                    AccessibilityRange{range.location, range.length});
        }
        // After a refocus the round's own application is expected, not whatever is in front now,
        // because the activation may have failed; gatedPaste() compares against this.
        expected = job->context.processIdentifier;
    } else {
        expected = m_env.workspace->frontmostProcessIdentifier();
    }
    // Only an insertion waits at the gate. The paste goes on when the gate runs the callback;
    // until then the text is on the clipboard with no restore timed.
    if (job->plan.result == TextDeliveryResult::inserted && job->options.pasteGate) {
        QPointer<TextOutputController> self(this);
        job->options.pasteGate([self, job, expected] {
            if (self)
                self->gatedPaste(job, expected);
        });
        return;
    }
    pasteTail(job);
}

// Gives up an insertion and leaves the text as an ordinary copy. The fresh write is needed even if
// the text is still there: it moves the change count, so a restore already timed by pasteTail()
// finds a mismatch and leaves the text alone. If that restore has already run, the write brings
// the text back.
void TextOutputController::dropDelivery(const QString &text)
{
    pendingRestore().reset();
    deliveredAnchor.reset();
    forgetRecentDictation();
    lastObservationTarget.reset();
    if (m_env.clipboardObserver)
        m_env.clipboardObserver->copyText(text);
    else if (m_env.clipboard)
        m_env.clipboard->write(RecentCopy::textPairs(text, false));
}

void TextOutputController::gatedPaste(std::shared_ptr<PasteJob> job, std::optional<qint32> expected)
{
    const std::optional<qint32> front = m_env.workspace->frontmostProcessIdentifier();
    // Two unknown processes count as the same place; one known and one unknown do not.
    const bool stillThere = front ? (expected && *front == *expected) : !expected;
    if (!stillThere) {
        // The focus moved while the paste waited: the text stays on the clipboard as our copy.
        dropDelivery(job->text);
        if (job->options.onInsertionMissed)
            job->options.onInsertionMissed();
        return;
    }
    // Another write reached the clipboard during the wait, and the key would paste that. The text
    // is written again, and for a restoring plan the newer contents become the ones to put back.
    if (m_env.clipboard->changeCount() != job->changeCount)
        std::tie(job->snapshot, job->changeCount) = writeForPaste(job->text, job->plan.restoresPasteboard);
    pasteTail(job);
}

// Sends the key, then sets the timers that depend on it having gone out. The restore, the anchor
// and the insertion check must come after the send, since a failed send returns early and keeps
// the text on the clipboard.
void TextOutputController::pasteTail(std::shared_ptr<PasteJob> job)
{
    const bool inserted = job->plan.result == TextDeliveryResult::inserted;
    // A delivery that does not count as a dictation clears the remembered one, so a later round
    // cannot refer to text from before it.
    if (job->options.remembersDictation && inserted)
        rememberRecentDictation(job->trimmed, job->context);
    else
        forgetRecentDictation();

    std::optional<RunningApplication> host;
    if (job->context.processIdentifier)
        host = m_env.workspace->runningApplication(*job->context.processIdentifier);
    else
        host = m_env.workspace->frontmostApplication();
    const InsertionCheck::PasteKeys keys = host ? InsertionCheck::pasteKeys(*host) : InsertionCheck::PasteKeys::controlV;
    if (!sendPaste(*job, keys)) {
        // The host cannot have the text: it stays on the clipboard, and the caller shows it.
        qCInfo(lcText).noquote() << QStringLiteral("MAC-TEXT deliver paste not sent keys=%1 → keep on pasteboard, show card")
                                        .arg(InsertionCheck::name(keys));
        // A plan that answered copied already has its text on the clipboard and its caller told;
        // only a promised insertion has to be taken back.
        if (inserted) {
            dropDelivery(job->text);
            if (job->options.onInsertionMissed)
                job->options.onInsertionMissed();
        }
        return;
    }
    qCInfo(lcText).noquote() << QStringLiteral("MAC-TEXT deliver paste sent terminal=%1 keys=%2")
                                    .arg(yesNo(keys != InsertionCheck::PasteKeys::controlV), InsertionCheck::name(keys));

    if (job->plan.restoresPasteboard && job->context.processIdentifier) {
        deliveredAnchor = DeliveredAnchor{*job->context.processIdentifier, job->context.contextBefore, job->text,
                                             uptimeSeconds() + 0.35, quint32(m_env.mouseDownCount())};
    }
    if (job->target && job->options.onObservationTarget) {
        auto callback = job->options.onObservationTarget;
        auto target = job->target;
        // Posting the key does not wait for the host, so these callbacks come 180 ms later. They
        // hang on the controller, unlike the restore below, which must run without it.
        Scheduler::shared().after(180ms, this, [callback, target] { callback(*target); });
    }
    if (job->options.onPasted)
        Scheduler::shared().after(180ms, this, job->options.onPasted);
    // The host reads the clipboard some time after the key; a restore at once would make it paste
    // the old contents. A second paste within the 1200 ms takes over the snapshot through the
    // pending slot.
    if (job->plan.restoresPasteboard && job->snapshot)
        restoreLater(m_env.clipboard, m_env.clipboardObserver, m_env.pendingRestore, job->changeCount, *job->snapshot, 1200ms);
    if (job->options.onInsertionMissed && job->plan.sendsPaste && job->plan.restoresPasteboard && inserted)
        startInsertionCheck(job->text, job->context, job->options.onInsertionMissed);
}

bool TextOutputController::sendPaste(const PasteJob &job, InsertionCheck::PasteKeys keys)
{
    if (keys != InsertionCheck::PasteKeys::shiftInsert)
        return postCommandKey(VirtualKey::v, keys == InsertionCheck::PasteKeys::controlShiftV);
    // Shift+Insert takes its text from the primary selection here, so the text has to be written
    // there too. Without that selection or a key sender, false is returned before anything is
    // written to it.
    Clipboard *selection = m_env.primarySelection ? m_env.primarySelection() : nullptr;
    if (!selection || !selection->isAvailable() || !m_env.keySender)
        return false;
    // The primary selection is given back as the clipboard is: saved, and put back unless changed.
    const auto [snapshot, count] = writePrimaryForPaste(*selection, job.text, job.plan.restoresPasteboard);
    const bool posted = m_env.keySender->postKeystroke(VirtualKey::help, ModifierFlags::shift);
    // A key that was not posted has no reader, so the selection comes back without delay;
    // otherwise it waits the same 1200 ms as the clipboard.
    if (snapshot)
        restoreLater(selection, nullptr, m_env.pendingPrimaryRestore, count, *snapshot, posted ? 1200ms : 0ms);
    return posted;
}

// ---- insertion check

void TextOutputController::startInsertionCheck(const QString &text, const TextContext &context, std::function<void()> onMissed)
{
    std::optional<QString> bundle;
    if (context.processIdentifier) {
        if (const auto app = m_env.workspace->runningApplication(*context.processIdentifier)) {
            bundle = app->identifier();
            // Terminals get no check, so once their key is sent no miss is reported.
            if (InsertionCheck::isTerminal(*app)) {
                qCInfo(lcText).noquote() << QStringLiteral("MAC-TEXT insertion check skipped bundle=%1").arg(*bundle);
                return;
            }
        }
    }
    // A new check ends the one before it: observeInsertion() compares its own number after each
    // wait, so only the latest check can report a miss.
    const int generation = ++insertionCheckGeneration;
    std::optional<AccessibilityRange> before;
    if (context.selectedRange)
        before = AccessibilityRange{context.selectedRange->location, context.selectedRange->length};
    const bool confirmed = context.isConfirmedWritableField && context.focusedElement && context.selectedRange;
    Async::spawn(observeInsertion(QPointer<TextOutputController>(this), generation, context.focusedElement, before, confirmed, text,
                                  bundle, std::move(onMissed)),
                 "insertion check");
}

// Polls the field until the text is found, the focus has moved or three attempts are used up. The
// arguments are taken by value because the coroutine outlives its caller's variables, and self is
// checked again after each suspension since the controller may be gone by then.
QCoro::Task<> TextOutputController::observeInsertion(QPointer<TextOutputController> self, int generation,
                                                        std::optional<AccessibilityElement> target,
                                                        std::optional<AccessibilityRange> before, bool confirmed, QString text,
                                                        std::optional<QString> bundle, std::function<void()> onMissed)
{
    using InsertionCheck::Verdict;
    int attempt = 1;
    std::chrono::milliseconds wait = 250ms;
    for (;;) {
        co_await Async::sleepFor(wait);
        if (!self || self->insertionCheckGeneration != generation)
            co_return;
        Accessibility *accessibility = self->m_env.accessibility;
        // The read runs on the accessibility queue so that a slow host does not block the GUI
        // thread. Read and deadline share one holder, and the first to call resume() wakes the
        // coroutine.
        const std::optional<InsertionCheck::Observation> read
            = co_await ResumeOnceAwaiter<std::optional<InsertionCheck::Observation>>(
                [accessibility, target, before](auto once) {
                    runOnAXSnapshotQueue(*accessibility, [accessibility, target, before, once] {
                        once->resume(InsertionCheck::observe(*accessibility, target, before));
                    });
                    // A read still running at the deadline finishes on its queue; its result is dropped.
                    Scheduler::shared().after(1000ms, nullptr, [once] { once->resume(std::nullopt); });
                });
        if (!self || self->insertionCheckGeneration != generation)
            co_return;
        const InsertionCheck::Observation observation = read.value_or(InsertionCheck::Observation{});
        const Verdict verdict = InsertionCheck::verdict(text, confirmed, observation);
        QString decision;
        switch (verdict) {
        case Verdict::found:
        case Verdict::focusMoved:
            decision = QStringLiteral("stop");
            break;
        case Verdict::missing:
            // Only a missing verdict on the third attempt leads to the card; an inconclusive one
            // there stops without it, as the text may have arrived. With quick reads the attempts
            // fall at about 250, 600 and 950 ms, ahead of the 1200 ms restore.
            decision = attempt < 3 ? QStringLiteral("retry") : QStringLiteral("card");
            break;
        case Verdict::inconclusive:
            decision = attempt < 3 ? QStringLiteral("retry") : QStringLiteral("stop");
            break;
        }
        qCInfo(lcText).noquote()
            << QStringLiteral("MAC-TEXT insertion check #%1 confirmed=%2 verdict=%3 same=%4 text=%5 caretMoved=%6 → %7")
                   .arg(attempt)
                   .arg(confirmed ? 1 : 0)
                   .arg(InsertionCheck::name(verdict))
                   .arg(observation.sameElement ? 1 : 0)
                   .arg(observation.textElement ? 1 : 0)
                   .arg(observation.caretMoved ? (*observation.caretMoved ? QStringLiteral("1") : QStringLiteral("0")) : QStringLiteral("-"))
                   .arg(decision);
        if (decision == QLatin1String("stop"))
            co_return;
        if (decision == QLatin1String("card"))
            break;
        ++attempt;
        wait = 350ms;
    }
    qCInfo(lcText).noquote() << QStringLiteral("MAC-TEXT insertion missed bundle=%1 chars=%2 → keep on pasteboard, show card")
                                    .arg(bundle.value_or(QStringLiteral("-")))
                                    .arg(Text::graphemeCount(text));
    self->dropDelivery(text);
    if (onMissed)
        onMissed();
}

// ---- whole-field replacement

WholeFieldReplaceOutcome TextOutputController::replaceWholeField(const QString &replacement, const QString &source,
                                                                       const TextContext &context,
                                                                       std::function<void(std::function<void()>)> pasteGate,
                                                                       std::function<void()> onInsertionMissed)
{
    if (!context.focusedElement)
        return WholeFieldReplaceOutcome::fieldUnavailable;
    const AccessibilityElement element = *context.focusedElement;
    AXReader reader(*m_env.accessibility, 0.5);
    const AccessibilityValue read = reader.copyAttribute(QStringLiteral("AXValue"), element);
    const QString *value = std::get_if<QString>(&read);
    if (!value) {
        qCInfo(lcText).noquote() << QStringLiteral("MAC-TEXT whole-field replace: field unreadable → card");
        return WholeFieldReplaceOutcome::fieldUnavailable;
    }
    // SayItEditSource::resolve() hands out trimmed text, so both sides are trimmed here: a change
    // in outer whitespace alone still passes, while another edit made meanwhile stops the
    // replacement that would overwrite it.
    if (Text::trimmed(*value) != Text::trimmed(source)) {
        qCInfo(lcText).noquote() << QStringLiteral("MAC-TEXT whole-field replace: original changed → card");
        return WholeFieldReplaceOutcome::originalChanged;
    }
    // The range goes back to the host in its own offsets; the log counts the text's UTF-16 units.
    const qint64 length = hostLength(*value);
    const QString cannotSelect = QStringLiteral("MAC-TEXT whole-field replace: cannot select whole field length=%1 → card").arg(value->size());
    if (m_env.accessibility->setAttribute(element, QStringLiteral("AXSelectedTextRange"), AccessibilityRange{0, length})
        != AccessibilityError::success) {
        qCInfo(lcText).noquote() << cannotSelect;
        return WholeFieldReplaceOutcome::fieldUnavailable;
    }
    // Success from the host is no proof: the range is read back, since pasting without the full
    // selection would put the new text beside the old.
    const std::optional<AccessibilityRange> back = reader.selectedRange(element);
    if (!back || back->location != 0 || back->length != length) {
        qCInfo(lcText).noquote() << cannotSelect;
        return WholeFieldReplaceOutcome::fieldUnavailable;
    }

    TextContext whole;
    whole.hasWritableFocus = context.hasWritableFocus;
    whole.isConfirmedWritableField = context.isConfirmedWritableField;
    whole.caret = context.caret;
    whole.processIdentifier = context.processIdentifier;
    whole.focusedElement = element;
    // Kept in the context so that pasteStep() can select the whole field again if it has to give
    // the focus back.
    whole.selectedRange = TextSelectionRange{0, length};
    whole.selectionEvidence = SelectionEvidence::none;
    whole.wholeField = SayItEditSource::Field::unread();
    whole.focusUnresponsive = false;
    DeliveryOptions options;
    options.respectsCaret = true;
    options.pasteGate = std::move(pasteGate);
    options.onInsertionMissed = std::move(onInsertionMissed);
    return deliver(replacement, whole, options) == TextDeliveryResult::inserted ? WholeFieldReplaceOutcome::inserted
                                                                                    : WholeFieldReplaceOutcome::copied;
}

// ---- copy probe

bool TextOutputController::isOpaqueSelectionHost(const RunningApplication &application)
{
    const QString windowClass = application.windowClass.toLower();
    const QString executable = application.executableName.toLower();
    for (const QString &host : std::as_const(opaqueSelectionHosts())) {
        if ((!windowClass.isEmpty() && windowClass == host) || (!executable.isEmpty() && executable == host))
            return true;
    }
    return false;
}

void TextOutputController::addOpaqueSelectionHost(const QString &name)
{
    if (!opaqueSelectionHosts().contains(name.toLower()))
        opaqueSelectionHosts() << name.toLower();
}

// Offers a probe only where accessibility showed nothing: no element and an unknown caret, in a
// responsive, listed application other than this one. An empty optional means no probe; a task may
// still yield no text.
std::optional<QCoro::Task<std::optional<QString>>> TextOutputController::followUpHostFocus(const TextContext &context)
{
    if (!context.processIdentifier)
        return std::nullopt;
    const qint32 pid = *context.processIdentifier;
    const std::optional<RunningApplication> app = m_env.workspace->runningApplication(pid);
    if (context.caret != TextContext::Caret::unknown || context.focusedElement || context.focusUnresponsive
        || pid == qint32(QCoreApplication::applicationPid()) || !app || !isOpaqueSelectionHost(*app))
        return std::nullopt;
    // self and pid are parameters rather than captures: a coroutine copies its parameters into its
    // frame, while captures would die with this temporary lambda.
    return [](QPointer<TextOutputController> self, qint32 pid) -> QCoro::Task<std::optional<QString>> {
        if (!self)
            co_return std::nullopt;
        co_return co_await self->probeOpaqueSelection(pid);
    }(QPointer<TextOutputController>(this), pid);
}

// Finds the selection by sending the copy key and watching the change count, then puts the saved
// clipboard back. The order matters: save the contents, hold the observer, note the count, send
// the key.
QCoro::Task<std::optional<QString>> TextOutputController::probeOpaqueSelection(qint32 processIdentifier)
{
    QPointer<TextOutputController> self(this);
    const double t0 = uptimeSeconds();
    const auto elapsedMs = [t0] { return qint64((uptimeSeconds() - t0) * 1000.0); };
    const auto held = [self] { return self && self->m_env.modifiersHeld && self->m_env.modifiersHeld(); };

    // A modifier still held from a shortcut would join the C key and make another command of it,
    // so its release is awaited for up to a second.
    while (held() && uptimeSeconds() - t0 < 1.0)
        co_await Async::sleepFor(15ms);
    if (!self)
        co_return std::nullopt;
    if (held()) {
        qCInfo(lcText).noquote() << QStringLiteral("MAC-TEXT opaque selection probe skipped: modifiers still held elapsed=%1ms").arg(elapsedMs());
        co_return std::nullopt;
    }
    const std::optional<qint32> front = m_env.workspace->frontmostProcessIdentifier();
    if (!front || *front != processIdentifier) {
        qCInfo(lcText).noquote() << QStringLiteral("MAC-TEXT opaque selection probe skipped: app no longer frontmost");
        co_return std::nullopt;
    }
    // Taken as locals because the controller may go during the next wait; from there on only these
    // are used, so the clipboard is still put back.
    Clipboard *clipboard = m_env.clipboard;
    ClipboardObserver *observer = m_env.clipboardObserver;
    auto slot = m_env.pendingRestore;
    if (!clipboard || !clipboard->isAvailable())
        co_return std::nullopt;
    std::optional<PasteboardSnapshot> saved;
    // During a pending restore the clipboard holds our pasted text; the user's contents are the
    // ones saved for it.
    if (*slot && (*slot)->changeCount == clipboard->changeCount())
        saved = (*slot)->snapshot;
    else
        saved = PasteboardSnapshot::take(*clipboard, m_env.snapshotTimeLimit);
    // What cannot be put back is not overwritten.
    if (!saved) {
        qCInfo(lcText).noquote() << QStringLiteral("MAC-TEXT opaque selection probe skipped: pasteboard cannot be restored");
        co_return std::nullopt;
    }

    // The copy is our doing: the observer must neither offer it as the user's copy nor hand it to the
    // clipboard library, also when its poll falls between two looks.
    if (observer)
        observer->holdOwnChanges(true);
    const auto release = qScopeGuard([observer] {
        if (observer)
            observer->holdOwnChanges(false);
    });
    // Read before the key goes out, or a fast copy would pass for the starting state.
    const qint64 remembered = clipboard->changeCount();
    postCommandKey(VirtualKey::c);
    const double t1 = uptimeSeconds();
    while (clipboard->changeCount() == remembered && uptimeSeconds() - t1 < 0.6)
        co_await Async::sleepFor(15ms);
    if (clipboard->changeCount() == remembered) {
        qCInfo(lcText).noquote() << QStringLiteral("MAC-TEXT opaque selection probe: no selection (pasteboard unchanged) elapsed=%1ms")
                                        .arg(elapsedMs());
        co_return std::nullopt;
    }
    // Noted before the text is read: if the count has moved by the time of the restore, a newer
    // write has come in and its contents stay.
    const qint64 copied = clipboard->changeCount();
    const QStringList types = clipboard->types(RecentCopy::readTimeout).value_or(QStringList());
    const std::optional<QString> text = RecentCopy::probedText(true, types, *clipboard);
    // The copy replaced what this pending restore was for. Its timer will find another count and
    // do nothing, so the restore below does its work.
    if (*slot && (*slot)->changeCount == remembered)
        slot->reset();
    if (clipboard->changeCount() == copied)
        restorePasteboard(*clipboard, *saved, observer);
    qCInfo(lcText).noquote() << QStringLiteral("MAC-TEXT opaque selection probe: %1 chars=%2 elapsed=%3ms → pasteboard restored")
                                    .arg(text ? QStringLiteral("selection") : QStringLiteral("copied non-text"))
                                    .arg(text ? Text::graphemeCount(*text) : 0)
                                    .arg(elapsedMs());
    co_return text;
}
