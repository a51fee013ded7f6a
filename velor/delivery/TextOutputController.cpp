/*
 * Reads the text around the caret of the frontmost application through accessibility, and works
 * out whether the field still holds what was last delivered there. A capture is first matched
 * against the remembered dictation, then, if the field could not be confirmed, against the anchor
 * of the last paste. Both records are trusted only while no later input, no mouse click and no
 * expiry has come between. Remembering a dictation arms a timer that drops it, and a capture that
 * fails to match drops it earlier. Delivery has to record its dictation or anchor first for a
 * later capture to find anything.
 */
#include "delivery/TextOutputController.h"

#include "core/Log.h"
#include "core/Text.h"
#include "delivery/ClipboardObserver.h"
#include "delivery/DictateObservationTarget.h"
#include "delivery/ResumeOnce.h"
#include "platform/accessibility/Accessibility.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/keyboard/KeySender.h"
#include "platform/keyboard/KeyboardEvent.h"
#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"
#include "platform/windows/Workspace.h"
#include "remoteconfig/RemoteConfig.h"
#include "shortcuts/SharedInputState.h"
#include "speech/LocalVoice.h"

#include <chrono>
#include <mutex>

namespace {

double uptimeSeconds() { return Clock::shared().uptimeSeconds(); }

// The last 240 Unicode scalars of a delivered text.
QString recognitionText(const QString &text) { return Text::suffixScalars(text, 240); }

} // namespace

TextOutputEnvironment TextOutputEnvironment::standard()
{
    TextOutputEnvironment env;
    env.accessibility = &Accessibility::shared();
    env.workspace = &Workspace::shared();
    env.inputState = &SharedInputState::shared();
    // With this constant count the click comparisons below match every time, so clicks start to
    // invalidate records once the caller installs a real counter.
    env.mouseDownCount = [] { return quint64(0); };
    env.recognitionKey = []() -> std::optional<QString> {
        const std::optional<QString> key = LocalVoice::historyHintsKey();
        // The key names both the preference to look up and the account a dictation is remembered
        // under; any value but true yields no key, which turns recognition off.
        if (!key || Preferences::standard().boolValue(*key) != true)
            return std::nullopt;
        return key;
    };
    env.cursorContext = []() -> std::optional<RemoteCursorContextConfig> {
        if (const auto config = RemoteConfig::cached())
            return config->cursorContext;
        return std::nullopt;
    };
    env.clipboard = &Clipboard::shared();
    env.clipboardObserver = &ClipboardObserver::shared();
    // Being static, the slot is the same for each environment built here, so a second controller
    // finds the restore the first one left pending.
    static const auto processPendingRestore = std::make_shared<std::optional<PendingRestore>>();
    env.pendingRestore = processPendingRestore;
    env.primarySelection = [] { return &Clipboard::primarySelection(); };
    static const auto processPendingPrimaryRestore = std::make_shared<std::optional<PendingRestore>>();
    env.pendingPrimaryRestore = processPendingPrimaryRestore;
    return env;
}

TextOutputController::TextOutputController(TextOutputEnvironment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    // An environment assembled by hand may leave the slots null. Filling them here lets
    // pendingRestore() dereference without a check, but such a controller shares its slot with no
    // other.
    if (!m_env.pendingRestore)
        m_env.pendingRestore = std::make_shared<std::optional<PendingRestore>>();
    if (!m_env.pendingPrimaryRestore)
        m_env.pendingPrimaryRestore = std::make_shared<std::optional<PendingRestore>>();
}

TextOutputController::~TextOutputController()
{
    // The expiry callback captures this, so it must not fire once the controller is gone.
    m_recentExpiry.cancel();
}

quint64 TextOutputController::inputGeneration() const
{
    std::lock_guard lock(m_env.inputState->sharedInputStateLock);
    return m_env.inputState->inputGeneration;
}

qint64 TextOutputController::sourceLimit() const
{
    return RemoteCursorContextConfig::sourceLimit(m_env.cursorContext());
}

qint64 TextOutputController::replaceLimit() const
{
    return RemoteCursorContextConfig::replaceLimit(m_env.cursorContext());
}

TextContext TextOutputController::captureContext()
{
    const std::optional<qint32> frontmost = m_env.workspace->frontmostProcessIdentifier();
    const AXFocusReading reading = AXFocusReading::read(*m_env.accessibility, false, 800);
    TextContext context = TextContext::fromCapture(reading, frontmost);
    const std::optional<QString> key = m_env.recognitionKey();
    // Kept in the context so that rememberRecentDictation can tell whether the key changed between
    // this capture and the delivery.
    context.recognitionAccount = key;

    if (m_recent) {
        const bool recognised = [&] {
            if (!context.isConfirmedWritableField)
                return false;
            if (!key || *key != m_recent->account)
                return false;
            if (!context.processIdentifier || !context.focusedElement || *context.processIdentifier != m_recent->pid)
                return false;
            // Asked a second time because another application may have come to the front while the
            // reading was being taken.
            const std::optional<qint32> front = m_env.workspace->frontmostProcessIdentifier();
            if (*context.focusedElement != m_recent->element || !front || *front != *context.processIdentifier)
                return false;
            if (m_recent->generation != inputGeneration())
                return false;
            if (m_recent->clicks != m_env.mouseDownCount())
                return false;
            // The age is checked here as well as by the timer, which may run late. For a dictation
            // remembered at 1000.0, a capture at 1119.9 passes and one at 1120.0 does not.
            return uptimeSeconds() - m_recent->at < recognitionLifetime;
        }();
        if (recognised) {
            context.recentDictation = RecognitionReference{m_recent->account, m_recent->text};
            return context;
        }
        // One failed match is final: returning to the original field afterwards does not bring the
        // dictation back.
        forgetRecentDictation();
    }
    // A confirmed reading wins even when its text is empty; the anchor is consulted just for
    // fields that could not be confirmed.
    if (context.isConfirmedWritableField)
        return context;
    if (auto rebuilt = rebuiltFromLastDelivery(context))
        return *rebuilt;
    return context;
}

std::optional<TextContext> TextOutputController::rebuiltFromLastDelivery(const TextContext &context) const
{
    // The rebuild fills in for a field that has writable focus but reports no text on either side
    // of the caret. Any text actually read takes precedence over the remembered one.
    if (!context.hasWritableFocus || !context.contextBefore.isEmpty() || !context.contextAfter.isEmpty())
        return std::nullopt;
    if (!deliveredAnchor)
        return std::nullopt;
    const DeliveredAnchor &anchor = *deliveredAnchor;
    if (!context.processIdentifier || *context.processIdentifier != anchor.processIdentifier)
        return std::nullopt;
    if (uptimeSeconds() - anchor.armedAt > 180.0)
        return std::nullopt;
    {
        std::lock_guard lock(m_env.inputState->sharedInputStateLock);
        // A key pressed after the anchor was armed may have changed the text or moved the caret.
        // While noKeyDownYet is set, lastKeyDownUptime is ignored. Both are read under one lock so
        // that they belong together.
        if (!m_env.inputState->noKeyDownYet && m_env.inputState->lastKeyDownUptime > anchor.armedAt)
            return std::nullopt;
    }
    // The comparison uses the low 32 bits of the count, so 4294967299 matches an anchor holding 3.
    if (quint32(m_env.mouseDownCount()) != anchor.mouseDownCount)
        return std::nullopt;
    // The caret is taken to stand right after the delivered text: "Hello " before and "world"
    // delivered give "Hello world" as the text before it, and nothing is set after it.
    const QString delivered = anchor.before + anchor.text;
    if (delivered.isEmpty())
        return std::nullopt;

    TextContext rebuilt;
    rebuilt.contextBefore = Text::suffixGraphemes(delivered, 800);
    rebuilt.selectedText = context.selectedText;
    rebuilt.hasWritableFocus = true;
    // The text is inferred rather than read, so it stays unconfirmed, and rememberRecentDictation
    // refuses a context in that state.
    rebuilt.isConfirmedWritableField = false;
    rebuilt.caret = context.caret;
    rebuilt.focusedElement = context.focusedElement;
    rebuilt.selectedRange = context.selectedRange;
    rebuilt.processIdentifier = context.processIdentifier;
    qCInfo(lcText).noquote() << QStringLiteral("MAC-TEXT context rebuilt from last delivery chars=%1")
                                    .arg(Text::graphemeCount(rebuilt.contextBefore));
    return rebuilt;
}

TextContext TextOutputController::snapshot(std::optional<qint64> maxCharacters)
{
    const qint64 limit = maxCharacters.value_or(sourceLimit());
    const std::optional<qint32> pid = m_env.workspace->frontmostProcessIdentifier();
    const AXFocusReading reading = AXFocusReading::read(*m_env.accessibility, true, limit);
    return TextContext::fromSnapshot(reading, limit, pid, replaceLimit(), false);
}

QCoro::Task<TextContext> TextOutputController::snapshotOffMain(std::optional<qint64> maxCharacters, double deadline)
{
    // Limit and process are settled before the suspension, and only locals are used after it, so
    // the resumed part does not touch the controller. The accessibility object must outlive the
    // queued reading.
    const qint64 limit = maxCharacters.value_or(sourceLimit());
    const std::optional<qint32> pid = m_env.workspace->frontmostProcessIdentifier();
    Accessibility *accessibility = m_env.accessibility;
    // Seconds become whole milliseconds, cut off rather than rounded: 0.25 gives 250, and 0.0005
    // gives 0.
    const auto deadlineMs = std::chrono::milliseconds(qint64(deadline * 1000.0));

    // The reading and the timer share one ResumeOnce, and whichever comes first decides the
    // result. An empty optional therefore means the deadline passed, not that nothing had focus.
    const std::optional<AXFocusReading> reading = co_await ResumeOnceAwaiter<std::optional<AXFocusReading>>(
        [accessibility, limit, deadlineMs](std::shared_ptr<ResumeOnce<std::optional<AXFocusReading>>> once) {
            runOnAXSnapshotQueue(*accessibility, [accessibility, limit, once] {
                once->resume(AXFocusReading::read(*accessibility, true, limit));
            });
            // The reading that misses the deadline still runs to its end; its result is dropped.
            Scheduler::shared().after(deadlineMs, nullptr, [once] { once->resume(std::nullopt); });
        });
    if (!reading) {
        qCCritical(lcText).noquote() << QStringLiteral("MAC-TEXT off-main snapshot missed its %1ms deadline → treat as unknown")
                                            .arg(deadlineMs.count());
        co_return TextContext::noFocusedElement(pid, true);
    }
    co_return TextContext::fromSnapshot(*reading, limit, pid, 0, true);
}

// True means the field was read back as empty. False does not prove it was left alone, since the
// write may have gone through before the read-back failed.
bool TextOutputController::clearFieldIfUnchanged(const QString &before, const QString &after)
{
    const TextContext context = snapshot(4000);
    // A selection also refuses the clear, because its text is in neither before nor after and
    // would be wiped without the caller having known of it.
    if (!context.isConfirmedWritableField || context.contextBefore != before || context.contextAfter != after
        || !context.selectedText.isEmpty() || !context.focusedElement)
        return false;
    const std::optional<qint32> front = m_env.workspace->frontmostProcessIdentifier();
    // With a known front process the context must name the same one; with none known, the context
    // must have none either. Front 410 against context 410 passes, no front against context 410
    // fails.
    if (front ? context.processIdentifier != front : context.processIdentifier.has_value())
        return false;
    AXReader reader(*m_env.accessibility);
    const QString value = QStringLiteral("AXValue");
    // The current value must already be a string before a string is written over it.
    if (!std::holds_alternative<QString>(reader.copyAttribute(value, *context.focusedElement)))
        return false;
    if (m_env.accessibility->setAttribute(*context.focusedElement, value, QString()) != AccessibilityError::success)
        return false;
    // A successful write says the request was accepted, so the value is read again to see whether
    // the field really became empty.
    const AccessibilityValue cleared = reader.copyAttribute(value, *context.focusedElement);
    const auto *text = std::get_if<QString>(&cleared);
    return text && text->isEmpty();
}

std::optional<TextOutputControlling::RecentDictationUpdater>
TextOutputController::recentDictation(const DictateObservationTarget &target)
{
    if (!m_recent || m_recent->element != target.element)
        return std::nullopt;
    // The updater may outlive both the controller and this dictation. It holds a guarded pointer
    // and the id, so a late call cannot overwrite the text of a newer dictation.
    const QUuid id = m_recent->id;
    QPointer<TextOutputController> self(this);
    return RecentDictationUpdater([self, id](const QString &text) {
        if (!self || !self->m_recent || self->m_recent->id != id)
            return;
        const std::optional<QString> key = self->m_env.recognitionKey();
        if (!key || *key != self->m_recent->account)
            return;
        // After further input or a click, the text handed in may no longer be what stands before
        // the caret, so the update is dropped.
        if (self->m_recent->generation != self->inputGeneration() || self->m_recent->clicks != self->m_env.mouseDownCount())
            return;
        // The time of remembering and the timer stay as they were, so updates do not extend the
        // 120 seconds.
        self->m_recent->text = recognitionText(text);
    });
}

void TextOutputController::rememberRecentDictation(const QString &text, const TextContext &context)
{
    // Done before the checks, so a delivery that does not qualify still removes the previous
    // dictation, and the old timer cannot clear the new record.
    forgetRecentDictation();
    const std::optional<QString> key = m_env.recognitionKey();
    if (!context.recognitionAccount || !key || *context.recognitionAccount != *key)
        return;
    if (!context.isConfirmedWritableField || !context.focusedElement || !context.processIdentifier)
        return;
    // Generation, clicks and time are taken at this call, not at capture, so input that came
    // between the two becomes part of the baseline.
    m_recent = RecentDictation{QUuid::createUuid(),
                               *context.recognitionAccount,
                               *context.focusedElement,
                               *context.processIdentifier,
                               inputGeneration(),
                               m_env.mouseDownCount(),
                               uptimeSeconds(),
                               recognitionText(text)};
    m_recentExpiry = Scheduler::shared().after(std::chrono::milliseconds(qint64(recognitionLifetime * 1000)), this,
                                               [this] { m_recent.reset(); });
}

void TextOutputController::forgetRecentDictation()
{
    m_recent.reset();
    m_recentExpiry.cancel();
    m_recentExpiry = {};
}

void TextOutputController::holdFocus(quint64 sinceNs)
{
    m_env.accessibility->holdFocus(sinceNs);
}

void TextOutputController::releaseFocus()
{
    m_env.accessibility->releaseFocus();
}

void TextOutputController::focusElement(const std::optional<AccessibilityElement> &element)
{
    if (!element)
        return;
    // Both results are ignored: the paste that follows is best effort either way.
    (void)m_env.accessibility->setAttribute(*element, QStringLiteral("AXFocused"), true);
}

bool TextOutputController::postCommandKey(quint16 keyCode, bool shift)
{
    // Without a key sender, as standard() leaves it, nothing is posted and the result is false.
    return m_env.keySender && m_env.keySender->postKeystroke(keyCode, ModifierFlags::control | (shift ? ModifierFlags::shift : 0));
}
