// The voice session controller's answer variants: picking one of the variants an answer offered,
// asking the backend for another set with the round's recording and context, and closing them.

#include "session/VoiceSessionController.h"

#include "app/L10n.h"
#include "backend/AskRequest.h"
#include "backend/AskResult.h"
#include "backend/BackendClient.h"
#include "backend/BackendError.h"
#include "core/Async.h"
#include "core/Log.h"
#include "delivery/DeliverableText.h"
#include "delivery/TextOutputControlling.h"
#include "hud/HUDControlling.h"
#include "session/VoiceSessionSupport.h"
#include "session/SessionLog.h"
#include "window/StatsStoring.h"

#include "platform/files/PrivateTemp.h"
#include "platform/notifications/NotificationCenter.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

using namespace VoiceSessionSupport;

namespace {

// Works around one cached set of answer variants, m_cachedVariants. A pick cleans the chosen text,
// saves a copy of the recording before the set is discarded, delivers the text, and leaves the
// history entry and the usage report to spawned tasks. A refresh sends the session's stored inputs
// to the backend again and, after the wait, checks by id that the same set is still cached before
// it shows anything. Success replaces the cached session; most failures present the old one again,
// so that its variants can still be picked.
const QString &kUsageDidChange = kVelorMacUsageDidChange;

// A copy of the round's recording that outlives the cache: "velor-vpick-<UUID>.<ext>" in the
// private temporary folder, created exclusively (0600). Empty when it could not be made.
QString copyForPick(const QString &source)
{
    // Without a folder there is no copy, and the pick still goes through; its history entry then
    // has no audio.
    const QString folder = PrivateTemp::folder();
    if (folder.isEmpty())
        return {};
    const QString path = folder + QStringLiteral("/velor-vpick-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                         + QLatin1Char('.') + QFileInfo(source).suffix();
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    // O_EXCL makes the call fail if anything already has this name, a symbolic link included, so
    // no existing file is overwritten. The mode applies from creation on, and O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    QFile out;
    // `out` takes over the descriptor only when this succeeds; on failure it has to be closed by
    // hand.
    if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        QFile::remove(path);
        return {};
    }
    // Copies in blocks of 65536 bytes: a 150000-byte recording takes two full blocks and one of
    // 18928. An empty block before the end means a read error; that or a short write removes the
    // partial copy.
    while (!in.atEnd()) {
        const QByteArray block = in.read(1 << 16);
        if (block.isEmpty() || out.write(block) != block.size()) {
            out.close();
            QFile::remove(path);
            return {};
        }
    }
    return path;
}

} // namespace

void VoiceSessionController::pickVariant(const Variant &variant, const CachedVariantsSession &session)
{
    // A variant that is only whitespace after cleaning counts as nothing to deliver: the set
    // closes without a history entry or a usage report.
    const QString text = DeliverableText::cleaned(variant.text).trimmed();
    if (text.isEmpty()) {
        discardCachedVariants();
        m_services.hud->dismiss();
        return;
    }
    // Has to come before the discard, which takes the cached recording away while the history task
    // still needs the audio.
    const QString copy = copyForPick(localPath(session.audioURL));
    discardCachedVariants();

    const Mode mode = modeOf(session.action);
    DeliveryOptions options;
    options.respectsCaret = true;
    options.onInsertionMissed = makeMissedInsertionHandler(text, mode);
    const TextDeliveryResult delivery = m_services.textOutput->deliver(text, session.context, options);

    // The lambda captures nothing on purpose: parameters are copied into the coroutine's frame,
    // while captures would die with the closure when pickVariant returns.
    const auto record = [](QPointer<VoiceSessionController> self, QString copy, QString text,
                           CachedVariantsSession session) -> QCoro::Task<> {
        if (!self)
            co_return;
        std::optional<QString> stashed;
        if (!copy.isEmpty())
            stashed = co_await self->m_services.history->stashRecording(copy);
        // Removed whether or not the stash worked, and before the check on `self`, so a controller
        // that went away during the wait does not leave the copy behind.
        removeFile(copy);
        if (!self)
            co_return;
        LocalHistoryStoring::Round round;
        // The entry is an ask whatever the session's action was, a translation included.
        round.kind = InteractionKind::ask;
        round.outputText = text;
        round.taskLabel = session.title;
        round.createdAt = nowMsSince1970();
        round.requestId = session.requestId;
        round.status = QStringLiteral("ok");
        round.audioFilename = stashed;
        self->m_services.history->appendLog(round);
    };
    Async::spawn(record(QPointer(this), copy, text, session), "voice session variant pick");

    // A copied text gets a result card from which the user can still insert it; for other results
    // the HUD just closes.
    if (delivery == TextDeliveryResult::copied) {
        m_services.hud->showResult(mode, text, [self = QPointer(this), mode](const QString &cardText) {
            if (self)
                self->insertFromResultCard(cardText, mode);
        });
    } else {
        m_services.hud->dismiss();
    }

    // Only an answer with a request id can be reported. The task holds the backend by shared
    // pointer and needs no controller, and the notification goes out only if the report returns
    // true.
    if (session.requestId) {
        const auto report = [](std::shared_ptr<BackendClient> backend, QString requestId, QString text) -> QCoro::Task<> {
            if (co_await backend->reportUsageType(requestId, QStringLiteral("variants"), text))
                NotificationCenter::defaultCenter().post(kUsageDidChange);
        };
        Async::spawn(report(m_services.backend, *session.requestId, text), "voice session variant usage");
    }
}

// A redo still running is not stopped here, as it takes no cancel token; it finds its set gone and
// ends without showing anything.
void VoiceSessionController::closeVariants()
{
    discardCachedVariants();
    m_services.hud->dismiss();
}

void VoiceSessionController::refreshVariants(const CachedVariantsSession &session)
{
    // One redo at a time: a second request is dropped, not queued. redoVariants clears the flag
    // once its backend call has ended.
    if (m_refreshingVariants)
        return;
    m_refreshingVariants = true;
    // The token ties later timing updates to this progress display. The empty last argument leaves
    // it without a cancel handler.
    const QUuid token = m_services.hud->showProcessing(
        modeOf(session.action), L10n::format(QStringLiteral("正在准备新的回答")),
        ThinkingProgressTiming(taskKindOf(session.action), clampedMs(session.durationMs)), {});
    Async::spawn(redoVariants(session, token), "voice session variants redo");
}

// Compares ids, not contents. A renewed set keeps the id of the session it was copied from, so it
// still counts as the same one.
bool VoiceSessionController::isShownVariants(const CachedVariantsSession &session) const
{
    return m_cachedVariants && m_cachedVariants->id == session.id;
}

// Takes its arguments by value because the coroutine goes on after the caller's references may
// have ended. After the wait, members are used only once `self` has been checked.
QCoro::Task<> VoiceSessionController::redoVariants(CachedVariantsSession session, QUuid progressToken)
{
    QPointer<VoiceSessionController> self(this);
    const double started = now();
    const bool translate = session.action == ShortcutAction::translate;
    auto stats = std::make_shared<AskStreamStats>();

    AskRequest request;
    request.audioURL = session.audioURL;
    request.durationMs = session.durationMs;
    request.contextBefore = session.context.contextBefore;
    request.contextAfter = session.context.contextAfter;
    request.clipboard = session.clipboardText;
    if (translate)
        request.quickIntent = QStringLiteral("translate");
    request.translationTarget = session.translationTargetLanguage;
    request.environment = session.environment;
    request.customPrompt = session.sharedContext.activeSoul.customPrompt;
    request.soulId = session.sharedContext.activeSoul.soulId;
    request.snippetNames = session.sharedContext.snippetNames();
    request.knowledgeItems = session.sharedContext.knowledgeItems;
    // A translation never asks for knowledge retrieval, even when the shared context has it on.
    request.knowledgeRetrieval = !translate && session.sharedContext.knowledgeRetrieval;
    request.contextSnapshot = session.sharedContext;
    // The handlers write the stats (on the stream's thread, under their lock); what reaches the HUD
    // goes through GUI-thread tasks, and only while the cache is still the one the redo started from.
    request.callbacks.onTaskLabel = [stats, self, session](const QString &label) {
        stats->setTaskLabel(label);
        Async::postToGuiThread([self, session, label] {
            if (self && self->isShownVariants(session))
                self->showTaskLabel(label);
        });
    };
    // The raw text is kept for the log, but only a value the parser knows changes the timing; "
    // High " is looked up as "high".
    request.callbacks.onEffortDecided = [stats, self, session, progressToken](const QString &text) {
        stats->setEffort(text);
        const std::optional<ThinkingProgressTiming::AskEffort> effort =
            ThinkingProgressTiming::askEffortFromRawValue(text.trimmed().toLower());
        if (!effort)
            return;
        Async::postToGuiThread([self, session, progressToken, effort] {
            if (self && self->isShownVariants(session))
                self->m_services.hud->updateProgressTiming(
                    ThinkingProgressTiming(taskKindOf(session.action), clampedMs(session.durationMs), effort), progressToken);
        });
    };
    // These three only feed the shared stats, so they need no hop to the GUI thread. The answer is
    // not shown piece by piece; the variants appear together at the end.
    request.callbacks.onAnswerChunk = [stats](const QString &chunk) { stats->addChunk(chunk); };
    request.callbacks.onMode = [stats](const QString &mode) { stats->setMode(mode); };
    request.callbacks.onHint = [stats](const QString &hint) { stats->setHint(hint); };

    std::optional<AskResult> result;
    std::exception_ptr error;
    try {
        const std::shared_ptr<BackendClient> backend = m_services.backend;
        result = co_await backend->runAsk(std::move(request));
    } catch (...) {
        // Kept for later, so that success and failure both pass the same checks on the controller
        // and the cached set first.
        error = std::current_exception();
    }
    if (!self)
        co_return;
    // Cleared before the check on the set, so that a redo whose variants are gone still lets the
    // next refresh start.
    m_refreshingVariants = false;
    // A redo that outlived its variants (a new round discarded them and their files) ends quietly:
    // the HUD belongs to that round now.
    if (!isShownVariants(session))
        co_return;

    if (error) {
        // Rethrown only to learn its type. An unauthorized error goes to the authentication
        // callback and ends here; the others fall through to the failure message over the old
        // variants.
        try {
            std::rethrow_exception(error);
        } catch (const BackendError &backendError) {
            if (backendError.kind() == BackendError::Kind::unauthorized) {
                if (onAuthenticationRequired)
                    onAuthenticationRequired();
                co_return;
            }
        } catch (...) {
        }
        presentVariants(session, L10n::format(QStringLiteral("换一批失败，可继续选择")));
        co_return;
    }

    const AskStreamStats::Snapshot counted = stats->snapshot();
    const qint64 total = msSince(started);
    // What the backend's own total does not explain counts as upload: 5200 ms here against 4100 ms
    // there gives 1100. The two are measured separately, so a negative difference is raised to 0.
    const qint64 upload = std::max<qint64>(0, total - result->timing.totalMs);
    qCInfo(lcSession).noquote()
        << QStringLiteral("MAC-ASK redoVariants action=%1 total=%2ms upload=%3ms transcribe=%4ms respond=%5ms search=%6 "
                          "chunks=%7 chunkChars=%8 task=%9 mode=%10 effort=%11")
               .arg(session.action.rawValue())
               .arg(total)
               .arg(upload)
               .arg(result->timing.transcribeMs)
               .arg(result->timing.respondMs)
               .arg(result->timing.searchCalls)
               .arg(counted.chunkCount)
               .arg(counted.chunkChars)
               .arg(orDash(result->taskLabel, counted.taskLabel), orDash(result->mode, counted.mode),
                    orDash(result->decidedEffort, counted.effort));

    // An answer without variants counts as a failure too, and the cached set stays as it was.
    if (!result->variants || result->variants->isEmpty()) {
        presentVariants(session, L10n::format(QStringLiteral("换一批失败，可继续选择")));
        co_return;
    }
    // Starting from a copy keeps the id, the recording and the context, so the renewed set can be
    // refreshed again. The new request id makes a later pick report against the answer it came
    // from.
    CachedVariantsSession renewed = session;
    renewed.title = result->taskLabel ? result->taskLabel : session.title ? session.title : QStringLiteral("选择回答");
    renewed.variants = *result->variants;
    renewed.requestId = result->requestId;
    m_cachedVariants = renewed;
    presentVariants(renewed, std::nullopt);
}
